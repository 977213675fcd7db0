// The websocket host of a service with a running worker, against the library's client side and a
// raw client that answers pings by hand or stays silent.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "network/tests/transport/transport_test_support.h"
#include "network/tests/transport/websocket_test_clients.h"
#include "network/transport/transport_service.h"
#include "network/transport/transport_websocket.h"

namespace {

// One answer of the service. The payload is filled for received data and stays empty for other
// events.
struct WebsocketEvent {
  TransportEvent event = kTransportEventNothing;
  uint16_t connectionId = 0;
  uint8_t channel = 0;
  TransportError error = kTransportOk;
  std::string payload;
};

// Runs a websocket host inside a service for each test. A test calls Start first, as port is 0
// until then, and afterwards drives its clients and polls the service on its own thread.
class TransportWebsocketTest : public ::testing::Test {
 protected:
  // pingInterval and disconnectTimeout of the host's connections.
  void Start(uint16_t connections, uint32_t pingInterval = 500, uint32_t disconnectTimeout = 15000,
             const char* allowedOrigin = nullptr) {
    ConnectionSettings settings;
    settings.AddChannel(kChannelReliable);
    settings.SetPingInterval(pingInterval);
    settings.SetDisconnectTimeout(disconnectTimeout);
    HostLayout layout(settings, connections);
    // Set before the host is added, so that the rule is in place for the first handshake.
    service.SetWebsocketAllowedOrigin(allowedOrigin);
    ASSERT_EQ(service.AddWebsocketHost(layout, nullptr, 0), kWebsocketHostId);
    // Port 0 asks the system for a free one. The service reports 0 until the real port is known,
    // so clients must not connect before this wait ends.
    ASSERT_TRUE(WaitUntil([&] { return service.GetWebsocketPort() != 0; }));
    port = service.GetWebsocketPort();
  }
  void TearDown() override {
    // A test may have removed the host itself; removing it a second time would fail the
    // expectation.
    if (service.GetWebsocketHost() != nullptr) { EXPECT_TRUE(service.RemoveHost(kWebsocketHostId)); }
  }
  WebsocketEvent Poll() {
    // Starts at -1 so that the check below proves the service filled in the host id.
    WebsocketEvent record;
    char buffer[256];
    uint32_t size = 0;
    int32_t host = -1;
    record.event =
        service.Receive(&host, &record.connectionId, &record.channel, buffer, sizeof(buffer), &size, &record.error);
    if (record.event != kTransportEventNothing) { EXPECT_EQ(host, kWebsocketHostId); }
    // size bounds the copy, because the buffer has no terminator and may hold zero bytes.
    if (record.event == kTransportEventDataReceived) record.payload.assign(buffer, size);
    return record;
  }
  // Pumps the client (when given) until the service has an event.
  template <typename Pump>
  WebsocketEvent WaitForEvent(Pump pump) {
    // On a time-out the last poll's record is returned, with kTransportEventNothing, so the caller
    // sees the failure by checking the event. The pump runs before each poll because the library
    // client makes progress only when pumped. Raw clients pass an empty function.
    WebsocketEvent record;
    WaitUntil([&] {
      pump();
      record = Poll();
      return record.event != kTransportEventNothing;
    });
    return record;
  }
  uint32_t StateOf(uint16_t id) { return GetWebsocketConnectionState(service.GetWebsocketHost(), id); }

  TransportService service;
  uint16_t port = 0;
};

// Start adds a single channel, yet the channels 5, 7 and 2 used here pass through unchanged: the
// number is simply the first byte of the frame.
TEST_F(TransportWebsocketTest, MessagesCarryTheirChannelInTheFirstByteAndEmptyFramesChangeNothing) {
  Start(4);
  LibraryTestClient client(port);
  const WebsocketEvent connected = WaitForEvent([&] { client.Pump(); });
  ASSERT_EQ(connected.event, kTransportEventConnected);
  ASSERT_TRUE(WaitUntil([&] {
    client.Pump();
    return client.established;
  }));
  // An empty frame first: it carries not even a channel, and the next message comes as sent.
  client.Send({});
  // Arrives as channel 5 with the payload "ab". Had the empty frame been counted as a message, it
  // would have been the first event instead.
  client.Send({5, 'a', 'b'});
  const WebsocketEvent data = WaitForEvent([&] { client.Pump(); });
  EXPECT_EQ(data.event, kTransportEventDataReceived);
  EXPECT_EQ(data.connectionId, connected.connectionId);
  EXPECT_EQ(data.channel, 5);
  EXPECT_EQ(data.payload, "ab");
  EXPECT_EQ(StateOf(connected.connectionId), kConnectionEstablished);

  TransportError error;
  // A message without data is still a message: it travels as a frame of one byte, the channel.
  // Null is allowed because the size is 0.
  ASSERT_TRUE(service.Send(kWebsocketHostId, connected.connectionId, 7, nullptr, 0, &error));
  ASSERT_TRUE(service.Send(kWebsocketHostId, connected.connectionId, 2, "xyz", 3, &error));
  ASSERT_TRUE(WaitUntil([&] {
    client.Pump();
    return client.received.size() >= 2;
  }));
  EXPECT_EQ(client.received[0], std::vector<uint8_t>({7}));
  EXPECT_EQ(client.received[1], std::vector<uint8_t>({2, 'x', 'y', 'z'}));

  // A buffer too small keeps the message for the next call.
  client.Send({1, 'l', 'o', 'n', 'g'});
  uint16_t id = 0;
  uint8_t channel = 0;
  uint32_t size = 0;
  char small[2];
  ASSERT_TRUE(WaitUntil([&] {
    client.Pump();
    // Four payload bytes do not fit into two. The event is still kTransportEventDataReceived, so a
    // caller has to look at error as well; size tells how large the buffer must be.
    return service.ReceiveFromHost(kWebsocketHostId, &id, &channel, small, sizeof(small), &size, &error) ==
           kTransportEventDataReceived;
  }));
  EXPECT_EQ(error, kTransportMessageTooLarge);
  EXPECT_EQ(size, 4u);
  // The larger buffer of Poll gets the whole message, so the failed call has consumed nothing.
  EXPECT_EQ(Poll().payload, "long");
}

TEST_F(TransportWebsocketTest, TheCallersDisconnectClosesTheClientAndReportsNoError) {
  Start(4);
  LibraryTestClient client(port);
  const WebsocketEvent connected = WaitForEvent([&] { client.Pump(); });
  ASSERT_EQ(connected.event, kTransportEventConnected);
  TransportError error;
  ASSERT_TRUE(service.Disconnect(kWebsocketHostId, connected.connectionId, &error));
  {
    ReportCapture capture;
    // The first call has already begun the close, so a second one for the same connection is an
    // invalid operation, even before the caller has seen the disconnect event.
    EXPECT_FALSE(service.Disconnect(kWebsocketHostId, connected.connectionId, &error));
    EXPECT_EQ(error, kTransportInvalidOperation);
  }
  const WebsocketEvent closed = WaitForEvent([&] { client.Pump(); });
  EXPECT_EQ(closed.event, kTransportEventDisconnected);
  EXPECT_EQ(closed.connectionId, connected.connectionId);
  // A close the caller asked for still produces an event, but with kTransportOk.
  EXPECT_EQ(closed.error, kTransportOk);
  EXPECT_TRUE(WaitUntil([&] {
    client.Pump();
    return client.closed;
  }));
  // By now the event has been taken and the client is closed, and the connection's record must be
  // free for another client.
  EXPECT_EQ(StateOf(connected.connectionId), kConnectionFree);
}

TEST_F(TransportWebsocketTest, AClientThatAnswersPingsStaysAndASilentOneIsClosedAfterTheTimeOut) {
  // Pings every 40 ms against a time-out of 800 ms leave room for about twenty pings, so one late
  // answer does not close the answering client.
  Start(4, 40, 800);
  RawWebsocketClient answering(port);
  ASSERT_TRUE(answering.Upgraded(kTransportTestLimitMs));
  RawWebsocketClient silent(port);
  ASSERT_TRUE(silent.Upgraded(kTransportTestLimitMs));
  std::vector<uint16_t> connected;
  WebsocketEvent closed;
  ASSERT_TRUE(WaitUntil([&] {
    // Must run on each pass: the raw client does not answer by itself and would otherwise time out
    // like the silent one. Nothing is called for the silent client here.
    answering.AnswerPings();
    const WebsocketEvent event = Poll();
    if (event.event == kTransportEventConnected) connected.push_back(event.connectionId);
    if (event.event == kTransportEventDisconnected) closed = event;
    return closed.event == kTransportEventDisconnected;
  }));
  ASSERT_EQ(connected.size(), 2u);
  // The silent one went first; the one that answered has seen pings all along and is still there.
  EXPECT_TRUE(silent.WaitClosed(kTransportTestLimitMs));
  EXPECT_EQ(closed.error, kTransportOk);
  // The order of the connect events does not tell which client got which id, so the survivor is
  // found as the id that was not closed. With ids 1 and 2 connected and 2 closed, 1 remains.
  const uint16_t remaining = closed.connectionId == connected[0] ? connected[1] : connected[0];
  EXPECT_EQ(StateOf(remaining), kConnectionEstablished);
  EXPECT_GE(answering.AnswerPings(), 2);
  EXPECT_FALSE(answering.closed);
}

TEST_F(TransportWebsocketTest, AClientBeyondTheConnectionCountIsNotReported) {
  Start(2);
  std::vector<std::unique_ptr<RawWebsocketClient>> clients;
  for (int i = 0; i < 2; ++i) {
    clients.push_back(std::make_unique<RawWebsocketClient>(port));
    ASSERT_TRUE(clients.back()->Upgraded(kTransportTestLimitMs));
    // Taking each connect event here fills both places and leaves the queue empty, so a later
    // event could come from the extra client alone.
    ASSERT_EQ(WaitForEvent([] {}).event, kTransportEventConnected);
  }
  RawWebsocketClient extra(port);
  // The result is ignored on purpose: the handshake may or may not finish before the host closes
  // the connection. What counts is the close.
  extra.Upgraded(kTransportTestLimitMs);
  // Without an id the client gets no record; the host lets it go, and the caller hears nothing of it.
  EXPECT_TRUE(extra.WaitClosed(kTransportTestLimitMs));
  // Polled after the close was seen, so that the host has already dealt with the extra client.
  EXPECT_EQ(Poll().event, kTransportEventNothing);
  for (auto& client : clients) EXPECT_FALSE(client->closed);
}

TEST_F(TransportWebsocketTest, ListensOnLoopbackAndRefusesOtherOrigins) {
  Start(2, 500, 15000, "http://game.local");
  // The listening socket of the host is bound to loopback when no address was given.
  const WebsocketHost* host = service.GetWebsocketHost();
  bool foundListener = false;
  for (uint32_t i = 0; i < host->socketCount; ++i) {
    int listening = 0;
    socklen_t length = sizeof(listening);
    // SO_ACCEPTCONN is set for a listening socket and clear for an accepted connection. Entries
    // that are not sockets fail the call and are skipped too.
    if (getsockopt(host->sockets[i].fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || listening == 0) continue;
    sockaddr_storage address{};
    socklen_t addressLength = sizeof(address);
    ASSERT_EQ(getsockname(host->sockets[i].fd, reinterpret_cast<sockaddr*>(&address), &addressLength), 0);
    char text[64] = {};
    int32_t boundPort = -1;
    GetAddressNameAndPort(&address, addressLength, text, sizeof(text), &boundPort);
    // The text depends on the family of the listening socket: plain for IPv4, mapped for IPv6.
    // Both name loopback.
    EXPECT_TRUE(std::string(text) == "127.0.0.1" || std::string(text) == "::ffff:127.0.0.1") << text;
    EXPECT_EQ(boundPort, port);
    foundListener = true;
  }
  EXPECT_TRUE(foundListener);
  RawWebsocketClient other(port, "http://elsewhere.example");
  EXPECT_FALSE(other.Upgraded(kTransportTestLimitMs));
  RawWebsocketClient allowed(port, "http://game.local");
  EXPECT_TRUE(allowed.Upgraded(kTransportTestLimitMs));
  // The refused client produces no event, so the first one in the queue belongs to the allowed
  // client.
  EXPECT_EQ(WaitForEvent([] {}).event, kTransportEventConnected);
}

TEST_F(TransportWebsocketTest, OneHostPerServiceAndItsRemovalLeavesNone) {
  Start(2);
  ConnectionSettings settings;
  HostLayout layout(settings, 2);
  {
    ReportCapture capture;
    // The second host is refused with -1 while the first one stays valid, as the check below
    // shows.
    EXPECT_EQ(service.AddWebsocketHost(layout, nullptr, 0), -1);
  }
  EXPECT_TRUE(service.IsValidHost(kWebsocketHostId));
  EXPECT_TRUE(service.RemoveHost(kWebsocketHostId));
  ReportCapture capture;
  EXPECT_FALSE(service.IsValidHost(kWebsocketHostId));
  // The fixed id is free again as soon as RemoveHost has returned, without a wait in between.
  // TearDown removes this new host.
  EXPECT_EQ(service.AddWebsocketHost(layout, nullptr, 0), kWebsocketHostId);
}

}  // namespace
