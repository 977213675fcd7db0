// One state pass of 500 synchronised components observing moving transforms, from a session server
// to 8 joined players, with delta baselines, against writing the same values raw (the message
// header and ten floats per component) into one bit stream per player.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/reporting/report.h"
#include "network/session/network_manager.h"
#include "network/sync/network_sync_component.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"

namespace {

// The server's player limit, the number of client peers and the number of raw streams all come
// from this, so both benchmarks serve the same number of receivers.
constexpr int kPlayers = 8;
// Identifiers run from 1 to this count and the raw pass writes them as 16-bit values, so it must
// stay at or below 65535 for them to remain distinct.
constexpr int kViews = 500;

// Ends the process, so the setup code after a failed check can use its pointers without testing
// them again.
void Fail(const char* what) {
  std::fprintf(stderr, "network_sync_bench: %s\n", what);
  std::exit(1);
}

// CPU time of the calling thread only: waiting, and work done on other threads, add nothing to a
// difference of two readings. 2 s and 500,000,000 ns give 2.5.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Both benchmarks share one instance, including the running step. transforms[i] is the object that
// views[i] observes, so the two lists must be filled in the same order.
struct Session {
  NetworkManager* server = nullptr;
  std::vector<std::unique_ptr<SessionPeer>> clients;
  std::vector<NetworkSyncComponent*> views;
  std::vector<TransformComponent*> transforms;
  float step = 0.0f;

  Session() {
    DefineNetworkSyncComponentClass();
    if (!StartObjectSystem()) Fail("no object system");
    server = new NetworkManager(kMemoryTagDefault, 0);
    SetGlobalSlot(kSlotNetworkManager, server);
    if (server->InitializeServer(kPlayers, 0, false) != 0) Fail("the server did not start");
    for (int i = 0; i < kPlayers; ++i) {
      auto client = std::make_unique<SessionPeer>();
      if (!client->Startup(1, 1, 0, "127.0.0.1")) Fail("no client socket");
      // The result is not looked at here; a client that cannot connect shows up as the join loop
      // running into its deadline.
      client->Connect("127.0.0.1", server->GetOwnInternalPort(), nullptr, 0);
      clients.push_back(std::move(client));
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int accepted = 0;
    // Both sides must agree: the clients count their accepted connections, while the server's own
    // count shows that it has taken the players in. Clients and server are pumped in turn on this
    // thread.
    while (accepted < kPlayers || server->GetPlayerCount() < kPlayers) {
      if (std::chrono::steady_clock::now() > end) Fail("the players did not join");
      for (auto& client : clients) {
        while (SessionPacket* p = client->Receive()) {
          if (p->data[0] == kPeerMsgConnectionAccepted) {
            const uint8_t hello[5] = {kMsgClientHello, 0, 0, 0, 1};
            // The reply goes to the address held in the packet, so it has to be sent before the
            // packet is given back.
            client->Send(hello, sizeof(hello), kPriorityHigh, kReliableOrdered, 0, p->systemAddress, false);
            ++accepted;
          }
          client->DeallocatePacket(p);
        }
      }
      server->Update();
    }
    for (int i = 0; i < kViews; ++i) {
      auto* transform = static_cast<TransformComponent*>(
          CreateObjectOfType(&TransformComponent::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
      auto* view = static_cast<NetworkSyncComponent*>(
          CreateObjectOfType(&NetworkSyncComponent::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
      if (transform == nullptr || view == nullptr) Fail("no components");
      transform->ResetToDefaults();
      transform->CompleteSetup(kSetupCreatedAtRunTime);
      view->ResetToDefaults();
      view->SetIdentifier(MakeSceneIdentifier(static_cast<uint32_t>(i + 1)));
      view->SetObserved(transform);
      transforms.push_back(transform);
      views.push_back(view);
    }
    // Sending once here keeps each component's first send out of the timed passes.
    for (NetworkSyncComponent* view : views) view->SendStateToAllButOwner();  // the initial states
    Drain();
  }

  // Every transform moves past the maximum difference (outside the measured time).
  void Move() {
    // Only x and z change; y stays at the index. After four moves from zero, transform 7 stands at
    // (1, 7, -1).
    step += 0.25f;
    for (size_t i = 0; i < transforms.size(); ++i) {
      transforms[i]->SetLocalPosition({step, static_cast<float>(i), -step});
    }
  }
  // Takes what has arrived by now and returns without waiting; later arrivals are left for the
  // next call. Without it the clients' received packets would pile up from pass to pass.
  void Drain() {
    for (auto& client : clients) {
      while (SessionPacket* p = client->Receive()) client->DeallocatePacket(p);
    }
  }
};

// Built on the first call, from inside a benchmark, and thus after main has set up the heaps and
// the report handler. It is never deleted, so no teardown runs at exit.
Session& GetSession() {
  static Session* session = new Session;
  return *session;
}

void DropReport(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}

void BM_SyncStatePass(benchmark::State& state) {
  Session& s = GetSession();
  for (auto _ : state) {
    s.Move();
    // The clock is read after the move and stopped before the drain, so only the sends are
    // counted.
    const double start = ThreadSeconds();
    for (NetworkSyncComponent* view : s.views) view->SendStateToAllButOwner();
    state.SetIterationTime(ThreadSeconds() - start);
    s.Drain();
  }
  state.SetItemsProcessed(state.iterations() * kViews);
}

// Makes the same move first, then builds the full message for each player separately: 500
// components times 8 streams is 4000 messages a pass. The field widths add up to 1 + 8 + 1 + 2 +
// 40 = 52 bytes a message.
void BM_RawStreamsPerPlayer(benchmark::State& state) {
  Session& s = GetSession();
  std::vector<BitStream> streams(kPlayers);
  for (auto _ : state) {
    s.Move();
    const double start = ThreadSeconds();
    for (BitStream& stream : streams) {
      stream.Reset();
      for (size_t i = 0; i < s.transforms.size(); ++i) {
        const TransformComponent* transform = s.transforms[i];
        const Float3 position = transform->GetLocalPosition();
        const Quat rotation = transform->GetLocalRotation();
        const Float3 scale = transform->GetLocalScale();
        stream.WriteUInt8(kPeerMsgTimestamp);
        stream.WriteUInt64(s.server->GetPeer().GetTime());
        stream.WriteUInt8(kMsgStateDelta);
        // The same number that the component at this index got as its identifier.
        stream.WriteUInt16(static_cast<uint16_t>(i + 1));
        for (float value : {position.x, position.y, position.z, rotation.x, rotation.y, rotation.z, rotation.w,
                            scale.x, scale.y, scale.z}) {
          stream.WriteFloat(value);
        }
      }
    }
    state.SetIterationTime(ThreadSeconds() - start);
    benchmark::DoNotOptimize(streams[0].GetData());
  }
  state.SetItemsProcessed(state.iterations() * kViews);
}

// Manual time makes the library report the values given to SetIterationTime; otherwise moving and
// draining would count too.
BENCHMARK(BM_SyncStatePass)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_RawStreamsPerPlayer)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  SetReportHandler(DropReport);
  // The pair is matched by name, so renaming either benchmark function means changing these
  // strings as well.
  return RunWithRatios(argc, argv, {{"BM_SyncStatePass", "BM_RawStreamsPerPlayer"}});
}
