/*
 * Tests name lookup, host resolving, the local address table, the private ranges and the ping job
 * without an outside network. A responder thread on a loopback socket answers DNS queries from a
 * fixed map and is the process's DNS server for as long as the object lives. The address table and
 * the pinger are replaced by plain functions, which the tests that install them take out again
 * with null. Because these replacements are global, each has to be undone before a later test
 * runs.
 */
#include "network/session/host_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace {

// A DNS responder on a loopback port: each name answers with one record, an A address or a CNAME.
class LoopbackDnsResponder {
 public:
  // The zeroed address has port 0, so the system picks a free one and getsockname reads it back.
  // The thread starts only when the socket is bound, and lookups are pointed here last, when there
  // is something to answer them.
  explicit LoopbackDnsResponder(std::map<std::string, std::pair<int, std::string>> records)
      : records_(std::move(records)) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t length = sizeof(a);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
    SetDnsServerForTests("127.0.0.1", port_);
  }
  // Lookups are turned away first, then the thread is stopped and joined. The socket is closed
  // only after the join, since the thread polls it until it ends.
  ~LoopbackDnsResponder() {
    SetDnsServerForTests(nullptr, 0);
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  int queries() const { return queries_.load(); }

 private:
  // Writes a name in DNS form, each label after its length byte and a zero at the end: "real.test"
  // becomes 4 "real" 4 "test" 0. The length has one byte and is not checked, so the names must
  // have short labels.
  static void PutName(std::string& out, const std::string& name) {
    size_t start = 0;
    while (start < name.size()) {
      size_t dot = name.find('.', start);
      if (dot == std::string::npos) dot = name.size();
      out.push_back(static_cast<char>(dot - start));
      out.append(name, start, dot - start);
      start = dot + 1;
    }
    out.push_back(0);
  }

  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // Waits at most 20 ms, so a stop is noticed soon even when no query comes.
      if (poll(&p, 1, 20) <= 0) continue;
      unsigned char query[512];
      sockaddr_in from{};
      socklen_t fromLength = sizeof(from);
      ssize_t got = recvfrom(fd_, query, sizeof(query), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      // The smallest question is 17 bytes: 12 of header, the name's closing zero, and two each for
      // type and class. Shorter packets are neither answered nor counted.
      if (got < 17) continue;
      queries_.fetch_add(1);
      std::string name;
      // The name starts right after the 12-byte header. For "game.test" the position goes from 12
      // to 17 to 22, where the zero byte ends the loop.
      size_t at = 12;
      while (at < static_cast<size_t>(got) && query[at] != 0) {
        if (!name.empty()) name.push_back('.');
        name.append(reinterpret_cast<char*>(query + at + 1), query[at]);
        at += query[at] + 1u;
      }
      // Steps over the zero byte, the type and the class; for "game.test" that is 22 + 5 = 27. The
      // reply starts as a copy of the query up to there, so it carries back the same id and
      // question.
      size_t questionEnd = at + 5;
      std::string reply(reinterpret_cast<char*>(query), questionEnd);
      auto found = records_.find(name);
      // Marks the message as a response with recursion desired; the next byte says recursion is
      // available and holds the result code.
      reply[2] = static_cast<char>(0x81);
      reply[3] = static_cast<char>(found == records_.end() ? 0x83 : 0x80);  // NXDOMAIN when unknown
      reply[6] = 0;
      reply[7] = found == records_.end() ? 0 : 1;
      // The authority and additional counts are cleared because whatever followed the question in
      // the query was not copied.
      reply[8] = reply[9] = reply[10] = reply[11] = 0;
      if (found != records_.end()) {
        std::string data;
        // Type 5 is a CNAME, whose data is another encoded name; the other records are written as
        // a four-byte address.
        if (found->second.first == 5) {
          PutName(data, found->second.second);
        } else {
          in_addr a{};
          inet_pton(AF_INET, found->second.second.c_str(), &a);
          // inet_pton already leaves the address in network order, so its bytes are copied as they
          // lie.
          data.assign(reinterpret_cast<char*>(&a), 4);
        }
        // 0xC0 and 12 point back to the name at offset 12, in the question. After them come the
        // type, class 1, a lifetime of 60 seconds and the data length. The length's high byte is
        // fixed at 0, so the data must stay under 256 bytes.
        const char header[] = {static_cast<char>(0xC0), 12, 0, static_cast<char>(found->second.first), 0, 1, 0, 0, 0, 60,
                               0, static_cast<char>(data.size())};
        reply.append(header, sizeof(header));
        reply += data;
      }
      sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
  }

  std::map<std::string, std::pair<int, std::string>> records_;
  int fd_ = -1;
  uint16_t port_ = 0;
  // Atomic, like the query count, because the test's thread and the serving thread both use it.
  std::atomic<bool> stop_{false};
  std::atomic<int> queries_{0};
  std::thread thread_;
};

// Each reply holds a single record, so every step of a chain costs another query: game, alias and
// real make three. The looping pair would go on for ever without the hop limit, and ends with
// empty text.
TEST(HostAddressTest, CnameChainIsFollowedAndLoopEnds) {
  LoopbackDnsResponder dns({{"game.test", {5, "alias.test"}},
                            {"alias.test", {5, "real.test"}},
                            {"real.test", {1, "10.1.2.3"}},
                            {"loop-a.test", {5, "loop-b.test"}},
                            {"loop-b.test", {5, "loop-a.test"}}});
  EXPECT_STREQ(LookupHostByDns("game.test").CStr(), "10.1.2.3");
  EXPECT_EQ(dns.queries(), 3);
  EXPECT_EQ(LookupHostByDns("loop-a.test").Size(), 0u);
  EXPECT_EQ(dns.queries(), 3 + 9);  // the first query and 8 hops
  EXPECT_EQ(LookupHostByDns("unknown.test").Size(), 0u);
}

TEST(HostAddressTest, ResolveHostAddress) {
  LoopbackDnsResponder dns({{"server.test", {1, "127.0.0.7"}}});
  SystemAddress set;
  set.SetBinaryAddress("127.0.0.1");
  set.port = 4000;
  ResolveHostAddress(&set, "server.test", "no such server");
  EXPECT_EQ(dns.queries(), 0);
  char text[32];
  set.ToText(text, sizeof(text), true);
  EXPECT_STREQ(text, "127.0.0.1:4000");

  SystemAddress empty;
  empty.port = 4001;
  ResolveHostAddress(&empty, "server.test", "no such server");
  empty.ToText(text, sizeof(text), true);
  EXPECT_STREQ(text, "127.0.0.7:4001");
}

// The table source is a plain function and cannot carry a test's data, so the rows pass through
// these globals. There is room for 16; the longest case has 12.
const char* gTable[16];
int32_t gTableCount = 0;

int32_t FakeTable(char (*rows)[16], int32_t capacity) {
  int32_t n = gTableCount < capacity ? gTableCount : capacity;
  // strncpy fills the rest of the row with zeros, and the rows used here have at most 15
  // characters, so each ends with a terminator.
  for (int32_t i = 0; i < n; ++i) std::strncpy(rows[i], gTable[i], 16);
  return n;
}

struct TableCase {
  std::vector<const char*> rows;
  int32_t expectedCount;
  bool expectedPublic;
};

TEST(HostAddressTest, LocalAddressTableAndPublicAddresses) {
  const TableCase cases[] = {
      {{"127.0.0.1", "192.168.1.5"}, 1, false},
      {{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7", "10.0.0.8",
        "10.0.0.9", "10.0.0.10", "10.0.0.11", "8.8.4.4"},
       10, false},
      // Public when any address is, whatever the order.
      {{"203.0.113.9", "192.168.0.2"}, 2, true},
      {{"100.64.0.1", "172.16.5.5", "169.254.1.1"}, 3, false},
      {{"127.0.0.2", "0.0.0.0"}, 2, false},
      {{"127.0.0.2", "192.168.1.5", "8.8.8.8"}, 3, true},
      {{"127.0.0.1", "10.0.0.3"}, 1, false},
      {{}, 0, false},
  };
  SetIpv4TableSourceForTests(FakeTable);
  for (const TableCase& c : cases) {
    gTableCount = static_cast<int32_t>(c.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i) gTable[i] = c.rows[i];
    char buffer[kMaxLocalIpv4Addresses][16];
    EXPECT_EQ(GetLocalIpv4Addresses(buffer), c.expectedCount);
    EXPECT_EQ(HasPublicIpv4Address(), c.expectedPublic);
    if (c.expectedCount == 10) {
      EXPECT_STREQ(buffer[0], "10.0.0.1");
      EXPECT_STREQ(buffer[9], "10.0.0.10");
    }
  }
  SetIpv4TableSourceForTests(nullptr);
}

// The rows sit on both sides of the range borders: 172.16 to 172.31 is private while 172.15 and
// 172.32 are not, and febf::1 is while fec0::1 is not. An IPv4 address mapped into IPv6 is judged
// by its IPv4 part. Text that is no address counts as not private.
TEST(HostAddressTest, PrivateRanges) {
  struct Case {
    const char* address;
    bool isPrivate;
  };
  const Case cases[] = {
      {"127.0.0.1", true},     {"127.0.0.2", true},       {"127.255.255.255", true}, {"0.0.0.0", true},
      {"0.1.2.3", true},       {"10.0.0.0", true},        {"10.255.255.255", true},  {"172.16.0.1", true},
      {"172.31.255.254", true}, {"172.15.255.255", false}, {"172.32.0.0", false},     {"192.168.0.0", true},
      {"192.168.255.255", true}, {"192.169.0.1", false},   {"169.254.0.1", true},     {"169.255.0.1", false},
      {"100.64.0.1", true},    {"8.8.8.8", false},        {"203.0.113.9", false},    {"11.0.0.1", false},
      {"::1", true},           {"fc00::1", true},         {"fdff:ffff::1", true},    {"fe80::1", true},
      {"febf::1", true},       {"fec0::1", false},        {"2001:db8::1", false},    {"::", true},
      {"::ffff:192.168.1.1", true}, {"::ffff:8.8.8.8", false}, {"not an address", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPrivateAddress(c.address), c.isPrivate) << c.address;
}

// This one reads the real machine, whose address is not known beforehand, so only its form can be
// checked.
TEST(HostAddressTest, LocalIpAddressIsDottedText) {
  CoreString address = GetLocalIpAddress();
  in_addr parsed{};
  EXPECT_EQ(inet_pton(AF_INET, address.CStr(), &parsed), 1) << address.CStr();
}

int32_t SilentPinger(uint32_t, int32_t) { return -1; }

TEST(PingJobTest, SilentPingerEndsWithoutAnswer) {
  SetIcmpPingerForTests(SilentPinger);
  auto* job = new PingJob("127.0.0.1");
  // The test's own reference, which keeps the job alive for the checks after the worker has ended.
  job->AddRef();
  std::thread worker([job] { RunIcmpPing(job); });
  // Joined before the job is read, so the checks see its final state.
  worker.join();
  EXPECT_EQ(job->GetTime(), -1);
  // The run is over, yet the job does not count as done: that needs an answer, not just the end of
  // the worker.
  EXPECT_FALSE(job->IsDone());
  job->Release();
  SetIcmpPingerForTests(nullptr);
}

}  // namespace
