// Broadcast discovery between services on loopback: the interface table of the test gives
// 127.255.255.255 as the only broadcast address. The services have no worker thread; the test steps them.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "network/tests/transport/transport_test_support.h"
#include "network/transport/transport_service.h"

namespace {

// Each test builds services that announce themselves or connect to one another, and checks what
// the listener hears or which error a bad call gives. A SteppedService brings up one host and
// learns its port; the tests aim their traffic at that port and step the services by hand until
// the expected event comes out of Receive. A heard broadcast can be read only until the next
// receive, so WaitForBroadcast copies it out at once. The fixture installs the interface table
// before the test body creates a service.
int32_t LoopbackInterfaceTable(TransportInterfaceEntry* entries, int32_t capacity) {
  if (capacity < 1) return 0;
  entries[0] = {kInterfaceUp | kInterfaceBroadcast, inet_addr("127.0.0.1"), inet_addr("255.0.0.0"), 0};
  return 1;
}

TransportSettings SteppedSettings() {
  TransportSettings settings;
  settings.reactorMode = 2;
  settings.wakeIntervalMs = 1;
  return settings;
}

// A service without a worker thread and one host on every address, so that it hears broadcasts.
struct SteppedService {
  // The host asks for port 0, so its real port is read only after stepping has made the host live.
  SteppedService() : service(SteppedSettings()) {
    ConnectionSettings connection;
    connection.AddChannel(kChannelReliable);
    HostLayout layout(connection, 4);
    host = service.AddHost(layout, nullptr, 0, 0, 0);
    WaitUntil([&] {
      Step();
      return service.HostOf(host) != nullptr && service.HostOf(host)->hostState.load() == kHostLive;
    });
    port = GetHostPort(service.HostOf(host));
  }
  // No thread does this for the tests, so a wait must step each service whose traffic it depends
  // on.
  void Step() {
    service.Worker()->Step();
    service.ProcessHostCommands();
  }
  // Takes one event and leaves its ids and error in the members. For an event other than data,
  // payload is emptied and size is not looked at.
  TransportEvent Receive(std::vector<uint8_t>* payload = nullptr) {
    uint8_t buffer[2048];
    uint32_t size = 0;
    const TransportEvent event =
        service.Receive(&receivedHost, &receivedConnection, &receivedChannel, buffer, sizeof(buffer), &size, &error);
    if (payload != nullptr) payload->assign(buffer, buffer + (event == kTransportEventDataReceived ? size : 0));
    return event;
  }

  TransportService service;
  int32_t host = -1;
  uint16_t port = 0;
  int32_t receivedHost = -1;
  uint16_t receivedConnection = 0;
  uint8_t receivedChannel = 0;
  TransportError error = kTransportOk;
};

class TransportBroadcastTest : public ::testing::Test {
 protected:
  TransportBroadcastTest() { SetTransportInterfaceTable(LoopbackInterfaceTable); }
  // The services are locals of the test body, so they are gone before the table is taken away.
  ~TransportBroadcastTest() override { SetTransportInterfaceTable(nullptr); }
};

struct HeardBroadcast {
  std::string address;
  int32_t port = 0;
  std::string payload;
};

// Steps every service until the listener heard a broadcast; false after the limit.
bool WaitForBroadcast(SteppedService& listener, const std::vector<SteppedService*>& senders, HeardBroadcast* heard) {
  return WaitUntil([&] {
    for (SteppedService* sender : senders) sender->Step();
    listener.Step();
    // One event is taken per round, and anything but a broadcast is dropped.
    if (listener.Receive() != kTransportEventBroadcastReceived) return false;
    char address[256] = {};
    TransportError error;
    EXPECT_TRUE(listener.service.GetBroadcastConnectionInfo(listener.host, address, &heard->port, &error));
    char payload[64] = {};
    uint32_t size = 0;
    EXPECT_TRUE(listener.service.GetBroadcastConnectionMessage(listener.host, payload, sizeof(payload), &size, &error));
    heard->address = address;
    heard->payload.assign(payload, size);
    return true;
  });
}

TEST_F(TransportBroadcastTest, EqualCredentialsHearEachOtherAndAnotherVersionIsNotHeard) {
  SteppedService first;
  SteppedService second;
  SteppedService otherVersion;
  // One address shows that the test's table is in use and not the machine's own.
  ASSERT_EQ(first.service.BroadcastAddressCount(), 1u);
  TransportError error;
  ASSERT_TRUE(first.service.SetBroadcastCredentials(first.host, 7, 1, 2, &error));
  ASSERT_TRUE(second.service.SetBroadcastCredentials(second.host, 7, 1, 2, &error));
  // Differs from the listener's credentials in the second number alone, 9 against 1, and aims at
  // the same port as first does, so credentials are what must keep it from being heard.
  ASSERT_TRUE(otherVersion.service.StartBroadcastDiscovery(otherVersion.host, second.port, 7, 9, 2, "other", 5, 1,
                                                           &error));
  ASSERT_TRUE(first.service.StartBroadcastDiscovery(first.host, second.port, 7, 1, 2, "from first", 10, 1, &error));
  ASSERT_TRUE(second.service.StartBroadcastDiscovery(second.host, first.port, 7, 1, 2, "from second", 11, 1, &error));
  ASSERT_TRUE(first.service.IsBroadcastDiscoveryRunning());

  // Several announcements of the other version have left by the time the third of the first arrives.
  for (int i = 0; i < 3; ++i) {
    HeardBroadcast heard;
    ASSERT_TRUE(WaitForBroadcast(second, {&first, &otherVersion}, &heard));
    EXPECT_NE(heard.address.find("127.0.0.1"), std::string::npos) << heard.address;
    // The services all send from this machine, so the port is what tells one sender from another.
    EXPECT_EQ(heard.port, first.port);
    EXPECT_EQ(heard.payload, "from first");
  }
  HeardBroadcast heard;
  ASSERT_TRUE(WaitForBroadcast(first, {&second}, &heard));
  EXPECT_EQ(heard.port, second.port);
  EXPECT_EQ(heard.payload, "from second");

  // The broadcast is readable only until the next receive call, here one that finds nothing.
  second.service.StopBroadcastDiscovery();
  // This step lets the worker see the stop, so second sends nothing new while first is drained.
  // The receive that finds nothing is the one that ends the time in which the last broadcast can
  // be read.
  second.Step();
  while (first.Receive() != kTransportEventNothing) {
  }
  ReportCapture capture;
  char address[256];
  int32_t port = 0;
  EXPECT_FALSE(first.service.GetBroadcastConnectionInfo(first.host, address, &port, &error));
  EXPECT_EQ(error, kTransportInvalidOperation);
}

TEST_F(TransportBroadcastTest, StartChecksItsArgumentsAndRestartsAfterAStopAndOneStep) {
  SteppedService side;
  TransportError error;
  // An announcement without a payload takes 49 bytes, so this is the room left: a maximum of 1500
  // would give 1451. The buffer holds one byte more for the call that must be refused.
  const uint32_t largest = side.service.GetMaxPacketSize() - 49u;
  std::vector<uint8_t> payload(largest + 1, 0x5A);
  {
    ReportCapture capture;
    // Each of these calls has one bad argument, so a refusal can be traced to it: port 0, a
    // negative credential, a host id that was not handed out, a payload one byte too long.
    EXPECT_FALSE(side.service.StartBroadcastDiscovery(side.host, 0, 1, 1, 1, nullptr, 0, 10, &error));
    EXPECT_EQ(error, kTransportInvalidOperation);
    EXPECT_FALSE(side.service.StartBroadcastDiscovery(side.host, 9000, -1, 1, 1, nullptr, 0, 10, &error));
    EXPECT_EQ(error, kTransportInvalidOperation);
    EXPECT_FALSE(side.service.StartBroadcastDiscovery(side.host + 1, 9000, 1, 1, 1, nullptr, 0, 10, &error));
    EXPECT_EQ(error, kTransportBadHost);
    EXPECT_FALSE(side.service.StartBroadcastDiscovery(side.host, 9000, 1, 1, 1, payload.data(), largest + 1, 10, &error));
    EXPECT_EQ(error, kTransportMessageTooLarge);
  }
  ASSERT_TRUE(side.service.StartBroadcastDiscovery(side.host, 9000, 1, 1, 1, payload.data(), largest, 1000, &error));
  {
    ReportCapture capture;
    // The arguments are good here; the call is refused because a discovery is already running.
    EXPECT_FALSE(side.service.StartBroadcastDiscovery(side.host, 9000, 1, 1, 1, nullptr, 0, 1000, &error));
    EXPECT_EQ(error, kTransportInvalidOperation);
  }
  side.service.StopBroadcastDiscovery();
  EXPECT_TRUE(side.service.IsBroadcastDiscoveryRunning());  // until the worker has seen the stop
  side.Step();
  EXPECT_FALSE(side.service.IsBroadcastDiscoveryRunning());
  EXPECT_TRUE(side.service.StartBroadcastDiscovery(side.host, 9000, 1, 1, 1, nullptr, 0, 1000, &error));
  EXPECT_EQ(error, kTransportOk);
}

TEST_F(TransportBroadcastTest, ShortPacketsAreIgnoredAndNoBroadcastIsReadableAfterADataEvent) {
  SteppedService side;
  TransportError error;
  ASSERT_TRUE(side.service.SetBroadcastCredentials(side.host, 0, 0, 0, &error));
  // 48 bytes of type 9 with all-zero credentials, then 49: only the second is an announcement.
  RawPeer peer;
  std::vector<uint8_t> packet(49, 0);
  // Byte 2 holds the type. The 77 in byte 4 comes back as the announced port, which is thus read
  // from the packet and not taken from the sender's socket.
  packet[2] = 9;
  packet[4] = 77;
  peer.SendTo(side.port, packet.data(), 48);
  peer.SendTo(side.port, packet.data(), 49);
  HeardBroadcast heard;
  ASSERT_TRUE(WaitForBroadcast(side, {}, &heard));
  EXPECT_EQ(heard.port, 77);
  EXPECT_EQ(heard.payload, "");

  // A plain connection and one message: after its data event no broadcast is current.
  SteppedService client;
  const uint16_t id = client.service.Connect(client.host, "127.0.0.1", side.port, 0, &error);
  ASSERT_NE(id, 0);
  bool serverConnected = false;
  bool clientConnected = false;
  ASSERT_TRUE(WaitUntil([&] {
    client.Step();
    side.Step();
    // The two sides may connect in different rounds, so each event is remembered. Once a side has
    // connected it is not asked again, and no later event of that side is swallowed here.
    serverConnected = serverConnected || side.Receive() == kTransportEventConnected;
    clientConnected = clientConnected || client.Receive() == kTransportEventConnected;
    return serverConnected && clientConnected;
  }));
  ASSERT_TRUE(client.service.Send(client.host, id, 0, "data", 4, &error));
  std::vector<uint8_t> received;
  ASSERT_TRUE(WaitUntil([&] {
    client.Step();
    side.Step();
    return side.Receive(&received) == kTransportEventDataReceived;
  }));
  EXPECT_EQ(std::string(received.begin(), received.end()), "data");
  ReportCapture capture;
  char address[256];
  int32_t port = 0;
  EXPECT_FALSE(side.service.GetBroadcastConnectionInfo(side.host, address, &port, &error));
  EXPECT_EQ(error, kTransportInvalidOperation);
  uint32_t size = 0;
  // The message reader follows the same rule as the address reader; address serves here just as a
  // place to write.
  EXPECT_FALSE(side.service.GetBroadcastConnectionMessage(side.host, address, sizeof(address), &size, &error));
  EXPECT_EQ(error, kTransportInvalidOperation);
}

}  // namespace
