// The websocket host and the broadcast sender across the caller thread and a running worker: run
// again under ThreadSanitizer.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "network/tests/transport/transport_test_support.h"
#include "network/tests/transport/websocket_test_clients.h"
#include "network/transport/transport_service.h"

namespace {

// Two clients share the host: one has its messages echoed, the other just answers pings. Pings
// every 20 ms add control traffic among the echoes.
TEST(TransportWebsocketStress, AThousandEchoesThenTheHostIsRemovedWithClientsConnected) {
  TransportService service;
  ConnectionSettings settings;
  settings.AddChannel(kChannelReliable);
  settings.SetPingInterval(20);
  settings.SetDisconnectTimeout(15000);
  HostLayout layout(settings, 4);
  ASSERT_EQ(service.AddWebsocketHost(layout, nullptr, 0), kWebsocketHostId);
  ASSERT_TRUE(WaitUntil([&] { return service.GetWebsocketPort() != 0; }));
  LibraryTestClient client(service.GetWebsocketPort());
  RawWebsocketClient second(service.GetWebsocketPort());
  ASSERT_TRUE(second.Upgraded(kTransportTestLimitMs));
  constexpr int kMessages = 1000;
  int sent = 0;
  int echoed = 0;
  ASSERT_TRUE(WaitUntil([&] {
    client.Pump();
    second.AnswerPings();
    // Keeps at most 16 messages under way, leaving out those received but not yet compared. With
    // 20 sent, 2 waiting in received and 3 echoed, 15 are open and one more may go.
    if (client.established && sent < kMessages && sent - static_cast<int>(client.received.size()) - echoed < 16) {
      // The first byte is the channel, the next two the message number, low byte first: 999 is
      // 0x03E7 and goes as 0xE7, 0x03.
      client.Send({4, static_cast<uint8_t>(sent), static_cast<uint8_t>(sent >> 8)});
      ++sent;
    }
    int32_t host;
    uint16_t id;
    uint8_t channel;
    uint8_t buffer[16];
    uint32_t size;
    TransportError error;
    // An event of another kind, such as a connect, also ends this loop. It is consumed, and the
    // next pass goes on with the messages behind it.
    while (service.Receive(&host, &id, &channel, buffer, sizeof(buffer), &size, &error) == kTransportEventDataReceived) {
      EXPECT_TRUE(service.Send(kWebsocketHostId, id, channel, buffer, size, &error));
    }
    while (!client.received.empty()) {
      const std::vector<uint8_t>& frame = client.received.front();
      // Comparing with the running number proves order as well as content: a lost, doubled or
      // swapped echo fails at once.
      EXPECT_EQ(frame, std::vector<uint8_t>({4, static_cast<uint8_t>(echoed), static_cast<uint8_t>(echoed >> 8)}));
      client.received.pop_front();
      ++echoed;
    }
    return echoed == kMessages;
  }));
  // Both clients are still connected, so the removal itself has to close their connections.
  EXPECT_TRUE(service.RemoveHost(kWebsocketHostId));
  EXPECT_TRUE(second.WaitClosed(kTransportTestLimitMs));
}

int32_t LoopbackInterfaceTable(TransportInterfaceEntry* entries, int32_t capacity) {
  if (capacity < 1) return 0;
  entries[0] = {kInterfaceUp | kInterfaceBroadcast, inet_addr("127.0.0.1"), inet_addr("255.0.0.0"), 0};
  return 1;
}

TEST(TransportBroadcastStress, StartsAndStopsWhileTheWorkerSends) {
  // The inner block destroys the service before the table is set back, so the hook does not change
  // under a service that still broadcasts.
  SetTransportInterfaceTable(LoopbackInterfaceTable);
  {
    TransportService service;
    ConnectionSettings settings;
    settings.AddChannel(kChannelReliable);
    const int32_t host = service.AddHost(HostLayout(settings, 2), nullptr, 0, 0, 0);
    ASSERT_GE(host, 0);
    ASSERT_TRUE(WaitUntil([&] {
      service.ProcessHostCommands();
      return service.HostOf(host)->hostState.load() == kHostLive;
    }));
    const int32_t port = GetHostPort(service.HostOf(host));
    TransportError error;
    ReportCapture capture;  // the starts refused while the stop is on its way
    for (int round = 0; round < 20; ++round) {
      // A start is refused while the previous stop is still under way, so it is repeated until
      // accepted. The stop follows at once, to meet the worker at varying points of its sending.
      ASSERT_TRUE(WaitUntil([&] { return service.StartBroadcastDiscovery(host, port, 1, 2, 3, "x", 1, 1, &error); }));
      service.StopBroadcastDiscovery();
    }
    ASSERT_TRUE(WaitUntil([&] { return !service.IsBroadcastDiscoveryRunning(); }));
  }
  SetTransportInterfaceTable(nullptr);
}

}  // namespace
