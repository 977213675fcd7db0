// Arbitrary frames from a raw client to a service's websocket host; every few hundred inputs (and on
// the first) a control client must still get a message through. Byte 0 of an input: with bit 7 the
// rest goes out as raw bytes, else it is a frame of opcode (bits 0-3) and final flag (bit 6) whose
// payload is the rest.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "foundation/reporting/report.h"
#include "network/tests/transport/websocket_test_clients.h"
#include "network/transport/transport_service.h"
#include "network/transport/transport_timing.h"

namespace {

bool DropLine(int, const char*, va_list) { return false; }
void DropReport(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}

constexpr uint32_t kLimitMs = 20000;

struct FuzzWorld {
  FuzzWorld() {
    SetLogFilterHook(DropLine);
    SetReportHandler(DropReport);
    ConnectionSettings settings;
    settings.AddChannel(kChannelReliable);
    // No keep-alive closes a client while the fuzzer runs.
    settings.SetPingInterval(60000);
    settings.SetDisconnectTimeout(120000);
    HostLayout layout(settings, 8);
    if (service.AddWebsocketHost(layout, nullptr, 0) != kWebsocketHostId) std::abort();
    const uint32_t start = TransportTimeMs();
    while (service.GetWebsocketPort() == 0) {
      if (TransportTimeMs() - start > kLimitMs) std::abort();
    }
    port = service.GetWebsocketPort();
    control = std::make_unique<RawWebsocketClient>(port);
    if (!control->Upgraded(static_cast<int>(kLimitMs))) std::abort();
    controlId = WaitFor(kTransportEventConnected).connectionId;
  }

  struct Seen {
    TransportEvent event = kTransportEventNothing;
    uint16_t connectionId = 0;
    uint32_t size = 0;
    uint8_t channel = 0;
  };

  Seen Take() {
    Seen seen;
    int32_t host;
    TransportError error;
    uint8_t buffer[4096];
    seen.event = service.Receive(&host, &seen.connectionId, &seen.channel, buffer, sizeof(buffer), &seen.size, &error);
    return seen;
  }
  Seen WaitFor(TransportEvent wanted, uint16_t connectionId = 0) {
    const uint32_t start = TransportTimeMs();
    for (;;) {
      const Seen seen = Take();
      if (seen.event == wanted && (connectionId == 0 || seen.connectionId == connectionId)) return seen;
      if (TransportTimeMs() - start > kLimitMs) std::abort();
    }
  }
  void CheckControl() {
    const uint8_t message[] = {3, 'o', 'k'};
    control->SendFrame(RawWebsocketClient::kBinary, message, sizeof(message));
    const Seen seen = WaitFor(kTransportEventDataReceived, controlId);
    if (seen.channel != 3 || seen.size != 2) std::abort();
  }

  TransportService service;
  uint16_t port = 0;
  std::unique_ptr<RawWebsocketClient> control;
  uint16_t controlId = 0;
  std::unique_ptr<RawWebsocketClient> fuzzed;
  uint64_t inputs = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzWorld world;
  if (size == 0) return 0;
  if (world.fuzzed == nullptr || world.fuzzed->closed) {
    world.fuzzed = std::make_unique<RawWebsocketClient>(world.port);
    if (!world.fuzzed->Upgraded(static_cast<int>(kLimitMs))) std::abort();
  }
  if ((data[0] & 0x80) != 0) {
    world.fuzzed->WriteAll(data + 1, size - 1);
  } else {
    world.fuzzed->SendFrame(data[0] & 0x0F, data + 1, size - 1 > 60000 ? 60000 : size - 1, (data[0] & 0x40) != 0);
  }
  world.fuzzed->WaitClosed(0);
  while (world.Take().event != kTransportEventNothing) {
  }
  if (world.inputs++ % 256 == 0) world.CheckControl();
  return 0;
}
