/*
 * Checks the transport's socket functions against real loopback traffic and fixed inputs.
 * Datagrams go from plain sockets to a wildcard host and are read back with their sender address,
 * while address parsing, address text and error text are compared with known values. The broadcast
 * test swaps in its own interface table through a hook that outlives the test, so it must set the
 * hook back before it ends. Calls meant to fail run under a ReportCapture, which holds the reports
 * they make.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <cstring>

#include "foundation/tests/report_capture.h"
#include "network/transport/transport_socket.h"

namespace {

// Waits for the socket to become readable, with a generous limit.
bool WaitReadable(int handle) {
  // poll gives the number of ready handles: 1 when something waits, 0 after ten seconds, -1 on
  // failure. Just 1 counts as readable, so a time-out and an error both fail the caller's
  // assertion.
  pollfd entry{handle, POLLIN, 0};
  return poll(&entry, 1, 10000) == 1;
}

// A null address binds the wildcard, and port 0 lets the system choose a free port, so parallel
// runs do not collide. One IPv6 socket must hear both families.
TEST(TransportSocket, DualStackWildcardHostHearsIpv4AndIpv6Loopback) {
  int32_t family = 0;
  UdpSocket host(CreateBoundSocket(nullptr, 0, &family));
  ASSERT_GE(host.handle, 0);
  EXPECT_EQ(family, kTransportFamilyIpv6);
  const uint16_t port = GetSocketPort(host.handle);
  ASSERT_NE(port, 65535);

  struct Sender {
    int family;
    const char* address;
  };
  for (const Sender& sender : {Sender{AF_INET, "127.0.0.1"}, Sender{AF_INET6, "::1"}}) {
    SocketHandle peer(socket(sender.family, SOCK_DGRAM, 0));
    ASSERT_GE(peer.handle, 0);
    sockaddr_storage target{};
    socklen_t length;
    if (sender.family == AF_INET) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&target);
      v4->sin_family = AF_INET;
      v4->sin_port = htons(port);
      inet_pton(AF_INET, sender.address, &v4->sin_addr);
      length = sizeof(sockaddr_in);
    } else {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&target);
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(port);
      inet_pton(AF_INET6, sender.address, &v6->sin6_addr);
      length = sizeof(sockaddr_in6);
    }
    ASSERT_EQ(sendto(peer.handle, "hello", 5, 0, reinterpret_cast<sockaddr*>(&target), length), 5);
    ASSERT_TRUE(WaitReadable(host.handle)) << sender.address;
    char buffer[16];
    uint8_t from[kSocketAddressBytes];
    uint32_t fromLength = sizeof(from);
    ASSERT_EQ(host.ReceiveFrom(buffer, sizeof(buffer), from, &fromLength), 5);
    EXPECT_EQ(std::memcmp(buffer, "hello", 5), 0);
    char text[64];
    int32_t fromPort = 0;
    GetAddressNameAndPort(from, fromLength, text, sizeof(text), &fromPort);
    EXPECT_STREQ(text, sender.family == AF_INET ? "::ffff:127.0.0.1" : "::1");
    EXPECT_GT(fromPort, 0);
  }
  // Nothing more waits: a read is answered at once with "would block".
  char buffer[4];
  // Null for the sender address and its length is allowed when the caller does not need them. The
  // call must not block here, or the test would hang.
  EXPECT_EQ(host.ReceiveFrom(buffer, sizeof(buffer), nullptr, nullptr), -1);
  // CheckSocketResult reads errno as the read above left it, so no call that could change errno
  // may come between. EAGAIN is passed as an expected code, hence the result false.
  EXPECT_FALSE(CheckSocketResult(-1, "read", EAGAIN, 0));
}

TEST(TransportSocket, NumericAddressesResolvePerFamily) {
  uint8_t buffer[kSocketAddressBytes];
  ASSERT_EQ(ResolveNumericAddress("127.0.0.1", 4000, buffer, sizeof(buffer), kTransportFamilyIpv6),
            static_cast<int32_t>(sizeof(sockaddr_in6)));
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(buffer);
  EXPECT_EQ(v6->sin6_family, AF_INET6);
  EXPECT_EQ(ntohs(v6->sin6_port), 4000);
  // An IPv4 address inside IPv6 is ten zero bytes, two 0xFF bytes and then the four IPv4 bytes,
  // here 127, 0, 0, 1.
  const uint8_t mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
  EXPECT_EQ(std::memcmp(&v6->sin6_addr, mapped, 16), 0);

  ASSERT_EQ(ResolveNumericAddress("127.0.0.1", 4001, buffer, sizeof(buffer), kTransportFamilyIpv4),
            static_cast<int32_t>(sizeof(sockaddr_in)));
  EXPECT_EQ(AddressToText(buffer, sizeof(sockaddr_in)), CoreString("127.0.0.1:4001"));

  ReportCapture capture;
  // Four refusals: IPv6 text for an IPv4 socket, a host name that would need a lookup, a family
  // value that is neither constant, and a null address.
  EXPECT_EQ(ResolveNumericAddress("::1", 1, buffer, sizeof(buffer), kTransportFamilyIpv4), -1);
  EXPECT_EQ(ResolveNumericAddress("localhost", 1, buffer, sizeof(buffer), kTransportFamilyIpv6), -1);
  EXPECT_EQ(ResolveNumericAddress("127.0.0.1", 1, buffer, sizeof(buffer), 10), -1);
  EXPECT_EQ(ResolveNumericAddress(nullptr, 1, buffer, sizeof(buffer), kTransportFamilyIpv4), -1);
}

TEST(TransportSocket, UnconvertibleAddressGivesPortMinusOne) {
  // On Linux the first two bytes are the address family. 0xFF, 0x7F reads as 0x7FFF on a
  // little-endian machine, which names no known family, so no conversion is possible.
  uint8_t address[16] = {0xFF, 0x7F};
  // The text and the port start with values other than the expected ones, so the checks prove that
  // the failing call overwrites both.
  char host[64] = "x";
  int32_t port = 0;
  ReportCapture capture;
  GetAddressNameAndPort(address, sizeof(address), host, sizeof(host), &port);
  EXPECT_EQ(port, -1);
  EXPECT_STREQ(host, "");
  EXPECT_EQ(AddressToText(address, sizeof(address)), CoreString(kUnknownAddressText));
}

// Gives the address in network byte order, the form in which the interface table holds addresses
// and masks.
uint32_t Stored(const char* text) {
  in_addr address{};
  inet_pton(AF_INET, text, &address);
  return address.s_addr;
}

int32_t TestInterfaces(TransportInterfaceEntry* entries, int32_t capacity) {
  const TransportInterfaceEntry table[] = {
      {kInterfaceUp | kInterfaceBroadcast, Stored("192.168.1.20"), Stored("255.255.255.0"), 0},
      {kInterfaceUp | kInterfaceLoopback | kInterfaceBroadcast, Stored("127.0.0.1"), Stored("255.0.0.0"), 0},
      {kInterfaceUp | kInterfaceBroadcast, Stored("10.1.2.3"), Stored("255.255.0.0"), 0},
      {kInterfaceUp | kInterfaceBroadcast, Stored("192.168.1.10"), Stored("255.255.255.0"), 0},
      {kInterfaceBroadcast, Stored("172.16.0.1"), Stored("255.255.0.0"), 0},  // down
      {kInterfaceUp, Stored("172.17.0.1"), Stored("255.255.0.0"), 0},         // no broadcast
  };
  const int32_t count = std::min<int32_t>(capacity, sizeof(table) / sizeof(table[0]));
  std::memcpy(entries, table, sizeof(TransportInterfaceEntry) * static_cast<size_t>(count));
  return count;
}

int32_t FailingInterfaces(TransportInterfaceEntry*, int32_t) { return -1; }

TEST(TransportSocket, BroadcastAddressesAreDistinctSortedAndSkipLoopback) {
  SetTransportInterfaceTable(TestInterfaces);
  uint32_t found[16];
  const int32_t count = GetBroadcastAddresses(found, 16);
  ASSERT_EQ(count, 2);
  uint32_t expected[2] = {Stored("192.168.1.255"), Stored("10.1.255.255")};
  if (expected[0] > expected[1]) std::swap(expected[0], expected[1]);
  EXPECT_EQ(found[0], expected[0]);
  EXPECT_EQ(found[1], expected[1]);
  SetTransportInterfaceTable(FailingInterfaces);
  EXPECT_EQ(GetBroadcastAddresses(found, 16), -1);
  // Null drops the failing table, so later tests do not inherit it. The count then depends on the
  // machine, and zero is a valid answer.
  SetTransportInterfaceTable(nullptr);
  EXPECT_GE(GetBroadcastAddresses(found, 16), 0);
}

TEST(TransportSocket, ErrorTextIsTheSystemText) {
  EXPECT_STREQ(FormatSocketError(ECONNREFUSED), strerror(ECONNREFUSED));
  ReportCapture capture;
  // errno is set after the capture is built and directly before the call, so nothing in between
  // can replace it. ECONNREFUSED differs from the expected EAGAIN, so this failure is reported,
  // unlike the would-block case.
  errno = ECONNREFUSED;
  EXPECT_TRUE(CheckSocketResult(-1, "sending", EAGAIN, 0));
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_NE(capture.Last().find(strerror(ECONNREFUSED)), std::string::npos);
}

}  // namespace
