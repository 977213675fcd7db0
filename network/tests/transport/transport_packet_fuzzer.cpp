// Arbitrary datagrams into a live host's dispatcher, then its lists and timers; every few hundred
// inputs (and on the first) a real client must still connect to the host over loopback and leave
// again. The host and the client are served by a worker without a thread, stepped here.
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/reporting/report.h"
#include "network/tests/transport/fuzz_packet_delivery.h"
#include "network/transport/transport_host.h"
#include "network/transport/transport_messages.h"
#include "network/transport/transport_worker.h"

namespace {

bool DropLine(int, const char*, va_list) { return false; }
void DropReport(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}

ConnectionSettings FuzzSettings() {
  ConnectionSettings settings;
  settings.AddChannel(kChannelReliable);
  settings.AddChannel(kChannelUnreliable);
  // Connections the inputs open go away quickly.
  settings.SetDisconnectTimeout(300);
  return settings;
}

struct HostEventRecordLite {
  TransportEvent event = kTransportEventNothing;
  uint16_t id = 0;
  TransportError error = kTransportOk;
};

struct FuzzWorld {
  FuzzWorld() : pools(Settings()), worker(Settings(), &pools) {
    SetLogFilterHook(DropLine);
    SetReportHandler(DropReport);
    target = Add(FuzzSettings(), 64);
    client = Add(FuzzSettings(), 2);
    sink = CreateBoundSocket("127.0.0.1", 0, nullptr);
    sinkAddressLength = ResolveNumericAddress("127.0.0.1", GetSocketPort(sink), sinkAddress, sizeof(sinkAddress),
                                              kTransportFamilyIpv4);
    if (target == nullptr || client == nullptr || sink < 0 || sinkAddressLength < 0) std::abort();
  }

  static TransportSettings Settings() {
    TransportSettings settings;
    settings.reactorMode = 2;
    settings.wakeIntervalMs = 1;
    return settings;
  }

  TransportHost* Add(const ConnectionSettings& connection, uint16_t count) {
    HostLayout layout(connection, count);
    TransportHost* host = CreateTransportHost(layout, "127.0.0.1", 0, &pools);
    if (host == nullptr || !worker.QueueHostCommand(host, kHostAddQueued)) return nullptr;
    worker.Step();
    while (worker.TakeReply() != nullptr) {
    }
    return host->hostState.load() == kHostLive ? host : nullptr;
  }

  // Takes every waiting event with a buffer large enough for it: a message too large for the buffer
  // stays waiting, so polling without one would see the same message for ever.
  void DrainEvents(TransportHost* host) {
    uint16_t id;
    uint8_t channel;
    TransportError error;
    uint32_t size = 0;
    for (;;) {
      const TransportEvent event = ReceiveOnTransportHost(host, &id, &channel, received.data(),
                                                          static_cast<uint32_t>(received.size()), &size, &error);
      if (event == kTransportEventNothing) return;
      if (event == kTransportEventDataReceived && error == kTransportMessageTooLarge) received.resize(size);
    }
  }

  void DrainSink() {
    uint8_t bytes[2048];
    while (recv(sink, bytes, sizeof(bytes), MSG_DONTWAIT) >= 0) {
    }
  }

  // Pumps until the client's connection has an event; aborts after a generous limit.
  HostEventRecordLite PumpForEvent(uint16_t id) {
    const uint32_t start = TransportTimeMs();
    for (;;) {
      worker.Step();
      DrainEvents(target);
      HostEventRecordLite record;
      uint8_t channel;
      record.event = PollHostEvent(client, &record.id, &channel, &record.error);
      if (record.event != kTransportEventNothing) {
        if (record.id != id) std::abort();
        return record;
      }
      if (TransportTimeMs() - start > 20000) std::abort();
    }
  }

  void Pump(uint32_t milliseconds) {
    const uint32_t start = TransportTimeMs();
    while (TransportTimeMs() - start < milliseconds) {
      worker.Step();
      DrainEvents(target);
    }
  }

  // Inputs that are valid connect requests may hold every connection of the target until they
  // time out; the target must then refuse for want of a connection, and accept once they are gone.
  void CheckRealConnect() {
    for (int attempt = 0; attempt < 2; ++attempt) {
      TransportError error;
      const uint16_t id = Connect(client, "127.0.0.1", GetHostPort(target), 0, &error);
      if (id == 0) std::abort();
      const HostEventRecordLite answer = PumpForEvent(id);
      if (answer.event == kTransportEventConnected) {
        if (!Disconnect(client, id, &error)) std::abort();
        if (PumpForEvent(id).event != kTransportEventDisconnected) std::abort();
        return;
      }
      if (attempt > 0 || answer.event != kTransportEventDisconnected || answer.error != kTransportOutOfResources) {
        std::abort();
      }
      Pump(FuzzSettings().disconnectTimeout + 200);
    }
  }

  TransportPools pools;
  TransportWorker worker;
  TransportHost* target = nullptr;
  TransportHost* client = nullptr;
  int sink = -1;
  uint8_t sinkAddress[kSocketAddressBytes];
  int32_t sinkAddressLength = -1;
  uint64_t inputs = 0;
  std::vector<uint8_t> received = std::vector<uint8_t>(2048);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzWorld world;
  if (size > 2000) size = 2000;
  HostEndpoint* endpoint = &world.target->endpoint;
  PacketBuffer* packet = world.pools.receive.TakeBuffer(endpoint->readLength);
  if (packet == nullptr) std::abort();
  const size_t length = size < endpoint->readLength ? size : endpoint->readLength;
  if (length > 0) std::memcpy(packet->Bytes(), data, length);
  packet->length = static_cast<uint16_t>(length);
  const uint32_t now = DeliverFuzzPacket(endpoint, &world.pools.receive, packet, world.sinkAddress,
                                         static_cast<uint32_t>(world.sinkAddressLength));
  ProcessHostLists(endpoint, now);
  UpdateHost(endpoint, now);
  world.DrainEvents(world.target);
  world.DrainSink();
  if (world.inputs++ % 512 == 0) world.CheckRealConnect();
  return 0;
}
