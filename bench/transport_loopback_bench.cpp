// Messages per second on a reliable channel between two transport hosts over loopback, against the
// same exchange between two ENet hosts in this program, with a raw UDP echo as the floor (its round
// trip is printed as the latency beside it).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench/bench_support.h"
#include "network/transport/transport_messages.h"
#include "network/transport/transport_service.h"

namespace {

constexpr uint32_t kMessages = 2000;

double NowNs() {
  return static_cast<double>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Two hosts of one service, one connection between them, already established.
struct EngineLoopback {
  EngineLoopback() : service(Settings()) {
    ConnectionSettings connection;
    connection.AddChannel(kChannelReliable);
    connection.SetLongAcks(true);
    // Room for 1,500-byte messages with their headers.
    connection.SetPacketSize(1600);
    connection.SetMinSendInterval(1);
    connection.SetAckDelay(1);
    connection.SetDisconnectTimeout(15000);
    connection.SetMaxQueuedMessages(4096);
    HostLayout layout(connection, 2);
    layout.receivePoolSize = 8192;
    layout.sendPoolSize = 8192;
    server = service.AddHost(layout, "127.0.0.1", 0, 0, 0);
    client = service.AddHost(layout, "127.0.0.1", 0, 0, 0);
    while (service.HostOf(server)->hostState.load() != kHostLive || service.HostOf(client)->hostState.load() != kHostLive) {
      service.ProcessHostCommands();
    }
    TransportError error;
    clientId = service.Connect(client, "127.0.0.1", GetHostPort(service.HostOf(server)), 0, &error);
    int connected = 0;
    while (connected < 2) {
      if (Receive() == kTransportEventConnected) ++connected;
    }
  }
  static TransportSettings Settings() {
    TransportSettings settings;
    settings.wakeIntervalMs = 1;
    settings.receivePoolSize = 8192;
    settings.sendPoolSize = 8192;
    return settings;
  }
  TransportEvent Receive() {
    int32_t host;
    uint16_t id;
    uint8_t channel;
    uint32_t size;
    TransportError error;
    return service.Receive(&host, &id, &channel, buffer, sizeof(buffer), &size, &error);
  }
  void Exchange(uint32_t size) {
    uint32_t sent = 0;
    uint32_t received = 0;
    TransportError error;
    while (received < kMessages) {
      while (sent < kMessages && service.Send(client, clientId, 0, payload, size, &error)) ++sent;
      if (Receive() == kTransportEventDataReceived) ++received;
    }
  }
  TransportService service;
  int32_t server = -1;
  int32_t client = -1;
  uint16_t clientId = 0;
  uint8_t payload[1500] = {};
  uint8_t buffer[2048];
};

struct EnetLoopback {
  EnetLoopback() {
    enet_initialize();
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = 0;
    server = enet_host_create(&address, 4, 1, 0, 0);
    client = enet_host_create(nullptr, 1, 1, 0, 0);
    if (server == nullptr || client == nullptr) std::abort();
    ENetAddress target{};
    enet_address_set_host(&target, "127.0.0.1");
    target.port = server->address.port;
    peer = enet_host_connect(client, &target, 1, 0);
    bool up = false;
    while (!up) {
      ENetEvent event;
      while (enet_host_service(server, &event, 0) > 0) {
      }
      while (enet_host_service(client, &event, 1) > 0) up = up || event.type == ENET_EVENT_TYPE_CONNECT;
    }
  }
  ~EnetLoopback() {
    enet_host_destroy(client);
    enet_host_destroy(server);
    enet_deinitialize();
  }
  void Exchange(uint32_t size) {
    for (uint32_t i = 0; i < kMessages; ++i) {
      enet_peer_send(peer, 0, enet_packet_create(payload, size, ENET_PACKET_FLAG_RELIABLE));
    }
    uint32_t received = 0;
    while (received < kMessages) {
      ENetEvent event;
      enet_host_service(client, &event, 0);
      while (enet_host_service(server, &event, 0) > 0) {
        if (event.type == ENET_EVENT_TYPE_RECEIVE) {
          ++received;
          enet_packet_destroy(event.packet);
        }
      }
    }
  }
  ENetHost* server = nullptr;
  ENetHost* client = nullptr;
  ENetPeer* peer = nullptr;
  uint8_t payload[1500] = {};
};

void BM_ReliableMessages(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  static EngineLoopback* engine = new EngineLoopback;
  static EnetLoopback* enet = new EnetLoopback;
  PairedTimes times;
  for (auto _ : state) {
    double start = NowNs();
    engine->Exchange(size);
    times.engine += NowNs() - start;
    start = NowNs();
    enet->Exchange(size);
    times.peer += NowNs() - start;
  }
  times.Report(state, "enet", kMessages);
  state.counters["engine_msgs_per_s"] = kMessages * static_cast<double>(state.iterations()) * 1e9 / times.engine;
  state.counters["enet_msgs_per_s"] = kMessages * static_cast<double>(state.iterations()) * 1e9 / times.peer;
}

// The floor: one datagram out and echoed back, one at a time.
void BM_RawUdpEcho(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  auto open = [](uint16_t* port) {
    const int handle = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    return handle;
  };
  uint16_t portA = 0;
  uint16_t portB = 0;
  const int a = open(&portA);
  const int b = open(&portB);
  sockaddr_in toB{};
  toB.sin_family = AF_INET;
  toB.sin_port = htons(portB);
  toB.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sockaddr_in toA = toB;
  toA.sin_port = htons(portA);
  connect(a, reinterpret_cast<sockaddr*>(&toB), sizeof(toB));
  connect(b, reinterpret_cast<sockaddr*>(&toA), sizeof(toA));
  std::vector<uint8_t> bytes(size);
  double total = 0;
  for (auto _ : state) {
    const double start = NowNs();
    for (uint32_t i = 0; i < kMessages; ++i) {
      send(a, bytes.data(), size, 0);
      recv(b, bytes.data(), size, 0);
      send(b, bytes.data(), size, 0);
      recv(a, bytes.data(), size, 0);
    }
    total += NowNs() - start;
  }
  close(a);
  close(b);
  state.counters["echo_latency_us"] = total / 1000.0 / (kMessages * static_cast<double>(state.iterations()));
  state.counters["echo_msgs_per_s"] = kMessages * static_cast<double>(state.iterations()) * 1e9 / total;
}

BENCHMARK(BM_ReliableMessages)->Arg(64)->Arg(1500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawUdpEcho)->Arg(64)->Arg(1500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
