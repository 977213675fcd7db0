// Arbitrary relay and broadcast packets (types 5, 6, 7 and 9) to a host in every relay state, with a
// connection waiting for its relay slot; the host must keep its states consistent and never read
// past a datagram. The first byte of an input picks the relay state, the second the type.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/reporting/report.h"
#include "network/tests/transport/fuzz_packet_delivery.h"
#include "network/transport/transport_broadcast.h"
#include "network/transport/transport_host.h"
#include "network/transport/transport_messages.h"
#include "network/transport/transport_relay.h"

namespace {

bool DropLine(int, const char*, va_list) { return false; }
void DropReport(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}

constexpr uint32_t kStates[] = {kRelayNone, kRelayDisconnectRequested, kRelayDisconnected, kRelayConnecting,
                                kRelayConnected, kRelayEstablished};
constexpr uint8_t kTypes[] = {5, 6, 7, 9};

struct FuzzWorld {
  FuzzWorld() : pools(TransportSettings{}) {
    SetLogFilterHook(DropLine);
    SetReportHandler(DropReport);
    ConnectionSettings settings;
    settings.AddChannel(kChannelReliable);
    settings.SetRelayConnectInterval(1);
    HostLayout layout(settings, 4);
    host = CreateTransportHost(layout, "127.0.0.1", 0, &pools);
    relay = CreateBoundSocket("127.0.0.1", 0, nullptr);
    if (host == nullptr || relay < 0 || !LinkHostEndpoint(&host->endpoint)) std::abort();
    relayPort = GetSocketPort(relay);
    relayLength = ResolveNumericAddress("127.0.0.1", relayPort, relayAddress, sizeof(relayAddress), kTransportFamilyIpv4);
    if (relayLength < 0) std::abort();
  }

  // The host in relay state state, with a relay address; a connection waits for its relay slot.
  void Prepare(uint32_t state) {
    TransportError error;
    host->relay.state.store(kRelayNone);
    if (!ConnectHostToRelay(host, "127.0.0.1", relayPort, 0x0102030405060708ull, 9, 1, &error)) std::abort();
    host->relay.relayHostId = 7;
    host->relay.state.store(state);
    if (GetConnectionState(host, connection) != kConnectionConnecting) {
      connection = ConnectToRelayPeer(host, "127.0.0.1", relayPort, 0, 3, 1, 2, 1, 0, 0, &error);
    }
  }

  void Drain() {
    uint16_t id;
    uint8_t channel;
    TransportError error;
    uint8_t buffer[2048];
    uint32_t size;
    while (ReceiveOnTransportHost(host, &id, &channel, buffer, sizeof(buffer), &size, &error) != kTransportEventNothing) {
    }
    PollRelayHostEvent(host, &error);
    while (recv(relay, buffer, sizeof(buffer), MSG_DONTWAIT) >= 0) {
    }
  }

  TransportPools pools;
  TransportHost* host = nullptr;
  uint16_t connection = 0;
  int relay = -1;
  uint16_t relayPort = 0;
  uint8_t relayAddress[kSocketAddressBytes];
  int32_t relayLength = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzWorld world;
  if (size < 2) return 0;
  world.Prepare(kStates[data[0] % (sizeof(kStates) / sizeof(kStates[0]))]);
  HostEndpoint* endpoint = &world.host->endpoint;
  PacketBuffer* packet = world.pools.receive.TakeBuffer(endpoint->readLength);
  if (packet == nullptr) std::abort();
  // The packet: a system header of the chosen type, then the rest of the input.
  const size_t rest = size - 2 < endpoint->readLength - 3 ? size - 2 : endpoint->readLength - 3;
  uint8_t* bytes = packet->Bytes();
  bytes[0] = 0;
  bytes[1] = 0;
  bytes[2] = kTypes[data[1] % sizeof(kTypes)];
  if (rest > 0) std::memcpy(bytes + 3, data + 2, rest);
  packet->length = static_cast<uint16_t>(rest + 3);
  const uint32_t now = DeliverFuzzPacket(endpoint, &world.pools.receive, packet, world.relayAddress,
                                         static_cast<uint32_t>(world.relayLength));
  ProcessHostLists(endpoint, now);
  UpdateHost(endpoint, now);
  const uint32_t state = world.host->relay.state.load();
  bool known = false;
  for (uint32_t value : kStates) known = known || value == state;
  if (!known) std::abort();
  world.Drain();
  return 0;
}
