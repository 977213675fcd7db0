// The record check of a graph node handle that a script passes by value, which every row taking one
// makes before it reads the record, against the same look-up in an address set under a lock on every
// call (the form the check had), in one program, 10^6 checks of four live handles a run on one
// thread and on four at once. The check should stay well below the locked look-up, most of all when
// threads meet at the lock.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>
#include <unordered_set>

#include "animation/graphs/graph_node.h"
#include "animation/graphs/graph_stage_scheduler.h"
#include "bench/bench_support.h"

namespace {

constexpr int32_t kChecksPerRun = 1000000;
constexpr int32_t kHandles = 4;
GraphNode* gNodes[kHandles] = {};
GraphNodeHandle gHandles[kHandles];

// The peer: every made record's address in a set that each check looks up under the lock.
std::mutex gPeerLock;
std::unordered_set<uintptr_t>* gPeerSet = nullptr;

bool PeerIsHandleRecord(const void* address) {
  std::lock_guard<std::mutex> guard(gPeerLock);
  return gPeerSet->count(reinterpret_cast<uintptr_t>(address)) != 0;
}

void MakeHandles() {
  GraphStageScheduler::Get();
  gPeerSet = new std::unordered_set<uintptr_t>();
  for (int32_t i = 0; i < kHandles; ++i) {
    gNodes[i] = GraphNode::New<GraphNode>(GraphNode::ConstructBase{nullptr, kGraphNodeTagNative});
    gHandles[i] = gNodes[i]->GetHandle();
    gPeerSet->insert(reinterpret_cast<uintptr_t>(gHandles[i].record));
  }
  // The set of a running game holds many records: fill it as the scheduler's own would be.
  for (uintptr_t i = 1; i <= 4096; ++i) gPeerSet->insert(i * 64);
}

template <typename Check>
int32_t RunChecks(Check check) {
  int32_t found = 0;
  for (int32_t i = 0; i < kChecksPerRun; ++i) found += check(gHandles[i % kHandles].record) ? 1 : 0;
  return found;
}

void BM_GraphHandleRecordCheck(benchmark::State& state) {
  RunPaired(
      state, "locked_set_lookup", kChecksPerRun,
      [] { benchmark::DoNotOptimize(RunChecks(&GraphStageScheduler::IsHandleRecord)); },
      [] { benchmark::DoNotOptimize(RunChecks(&PeerIsHandleRecord)); });
  state.SetItemsProcessed(state.iterations() * kChecksPerRun);
}
BENCHMARK(BM_GraphHandleRecordCheck)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_GraphHandleRecordCheck)->Unit(benchmark::kMillisecond)->Threads(4)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnGameHeaps(argc, argv, &MakeHandles); }
