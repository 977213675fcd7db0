/*
 * Runs pairs of peers over loopback and checks, from the packets each one receives, how
 * connecting, refusing, ordered delivery, time stamps and remote calls behave; two further tests
 * check the bit stream without any network. The peer tests start a peer, connect, then poll one
 * side until a packet with the wanted first byte turns up. That polling frees whatever else it
 * meets, so waits must follow the order in which packets reach a peer. A packet that a wait
 * returns belongs to the test, which must give it back to the same peer.
 */
#include "platform/raknet/session_peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "network/tests/session/session_peer_test_support.h"
#include "platform/raknet/peer_bitstream.h"

namespace {

using Clock = std::chrono::steady_clock;
// Limits the resend loop of the time stamp test only; the wait for a single packet has its own
// limit in the support header.
constexpr auto kPatience = std::chrono::seconds(30);

SessionPacket* WaitFor(SessionPeer& peer, uint8_t message, bool leaveRemoteCalls = false) {
  return WaitForPacket(peer, message, leaveRemoteCalls);
}

// Expects message on peer, then frees it.
void Expect(SessionPeer& peer, uint8_t message) {
  SessionPacket* p = WaitFor(peer, message);
  // A fatal failure returns from this helper alone, so the calling test carries on with its next
  // line.
  ASSERT_NE(p, nullptr) << "message " << static_cast<int>(message) << " did not arrive";
  peer.DeallocatePacket(p);
}

struct Server {
  SessionPeer peer;
  uint16_t port = 0;
  explicit Server(int32_t incoming, const char* password = nullptr) {
    // EXPECT rather than ASSERT, because a constructor cannot hold the return statement that
    // ASSERT expands to.
    EXPECT_TRUE(peer.Startup(8, 1, 0, "127.0.0.1")) << peer.GetLastError();
    peer.SetMaximumIncomingConnections(incoming);
    if (password != nullptr) peer.SetIncomingPassword(password, static_cast<int32_t>(std::strlen(password)));
    // Readable only after Startup, which was given port 0; clients connect to the port found here.
    port = peer.GetInternalId().port;
  }
};

void StartClient(SessionPeer& client) { ASSERT_TRUE(client.Startup(1, 1, 0, "127.0.0.1")) << client.GetLastError(); }

// Starts client and connects it to server: both see the connection; serverAddress is the server's
// address on the client.
void ConnectClient(SessionPeer& client, Server& server, SystemAddress* serverAddress) {
  StartClient(client);
  ASSERT_TRUE(client.Connect("127.0.0.1", server.port, nullptr, 0));
  SessionPacket* accepted = WaitFor(client, kPeerMsgConnectionAccepted);
  ASSERT_NE(accepted, nullptr);
  *serverAddress = accepted->systemAddress;
  client.DeallocatePacket(accepted);
  // Taking the server's packet too means later waits on the server start with the connection
  // already established on both sides.
  Expect(server.peer, kPeerMsgNewIncomingConnection);
}

TEST(SessionPeerTest, ConnectDeliverInOrderAndClose) {
  Server server(4);
  SessionPeer client;
  StartClient(client);
  ASSERT_TRUE(client.Connect("127.0.0.1", server.port, nullptr, 0));
  SessionPacket* accepted = WaitFor(client, kPeerMsgConnectionAccepted);
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(accepted->guid, server.peer.GetGuid());
  // Copied before the packet is freed, because the rest of the test sends to this address.
  SystemAddress serverAddress = accepted->systemAddress;
  client.DeallocatePacket(accepted);
  SessionPacket* incoming = WaitFor(server.peer, kPeerMsgNewIncomingConnection);
  ASSERT_NE(incoming, nullptr);
  EXPECT_EQ(incoming->guid, client.GetGuid());
  SystemAddress clientAddress = incoming->systemAddress;
  server.peer.DeallocatePacket(incoming);
  EXPECT_EQ(client.GetExternalId(serverAddress), clientAddress);
  EXPECT_EQ(server.peer.GetSystemAddressFromGuid(client.GetGuid()), clientAddress);
  EXPECT_EQ(server.peer.NumberOfConnections(), 1);

  // A second connect to the same server answers 16.
  ASSERT_TRUE(client.Connect("127.0.0.1", server.port, nullptr, 0));
  // Connect still returned true; the refusal arrives as a packet.
  Expect(client, kPeerMsgAlreadyConnected);

  constexpr int kCount = 1000;
  // All the messages are sent before the server is polled for any. Each is 5 bytes: the id 200,
  // which the wait matches, and a 32-bit number.
  for (int i = 0; i < kCount; ++i) {
    BitStream s;
    s.WriteUInt8(200);
    s.WriteUInt32(static_cast<uint32_t>(i));
    ASSERT_TRUE(client.Send(s.GetData(), s.GetNumberOfBytesUsed(), kPriorityHigh, kReliableOrdered, 0, serverAddress,
                            false));
  }
  for (int i = 0; i < kCount; ++i) {
    SessionPacket* p = WaitFor(server.peer, 200);
    ASSERT_NE(p, nullptr) << i;
    BitStream s(p->data, p->length);
    uint8_t id;
    uint32_t n = 0;
    ASSERT_TRUE(s.ReadUInt8(&id) && s.ReadUInt32(&n));
    // The wait drops only packets with other ids, so a lost, repeated or reordered message shows
    // up here as a number other than i.
    ASSERT_EQ(n, static_cast<uint32_t>(i));
    EXPECT_EQ(p->systemAddress, clientAddress);
    server.peer.DeallocatePacket(p);
  }
  EXPECT_GE(client.GetAveragePing(serverAddress), 0);

  client.CloseConnection(serverAddress, true);
  Expect(server.peer, kPeerMsgDisconnectionNotification);
  // Read only after the notification has arrived, since the close reaches the server
  // asynchronously.
  EXPECT_EQ(server.peer.NumberOfConnections(), 0);
}

TEST(SessionPeerTest, RefusalsAreNumbered) {
  {
    Server server(1);
    SessionPeer first, second;
    StartClient(first);
    StartClient(second);
    ASSERT_TRUE(first.Connect("127.0.0.1", server.port, nullptr, 0));
    // The first client must hold the single slot before the second one tries, or either could be
    // the one refused.
    Expect(first, kPeerMsgConnectionAccepted);
    ASSERT_TRUE(second.Connect("127.0.0.1", server.port, nullptr, 0));
    Expect(second, kPeerMsgNoFreeIncomingConnections);
  }
  {
    Server server(4, "open sesame");
    SessionPeer wrong, right;
    StartClient(wrong);
    StartClient(right);
    // The first 10 of the 11 password characters: a comparison that stopped at the shorter length
    // would wrongly accept them.
    ASSERT_TRUE(wrong.Connect("127.0.0.1", server.port, "open sesam", 10));
    Expect(wrong, kPeerMsgInvalidPassword);
    ASSERT_TRUE(right.Connect("127.0.0.1", server.port, "open sesame", 11));
    Expect(right, kPeerMsgConnectionAccepted);
  }
  {
    SessionPeer secured;
    ASSERT_TRUE(secured.InitializeSecurity());
    ASSERT_TRUE(secured.Startup(4, 1, 0, "127.0.0.1"));
    EXPECT_FALSE(secured.InitializeSecurity());  // only while stopped
    secured.SetMaximumIncomingConnections(4);
    SessionPeer plain;
    StartClient(plain);
    ASSERT_TRUE(plain.Connect("127.0.0.1", secured.GetInternalId().port, nullptr, 0));
    Expect(plain, kPeerMsgSecurityMismatch);
  }
}

TEST(SessionPeerTest, UnservedPortFailsAfterEveryAttempt) {
  // A port that was just bound and released: nobody serves it.
  uint16_t port;
  {
    SessionPeer gone;
    ASSERT_TRUE(gone.Startup(1, 1, 0, "127.0.0.1"));
    port = gone.GetInternalId().port;
    gone.Shutdown(0);
  }
  SessionPeer client;
  StartClient(client);
  // Taken before Connect so that the span covers every attempt; the lower bound below comes to 12
  // * 500 - 50 = 5950 ms.
  auto start = Clock::now();
  ASSERT_TRUE(client.Connect("127.0.0.1", port, nullptr, 0));
  Expect(client, kPeerMsgConnectionAttemptFailed);
  // 12 attempts 500 ms apart: the answer cannot come before the last attempt's wait.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(12 * 500 - 50));
}

// Reads the skew through the pointer on each call, so the variable must outlive the peer that uses
// this clock. The tests declare it ahead of the peers, which are therefore destroyed first.
uint64_t SkewedClock(void* skew) {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   Clock::now().time_since_epoch())
                                   .count()) +
         *static_cast<uint64_t*>(skew);
}

TEST(SessionPeerTest, TimeStampsMoveIntoTheReceiversClock) {
  uint64_t serverSkew = 0;
  uint64_t clientSkew = 3600u * 1000u;  // the client's clock runs an hour ahead
  Server server(4);
  server.peer.SetClock(SkewedClock, &serverSkew);
  SessionPeer client;
  client.SetClock(SkewedClock, &clientSkew);
  SystemAddress serverAddress;
  // Stops the test if the helper failed fatally, as serverAddress would then be unset.
  ASSERT_NO_FATAL_FAILURE(ConnectClient(client, server, &serverAddress));
  // The server learns the offset from its ping after accepting; resend until one arrives rewritten.
  auto end = Clock::now() + kPatience;
  bool agreed = false;
  while (!agreed && Clock::now() < end) {
    BitStream fresh;
    fresh.WriteUInt8(kPeerMsgTimestamp);
    fresh.WriteUInt64(client.GetTime());
    fresh.WriteUInt8(201);
    ASSERT_TRUE(client.Send(fresh.GetData(), fresh.GetNumberOfBytesUsed(), kPriorityHigh, kReliableOrdered, 0,
                            serverAddress, false));
    SessionPacket* p = WaitFor(server.peer, kPeerMsgTimestamp);
    ASSERT_NE(p, nullptr);
    BitStream in(p->data, p->length);
    uint8_t id, inner;
    uint64_t stamp;
    ASSERT_TRUE(in.ReadUInt8(&id) && in.ReadUInt64(&stamp) && in.ReadUInt8(&inner));
    EXPECT_EQ(inner, 201);
    // Subtracts unsigned, then reinterprets as signed, so a stamp ahead of the server gives a
    // negative number. A stamp left in the client's clock gives about -3600000 and causes another
    // round.
    int64_t difference = static_cast<int64_t>(server.peer.GetTime() - stamp);
    agreed = difference >= -50 && difference <= 50;
    server.peer.DeallocatePacket(p);
  }
  EXPECT_TRUE(agreed);
}

TEST(SessionPeerTest, RemoteCallPacketsGoToTheHandlerOrStay) {
  Server server(4);
  SessionPeer client;
  SystemAddress serverAddress;
  ASSERT_NO_FATAL_FAILURE(ConnectClient(client, server, &serverAddress));

  int handled = 0;
  server.peer.SetRemoteCallHandler([](SessionPacket* p, void* count) { *static_cast<int*>(count) += p->data[1]; },
                                   &handled);
  const uint8_t call[] = {kPeerMsgRemoteCall, 5};
  const uint8_t marker[] = {202};
  ASSERT_TRUE(client.Send(call, 2, kPriorityHigh, kReliableOrdered, 0, serverAddress, false));
  ASSERT_TRUE(client.Send(marker, 1, kPriorityHigh, kReliableOrdered, 0, serverAddress, false));
  // Both packets share one ordered channel, so the marker cannot overtake the call. The handler
  // adds the call's second byte, 5.
  Expect(server.peer, 202);  // the call before it went to the handler
  EXPECT_EQ(handled, 5);

  ASSERT_TRUE(client.Send(call, 2, kPriorityHigh, kReliableOrdered, 0, serverAddress, false));
  SessionPacket* left = WaitFor(server.peer, kPeerMsgRemoteCall, true);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->length, 2u);
  server.peer.DeallocatePacket(left);
  // Still 5 and not 10: the call that was left in the queue never ran the handler.
  EXPECT_EQ(handled, 5);
}

// Values read at every bit offset and of widths that start, cross and end inside bytes, against
// bytes laid out by hand most significant bit first.
TEST(SessionBitStreamTest, ValuesReadAtEveryBitOffset) {
  const uint64_t pattern = 0xA5C396F01E2D7B48ull;
  for (uint32_t offset = 0; offset < 8; ++offset) {
    for (uint32_t width : {1u, 5u, 8u, 11u, 32u, 57u, 64u}) {
      // Width 64 is kept apart because shifting a 64-bit value by 64 is undefined. Width 5 keeps
      // the low bits of 0x48, which gives 8.
      const uint64_t value = width == 64 ? pattern : pattern & ((uint64_t{1} << width) - 1);
      uint8_t bytes[10] = {};
      // Fills the skipped bits with ones, so a read that lets them leak in returns a wrong value.
      for (uint32_t i = 0; i < offset; ++i) bytes[i / 8] |= static_cast<uint8_t>(0x80u >> (i % 8));
      for (uint32_t i = 0; i < width; ++i) {
        const uint32_t at = offset + i;
        // With offset 3 and width 5 the value 01000 has its one at position 4, mask 0x08; with the
        // leading ones the byte is 0xE8.
        if ((value >> (width - 1 - i)) & 1u) bytes[at / 8] |= static_cast<uint8_t>(0x80u >> (at % 8));
      }
      // Rounds up to whole bytes: offset 7 and width 64 make 71 bits, so 9 bytes.
      BitStream s(bytes, (offset + width + 7) / 8);
      ASSERT_TRUE(s.IgnoreBits(offset));
      uint64_t read = 0;
      ASSERT_TRUE(s.ReadBitsToValue(&read, width)) << offset << " " << width;
      EXPECT_EQ(read, value) << offset << " " << width;
    }
  }
}

TEST(SessionBitStreamTest, LayoutAndFailedReads) {
  BitStream s;
  s.WriteBit(true);
  s.WriteUInt16(0x1234);
  SystemAddress a;
  a.SetBinaryAddress("1.2.3.4");
  a.port = 0x5678;
  s.WriteAddress(a);
  // 1, then 0x1234 shifted by one bit, then ~0x01020304 and the port.
  const uint8_t expected[] = {0x89, 0x1A, 0x7F, 0x7E, 0xFE, 0x7D, 0xAB, 0x3C, 0x00};
  ASSERT_EQ(s.GetNumberOfBytesUsed(), sizeof(expected));
  EXPECT_EQ(std::memcmp(s.GetData(), expected, sizeof(expected)), 0);
  bool bit;
  uint16_t h = 0;
  SystemAddress back;
  // Writing has not moved the read position, so reading starts at the first bit.
  ASSERT_TRUE(s.ReadBit(&bit) && s.ReadUInt16(&h) && s.ReadAddress(&back));
  EXPECT_EQ(h, 0x1234);
  EXPECT_EQ(back, a);
  uint32_t untouched = 77;
  // At most the 7 padding bits remain, too few for 32; a failed read must leave its output alone.
  EXPECT_FALSE(s.ReadUInt32(&untouched));
  EXPECT_EQ(untouched, 77u);

  PeerGuid guid{0x0123456789abcdefull};
  // Sixteen hex digits and the terminator.
  char text[17];
  guid.ToText(text, sizeof(text));
  EXPECT_STREQ(text, "0123456789abcdef");
  PeerGuid parsed;
  ASSERT_TRUE(parsed.FromText(text));
  EXPECT_EQ(parsed, guid);
  EXPECT_FALSE(parsed.FromText("0123"));
}

}  // namespace
