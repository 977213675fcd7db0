/*
 * Runs real session peers against each other over loopback and checks remote calls, unconnected
 * pings, the filtering of reserved messages and failed punch-through. Pair completes a handshake
 * first and gives the tests the address by which each side knows the other; they must check ok
 * before using it. A received packet is held by the caller until it is given back to the same peer
 * with DeallocatePacket. The hand-written wait loops end after kPatience, so a lost message shows
 * up as a failed expectation and not as a hang.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "network/tests/session/session_peer_test_support.h"
#include "platform/raknet/nat_punchthrough_client.h"
#include "platform/raknet/peer_bitstream.h"
#include "platform/raknet/peer_remote_call.h"
#include "platform/raknet/session_peer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(30);

// Uses the variant that leaves remote calls unrun, since some tests wait for the call packet
// itself.
SessionPacket* WaitFor(SessionPeer& peer, uint8_t message) { return WaitForPacket(peer, message, true); }

struct Pair {
  SessionPeer server;
  SessionPeer client;
  SystemAddress serverAddress;
  SystemAddress clientAddress;
  bool ok = false;
  // A failure at any step returns early and leaves ok false, because a constructor cannot use the
  // fatal assertions. ok is set last, once both addresses are known.
  Pair() {
    if (!server.Startup(4, 1, 0, "127.0.0.1") || !client.Startup(2, 1, 0, "127.0.0.1")) return;
    // Must come before Connect, so that the server already admits connections when the request
    // arrives.
    server.SetMaximumIncomingConnections(2);
    if (!client.Connect("127.0.0.1", server.GetInternalId().port, nullptr, 0)) return;
    // Both ends are awaited: the client's packet carries the server's address and the server's
    // packet carries the client's.
    SessionPacket* a = WaitFor(client, kPeerMsgConnectionAccepted);
    SessionPacket* b = WaitFor(server, kPeerMsgNewIncomingConnection);
    if (a == nullptr || b == nullptr) return;
    serverAddress = a->systemAddress;
    clientAddress = b->systemAddress;
    client.DeallocatePacket(a);
    server.DeallocatePacket(b);
    ok = true;
  }
};

struct CallRecord {
  std::vector<uint8_t> bits;
  uint32_t bitCount = 0;
  SystemAddress sender;
  bool hasTimestamp = false;
  uint64_t timestamp = 0;
  int calls = 0;
};

void RecordCall(RemoteCallParameters* p, void* userData) {
  auto* record = static_cast<CallRecord*>(userData);
  // Copies the input so the test can look at it after the call has returned. Bits are rounded up
  // to whole bytes: 13 bits give (13 + 7) / 8 = 2.
  record->bits.assign(p->input, p->input + (p->numberOfBitsOfData + 7) / 8);
  record->bitCount = p->numberOfBitsOfData;
  record->sender = p->sender;
  record->hasTimestamp = p->hasTimestamp;
  record->timestamp = p->remoteTimestamp;
  ++record->calls;
}

// Reads an atomic because a peer is serviced by its own thread, which may ask for the time while
// the test changes it.
uint64_t ClockAt(void* userData) { return static_cast<std::atomic<uint64_t>*>(userData)->load(); }

TEST(SessionPeerCallsTest, NamedCallCarriesNameBitsAndTheMovedTimeStamp) {
  // The client's clock runs 1,000,000 ms ahead of the server's.
  std::atomic<uint64_t> serverTime{5000};
  std::atomic<uint64_t> clientTime{1005000};
  Pair pair;
  // The handshake has already run on the default clocks, so an offset measured then is of no use;
  // hence the extra ping below.
  pair.server.SetClock(&ClockAt, &serverTime);
  pair.client.SetClock(&ClockAt, &clientTime);
  ASSERT_TRUE(pair.ok);
  pair.server.Ping(pair.clientAddress);  // the server measures the offset with the new clocks
  CallRecord record;
  ASSERT_TRUE(pair.server.RegisterRemoteCall("Greet", &RecordCall, &record));
  // All of 0xAB and the top five bits of 0xC8 (11001). The three unused bits are zero, so the
  // received bytes can be compared whole.
  const uint8_t bits[2] = {0xAB, 0xC8};  // 13 bits
  // The server learns the offset from its ping after accepting; call until a stamp arrives moved.
  // Receive runs the registered function and hands nothing up.
  auto end = Clock::now() + kPatience;
  while (!(record.calls > 0 && record.timestamp == 5000u) && Clock::now() < end) {
    ASSERT_TRUE(pair.client.CallRemote("Greet", bits, 13, kPriorityHigh, kReliableOrdered, 0, pair.serverAddress,
                                       false, true));
    // Reading the count after the send misses nothing, as the function runs inside Receive on this
    // thread.
    int before = record.calls;
    auto callEnd = Clock::now() + kPatience;
    while (record.calls == before && Clock::now() < callEnd) {
      SessionPacket* p = pair.server.Receive();
      if (p != nullptr) pair.server.DeallocatePacket(p);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  ASSERT_GE(record.calls, 1);
  EXPECT_EQ(record.bitCount, 13u);
  EXPECT_EQ(record.bits, (std::vector<uint8_t>{0xAB, 0xC8}));
  EXPECT_EQ(record.sender, pair.clientAddress);
  EXPECT_TRUE(record.hasTimestamp);
  EXPECT_EQ(record.timestamp, 5000u);  // the client's 1005000 in the server's clock (frozen clocks)
  const int calls = record.calls;

  // The variant that leaves calls hands them up as 11; the handler runs them by name.
  ASSERT_TRUE(pair.client.CallRemote("Greet", bits, 8, kPriorityHigh, kReliableOrdered, 0, pair.serverAddress, false,
                                     false));
  SessionPacket* left = WaitFor(pair.server, kPeerMsgRemoteCall);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(pair.server.HandleRemoteCall(left->data, left->length, left->systemAddress), kRemoteCallDone);
  EXPECT_EQ(record.calls, calls + 1);
  EXPECT_FALSE(record.hasTimestamp);
  pair.server.DeallocatePacket(left);
  std::vector<uint8_t> unknown;
  ASSERT_TRUE(WriteRemoteCallMessage("Other", bits, 8, false, 0, &unknown));
  EXPECT_EQ(pair.server.HandleRemoteCall(unknown.data(), unknown.size(), pair.clientAddress), kRemoteCallUnknownName);
  // One byte short, the message is reported as malformed although its name is still unknown: the
  // layout is checked before the name is looked up.
  unknown.pop_back();
  EXPECT_EQ(pair.server.HandleRemoteCall(unknown.data(), unknown.size(), pair.clientAddress), kRemoteCallMalformed);
  EXPECT_EQ(record.calls, calls + 1);
}

TEST(SessionPeerCallsTest, RelayedCallsArePrefixed) {
  Pair pair;
  ASSERT_TRUE(pair.ok);
  const uint8_t bits[1] = {0x5A};
  SystemAddress final;
  // This is 10.0.0.1. It only has to appear in the prefix; nothing is sent there.
  final.SetHostOrderAddress(0x0A000001u);
  final.port = 0x1234;
  ASSERT_TRUE(pair.client.CallRemoteRelayed("Move", bits, 8, kPriorityHigh, kReliableOrdered, 0, pair.serverAddress,
                                            false, kNoSystemAddress, false));
  ASSERT_TRUE(pair.client.CallRemoteRelayed("Move", bits, 8, kPriorityHigh, kReliableOrdered, 0, pair.serverAddress,
                                            true, final, false));
  std::vector<uint8_t> call;
  ASSERT_TRUE(WriteRemoteCallMessage("Move", bits, 8, false, 0, &call));
  SessionPacket* toServer = WaitFor(pair.server, kRelayPrefixToServer);
  ASSERT_NE(toServer, nullptr);
  std::vector<uint8_t> expected = {133};
  expected.insert(expected.end(), call.begin(), call.end());
  EXPECT_EQ(std::vector<uint8_t>(toServer->data, toServer->data + toServer->length), expected);
  pair.server.DeallocatePacket(toServer);
  SessionPacket* toClient = WaitFor(pair.server, kRelayPrefixToClient);
  ASSERT_NE(toClient, nullptr);
  expected = {134, 0xF5, 0xFF, 0xFF, 0xFE, 0x12, 0x34};  // the address bit-inverted, then the port
  expected.insert(expected.end(), call.begin(), call.end());
  EXPECT_EQ(std::vector<uint8_t>(toClient->data, toClient->data + toClient->length), expected);
  pair.server.DeallocatePacket(toClient);
}

TEST(SessionPeerCallsTest, UnconnectedPingIsAnsweredUnlessAcceptingOnlyIsAsked) {
  std::atomic<uint64_t> time{111};
  SessionPeer full;  // accepts no connections at all
  ASSERT_TRUE(full.Startup(2, 1, 0, "127.0.0.1"));
  full.SetMaximumIncomingConnections(0);
  SessionPeer asker;
  asker.SetClock(&ClockAt, &time);
  ASSERT_TRUE(asker.Startup(2, 1, 0, "127.0.0.1"));
  ASSERT_TRUE(asker.PingUnconnected("127.0.0.1", full.GetInternalId().port, true));
  // Moving the clock between the pings marks them: the pong echoes the time of the ping it
  // answers.
  time = 222;
  ASSERT_TRUE(asker.PingUnconnected("127.0.0.1", full.GetInternalId().port, false));
  // The full peer is serviced by its own thread. Only the second ping (time 222) is answered.
  SessionPacket* pong = WaitFor(asker, kPeerMsgPong);
  ASSERT_NE(pong, nullptr);
  // One message byte and eight bytes of time, which the loop below reads high byte first.
  ASSERT_EQ(pong->length, 9u);
  uint64_t echoed = 0;
  for (int i = 0; i < 8; ++i) echoed = (echoed << 8) | pong->data[1 + i];
  EXPECT_EQ(echoed, 222u);
  EXPECT_EQ(pong->systemAddress.port, full.GetInternalId().port);
  asker.DeallocatePacket(pong);
  EXPECT_FALSE(asker.PingUnconnected("127.0.0.1", 0, false));
}

TEST(SessionPeerCallsTest, RemotePeersCannotForgeNotices) {
  Pair pair;
  ASSERT_TRUE(pair.ok);
  // Everything except the final 200 must be dropped on arrival. 200 is an ordinary user message
  // and marks the end of the list.
  const std::vector<std::vector<uint8_t>> forged = {
      {19}, {20}, {14}, {28, 0, 0, 0, 0, 0, 0, 0, 0}, {74, 1}, {73, 0x80}, {27, 0, 0, 0, 0, 0, 0, 0, 0, 19}, {200}};
  for (const auto& bytes : forged) {
    ASSERT_TRUE(pair.client.Send(bytes.data(), bytes.size(), kPriorityHigh, kReliableOrdered, 0, pair.serverAddress,
                                 false));
  }
  // Ordered delivery: when 200 arrives every earlier packet was either handed up or dropped.
  auto end = Clock::now() + kPatience;
  std::vector<uint8_t> seen;
  while (Clock::now() < end && (seen.empty() || seen.back() != 200)) {
    // This variant would hand up a call packet instead of running it, so such a packet could not
    // slip past the record of seen messages.
    SessionPacket* p = pair.server.ReceiveLeavingRemoteCalls();
    if (p == nullptr) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    seen.push_back(p->data[0]);
    pair.server.DeallocatePacket(p);
  }
  EXPECT_EQ(seen, std::vector<uint8_t>{200});
}

TEST(SessionPeerCallsTest, PunchThroughFailsWhenTheTargetNeverAnswers) {
  Pair pair;  // the server plays the facilitator
  ASSERT_TRUE(pair.ok);
  NatPunchthroughClient nat;
  pair.client.AttachNatPunchthrough(&nat);
  EXPECT_FALSE(nat.OpenNat(PeerGuid{77}, SystemAddress{}));  // not a connection of the peer
  ASSERT_TRUE(nat.OpenNat(PeerGuid{77}, pair.serverAddress));
  SessionPacket* request = WaitFor(pair.server, kNatMsgPunchRequest);
  ASSERT_NE(request, nullptr);
  // The message number, then the target's identifier in eight bytes, high byte first.
  EXPECT_EQ(std::vector<uint8_t>(request->data, request->data + request->length),
            (std::vector<uint8_t>{70, 0, 0, 0, 0, 0, 0, 0, 77}));
  pair.server.DeallocatePacket(request);
  // Name a port nobody serves.
  SessionPeer gone;
  // Starting a peer obtains a free port, and shutting it down leaves that port without a listener.
  ASSERT_TRUE(gone.Startup(1, 1, 0, "127.0.0.1"));
  SystemAddress silent = gone.GetInternalId();
  gone.Shutdown(0);
  uint8_t answer[16];
  ASSERT_EQ(WriteNatPunchAddress(PeerGuid{77}, silent, true, answer, sizeof(answer)), 16u);
  ASSERT_TRUE(pair.server.Send(answer, sizeof(answer), kPriorityHigh, kReliableOrdered, 0, pair.clientAddress, false));
  SessionPacket* failed = WaitFor(pair.client, kNatMsgPunchFailed);
  ASSERT_NE(failed, nullptr);
  ASSERT_EQ(failed->length, 2u);
  EXPECT_EQ(failed->data[1], 0x80);  // this side asked
  // The failure names the target that could not be reached, not the facilitator that delivered the
  // answer.
  EXPECT_EQ(failed->guid, PeerGuid{77});
  pair.client.DeallocatePacket(failed);
  // nat is declared after pair and is destroyed first, so the client must let go of it before the
  // test ends.
  pair.client.AttachNatPunchthrough(nullptr);
}

}  // namespace
