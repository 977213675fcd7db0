// The lighting data table's entry look-up and index rebuild over 100k entries against
// std::lower_bound and std::stable_sort on the same (object id, entry) pairs, timed in turn in the
// same iterations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "render/lighting/lighting_data/lighting_data_table.h"

namespace {

// Times look-up and index rebuild on one shared fixture: a table of random entries, and beside it
// the same ids as a sorted vector of id and position pairs. The look-up benchmark sends one list
// of ids through both. The rebuild benchmark has the table index its entries again while the peer
// gathers and sorts fresh pairs from them.
constexpr int32_t kEntryCount = 100000;
constexpr int32_t kLookupsPerIteration = 4096;

struct Fixture {
  LightingDataTable table;
  std::vector<LightingEntryKey, PeerAllocator<LightingEntryKey>> keys;
  std::vector<int32_t, PeerAllocator<int32_t>> lookups;

  Fixture() {
    std::mt19937 random(83);
    // Ids run from 0 to 400,000 for 100,000 entries, so some entries share an id and most look-ups
    // miss: an id drawn this way is present with a chance of about 1 - exp(-0.25), or 22 percent.
    std::uniform_int_distribution<int32_t> ids(0, kEntryCount * 4);
    table.entries.ReserveElements(kEntryCount);
    for (int32_t i = 0; i < kEntryCount; ++i) {
      LightingEntry entry{};
      entry.objectId = ids(random);
      table.entries.PushBack(entry);
      keys.push_back({entry.objectId, i});
    }
    table.RebuildEntryIndex();
    // Stability keeps entries of equal id in rising position, so lower_bound lands on the
    // earliest: if entries 3 and 9 share an id, it finds 3.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const LightingEntryKey& a, const LightingEntryKey& b) { return a.objectId < b.objectId; });
    for (int32_t i = 0; i < kLookupsPerIteration; ++i) lookups.push_back(ids(random));
  }
};

Fixture& Data() {
  static Fixture* fixture = new Fixture();
  return *fixture;
}

void BM_FindEntry(benchmark::State& state) {
  Fixture& data = Data();
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      for (int32_t id : data.lookups) benchmark::DoNotOptimize(data.table.FindEntry(id));
    });
    times.peer += TimeNanoseconds([&] {
      for (int32_t id : data.lookups) {
        auto found = std::lower_bound(data.keys.begin(), data.keys.end(), id,
                                      [](const LightingEntryKey& key, int32_t v) { return key.objectId < v; });
        // The search stops at the first id not below the wanted one, which may be the end or a
        // larger id: among 4 and 9, a search for 7 stops at 9 and must give null.
        const LightingEntry* entry =
            found != data.keys.end() && found->objectId == id ? &data.table.entries[found->entry] : nullptr;
        benchmark::DoNotOptimize(entry);
      }
    });
  }
  times.Report(state, "lower_bound", kLookupsPerIteration);
}

void BM_RebuildEntryIndex(benchmark::State& state) {
  Fixture& data = Data();
  std::vector<LightingEntryKey, PeerAllocator<LightingEntryKey>> pairs;
  pairs.reserve(kEntryCount);
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] { benchmark::DoNotOptimize(data.table.RebuildEntryIndex()); });
    times.peer += TimeNanoseconds([&] {
      // Clearing keeps the capacity reserved above, so gathering the pairs allocates nothing
      // inside the timed call.
      pairs.clear();
      const LightingEntry* entries = data.table.entries.data;
      for (int32_t i = 0; i < kEntryCount; ++i) pairs.push_back({entries[i].objectId, i});
      std::stable_sort(pairs.begin(), pairs.end(),
                       [](const LightingEntryKey& a, const LightingEntryKey& b) { return a.objectId < b.objectId; });
      benchmark::DoNotOptimize(pairs.data());
    });
  }
  times.Report(state, "stable_sort", kEntryCount);
}

BENCHMARK(BM_FindEntry)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildEntryIndex)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksOnGameHeaps(argc, argv, [] { Data(); });
}
