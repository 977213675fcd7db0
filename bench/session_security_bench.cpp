// Messages per second through a session whose connection is secured (keys exchanged, every packet
// sealed and opened) against the same session without security, both over loopback in this program
// and timed in turn; the printed ratio is the secured session's time over the plain one's. The
// messages go in bursts (the argument), each taken off before the next: 200 is a frame's state of
// 200 objects, and one such burst stays inside ENet's window of reliable bytes in flight, so the rate
// measured is that of the work per message rather than of the window, which every sealed packet's
// 24 bytes would fill sooner. A secured burst is sealed as few packets; bursts of one message seal
// every message alone, the secured session's dearest case.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench/bench_support.h"
#include "platform/raknet/session_peer.h"

namespace {

constexpr int kMessages = 2000;
constexpr uint8_t kUserMessage = 200;

// A host and a client peer, connected.
struct SessionPair {
  explicit SessionPair(bool secured) {
    if (secured && (!host.InitializeSecurity() || !client.InitializeSecurity())) std::abort();
    if (!host.Startup(4, 1, 0, "127.0.0.1") || !client.Startup(1, 1, 0, "127.0.0.1")) std::abort();
    host.SetMaximumIncomingConnections(4);
    if (!client.Connect("127.0.0.1", host.GetInternalId().port, nullptr, 0)) std::abort();
    bool accepted = false;
    bool incoming = false;
    while (!accepted || !incoming) {
      if (SessionPacket* p = client.Receive()) {
        if (p->data[0] == kPeerMsgConnectionAccepted) {
          accepted = true;
          hostAddress = p->systemAddress;
        } else if (p->data[0] != kPeerMsgTimestamp) {
          std::abort();  // refused
        }
        client.DeallocatePacket(p);
      }
      if (SessionPacket* p = host.Receive()) {
        incoming = incoming || p->data[0] == kPeerMsgNewIncomingConnection;
        host.DeallocatePacket(p);
      }
    }
    message.assign(64, 0x5A);
    message[0] = kUserMessage;
  }
  void Exchange(int count, int burst) {
    for (int sent = 0; sent < count; sent += burst) Burst(count - sent < burst ? count - sent : burst);
  }
  // Sends count messages from the client and takes every one off the host.
  void Burst(int count) {
    for (int i = 0; i < count; ++i) {
      if (!client.Send(message.data(), message.size(), kPriorityHigh, kReliableOrdered, 0, hostAddress, false)) {
        std::abort();
      }
    }
    int received = 0;
    while (received < count) {
      client.Receive();  // services the client's side: sends, resends, acknowledgements
      while (SessionPacket* p = host.Receive()) {
        received += p->data[0] == kUserMessage ? 1 : 0;
        host.DeallocatePacket(p);
      }
    }
  }
  SessionPeer host;
  SessionPeer client;
  SystemAddress hostAddress;
  std::vector<uint8_t> message;
};

void BM_SecuredSessionMessages(benchmark::State& state) {
  static SessionPair* secured = new SessionPair(true);
  static SessionPair* plain = new SessionPair(false);
  const int burst = static_cast<int>(state.range(0));
  RunPaired(state, "plain_session", kMessages, [&] { secured->Exchange(kMessages, burst); },
            [&] { plain->Exchange(kMessages, burst); });
  state.SetItemsProcessed(state.iterations() * kMessages);
}

BENCHMARK(BM_SecuredSessionMessages)->Arg(200)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
