// Arbitrary acknowledgement blocks and messages in data packets with a valid header, handed to an
// established connection's host as if its peer had sent them. A connection the input closes is
// opened again; every few hundred inputs a real message must still get through. Both hosts are
// served by a worker without a thread, stepped here, on a clock the fuzzer moves: most inputs close
// the connection, and opening it again must not wait for real milliseconds to pass.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/reporting/report.h"
#include "network/tests/transport/fuzz_packet_delivery.h"
#include "network/transport/transport_bytes.h"
#include "network/transport/transport_host.h"
#include "network/transport/transport_messages.h"
#include "network/transport/transport_timing.h"
#include "network/transport/transport_worker.h"

namespace {

// Milliseconds; each worker step moves it past the worker's wake interval.
double gClockMs = 1000.0;
double FuzzClock() { return gClockMs; }
constexpr double kStepMs = 2.0;

bool DropLine(int, const char*, va_list) { return false; }
void DropReport(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}

ConnectionSettings FuzzSettings() {
  ConnectionSettings settings;
  for (uint8_t kind = 0; kind < kChannelKindCount; ++kind) settings.AddChannel(kind);
  settings.SetDisconnectTimeout(15000);
  settings.SetMaxResendDelay(200);
  return settings;
}

struct FuzzWorld {
  FuzzWorld() : pools((SetTransportClockSource(FuzzClock), Settings())), worker(Settings(), &pools) {
    SetLogFilterHook(DropLine);
    SetReportHandler(DropReport);
    server = Add(2);
    client = Add(2);
    if (server == nullptr || client == nullptr) std::abort();
    Open();
  }
  static TransportSettings Settings() {
    TransportSettings settings;
    settings.reactorMode = 2;
    settings.wakeIntervalMs = 1;
    return settings;
  }
  TransportHost* Add(uint16_t count) {
    HostLayout layout(FuzzSettings(), count);
    TransportHost* host = CreateTransportHost(layout, "127.0.0.1", 0, &pools);
    if (host == nullptr || !worker.QueueHostCommand(host, kHostAddQueued)) return nullptr;
    worker.Step();
    while (worker.TakeReply() != nullptr) {
    }
    return host->hostState.load() == kHostLive ? host : nullptr;
  }
  TransportEvent Poll(TransportHost* host, uint16_t* id) {
    uint8_t channel;
    uint32_t size;
    TransportError error;
    return ReceiveOnTransportHost(host, id, &channel, buffer, sizeof(buffer), &size, &error);
  }
  template <typename Predicate>
  void PumpUntil(Predicate predicate) {
    const uint32_t start = TransportTimeMs();
    while (!predicate()) {
      gClockMs += kStepMs;
      worker.Step();
      if (TransportTimeMs() - start > 20000) std::abort();
    }
  }
  void Open() {
    TransportError error;
    clientId = Connect(client, "127.0.0.1", GetHostPort(server), 0, &error);
    if (clientId == 0) std::abort();
    bool clientUp = false;
    bool serverUp = false;
    PumpUntil([&] {
      uint16_t id;
      if (Poll(client, &id) == kTransportEventConnected) clientUp = true;
      if (Poll(server, &id) == kTransportEventConnected) {
        serverUp = true;
        serverId = id;
      }
      return clientUp && serverUp;
    });
  }
  // A real message from the client must reach the server. It goes unreliably and is sent again now
  // and then: injected packets may have taken its message and packet ids.
  void CheckDelivery() {
    TransportError error;
    bool delivered = false;
    uint32_t steps = 0;
    PumpUntil([&] {
      if (steps++ % 64 == 0 && !SendOnHost(client, clientId, 0, "check", 5, &error)) std::abort();
      uint16_t id;
      while (true) {
        const TransportEvent event = Poll(server, &id);
        if (event == kTransportEventNothing) break;
        if (event == kTransportEventDataReceived) delivered = true;
      }
      return delivered;
    });
  }

  TransportPools pools;
  TransportWorker worker;
  TransportHost* server = nullptr;
  TransportHost* client = nullptr;
  uint16_t clientId = 0;
  uint16_t serverId = 0;
  uint16_t packetId = 0;
  uint64_t inputs = 0;
  uint8_t buffer[70000];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzWorld world;
  HostEndpoint* endpoint = &world.server->endpoint;
  TransportConnection& connection = world.server->connections[world.serverId];
  PacketBuffer* packet = world.pools.receive.TakeBuffer(endpoint->readLength);
  if (packet == nullptr) std::abort();
  if (size > endpoint->readLength - kDataHeaderLength) size = endpoint->readLength - kDataHeaderLength;
  uint8_t* bytes = packet->Bytes();
  StoreBigEndian16(bytes, world.serverId);
  StoreBigEndian16(bytes + 2, connection.newestPacketId + 1 + static_cast<uint16_t>(size > 0 ? data[0] % 4 : 0));
  StoreBigEndian16(bytes + 4, connection.peerIncarnationId);
  if (size > 0) std::memcpy(bytes + kDataHeaderLength, data, size);
  packet->length = static_cast<uint16_t>(kDataHeaderLength + size);
  DeliverFuzzPacket(endpoint, &world.pools.receive, packet, connection.peerAddress, connection.peerAddressLength);
  gClockMs += kStepMs;
  world.worker.Step();
  uint16_t id;
  bool closed = false;
  while (true) {
    const TransportEvent event = world.Poll(world.server, &id);
    if (event == kTransportEventNothing) break;
    if (event == kTransportEventDisconnected) closed = true;
  }
  if (closed || GetConnectionState(world.server, world.serverId) != kConnectionEstablished) {
    // The client learns of it by time-out only: close it too, and connect again.
    TransportError error;
    Disconnect(world.client, world.clientId, &error);
    world.PumpUntil([&] {
      uint16_t any;
      while (world.Poll(world.client, &any) != kTransportEventNothing) {
      }
      while (world.Poll(world.server, &any) != kTransportEventNothing) {
      }
      return GetConnectionState(world.client, world.clientId) == kConnectionFree &&
             GetConnectionState(world.server, world.serverId) == kConnectionFree;
    });
    world.Open();
  }
  if (world.inputs++ % 256 == 0) world.CheckDelivery();
  return 0;
}
