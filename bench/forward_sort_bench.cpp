// Sorting a forward list: 50,000 pass records (25,000 entries over 10,000 nodes, two passes each, a
// mix of queues, shaders, materials, lightmaps, distances and static batches) with the opaque
// comparator, against std::sort of 50,000 plain 64-bit keys in random order. The records come as
// the forward path builds them (entries in node order, the passes of an entry together), so their
// sort keys are in random order while the nodes are read in turn; the plain keys are shuffled afresh
// in every iteration. Both are timed in turn in each iteration. Goal: under 5 ms and at most 3x the
// plain sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench/bench_support.h"
#include "bench/render_list_sort_scene.h"
#include "render/pipeline/loop/forward_pass_sort.h"

namespace {
constexpr int kNodes = 10000;
constexpr int kEntries = 25000;
constexpr int kRecords = 2 * kEntries;

struct SortFixture : RenderListSortScene {
  std::vector<ForwardPassRecord> records;
  std::vector<ForwardSortKey> scratch;
  std::vector<ForwardSortItem> items;
  std::vector<ForwardSortItem> spare;
  std::vector<ForwardPassRecord> work;

  SortFixture() : RenderListSortScene(kNodes, kEntries, kRecords) {
    // Two passes per entry, together, as the forward path builds them.
    for (int i = 0; i < kEntries; ++i) {
      records.push_back({nullptr, i, kPassRecordFirstPass | kPassRecordMultiPass});
      records.push_back({nullptr, i, 1u | kPassRecordMultiPass});
    }
    scratch.resize(kRecords);
    items.resize(kRecords);
    spare.resize(kRecords);
  }
};

void BM_SortForwardRecords(benchmark::State& state) {
  SortFixture fixture;
  PairedTimes times;
  for (auto _ : state) {
    fixture.work = fixture.records;
    fixture.ShufflePlainKeys();
    times.engine += TimeNanoseconds([&] {
      SortForwardPassRecords(fixture.work.data(), kRecords, fixture.entries.data(), fixture.nodes.data(), true, true,
                             {fixture.scratch.data(), fixture.items.data(), fixture.spare.data()});
    });
    times.peer += TimeNanoseconds([&] { std::sort(fixture.plainWork.begin(), fixture.plainWork.end()); });
    benchmark::DoNotOptimize(fixture.work.data());
    benchmark::DoNotOptimize(fixture.plainWork.data());
  }
  times.Report(state, "plain_sort", kRecords);
  state.counters["engine_ms"] = times.engine / 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SortForwardRecords)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
