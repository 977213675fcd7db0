// A session server with 16 joined clients in one process; each frame 200 packets (named remote
// calls and call-removal requests) wait in the server's peer. The frame's drain through
// NetworkManager::Update against a bare receive-and-release loop over the same peer layer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/reporting/report.h"
#include "network/session/network_manager.h"
#include "platform/raknet/peer_remote_call.h"

namespace {

constexpr int kClients = 16;
constexpr int kPacketsPerFrame = 200;

void Fail(const char* what) {
  std::fprintf(stderr, "session_update_bench: %s\n", what);
  std::exit(1);
}

int gCalls = 0;
void CountCall(RemoteCallParameters*, void*) { ++gCalls; }

struct Session {
  NetworkManager server{kMemoryTagDefault, 0};
  std::vector<std::unique_ptr<SessionPeer>> clients;
  std::vector<SystemAddress> serverAddresses;
  std::vector<uint8_t> call;

  Session() {
    if (server.InitializeServer(kClients, 0, false) != 0) Fail("the server did not start");
    server.GetPeer().RegisterRemoteCall("Tick", &CountCall, nullptr);
    for (int i = 0; i < kClients; ++i) {
      auto client = std::make_unique<SessionPeer>();
      if (!client->Startup(1, 1, 0, "127.0.0.1")) Fail("no client socket");
      client->Connect("127.0.0.1", server.GetOwnInternalPort(), nullptr, 0);
      clients.push_back(std::move(client));
    }
    serverAddresses.resize(kClients);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int accepted = 0;
    while (accepted < kClients || server.GetPlayerCount() < kClients) {
      if (std::chrono::steady_clock::now() > end) Fail("the clients did not join");
      for (int i = 0; i < kClients; ++i) {
        while (SessionPacket* p = clients[i]->Receive()) {
          if (p->data[0] == kPeerMsgConnectionAccepted) {
            serverAddresses[i] = p->systemAddress;
            const uint8_t hello[5] = {kMsgClientHello, 0, 0, 0, 1};
            clients[i]->Send(hello, sizeof(hello), kPriorityHigh, kReliableOrdered, 0, p->systemAddress, false);
            ++accepted;
          }
          clients[i]->DeallocatePacket(p);
        }
      }
      server.Update();
    }
    const uint8_t argument[4] = {1, 2, 3, 4};
    WriteRemoteCallMessage("Tick", argument, 32, false, 0, &call);
  }

  // Queues one frame of packets at the server (outside the measured time).
  void QueueFrame() {
    size_t before = server.GetPeer().GetQueuedPacketCount();
    const uint8_t removal[11] = {kMsgRemoveCalls, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    for (int n = 0; n < kPacketsPerFrame; ++n) {
      int i = n % kClients;
      if (n % 2 == 0) {
        clients[i]->Send(call.data(), call.size(), kPriorityHigh, kReliableOrdered, 0, serverAddresses[i], false);
      } else {
        clients[i]->Send(removal, sizeof(removal), kPriorityHigh, kReliableOrdered, 0, serverAddresses[i], false);
      }
    }
    for (auto& client : clients) client->Receive();  // flushes the sends
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.GetPeer().GetQueuedPacketCount() < before + kPacketsPerFrame) {
      if (std::chrono::steady_clock::now() > end) Fail("the packets did not arrive");
      for (auto& client : clients) client->Receive();
    }
  }
};

// The measuring thread's processor time: what the drain costs, without the time a busy machine
// spends elsewhere after Update yields the processor (both loops share the peer's service thread).
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

Session& GetSession() {
  static Session* session = new Session;
  return *session;
}

void DropReport(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}

void BM_SessionManagerUpdate(benchmark::State& state) {
  Session& s = GetSession();
  for (auto _ : state) {
    s.QueueFrame();
    double start = ThreadSeconds();
    s.server.Update();
    state.SetIterationTime(ThreadSeconds() - start);
  }
  state.SetItemsProcessed(state.iterations() * kPacketsPerFrame);
  benchmark::DoNotOptimize(gCalls);
}

void BM_BareReceiveRelease(benchmark::State& state) {
  Session& s = GetSession();
  SessionPeer& peer = s.server.GetPeer();
  int received = 0;
  for (auto _ : state) {
    s.QueueFrame();
    double start = ThreadSeconds();
    // The identifier byte is read, as any use of a packet must: the packets were written by the
    // peer's service thread, so the first touch of their bytes costs the same in both loops.
    while (SessionPacket* p = peer.ReceiveLeavingRemoteCalls()) {
      received += p->data[0];
      peer.DeallocatePacket(p);
    }
    state.SetIterationTime(ThreadSeconds() - start);
  }
  state.SetItemsProcessed(state.iterations() * kPacketsPerFrame);
  benchmark::DoNotOptimize(received);
}

BENCHMARK(BM_SessionManagerUpdate)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_BareReceiveRelease)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  SetReportHandler(DropReport);
  return RunWithRatios(argc, argv, {{"BM_SessionManagerUpdate", "BM_BareReceiveRelease"}});
}
