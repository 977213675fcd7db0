// Data packets, channel rules and flow control on a worker without a thread (reactor mode 2): the
// test steps the worker itself, so it may read the worker's records between steps. Crafted packets
// come from a plain socket that plays the peer().
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "network/tests/transport/transport_test_support.h"
#include "network/transport/transport_bytes.h"
#include "network/transport/transport_messages.h"

namespace {

ConnectionSettings ChannelSettings(std::initializer_list<uint8_t> kinds) {
  ConnectionSettings settings;
  for (uint8_t kind : kinds) settings.AddChannel(kind);
  settings.SetDisconnectTimeout(15000);
  settings.SetMaxResendDelay(15000);
  return settings;
}

struct Received {
  TransportEvent event = kTransportEventNothing;
  uint16_t connectionId = 0;
  uint8_t channel = 0;
  TransportError error = kTransportOk;
  uint32_t size = 0;
  std::vector<uint8_t> bytes;
};

class SteppedTransportTest : public ::testing::Test {
 protected:
  explicit SteppedTransportTest(const TransportSettings& value = ModeTwo())
      : settings(value), pools(settings), worker(settings, &pools) {}
  static TransportSettings ModeTwo() {
    TransportSettings value;
    value.reactorMode = 2;
    value.wakeIntervalMs = 1;
    return value;
  }
  void TearDown() override {
    for (TransportHost* host : hosts) worker.QueueHostCommand(host, kHostRemoveQueued);
    worker.Step();
    while (TransportHost* host = worker.TakeReply()) {
      if (host->hostState.load() == kHostRemoveQueued) DestroyTransportHost(host);
    }
  }
  TransportHost* AddHost(const HostLayout& layout) {
    TransportHost* host = CreateTransportHost(layout, "127.0.0.1", 0, &pools);
    if (host == nullptr) return nullptr;
    worker.QueueHostCommand(host, kHostAddQueued);
    worker.Step();
    while (worker.TakeReply() != nullptr) {
    }
    hosts.push_back(host);
    return host;
  }
  template <typename Predicate>
  bool StepUntil(Predicate predicate) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTransportTestLimitMs);
    while (!predicate()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      worker.Step();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
  Received Poll(TransportHost* host, uint32_t bufferSize = 70000) {
    Received record;
    record.bytes.resize(bufferSize);
    record.event = ReceiveOnTransportHost(host, &record.connectionId, &record.channel,
                                          bufferSize != 0 ? record.bytes.data() : nullptr, bufferSize, &record.size,
                                          &record.error);
    record.bytes.resize(record.event == kTransportEventDataReceived && record.error == kTransportOk ? record.size : 0);
    return record;
  }
  Received WaitFor(TransportHost* host, uint32_t bufferSize = 70000) {
    Received record;
    StepUntil([&] {
      record = Poll(host, bufferSize);
      return record.event != kTransportEventNothing;
    });
    return record;
  }
  // Two hosts of the same settings, connected and established on both sides.
  bool ConnectPair(TransportHost* client, TransportHost* server, uint16_t* clientId, uint16_t* serverId) {
    TransportError error;
    *clientId = Connect(client, "127.0.0.1", GetHostPort(server), 0, &error);
    if (error != kTransportOk) return false;
    const Received a = WaitFor(client);
    const Received b = WaitFor(server);
    *serverId = b.connectionId;
    return a.event == kTransportEventConnected && b.event == kTransportEventConnected;
  }
  // Two new hosts of these settings, connected: the pair* members.
  bool OpenPair(const ConnectionSettings& connection) {
    pairClient = AddHost(HostLayout(connection, 2));
    pairServer = AddHost(HostLayout(connection, 2));
    return pairClient != nullptr && pairServer != nullptr &&
           ConnectPair(pairClient, pairServer, &pairClientId, &pairServerId);
  }

  TransportSettings settings;
  TransportPools pools;
  TransportWorker worker;
  std::vector<TransportHost*> hosts;
  TransportHost* pairClient = nullptr;
  TransportHost* pairServer = nullptr;
  uint16_t pairClientId = 0;
  uint16_t pairServerId = 0;
};

// A connection of a host with a plain socket that writes the packets by hand.
class CraftedPeerTest : public SteppedTransportTest {
 protected:
  explicit CraftedPeerTest(const TransportSettings& value = ModeTwo()) : SteppedTransportTest(value) {}
  void Open(const ConnectionSettings& connection) {
    // A fresh socket per connection, so that no datagram of an earlier host is read as an answer.
    peerSocket = std::make_unique<RawPeer>();
    host = AddHost(HostLayout(connection, 2));
    ASSERT_NE(host, nullptr);
    uint8_t request[kConnectRequestLength];
    WriteConnectRequest(request, {{1, kPeerIncarnation, 9, 0}, kTransportProtocolWord, ComputeSettingsChecksum(connection)});
    peer().SendTo(GetHostPort(host), request, sizeof(request));
    std::vector<uint8_t> ping;
    ASSERT_TRUE(StepUntil([&] {
      ping = peer().Receive(0);
      return ping.size() == kPingLength;
    }));
    hostId = LoadBigEndian16(&ping[7]);
    hostIncarnation = LoadBigEndian16(&ping[5]);
    ackLength = DataHeaderLength(connection.ackKind) - kDataHeaderLength;
    SendMessages({});
    const Received connected = WaitFor(host);
    ASSERT_EQ(connected.event, kTransportEventConnected);
  }
  // One data packet with an acknowledgement block that acknowledges nothing new, then the messages.
  // A 32-bit acknowledgement block may name another newest id and mask.
  void SendMessages(const std::vector<std::vector<uint8_t>>& messages, uint16_t ackNewest = 0,
                    uint32_t ackMask = 0xFFFFFFFFu) {
    std::vector<uint8_t> packet(kDataHeaderLength + ackLength);
    StoreBigEndian16(packet.data(), hostId);
    StoreBigEndian16(packet.data() + 2, ++packetId);
    StoreBigEndian16(packet.data() + 4, kPeerIncarnation);
    if (ackLength > 0) {
      StoreBigEndian16(packet.data() + 6, ackNewest);
      std::memset(packet.data() + 8, 0xFF, ackLength - 2);
      if (ackLength == 6) StoreBigEndian32(packet.data() + 8, ackMask);
    }
    for (const auto& message : messages) packet.insert(packet.end(), message.begin(), message.end());
    peer().SendTo(GetHostPort(host), packet.data(), packet.size());
  }
  static std::vector<uint8_t> Message(uint8_t channel, std::vector<uint8_t> header, const std::string& payload,
                                      int lengthOverride = -1, bool combined = false) {
    std::vector<uint8_t> bytes(3);
    bytes[0] = channel;
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    const uint32_t length = lengthOverride >= 0 ? static_cast<uint32_t>(lengthOverride) : bytes.size();
    StoreBigEndian16(bytes.data() + 1, static_cast<uint16_t>(length | (combined ? 0x8000 : 0)));
    return bytes;
  }
  static std::vector<uint8_t> Id(uint16_t id, std::vector<uint8_t> more = {}) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
  }
  std::string NextText() {
    const Received record = WaitFor(host);
    EXPECT_EQ(record.event, kTransportEventDataReceived);
    return std::string(record.bytes.begin(), record.bytes.end());
  }
  // Steps until the host has read every datagram the peer sent so far and answered with a packet.
  void Settle() {
    for (int i = 0; i < 20; ++i) {
      worker.Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  static constexpr uint16_t kPeerIncarnation = 0x2223;
  std::unique_ptr<RawPeer> peerSocket;
  RawPeer& peer() { return *peerSocket; }
  TransportHost* host = nullptr;
  uint16_t hostId = 0;
  uint16_t hostIncarnation = 0;
  uint16_t packetId = 100;
  uint32_t ackLength = 0;
};

TEST_F(CraftedPeerTest, MessagesShorterThanTheirHeaderCloseTheConnectionWithReason5) {
  // Length 0 would never advance; 4 bytes is one short of a reliable header.
  for (const int length : {0, 2, 4}) {
    SCOPED_TRACE(length);
    Open(ChannelSettings({kChannelReliable}));
    SendMessages({Message(0, Id(1), "abc", length)});
    const Received closed = WaitFor(host);
    EXPECT_EQ(closed.event, kTransportEventDisconnected);
    EXPECT_EQ(closed.error, kTransportMalformedMessage);
  }
}

TEST_F(CraftedPeerTest, MalformedPacketsCloseTheConnection) {
  struct Case {
    const char* name;
    std::vector<uint8_t> tail;  // after the data header and acknowledgement block
  };
  const std::vector<Case> cases = {
      {"channel past the last", Message(5, Id(1), "x")},
      {"length past the end", Message(0, Id(1), "x", 40)},
      {"two bytes left over", {0, 0}},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    Open(ChannelSettings({kChannelReliable}));
    SendMessages({item.tail});
    const Received closed = WaitFor(host);
    EXPECT_EQ(closed.event, kTransportEventDisconnected);
    EXPECT_EQ(closed.error, kTransportMalformedMessage);
  }
}

TEST_F(CraftedPeerTest, BadFragmentsAreDroppedAndGoodOnesStillArrive) {
  Open(ChannelSettings({kChannelReliableFragmented}));
  SendMessages({Message(0, Id(1, {1, 200, 3}), "index 200"), Message(0, Id(2, {1, 0, 0}), "count 0"),
                Message(0, Id(3, {1, 0, 129}), "count 129")});
  SendMessages({Message(0, Id(4, {1, 0, 1}), "one")});
  EXPECT_EQ(NextText(), "one");
  // A group whose later fragment names another count drops that fragment; the right one completes it.
  SendMessages({Message(0, Id(5, {2, 0, 2}), "two-"), Message(0, Id(6, {2, 1, 3}), "wrong")});
  SendMessages({Message(0, Id(7, {2, 1, 2}), "parts")});
  EXPECT_EQ(NextText(), "two-parts");
  EXPECT_EQ(GetConnectionState(host, hostId), kConnectionEstablished);
}

TEST_F(CraftedPeerTest, CombinedEntryLongerThanTheRestReleasesTheMessage) {
  Open(ChannelSettings({kChannelReliable}));
  std::string payload = std::string(1, '\5') + "hello" + std::string(1, '\50') + "abc";
  SendMessages({Message(0, Id(1), payload, -1, true)});
  EXPECT_EQ(NextText(), "hello");
  SendMessages({Message(0, Id(2), std::string(1, '\3') + "end" + std::string(1, '\2') + "ok", -1, true)});
  EXPECT_EQ(NextText(), "end");
  EXPECT_EQ(NextText(), "ok");
}

TEST_F(CraftedPeerTest, OrderedMessageTooFarAheadIsDroppedWithItsIdLeftOpen) {
  Open(ChannelSettings({kChannelReliableSequenced}));
  // Sequence 67 is 66 ahead of the next expected 1: dropped without taking id 1.
  SendMessages({Message(0, Id(1, {67}), "far")});
  Settle();
  EXPECT_EQ(Poll(host).event, kTransportEventNothing);
  SendMessages({Message(0, Id(2, {3}), "c"), Message(0, Id(1, {1}), "a")});
  SendMessages({Message(0, Id(3, {2}), "b")});
  EXPECT_EQ(NextText(), "a");
  EXPECT_EQ(NextText(), "b");
  EXPECT_EQ(NextText(), "c");
}

TEST_F(CraftedPeerTest, ReliableWindowRefusesDuplicatesGapsAndTooOld) {
  Open(ChannelSettings({kChannelReliable}));
  // Id 33 is past the 32-bit window; 2 and 3 arrive, 3 again is a duplicate.
  SendMessages({Message(0, Id(33), "too far"), Message(0, Id(1), "1"), Message(0, Id(3), "3"),
                Message(0, Id(3), "3 again")});
  EXPECT_EQ(NextText(), "1");
  EXPECT_EQ(NextText(), "3");
  // 34 would shift the missing id 2 out of the window: refused until 2 arrives.
  SendMessages({Message(0, Id(34), "34 early")});
  Settle();
  EXPECT_EQ(Poll(host).event, kTransportEventNothing);
  SendMessages({Message(0, Id(2), "2"), Message(0, Id(34), "34")});
  EXPECT_EQ(NextText(), "2");
  EXPECT_EQ(NextText(), "34");
  // Exactly 32 ahead of a fully received window passes; 32 behind is too old.
  for (uint16_t id = 4; id <= 33; ++id) SendMessages({Message(0, Id(id), "")});
  Settle();
  while (Poll(host).event != kTransportEventNothing) {
  }
  SendMessages({Message(0, Id(66), "66"), Message(0, Id(34), "34 again")});
  EXPECT_EQ(NextText(), "66");
  Settle();
  EXPECT_EQ(Poll(host).event, kTransportEventNothing);
  EXPECT_EQ(host->connections[hostId].ackMask, 1u);
}

TEST_F(CraftedPeerTest, PeerLossAboveTheThresholdGrowsTheIntervalUntilTimedOut) {
  ConnectionSettings connection = ChannelSettings({kChannelReliable});
  connection.SetLossThreshold(5);
  connection.SetDisconnectTimeout(2000);
  Open(connection);
  TransportError error;
  EXPECT_EQ(GetRemoteDelay(host, hostId, 0, &error), 0u);
  EXPECT_EQ(error, kTransportInvalidOperation);
  uint32_t interval = GetSendInterval(host, hostId);
  EXPECT_EQ(interval, connection.minSendInterval);
  uint32_t pings = 0;
  while (GetConnectionState(host, hostId) == kConnectionEstablished && pings < 100) {
    uint8_t ping[kPingLength];
    WritePing(ping, {{++packetId, kPeerIncarnation, 9, hostId}, 1000 + pings, 0, 0, 0, 6, hostIncarnation});
    peer().SendTo(GetHostPort(host), ping, sizeof(ping));
    ++pings;
    ASSERT_TRUE(StepUntil([&] {
      return GetSendInterval(host, hostId) != interval || GetConnectionState(host, hostId) != kConnectionEstablished;
    }));
    if (GetConnectionState(host, hostId) != kConnectionEstablished) break;
    EXPECT_GT(GetSendInterval(host, hostId), interval);
    interval = GetSendInterval(host, hostId);
  }
  EXPECT_GT(pings, 10u);
  EXPECT_GT(interval * 1.25, 2000.0 / 1.25);
  const Received closed = WaitFor(host);
  EXPECT_EQ(closed.event, kTransportEventDisconnected);
  EXPECT_EQ(closed.error, kTransportTimedOut);
}

TEST_F(CraftedPeerTest, FirstEchoedPingGivesTheRoundTripAndClockOffset) {
  Open(ChannelSettings({kChannelReliable}));
  TransportConnection& connection = host->connections[hostId];
  std::vector<uint8_t> hostPing;
  ASSERT_TRUE(StepUntil([&] {
    hostPing = peer().Receive(0);
    return hostPing.size() == kPingLength;
  }));
  const uint32_t hostSendTime = LoadBigEndian32(&hostPing[11]);
  uint8_t ping[kPingLength];
  WritePing(ping, {{++packetId, kPeerIncarnation, 9, hostId}, 5000, 0, 0, 0, 0, hostIncarnation});
  peer().SendTo(GetHostPort(host), ping, sizeof(ping));
  ASSERT_TRUE(StepUntil([&] { return connection.lastPeerPingTime == 5000; }));
  EXPECT_EQ(connection.minRtt, 0xFFFFFFFFu);  // echo 0 takes no sample
  WritePing(ping, {{++packetId, kPeerIncarnation, 9, hostId}, 6000, hostSendTime, 0, 0, 0, hostIncarnation});
  peer().SendTo(GetHostPort(host), ping, sizeof(ping));
  ASSERT_TRUE(StepUntil([&] { return connection.lastPeerPingTime == 6000; }));
  EXPECT_LT(connection.minRtt, 0x80000000u);
  EXPECT_EQ(connection.clockOffset, connection.lastPeerPingArrival - connection.minRtt / 2 - 6000);
  TransportError error;
  GetRemoteDelay(host, hostId, 6000, &error);
  EXPECT_EQ(error, kTransportOk);
}

TEST_F(SteppedTransportTest, TooSmallBufferKeepsTheMessageForTheNextCall) {
  const ConnectionSettings connection = ChannelSettings({kChannelReliable, kChannelUnreliable});
  TransportHost* client = AddHost(HostLayout(connection, 2));
  TransportHost* server = AddHost(HostLayout(connection, 2));
  uint16_t clientId = 0;
  uint16_t serverId = 0;
  ASSERT_TRUE(ConnectPair(client, server, &clientId, &serverId));
  std::vector<uint8_t> message(100);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 7);
  TransportError error;
  ASSERT_TRUE(SendOnHost(client, clientId, 0, message.data(), 100, &error));
  const Received small = WaitFor(server, 99);
  EXPECT_EQ(small.event, kTransportEventDataReceived);
  EXPECT_EQ(small.error, kTransportMessageTooLarge);
  EXPECT_EQ(small.size, 100u);
  const Received whole = Poll(server, 100);
  EXPECT_EQ(whole.event, kTransportEventDataReceived);
  EXPECT_EQ(whole.error, kTransportOk);
  EXPECT_EQ(whole.connectionId, serverId);
  EXPECT_EQ(whole.bytes, message);
}

TEST_F(SteppedTransportTest, EventLimitDropsTheThirdMessageButNotTheDisconnect) {
  const ConnectionSettings connection = ChannelSettings({kChannelUnreliable});
  HostLayout layout(connection, 2);
  layout.receivePoolSize = 2;
  TransportHost* client = AddHost(HostLayout(connection, 2));
  TransportHost* server = AddHost(layout);
  uint16_t clientId = 0;
  uint16_t serverId = 0;
  ASSERT_TRUE(ConnectPair(client, server, &clientId, &serverId));
  TransportError error;
  for (const char* text : {"one", "two", "six"}) ASSERT_TRUE(SendOnHost(client, clientId, 0, text, 3, &error));
  TransportConnection& receiving = server->connections[serverId];
  ASSERT_TRUE(StepUntil([&] { return receiving.droppedBytes > 0; }));
  EXPECT_EQ(receiving.droppedBytes, 6u);  // the third message, header included
  ASSERT_TRUE(Disconnect(client, clientId, &error));
  ASSERT_TRUE(StepUntil([&] { return GetConnectionState(server, serverId) == kConnectionClosed; }));
  std::vector<std::string> texts;
  Received record = Poll(server);
  for (; record.event == kTransportEventDataReceived; record = Poll(server)) {
    texts.emplace_back(record.bytes.begin(), record.bytes.end());
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(record.event, kTransportEventDisconnected);
}

TEST_F(SteppedTransportTest, SendChecksAndNewestOnlyKeepsTheLast) {
  const ConnectionSettings connection = ChannelSettings({kChannelReliable, kChannelNewestOnly});
  TransportHost* client = AddHost(HostLayout(connection, 2));
  TransportHost* server = AddHost(HostLayout(connection, 2));
  uint16_t clientId = 0;
  uint16_t serverId = 0;
  ASSERT_TRUE(ConnectPair(client, server, &clientId, &serverId));
  TransportError error;
  const std::vector<uint8_t> big(1473);
  EXPECT_FALSE(SendOnHost(client, clientId, 0, big.data(), 1473, &error));
  EXPECT_EQ(error, kTransportMessageTooLarge);
  EXPECT_TRUE(SendOnHost(client, clientId, 0, big.data(), 1472, &error));
  EXPECT_FALSE(SendOnHost(client, clientId, 2, "x", 1, &error));
  EXPECT_EQ(error, kTransportBadChannel);
  EXPECT_FALSE(SendOnHost(client, 0, 0, "x", 1, &error));
  EXPECT_EQ(error, kTransportBadConnection);
  // The first message left at once from the caller's send (the connection was idle); should the
  // interval pass before the next send, that one would leave at once too. The connection is marked
  // busy, so that all ten wait for the worker's step.
  client->connections[clientId].slot->sendIdle.store(0);
  for (int i = 0; i < 10; ++i) {
    const std::string text = "newest " + std::to_string(i);
    ASSERT_TRUE(SendOnHost(client, clientId, 1, text.data(), static_cast<uint32_t>(text.size()), &error));
  }
  std::vector<std::string> texts;
  ASSERT_TRUE(StepUntil([&] {
    const Received record = Poll(server);
    if (record.event == kTransportEventDataReceived && record.channel == 1) texts.emplace_back(record.bytes.begin(), record.bytes.end());
    return !texts.empty();
  }));
  EXPECT_EQ(texts, (std::vector<std::string>{"newest 9"}));
}

TEST_F(SteppedTransportTest, MultiSendSharesOnePreparedMessage) {
  const ConnectionSettings connection = ChannelSettings({kChannelReliable, kChannelReliableFragmented});
  HostLayout layout(connection, 3);
  layout.AddSpecialSettings(connection);
  TransportHost* server = AddHost(layout);
  TransportHost* first = AddHost(HostLayout(connection, 2));
  TransportHost* second = AddHost(HostLayout(connection, 2));
  uint16_t firstId = 0;
  uint16_t secondId = 0;
  uint16_t toFirst = 0;
  uint16_t toSecond = 0;
  ASSERT_TRUE(ConnectPair(first, server, &firstId, &toFirst));
  ASSERT_TRUE(ConnectPair(second, server, &secondId, &toSecond));
  TransportError error;
  EXPECT_FALSE(HostSendQueued(server, toFirst, &error));
  EXPECT_EQ(error, kTransportInvalidOperation);
  std::vector<uint8_t> message(1200);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i);
  for (uint8_t channel : {uint8_t{0}, uint8_t{1}}) {
    const uint32_t size = channel == 0 ? 300 : 1200;
    ASSERT_TRUE(HostQueueMultiSend(server, channel, message.data(), size, &error));
    EXPECT_FALSE(SendOnHost(server, toFirst, 0, "x", 1, &error));
    EXPECT_EQ(error, kTransportInvalidOperation);
    EXPECT_FALSE(HostSendQueued(server, 1, &error));  // the special connection
    EXPECT_EQ(error, kTransportBadConnection);
    ASSERT_TRUE(HostSendQueued(server, toFirst, &error));
    ASSERT_TRUE(HostSendQueued(server, toSecond, &error));
    ASSERT_TRUE(HostFinishMultiSend(server, &error));
    for (TransportHost* host : {first, second}) {
      const Received record = WaitFor(host);
      EXPECT_EQ(record.channel, channel);
      EXPECT_EQ(record.bytes, std::vector<uint8_t>(message.begin(), message.begin() + size));
    }
  }
  EXPECT_FALSE(HostFinishMultiSend(server, &error));
}

TEST_F(CraftedPeerTest, AcknowledgementTooFarFromTheNewestSentIdIsIgnored) {
  Open(ChannelSettings({kChannelReliable, kChannelUnreliable}));
  TransportError error;
  ASSERT_TRUE(SendOnHost(host, hostId, 0, "abc", 3, &error));
  const TransportConnection& connection = host->connections[hostId];
  ASSERT_TRUE(StepUntil([&] { return connection.ringCount == 1; }));
  ASSERT_EQ(connection.outgoingMessageId, 1);
  // 513 behind message 1, and one ahead of it: both blocks are ignored. The unreliable message of
  // the same packet shows that the packet was read.
  const uint16_t farBehind = static_cast<uint16_t>(1 - 513);
  for (const uint16_t newest : {farBehind, uint16_t{2}}) {
    SCOPED_TRACE(newest);
    SendMessages({Message(1, {}, "seen")}, newest, 0xFFFFFFFFu);
    EXPECT_EQ(NextText(), "seen");
    EXPECT_EQ(connection.ringCount, 1);
  }
  SendMessages({Message(1, {}, "acked")}, 1, 1);
  EXPECT_EQ(NextText(), "acked");
  EXPECT_EQ(connection.ringCount, 0);
}

TEST_F(CraftedPeerTest, ResetConnectionCountsAsLastHeardLongAgo) {
  Open(ChannelSettings({kChannelReliable}));
  const uint32_t before = TransportTimeMs();
  TransportError error;
  ASSERT_TRUE(Disconnect(host, hostId, &error));
  ASSERT_TRUE(StepUntil([&] { return GetConnectionState(host, hostId) == kConnectionClosed; }));
  const uint32_t after = TransportTimeMs();
  const uint32_t age = host->connections[hostId].lastReceiveTime + 1500;
  EXPECT_FALSE(IsAfter(before, age));
  EXPECT_FALSE(IsAfter(age, after));
}

TEST(TransportBandwidth, BucketPassesItsRateAndHoldsWhatNeverFits) {
  TransportConnection connection;
  EXPECT_TRUE(TakeBandwidth(connection, 0, 100000));  // no bucket: unlimited
  // 1,000 bytes a second, a burst factor below one counts as one second.
  SetBandwidth(connection, 0, 1000, 0.5);
  EXPECT_EQ(connection.bucketCapacity, 1000u);
  EXPECT_FALSE(TakeBandwidth(connection, 0, 1500));
  uint32_t passed = 0;
  for (uint32_t now = 0; now <= 10000; now += 10) {
    if (TakeBandwidth(connection, now, 500)) ++passed;
  }
  // The full bucket's two, then two a second.
  EXPECT_EQ(passed, 22u);
  EXPECT_FALSE(TakeBandwidth(connection, 60000, 1500));
  // The data header charge never takes the tokens below zero.
  ChargeBandwidth(connection, 5000);
  EXPECT_EQ(connection.bucketTokens, 0u);
}

TEST_F(SteppedTransportTest, FragmentGroupsWrapPastZeroAndStillAssemble) {
  ConnectionSettings connection = ChannelSettings({kChannelReliableFragmented});
  connection.SetFragmentSize(100);
  ASSERT_TRUE(OpenPair(connection));
  TransportHost* client = pairClient;
  const uint16_t clientId = pairClientId;
  // Both ends as after 254 groups: the receiver takes reliable groups strictly one after another.
  FragmentAssembly& assembly = *client->slots[clientId].channelRecords[0].assembly;
  assembly.outgoingGroup = 254;
  pairServer->connections[pairServerId].channelRecords[0].lastReceived = 254;
  std::vector<std::vector<uint8_t>> sent;
  TransportError error;
  for (uint8_t m = 0; m < 3; ++m) {
    sent.emplace_back(250);
    for (size_t i = 0; i < sent.back().size(); ++i) sent.back()[i] = static_cast<uint8_t>(i * 3 + m);
    ASSERT_TRUE(SendOnHost(client, clientId, 0, sent.back().data(), 250, &error));
  }
  // Groups 255, 1 and 2: the zero that marks no group in progress is skipped.
  EXPECT_EQ(assembly.outgoingGroup, 2);
  for (const std::vector<uint8_t>& message : sent) {
    const Received record = WaitFor(pairServer);
    ASSERT_EQ(record.event, kTransportEventDataReceived);
    EXPECT_EQ(record.bytes, message);
  }
}

// Packets larger than the 15 bits of a message's length field.
class LargePacketTest : public SteppedTransportTest {
 protected:
  LargePacketTest() : SteppedTransportTest(Large()) {}
  static TransportSettings Large() {
    TransportSettings value = ModeTwo();
    value.maxPacketSize = 40100;
    value.receivePoolSize = 64;
    value.sendPoolSize = 2048;
    return value;
  }
};

TEST_F(LargePacketTest, MessagesAndCombinedMessagesStayWithinTheLengthField) {
  ConnectionSettings connection = ChannelSettings({kChannelReliable});
  connection.SetPacketSize(40000);
  connection.SetMaxCombinedCount(2000);
  connection.SetMaxQueuedMessages(2048);
  ASSERT_TRUE(OpenPair(connection));
  TransportHost* client = pairClient;
  TransportHost* server = pairServer;
  const uint16_t clientId = pairClientId;
  // With its 5 header bytes, 0x7FFB bytes would need bit 15, the combined mark.
  std::vector<uint8_t> longest(0x7FFA, 0x5A);
  TransportError error;
  EXPECT_FALSE(SendOnHost(client, clientId, 0, longest.data(), 0x7FFB, &error));
  EXPECT_EQ(error, kTransportMessageTooLarge);
  ASSERT_TRUE(SendOnHost(client, clientId, 0, longest.data(), 0x7FFA, &error));
  const Received whole = WaitFor(server);
  ASSERT_EQ(whole.event, kTransportEventDataReceived);
  EXPECT_EQ(whole.bytes, longest);
  // 1,000 small messages queued at once: combined, they would pass 0x7FFF bytes in one message.
  for (uint32_t i = 0; i < 1000; ++i) {
    const uint8_t message[40] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
    ASSERT_TRUE(SendOnHost(client, clientId, 0, message, sizeof(message), &error));
  }
  for (uint32_t i = 0; i < 1000; ++i) {
    const Received record = WaitFor(server);
    ASSERT_EQ(record.event, kTransportEventDataReceived) << i;
    ASSERT_EQ(record.bytes.size(), 40u);
    EXPECT_EQ(record.bytes[0] | record.bytes[1] << 8, static_cast<int>(i));
  }
  EXPECT_EQ(GetConnectionState(client, clientId), kConnectionEstablished);
}

}  // namespace

namespace {

// An idle connection keeps no credit of packets: the first message after a long quiet spell leaves
// at the next step, and the ones queued behind it one send interval apart (kernel receive times).
TEST_F(CraftedPeerTest, MessagesAfterAnIdleSpellLeaveOneSendIntervalApart) {
  constexpr uint32_t kIntervalMs = 40;
  ConnectionSettings connection = ChannelSettings({kChannelUnreliable});
  connection.SetMinSendInterval(kIntervalMs);
  Open(connection);
  // A measurement window, not a wait for an event: the connection steps through many intervals
  // with nothing to send.
  const auto quietUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(8 * kIntervalMs);
  StepUntil([&] { return std::chrono::steady_clock::now() > quietUntil; });
  while (!peer().Receive(0).empty()) {
  }
  // Each message fills most of a packet, so each needs a packet of its own.
  const std::vector<uint8_t> payload(1000, 0x5A);
  TransportError error;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(SendOnHost(host, hostId, 0, payload.data(), payload.size(), &error));
  std::vector<int64_t> arrivals;
  ASSERT_TRUE(StepUntil([&] {
    for (std::vector<uint8_t> bytes = peer().Receive(0); !bytes.empty(); bytes = peer().Receive(0)) {
      // Data packets name the peer's connection; system packets (pings) carry 0 there.
      if (LoadBigEndian16(bytes.data()) != 0 && bytes.size() > payload.size()) arrivals.push_back(peer().arrivalUs);
    }
    return arrivals.size() >= 3;
  }));
  ASSERT_EQ(arrivals.size(), 3u);
  // The transport clock counts whole milliseconds, so an interval may measure up to 1 ms short.
  EXPECT_GE(arrivals[1] - arrivals[0], (kIntervalMs - 1) * 1000);
  EXPECT_GE(arrivals[2] - arrivals[0], (2 * kIntervalMs - 1) * 1000);
}

// A connection with more queued than one packet holds keeps its schedule through a step that comes
// late: the packets it is owed leave in that step, up to two intervals' worth, so the worker's
// wake-up jitter does not lower its rate. Further behind, or idle before the step, it starts a new
// schedule and sends one packet. The steps run on times the test chooses.
TEST_F(CraftedPeerTest, LateStepsOfABusyConnectionSendThePacketsItIsOwed) {
  constexpr uint32_t kIntervalMs = 10;
  struct Case {
    bool busy;          // a message was left over by the step before
    uint32_t lateMs;    // how far behind its schedule the step runs
    uint32_t packets;   // packets the step sends
    int32_t nextInMs;   // the next send time, counted from the step
    int queued = 8;     // messages the caller queued
    size_t size = 1000;  // their payload: 1,000 bytes need a packet each, 400 bytes fit three
  };
  // With 3 queued the step runs dry on its second packet: it starts a new schedule, so that the
  // caller's next message does not wake the worker before the interval has passed. With 400-byte
  // messages, 8 queued leave less than a packet's worth after the first packet of the late step:
  // the owed one waits for the next update, still due.
  const Case cases[] = {
      {true, 0, 1, 10},  {true, 9, 1, 1},   {true, 10, 2, 10},  {true, 15, 2, 5},
      {true, 20, 3, 10}, {true, 21, 1, 10}, {false, 15, 1, 10}, {true, 20, 2, 10, 3},
      {true, 20, 1, -10, 8, 400},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << "busy " << test.busy << " late " << test.lateMs << " size " << test.size);
    const std::vector<uint8_t> payload(test.size, 0x5A);
    ConnectionSettings settings = ChannelSettings({kChannelUnreliable});
    settings.SetMinSendInterval(kIntervalMs);
    Open(settings);
    while (!peer().Receive(0).empty()) {
    }
    TransportConnection& connection = host->connections[hostId];
    // The connection is marked busy, so that the caller's send does not take the first message out
    // at once as it does for an idle connection: every packet leaves at a step the test runs.
    connection.slot->sendIdle.store(0);
    TransportError error;
    for (int i = 0; i < test.queued; ++i) {
      ASSERT_TRUE(SendOnHost(host, hostId, 0, payload.data(), payload.size(), &error));
    }
    uint32_t now = connection.nextSendTime + 1000;
    if (test.busy) {
      // This step starts a new schedule (the connection was idle) and leaves the second message.
      RunSendStep(&host->endpoint, connection, now);
      ASSERT_NE(connection.pendingMessage, nullptr);
      ASSERT_EQ(connection.nextSendTime, now + kIntervalMs);
      now += kIntervalMs;
    } else {
      connection.nextSendTime = now;
    }
    while (!peer().Receive(0).empty()) {
    }
    now += test.lateMs;
    RunSendStep(&host->endpoint, connection, now);
    uint32_t packets = 0;
    for (std::vector<uint8_t> bytes = peer().Receive(0); !bytes.empty(); bytes = peer().Receive(0)) {
      if (LoadBigEndian16(bytes.data()) != 0 && bytes.size() > payload.size()) ++packets;
    }
    EXPECT_EQ(packets, test.packets);
    EXPECT_EQ(static_cast<int32_t>(connection.nextSendTime - now), test.nextInMs);
  }
}

// After a quiet spell longer than the acknowledgement delay, the acknowledgement of a message waits
// that delay from its arrival: the answer the caller queues at once carries it, and no packet of
// acknowledgements alone leaves first to spend the send interval the answer would then wait for.
TEST_F(CraftedPeerTest, AnswerAfterAQuietSpellCarriesTheAcknowledgement) {
  // Long enough that a stalled test thread does not outlast it between the arrival and the answer.
  constexpr uint32_t kAckDelayMs = 1000;
  ConnectionSettings connection = ChannelSettings({kChannelReliable});
  connection.SetAckDelay(kAckDelayMs);
  Open(connection);
  ASSERT_GT(ackLength, 0u);
  // A measurement window, not a wait for an event: the last flush falls behind by more than the delay.
  const auto quietUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAckDelayMs + 100);
  StepUntil([&] { return std::chrono::steady_clock::now() > quietUntil; });
  while (!peer().Receive(0).empty()) {
  }
  SendMessages({Message(0, Id(1), "question")});
  EXPECT_EQ(NextText(), "question");
  // The worker updates its connections a few times before the caller answers, as a threaded worker
  // does right after the arrival.
  const auto updatedUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
  StepUntil([&] { return std::chrono::steady_clock::now() > updatedUntil; });
  const std::string answer = "answer";
  TransportError error;
  ASSERT_TRUE(SendOnHost(host, hostId, 0, answer.data(), static_cast<uint32_t>(answer.size()), &error));
  std::vector<uint8_t> first;
  ASSERT_TRUE(StepUntil([&] {
    for (std::vector<uint8_t> bytes = peer().Receive(0); !bytes.empty(); bytes = peer().Receive(0)) {
      // Data packets name the peer's connection; system packets (pings) carry 0 there.
      if (LoadBigEndian16(bytes.data()) != 0) {
        first = bytes;
        return true;
      }
    }
    return false;
  }));
  const uint32_t header = kDataHeaderLength + ackLength;
  ASSERT_GT(first.size(), header) << "a packet of acknowledgements alone left before the answer";
  EXPECT_EQ(LoadBigEndian16(&first[kDataHeaderLength]), 1u);
  const std::string carried(first.end() - static_cast<std::ptrdiff_t>(answer.size()), first.end());
  EXPECT_EQ(carried, answer);
}

// A worker whose updates never come due within a test: what leaves, leaves at the caller's steps.
class RarelyUpdatedPeerTest : public CraftedPeerTest {
 protected:
  RarelyUpdatedPeerTest() : CraftedPeerTest(Rare()) {}
  static TransportSettings Rare() {
    TransportSettings value = ModeTwo();
    value.wakeIntervalMs = 600000;
    return value;
  }
};

// The caller steps a polled worker: a message queued into an idle connection leaves at the next
// step, as with a worker thread that a send wakes, not at the worker's next update.
TEST_F(RarelyUpdatedPeerTest, MessageIntoAnIdleConnectionLeavesAtTheNextStep) {
  Open(ChannelSettings({kChannelUnreliable}));
  while (!peer().Receive(0).empty()) {
  }
  const std::string text = "at once";
  TransportError error;
  ASSERT_TRUE(SendOnHost(host, hostId, 0, text.data(), static_cast<uint32_t>(text.size()), &error));
  std::vector<uint8_t> data;
  EXPECT_TRUE(StepUntil([&] {
    for (std::vector<uint8_t> bytes = peer().Receive(0); !bytes.empty(); bytes = peer().Receive(0)) {
      if (LoadBigEndian16(bytes.data()) != 0) data = bytes;
    }
    return !data.empty();
  }));
  ASSERT_GE(data.size(), text.size());
  EXPECT_EQ(std::string(data.end() - static_cast<std::ptrdiff_t>(text.size()), data.end()), text);
}

// The caller runs an idle connection's send step itself, under the worker's step lock. No step of
// the worker runs here, so each datagram can only be the caller's: each message must reach the peer
// at once, exactly once and in order, and every packet must go back to the pool, so that more sends
// than a chunk of the pool holds take no second chunk.
TEST_F(RarelyUpdatedPeerTest, CallerSendsIntoAnIdleConnectionLeaveOnceAndGiveTheirPacketsBack) {
  ConnectionSettings connection = ChannelSettings({kChannelUnreliable});
  connection.SetMinSendInterval(1);
  Open(connection);
  while (!peer().Receive(0).empty()) {
  }
  const ConnectionSlot& slot = host->slots[hostId];
  TransportError error;
  size_t chunks = 0;
  const uint32_t sends = static_cast<uint32_t>(pools.outgoing.allocator.blocksPerChunk) + 16;
  for (uint32_t i = 0; i < sends; ++i) {
    uint8_t payload[4];
    StoreBigEndian32(payload, i);
    ASSERT_TRUE(SendOnHost(host, hostId, 0, payload, sizeof(payload), &error));
    // A datagram sent twice shows as the previous message where this one is expected.
    const std::vector<uint8_t> data = peer().Receive();
    ASSERT_GE(data.size(), sizeof(payload)) << "message " << i << " did not leave at its send";
    ASSERT_NE(LoadBigEndian16(data.data()), 0u);
    ASSERT_EQ(LoadBigEndian32(&data[data.size() - sizeof(payload)]), i);
    // The first send takes the pool's first chunk.
    if (i == 0) chunks = pools.outgoing.allocator.chunks.size;
    // The connection may send its next packet a send interval later.
    ASSERT_TRUE(WaitUntil([&] { return !IsAfter(slot.idleSendTime.load(), TransportTimeMs()); }));
  }
  EXPECT_TRUE(peer().Receive(0).empty());
  EXPECT_EQ(pools.outgoing.allocator.chunks.size, chunks);
}

}  // namespace
