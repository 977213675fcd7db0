// Sorting the opaque entries of the deferred shading path: 50,000 entries over 20,000 nodes (a mix
// of queues, shaders, material keys, lightmaps, distances and static batches) with the deferred
// comparator through the sort job, against std::sort of 50,000 plain 64-bit keys in random order.
// The entries come in node order, as the render list is built, so their keys are in random order;
// the plain keys are shuffled afresh in every iteration. Both are timed in turn in each iteration.
// Goal: under 5 ms and at most 3x the plain sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench/bench_support.h"
#include "bench/render_list_sort_scene.h"
#include "foundation/memory/memory_manager.h"
#include "render/pipeline/deferred/deferred_entry_sort.h"

namespace {
constexpr int kNodes = 20000;
constexpr int kEntries = 50000;

struct SortFixture : RenderListSortScene {
  std::vector<RenderListEntry> work;

  SortFixture() : RenderListSortScene(kNodes, kEntries, kEntries) {}
};

void BM_SortDeferredNodes(benchmark::State& state) {
  SortFixture fixture;
  PairedTimes times;
  for (auto _ : state) {
    fixture.work = fixture.entries;
    fixture.ShufflePlainKeys();
    auto* arguments = static_cast<DeferredSortArguments*>(
        AllocateTagged(sizeof(DeferredSortArguments), 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
    *arguments = {fixture.work.data(), fixture.work.data() + kEntries, kEntries, true, fixture.nodes.data()};
    times.engine += TimeNanoseconds([&] { SortDeferredNodesJob(arguments); });
    times.peer += TimeNanoseconds([&] { std::sort(fixture.plainWork.begin(), fixture.plainWork.end()); });
    benchmark::DoNotOptimize(fixture.work.data());
    benchmark::DoNotOptimize(fixture.plainWork.data());
  }
  times.Report(state, "plain_sort", kEntries);
  state.counters["engine_ms"] = times.engine / 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SortDeferredNodes)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
