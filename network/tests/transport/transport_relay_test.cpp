// Relays against a fake relay on a loopback socket. The host-level tests drive the host's update with
// a test clock and no worker; the relayed connection runs on a worker, with the fake relay forwarding
// between the two hosts on a thread of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "network/tests/transport/transport_test_support.h"
#include "network/transport/transport_bytes.h"
#include "network/transport/transport_messages.h"
#include "network/transport/transport_relay.h"

namespace {

constexpr uint64_t kFirstIdentifier = 0x1122334455667788ull;
constexpr uint64_t kSecondIdentifier = 0x99AABBCCDDEEFF01ull;
constexpr uint32_t kConnectInterval = 100;

// A host served by no worker: the test calls its update and receive steps with its own clock.
class RelayHostTest : public ::testing::Test {
 protected:
  RelayHostTest() : pools(TransportSettings{}) {
    ConnectionSettings connection;
    connection.AddChannel(kChannelReliable);
    connection.SetRelayConnectInterval(kConnectInterval);
    connection.SetRelayKeepAliveInterval(1000);
    connection.SetMaxConnectAttempts(10);
    HostLayout layout(connection, 2);
    host = CreateTransportHost(layout, "127.0.0.1", 0, &pools);
    if (host != nullptr) LinkHostEndpoint(&host->endpoint);
    now = TransportTimeMs();
  }
  ~RelayHostTest() override {
    if (host == nullptr) return;
    UnlinkHostEndpoint(&host->endpoint);
    DestroyTransportHost(host);
  }
  void Update() { UpdateHost(&host->endpoint, now); }
  // Reads what the relay sent to the host (waiting for it) and dispatches it.
  void Deliver(const std::vector<uint8_t>& bytes) {
    relay.Reply(bytes.data(), bytes.size());
    pollfd entry{host->endpoint.socket->handle, POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, kTransportTestLimitMs), 1);
    int32_t budget = 16;
    ReceiveOnHost(&host->endpoint, &budget, now);
  }
  uint32_t RelayState() const { return host->relay.state.load(); }
  void Connect() {
    TransportError error;
    ASSERT_TRUE(ConnectHostToRelay(host, "127.0.0.1", relay.port, kFirstIdentifier, kSecondIdentifier, 0x0102, &error));
    // The first request is due from the transport's clock at the connect on; the test clock goes on from there.
    now = TransportTimeMs();
  }

  TransportPools pools;
  TransportHost* host = nullptr;
  RawPeer relay;
  uint32_t now = 0;
};

std::vector<uint8_t> Reply(uint8_t code, uint16_t connectionId, uint16_t idA, uint16_t idB) {
  std::vector<uint8_t> bytes(10, 0);
  bytes[2] = 5;
  bytes[3] = code;
  StoreBigEndian16(bytes.data() + 4, connectionId);
  StoreBigEndian16(bytes.data() + 6, idA);
  StoreBigEndian16(bytes.data() + 8, idB);
  return bytes;
}

TEST_F(RelayHostTest, RegistersWithEqualIdsKeepsAliveAndDisconnectsWithOnePacket) {
  ASSERT_NE(host, nullptr);
  Connect();
  {
    ReportCapture capture;
    TransportError error;
    EXPECT_FALSE(ConnectHostToRelay(host, "127.0.0.1", relay.port, 1, 2, 3, &error));
    EXPECT_EQ(error, kTransportOutOfResources);
    EXPECT_EQ(capture.Reports().size(), 1u);
    EXPECT_EQ(capture.Reports()[0].flags, kReportWarning);
  }
  Update();
  const std::vector<uint8_t> request = relay.ReceiveType(5);
  ASSERT_EQ(request.size(), 27u);
  EXPECT_EQ(LoadLittleEndian32(request.data() + 3), kRelayProtocolWord);
  // The identifiers in host order: low word then high word, each little-endian.
  const uint8_t identifiers[16] = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
                                   0x01, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99};
  EXPECT_EQ(std::vector<uint8_t>(request.begin() + 7, request.begin() + 23),
            std::vector<uint8_t>(identifiers, identifiers + 16));
  EXPECT_EQ(LoadBigEndian16(request.data() + 23), 0x0102);
  EXPECT_EQ(LoadBigEndian16(request.data() + 25), 0);

  Deliver(Reply(0, 0, 42, 42));
  EXPECT_EQ(RelayState(), kRelayConnected);
  TransportError error;
  EXPECT_EQ(PollRelayHostEvent(host, &error), kTransportEventConnected);
  EXPECT_EQ(RelayState(), kRelayEstablished);
  EXPECT_EQ(PollRelayHostEvent(host, &error), kTransportEventNothing);

  now += 1001;
  Update();
  const std::vector<uint8_t> keepAlive = relay.ReceiveType(7);
  ASSERT_EQ(keepAlive.size(), 5u);
  EXPECT_EQ(LoadBigEndian16(keepAlive.data() + 3), 42);

  ASSERT_TRUE(DisconnectHostFromRelay(host, &error));
  Update();
  Update();
  const std::vector<uint8_t> disconnect = relay.ReceiveType(6);
  ASSERT_EQ(disconnect.size(), 5u);
  EXPECT_EQ(LoadBigEndian16(disconnect.data() + 3), 42);
  EXPECT_TRUE(relay.Receive(0).empty());
  EXPECT_EQ(PollRelayHostEvent(host, &error), kTransportEventDisconnected);
  EXPECT_EQ(PollRelayHostEvent(host, &error), kTransportEventNothing);
  EXPECT_EQ(RelayState(), kRelayNone);
}

TEST_F(RelayHostTest, RepliesThatRefuseLeaveTheHostDisconnectedOnce) {
  ASSERT_NE(host, nullptr);
  for (const std::vector<uint8_t>& reply : {Reply(0, 0, 42, 43), Reply(3, 0, 42, 42)}) {
    Connect();
    Update();
    ASSERT_EQ(relay.ReceiveType(5).size(), 27u);
    Deliver(reply);
    EXPECT_EQ(RelayState(), kRelayDisconnected);
    TransportError error;
    EXPECT_EQ(PollRelayHostEvent(host, &error), kTransportEventDisconnected);
    EXPECT_EQ(PollRelayHostEvent(host, &error), kTransportEventNothing);
  }
}

TEST_F(RelayHostTest, WithoutAnAnswerNineRequestsLeaveAnIntervalApart) {
  ASSERT_NE(host, nullptr);
  Connect();
  ReportCapture capture;
  int requests = 0;
  for (int step = 0; step < 40 && RelayState() == kRelayConnecting; ++step) {
    Update();
    if (!relay.Receive(0).empty()) {
      ++requests;
      // Nothing more leaves before the interval has passed.
      now += kConnectInterval;
      Update();
      EXPECT_TRUE(relay.Receive(0).empty());
    }
    now += 1;
  }
  EXPECT_EQ(requests, 9);
  EXPECT_EQ(RelayState(), kRelayDisconnected);
  ASSERT_GE(capture.Reports().size(), 1u);
  EXPECT_EQ(capture.Reports().back().flags, kReportWarning);
}

TEST_F(RelayHostTest, TheServersDisconnectCountsOnlyForTheHostsIdentifier) {
  ASSERT_NE(host, nullptr);
  Connect();
  Update();
  ASSERT_EQ(relay.ReceiveType(5).size(), 27u);
  Deliver(Reply(0, 0, 5, 5));
  std::vector<uint8_t> notice(11, 0);
  notice[2] = 6;
  StoreLittleEndian32(notice.data() + 3, static_cast<uint32_t>(kFirstIdentifier));
  StoreLittleEndian32(notice.data() + 7, static_cast<uint32_t>(kFirstIdentifier >> 32) + 1);
  Deliver(notice);
  EXPECT_EQ(RelayState(), kRelayConnected);
  notice.push_back(0);  // 12 bytes
  Deliver(notice);
  EXPECT_EQ(RelayState(), kRelayConnected);
  notice.pop_back();
  StoreLittleEndian32(notice.data() + 7, static_cast<uint32_t>(kFirstIdentifier >> 32));
  Deliver(notice);
  EXPECT_EQ(RelayState(), kRelayDisconnected);
}

// Forwards between two hosts: type 5 requests are answered, every other datagram must carry the
// prefix the relay expects of its sender, which is taken off before it is passed on.
class FakeRelay {
 public:
  // clientPrefix and serverPrefix: the first and second relay ids each side is expected to send.
  FakeRelay(uint16_t clientPort, uint16_t serverPort, uint16_t idA, uint16_t idB, const uint16_t (&clientPrefix)[2],
            const uint16_t (&serverPrefix)[2])
      : clientFirst(clientPrefix[0]),
        clientSecond(clientPrefix[1]),
        serverFirst(serverPrefix[0]),
        serverSecond(serverPrefix[1]),
        clientPort(clientPort),
        serverPort(serverPort),
        idA(idA),
        idB(idB),
        thread([this] { Run(); }) {}
  ~FakeRelay() {
    stop.store(true);
    thread.join();
  }
  uint16_t Port() const { return peer.port; }
  std::atomic<int> forwarded{0};
  std::atomic<int> wrongPrefixes{0};
  std::atomic<int> typeTwoRequests{0};

 private:
  const uint16_t clientFirst, clientSecond, serverFirst, serverSecond;
  void Run() {
    while (!stop.load()) {
      std::vector<uint8_t> bytes = peer.Receive(10);
      if (bytes.empty()) continue;
      const uint16_t from = ntohs(reinterpret_cast<const sockaddr_in&>(peer.lastSender).sin_port);
      if (bytes.size() == 27 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 5) {
        const std::vector<uint8_t> reply = Reply(0, LoadBigEndian16(bytes.data() + 25), idA, idB);
        peer.Reply(reply.data(), reply.size());
        continue;
      }
      const bool fromClient = from == clientPort;
      if (bytes.size() < 4 || LoadBigEndian16(bytes.data()) != (fromClient ? clientFirst : serverFirst) ||
          LoadBigEndian16(bytes.data() + 2) != (fromClient ? clientSecond : serverSecond)) {
        ++wrongPrefixes;
        continue;
      }
      if (bytes.size() >= 7 && bytes[4] == 0 && bytes[5] == 0 && bytes[6] == 2) ++typeTwoRequests;
      peer.SendTo(fromClient ? serverPort : clientPort, bytes.data() + 4, bytes.size() - 4);
      ++forwarded;
    }
  }

  RawPeer peer;
  uint16_t clientPort, serverPort, idA, idB;
  std::atomic<bool> stop{false};
  std::thread thread;
};

class RelayedConnectionTest : public TransportLoopbackTest {};

TEST_F(RelayedConnectionTest, CompletesTheHandshakeThroughTheRelayWithEveryPacketPrefixed) {
  ConnectionSettings connection;
  connection.AddChannel(kChannelReliable);
  connection.SetRelayConnectInterval(20);
  connection.SetDisconnectTimeout(15000);
  TransportHost* client = AddHost(connection, 2);
  TransportHost* server = AddHost(connection, 2);
  ASSERT_NE(client, nullptr);
  ASSERT_NE(server, nullptr);
  // The relay's slot id for the client is 3; its reply gives the client first relay id 9 (id B). The
  // server answers with the pair the other way round.
  FakeRelay relay(GetHostPort(client), GetHostPort(server), 7, 9, {9, 3}, {3, 9});
  TransportError error;
  const uint16_t id = ConnectToRelayPeer(client, "127.0.0.1", relay.Port(), 0, 3, kFirstIdentifier, kSecondIdentifier,
                                         1, 100000, 2.0, &error);
  ASSERT_NE(id, 0);
  // The relay forwards the client's packets to the server's port, so the server takes them for a peer.
  const HostEventRecord clientEvent = WaitForHostEvent(client);
  EXPECT_EQ(clientEvent.event, kTransportEventConnected);
  const HostEventRecord serverEvent = WaitForHostEvent(server);
  ASSERT_EQ(serverEvent.event, kTransportEventConnected);
  ASSERT_TRUE(SendOnHost(client, id, 0, "through", 7, &error));
  uint8_t buffer[32];
  uint32_t size = 0;
  uint16_t from = 0;
  uint8_t channel = 0;
  ASSERT_TRUE(WaitUntil([&] {
    return ReceiveOnTransportHost(server, &from, &channel, buffer, sizeof(buffer), &size, &error) ==
           kTransportEventDataReceived;
  }));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), "through");
  EXPECT_GE(relay.typeTwoRequests.load(), 1);
  EXPECT_EQ(relay.wrongPrefixes.load(), 0);
  char address[256];
  int32_t port = 0;
  uint64_t first = 0;
  uint16_t second = 0;
  ASSERT_TRUE(GetConnectionInfo(server, serverEvent.connectionId, address, &port, &first, &second, &error));
  EXPECT_EQ(first, kFirstIdentifier);
  EXPECT_EQ(second, 9);
}

}  // namespace
