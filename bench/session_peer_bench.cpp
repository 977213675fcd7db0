// 10,000 reliable ordered 64-byte messages from one peer to another over loopback, each answered
// back, in windows of 100: through SessionPeer, and the same exchange through plain ENet calls.
#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/bench_support.h"
#include "platform/raknet/session_peer.h"

namespace {

// Times the same echo twice, once through SessionPeer and once through bare ENet, so that the pair
// of results shows what the peer layer adds. Each benchmark first brings up its own two connected
// endpoints on loopback, outside the timed loop, then hands EchoInWindows a pair of lambdas: one
// sends a window from the client, the other drains the server, echoing each message, and then
// counts what the client has received. Both ends are polled from the benchmark's thread.
constexpr int kMessages = 10000;
constexpr int kWindow = 100;
constexpr size_t kSize = 64;

void Fail(const char* what) {
  std::fprintf(stderr, "session_peer_bench: %s\n", what);
  std::exit(1);
}

// Polls without sleeping for up to 30 seconds and releases packets of other kinds on the way. The
// returned packet belongs to the caller, who must give it back to the same peer; a timeout ends
// the process through Fail.
SessionPacket* WaitPacket(SessionPeer& peer, uint8_t message) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    SessionPacket* p = peer.Receive();
    if (p == nullptr) continue;
    if (p->data[0] == message) return p;
    peer.DeallocatePacket(p);
  }
  Fail("a connection did not come up");
  return nullptr;
}

// The exchange both ways time: kMessages messages of kSize bytes in windows of kWindow, each window
// sent whole and answered whole before the next. sendWindow(message) sends one window; pump() moves
// what has arrived on both sides and returns how many answers came back.
template <class SendWindow, class Pump>
void EchoInWindows(benchmark::State& state, SendWindow&& sendWindow, Pump&& pump) {
  uint8_t message[kSize];
  std::memset(message, 0x41, sizeof(message));
  message[0] = 150;
  for (auto _ : state) {
    int answered = 0;
    // The answer count runs on across windows: the first must reach 100, the last starts at sent =
    // 9900 and must reach 10000. kMessages has to be a multiple of kWindow, since 250 messages
    // would go out as 300.
    for (int sent = 0; sent < kMessages; sent += kWindow) {
      sendWindow(message);
      int target = sent + kWindow;
      while (answered < target) answered += pump();
    }
    benchmark::DoNotOptimize(answered);
  }
}

void BM_SessionPeerEcho(benchmark::State& state) {
  SessionPeer server, client;
  if (!server.Startup(4, 1, 0, "127.0.0.1") || !client.Startup(1, 1, 0, "127.0.0.1")) Fail("no socket");
  server.SetMaximumIncomingConnections(4);
  client.Connect("127.0.0.1", server.GetInternalId().port, nullptr, 0);
  SessionPacket* accepted = WaitPacket(client, kPeerMsgConnectionAccepted);
  // Copied out before the packet is released, because every later send needs the address.
  SystemAddress serverAddress = accepted->systemAddress;
  client.DeallocatePacket(accepted);
  SessionPacket* incoming = WaitPacket(server, kPeerMsgNewIncomingConnection);
  SystemAddress clientAddress = incoming->systemAddress;
  server.DeallocatePacket(incoming);
  EchoInWindows(
      state,
      [&](const uint8_t* message) {
        for (int i = 0; i < kWindow; ++i) {
          client.Send(message, kSize, kPriorityHigh, kReliableOrdered, 0, serverAddress, false);
        }
      },
      [&] {
        int answers = 0;
        while (SessionPacket* p = server.Receive()) {
          // The echo reads the packet's own bytes, so the release has to come after it.
          server.Send(p->data, p->length, kPriorityHigh, kReliableOrdered, 0, clientAddress, false);
          server.DeallocatePacket(p);
        }
        while (SessionPacket* p = client.Receive()) {
          ++answers;
          client.DeallocatePacket(p);
        }
        return answers;
      });
  client.Shutdown(0);
  server.Shutdown(0);
}

void BM_PlainEnetEcho(benchmark::State& state) {
  // The same library start as the peers' (and the same block pool).
  if (!StartPeerLibrary()) Fail("ENet did not start");
  ENetAddress bind;
  enet_address_set_host_ip(&bind, "127.0.0.1");
  // Port 0 lets the system pick a free port; the client learns the real one from server->address
  // below.
  bind.port = 0;
  ENetHost* server = enet_host_create(&bind, 4, 2, 0, 0);
  ENetHost* client = enet_host_create(&bind, 1, 2, 0, 0);
  if (server == nullptr || client == nullptr) Fail("no socket");
  ENetAddress to = server->address;
  ENetPeer* toServer = enet_host_connect(client, &to, 2, 0);
  ENetPeer* toClient = nullptr;
  ENetEvent event;
  bool connected = false;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // One thread drives both ends, so each pass services both hosts with a zero timeout; blocking on
  // one would stall the handshake.
  while ((!connected || toClient == nullptr) && std::chrono::steady_clock::now() < end) {
    if (enet_host_service(server, &event, 0) > 0 && event.type == ENET_EVENT_TYPE_CONNECT) toClient = event.peer;
    if (enet_host_service(client, &event, 0) > 0 && event.type == ENET_EVENT_TYPE_CONNECT) connected = true;
  }
  if (!connected || toClient == nullptr) Fail("ENet did not connect");
  EchoInWindows(
      state,
      [&](const uint8_t* message) {
        for (int i = 0; i < kWindow; ++i) {
          enet_peer_send(toServer, 0, enet_packet_create(message, kSize, ENET_PACKET_FLAG_RELIABLE));
        }
        // enet_peer_send only queues; the flush puts the window on the wire before the server is
        // polled.
        enet_host_flush(client);
      },
      [&] {
        int answers = 0;
        while (enet_host_service(server, &event, 0) > 0) {
          if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
          enet_peer_send(toClient, 0,
                         enet_packet_create(event.packet->data, event.packet->dataLength, ENET_PACKET_FLAG_RELIABLE));
          // enet_packet_create copied the payload for the echo, so the received packet can go;
          // received packets are the receiver's to destroy, while sent ones pass to ENet.
          enet_packet_destroy(event.packet);
        }
        enet_host_flush(server);
        while (enet_host_service(client, &event, 0) > 0) {
          if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
          ++answers;
          enet_packet_destroy(event.packet);
        }
        return answers;
      });
  enet_host_destroy(client);
  enet_host_destroy(server);
}

BENCHMARK(BM_SessionPeerEcho)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainEnetEcho)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv, {{"BM_SessionPeerEcho", "BM_PlainEnetEcho"}});
}
