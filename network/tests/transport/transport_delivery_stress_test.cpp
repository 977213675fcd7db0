// Delivery over real sockets through a lossy relay, with the worker on its own thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "network/tests/transport/transport_lossy_relay.h"
#include "network/tests/transport/transport_test_support.h"
#include "network/transport/transport_bytes.h"
#include "network/transport/transport_messages.h"
#include "network/transport/transport_timing.h"

namespace {

struct Delivered {
  TransportEvent event = kTransportEventNothing;
  uint16_t connectionId = 0;
  uint8_t channel = 0;
  TransportError error = kTransportOk;
  std::vector<uint8_t> bytes;
};

Delivered PollData(TransportHost* host) {
  Delivered record;
  record.bytes.resize(70000);
  uint32_t size = 0;
  record.event = ReceiveOnTransportHost(host, &record.connectionId, &record.channel, record.bytes.data(),
                                        static_cast<uint32_t>(record.bytes.size()), &size, &record.error);
  record.bytes.resize(record.event == kTransportEventDataReceived ? size : 0);
  return record;
}

Delivered WaitForData(TransportHost* host) {
  Delivered record;
  WaitUntil([&] {
    record = PollData(host);
    return record.event != kTransportEventNothing;
  });
  return record;
}

ConnectionSettings RelaySettings(uint8_t kind) {
  ConnectionSettings settings;
  settings.AddChannel(kind);
  settings.SetDisconnectTimeout(15000);
  settings.SetMaxResendDelay(1000);
  return settings;
}

class RelayDeliveryTest : public TransportLoopbackTest {
 protected:
  RelayDeliveryTest() = default;
  explicit RelayDeliveryTest(const TransportSettings& value) : TransportLoopbackTest(value) {}
  // The client connects through the relay; both ends see Connected.
  bool ConnectThrough(const ConnectionSettings& connection, LossyRelay::Rule rule) {
    server = AddHost(connection, 2);
    client = AddHost(connection, 2);
    if (server == nullptr || client == nullptr) return false;
    relay = std::make_unique<LossyRelay>(GetHostPort(server), rule);
    TransportError error;
    clientId = Connect(client, "127.0.0.1", relay->port, 0, &error);
    const Delivered a = WaitForData(client);
    const Delivered b = WaitForData(server);
    serverId = b.connectionId;
    return a.event == kTransportEventConnected && b.event == kTransportEventConnected;
  }
  void TearDown() override {
    relay.reset();
    TransportLoopbackTest::TearDown();
  }

  TransportHost* server = nullptr;
  TransportHost* client = nullptr;
  std::unique_ptr<LossyRelay> relay;
  uint16_t clientId = 0;
  uint16_t serverId = 0;
};

TEST_F(RelayDeliveryTest, FragmentsOfFiveHundredBytesArriveIntact) {
  ASSERT_TRUE(ConnectThrough(RelaySettings(kChannelReliableFragmented), {}));
  std::vector<uint8_t> message(64001);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
  TransportError error;
  ASSERT_TRUE(SendOnHost(client, clientId, 0, message.data(), 1200, &error));
  const Delivered first = WaitForData(server);
  EXPECT_EQ(first.event, kTransportEventDataReceived);
  EXPECT_EQ(first.bytes, std::vector<uint8_t>(message.begin(), message.begin() + 1200));
  // On the wire: messages of channel 0 with id, group, index and count after the 12-byte header.
  std::map<uint8_t, size_t> payloadOfIndex;
  std::set<uint8_t> groups;
  for (const std::vector<uint8_t>& datagram : relay->ClientDatagrams()) {
    if (datagram.size() < 12 || (datagram[0] == 0 && datagram[1] == 0)) continue;
    for (size_t offset = 12; offset + 3 <= datagram.size();) {
      const uint32_t length = LoadBigEndian16(&datagram[offset + 1]) & 0x7FFF;
      if (length < 8 || offset + length > datagram.size()) break;
      groups.insert(datagram[offset + 5]);
      EXPECT_EQ(datagram[offset + 7], 3);
      payloadOfIndex[datagram[offset + 6]] = length - 8;
      offset += length;
    }
  }
  EXPECT_EQ(groups.size(), 1u);
  EXPECT_EQ(payloadOfIndex, (std::map<uint8_t, size_t>{{0, 500}, {1, 500}, {2, 200}}));

  ASSERT_TRUE(SendOnHost(client, clientId, 0, message.data(), 64000, &error));
  const Delivered largest = WaitForData(server);
  EXPECT_EQ(largest.bytes, std::vector<uint8_t>(message.begin(), message.begin() + 64000));
  EXPECT_FALSE(SendOnHost(client, clientId, 0, message.data(), 64001, &error));
  EXPECT_EQ(error, kTransportOutOfResources);
}

TEST_F(RelayDeliveryTest, OrderedChannelDeliversReversedPacketsInOrder) {
  ConnectionSettings connection = RelaySettings(kChannelReliableSequenced);
  // Resends come late, so the three held packets are the only copies.
  connection.SetAckDelay(900);
  ASSERT_TRUE(ConnectThrough(connection, {}));
  relay->HoldAndReverse(3, 12);
  TransportError error;
  for (uint32_t i = 1; i <= 3; ++i) {
    const uint8_t value = static_cast<uint8_t>(i);
    ASSERT_TRUE(SendOnHost(client, clientId, 0, &value, 1, &error));
    if (i < 3) { ASSERT_TRUE(WaitUntil([&] { return relay->HeldCount() == i; })); }
  }
  for (uint8_t expected = 1; expected <= 3; ++expected) {
    const Delivered record = WaitForData(server);
    ASSERT_EQ(record.event, kTransportEventDataReceived);
    EXPECT_EQ(record.bytes, std::vector<uint8_t>{expected});
  }
}

TEST_F(RelayDeliveryTest, TenThousandReliableMessagesArriveOnceAndInOrderThroughLoss) {
  ConnectionSettings connection = RelaySettings(kChannelReliableSequenced);
  connection.SetLongAcks(true);
  connection.SetAckDelay(5);
  // Loss is what this relay does; the send interval must not grow to a time-out because of it.
  connection.SetLossThreshold(255);
  ASSERT_TRUE(ConnectThrough(connection, {0.20, 0.05, 0.10, 12345}));
  constexpr uint32_t kCount = 10000;
  uint32_t sent = 0;
  uint32_t next = 0;
  bool inOrder = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  while (next < kCount && std::chrono::steady_clock::now() < deadline) {
    TransportError error;
    while (sent < kCount) {
      uint8_t bytes[24] = {};
      StoreBigEndian32(bytes, sent);
      if (!SendOnHost(client, clientId, 0, bytes, sizeof(bytes), &error)) break;
      ++sent;
    }
    ASSERT_TRUE(error == kTransportOk || error == kTransportOutOfResources);
    const Delivered record = PollData(server);
    if (record.event == kTransportEventNothing) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    ASSERT_EQ(record.event, kTransportEventDataReceived);
    ASSERT_EQ(record.bytes.size(), 24u);
    if (LoadBigEndian32(record.bytes.data()) != next) inOrder = false;
    ++next;
  }
  EXPECT_EQ(next, kCount);
  EXPECT_TRUE(inOrder);
  // Nothing more arrives: no message was delivered twice.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(PollData(server).event, kTransportEventNothing);
  TransportError error;
  EXPECT_GT(GetLostPacketCount(server, serverId, &error), 0u);
}


// The worker updates every millisecond, so its send steps run all the time beside the caller's own
// sends into the idle connection: both take the same queue and the same packet under the worker's
// step lock, and the connection's pace binds them together.
class CallerSendRaceTest : public RelayDeliveryTest {
 protected:
  CallerSendRaceTest() : RelayDeliveryTest(EveryMillisecond()) {}
  static TransportSettings EveryMillisecond() {
    TransportSettings value;
    value.wakeIntervalMs = 1;
    return value;
  }
};

TEST_F(CallerSendRaceTest, SendsIntoAnIdleConnectionRaceTheWorkerAndKeepThePace) {
  constexpr uint32_t kIntervalMs = 4;
  ConnectionSettings connection = RelaySettings(kChannelReliable);
  connection.SetMinSendInterval(kIntervalMs);
  connection.SetAckDelay(1);
  ASSERT_TRUE(ConnectThrough(connection, {}));
  constexpr uint32_t kCount = 300;
  std::vector<uint32_t> seen(kCount, 0);
  uint32_t received = 0;
  auto drain = [&] {
    for (Delivered record = PollData(server); record.event != kTransportEventNothing; record = PollData(server)) {
      ASSERT_EQ(record.event, kTransportEventDataReceived);
      ASSERT_EQ(record.bytes.size(), 4u);
      uint32_t index = 0;
      std::memcpy(&index, record.bytes.data(), 4);
      ASSERT_LT(index, kCount);
      ++seen[index];
      ++received;
    }
  };
  const auto start = std::chrono::steady_clock::now();
  TransportError error;
  for (uint32_t i = 0; i < kCount; ++i) {
    ASSERT_TRUE(WaitUntil([&] {
      drain();
      return SendOnHost(client, clientId, 0, &i, 4, &error);
    }));
    // Every third message waits for what went before to arrive and for the connection to be idle
    // and allowed to send, so that the next is sent from this thread; the others go into a
    // connection the worker is sending on.
    if (i % 3 == 0) {
      const ConnectionSlot& slot = client->slots[clientId];
      ASSERT_TRUE(WaitUntil([&] {
        drain();
        return received == i + 1 && slot.sendIdle.load() != 0 && !IsAfter(slot.idleSendTime.load(), TransportTimeMs());
      }));
    }
  }
  ASSERT_TRUE(WaitUntil([&] {
    drain();
    return received >= kCount;
  }));
  for (uint32_t i = 0; i < kCount; ++i) EXPECT_EQ(seen[i], 1u) << "message " << i;
  // On the wire: data packets that carry messages, each with its own packet id, and no more of them
  // than the schedule's slots: each packet takes a slot an interval after the one before, and the
  // first slot taken after the start lies beyond the first packet. The engine's millisecond clock
  // may lose up to a millisecond; every packet counted left before the time taken after the copy.
  const std::vector<std::vector<uint8_t>> datagrams = relay->ClientDatagrams();
  const double elapsedMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::set<uint16_t> packetIds;
  uint32_t packets = 0;
  for (const std::vector<uint8_t>& datagram : datagrams) {
    if (datagram.size() <= 12 || (datagram[0] == 0 && datagram[1] == 0)) continue;
    ++packets;
    EXPECT_TRUE(packetIds.insert(LoadBigEndian16(&datagram[2])).second) << "packet id sent twice";
  }
  EXPECT_GE(packets, kCount / 3 / 2);
  EXPECT_LE(packets, static_cast<uint32_t>((elapsedMs + 1) / kIntervalMs) + 2) << elapsedMs << " ms";
}

}  // namespace
