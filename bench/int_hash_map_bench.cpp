// IntHashMap against std::unordered_map and absl::flat_hash_map (both on the C library's heap):
// insert, find (hit and miss) and erase of 10^6 random 32-bit keys, the ratio printed per pair.
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/containers/int_hash_map.h"

namespace {

// Measures insert, hit, miss and erase on the engine's map and one peer map at a time, through
// adapters that share the same Insert, Contains and Erase calls. One static KeySet supplies the
// keys: the present half fills the maps and is looked up or erased, and the absent half drives the
// misses. The benchmark templates take the peer as a parameter and collect both sides' times in
// PairedTimes, which reports them per key under the peer's kName.
constexpr size_t kKeyCount = 1000000;

// Distinct non-negative keys (the reserved keys are negative), and as many absent ones.
struct KeySet {
  std::vector<int32_t> present;
  std::vector<int32_t> absent;
  KeySet() {
    std::mt19937 random(7);
    std::vector<int32_t> all;
    all.reserve(kKeyCount * 2);
    while (all.size() < kKeyCount * 2) {
      const size_t wanted = kKeyCount * 2 - all.size();
      // An eighth extra covers the repeats that unique removes. The first pass draws 2,250,000
      // keys, of which only about 1,200 are expected to repeat among 2^31 values, so one pass
      // normally suffices; otherwise the loop draws more. The mask clears the sign bit, so a key
      // can never equal the reserved -1 or -2.
      for (size_t i = 0; i < wanted + wanted / 8; ++i) all.push_back(static_cast<int32_t>(random() & 0x7FFFFFFF));
      std::sort(all.begin(), all.end());
      all.erase(std::unique(all.begin(), all.end()), all.end());
    }
    all.resize(kKeyCount * 2);
    // The keys are sorted at this point. Without the shuffle, the present keys would be the
    // smaller half in ascending order and the absent ones all larger, which is not a random
    // workload.
    std::shuffle(all.begin(), all.end(), random);
    present.assign(all.begin(), all.begin() + kKeyCount);
    absent.assign(all.begin() + kKeyCount, all.end());
  }
};

const KeySet& Keys() {
  static const KeySet keys;
  return keys;
}

using EngineMap = IntHashMap<int32_t, int32_t>;

struct EngineAdapter {
  EngineMap map;
  // Both reserved keys are set here, ahead of any insert, so Fill can start on a fresh adapter.
  EngineAdapter() {
    map.SetEmptyKey({-1, 0});
    map.SetDeletedKey({-2, 0});
  }
  void Insert(int32_t key, int32_t value) { map.Insert(key, value); }
  bool Contains(int32_t key) const { return map.Contains(key); }
  void Erase(int32_t key) { map.Erase(key); }
};

// The peers keep the C library's heap: the engine's operator new would put them on its own heaps.
struct StdAdapter {
  static constexpr const char* kName = "std";
  std::unordered_map<int32_t, int32_t, std::hash<int32_t>, std::equal_to<int32_t>,
                     PeerAllocator<std::pair<const int32_t, int32_t>>>
      map;
  void Insert(int32_t key, int32_t value) { map.emplace(key, value); }
  bool Contains(int32_t key) const { return map.find(key) != map.end(); }
  void Erase(int32_t key) { map.erase(key); }
};

struct AbslAdapter {
  static constexpr const char* kName = "absl";
  absl::flat_hash_map<int32_t, int32_t, absl::Hash<int32_t>, std::equal_to<int32_t>,
                      PeerAllocator<std::pair<const int32_t, int32_t>>>
      map;
  void Insert(int32_t key, int32_t value) { map.emplace(key, value); }
  bool Contains(int32_t key) const { return map.find(key) != map.end(); }
  void Erase(int32_t key) { map.erase(key); }
};

template <typename Adapter>
void Fill(Adapter& adapter) {
  for (int32_t key : Keys().present) adapter.Insert(key, key);
}

template <typename Adapter>
size_t CountFound(const Adapter& adapter, const std::vector<int32_t>& keys) {
  size_t found = 0;
  // Each hit adds 1, so the sum both uses every look-up's result and lets the caller check it.
  for (int32_t key : keys) found += adapter.Contains(key);
  return found;
}

// Each benchmark times the engine's map and the peer in turn within every iteration, so both see
// the same machine state; the counters give both times per key and their ratio.
template <typename Peer>
void BM_Insert(benchmark::State& state) {
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([] {
      // The map is created and destroyed inside the timed call and no capacity is reserved, so the
      // time covers growth and destruction as well as the inserts. The peer below is treated the
      // same way.
      EngineAdapter adapter;
      Fill(adapter);
      benchmark::DoNotOptimize(adapter);
    });
    times.peer += TimeNanoseconds([] {
      Peer adapter;
      Fill(adapter);
      benchmark::DoNotOptimize(adapter);
    });
  }
  times.Report(state, Peer::kName, kKeyCount);
}

template <typename Peer>
void FindBenchmark(benchmark::State& state, const std::vector<int32_t>& keys, size_t expected) {
  // Look-ups leave the maps unchanged, so one fill outside the loop serves every iteration.
  EngineAdapter engine;
  Fill(engine);
  Peer peer;
  Fill(peer);
  PairedTimes times;
  size_t engineFound = 0;
  size_t peerFound = 0;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] { engineFound = CountFound(engine, keys); });
    times.peer += TimeNanoseconds([&] { peerFound = CountFound(peer, keys); });
    benchmark::DoNotOptimize(engineFound + peerFound);
  }
  // Checks the counts of the last iteration: 1,000,000 for the hit benchmark, 0 for the miss
  // benchmark. Dividing by kKeyCount below is right for both, as the two key lists have that
  // length.
  if (engineFound != expected || peerFound != expected) state.SkipWithError("a map found other keys");
  times.Report(state, Peer::kName, kKeyCount);
}

template <typename Peer>
void BM_FindHit(benchmark::State& state) {
  FindBenchmark<Peer>(state, Keys().present, kKeyCount);
}

template <typename Peer>
void BM_FindMiss(benchmark::State& state) {
  FindBenchmark<Peer>(state, Keys().absent, 0);
}

template <typename Peer>
void BM_Erase(benchmark::State& state) {
  PairedTimes times;
  for (auto _ : state) {
    state.PauseTiming();
    // Erasing empties the maps, so each iteration needs newly filled ones. They are on the heap so
    // that their destruction can be placed after PauseTiming, which keeps it out of the
    // benchmark's own clock; the paired times cover just the erase loops.
    auto* engine = new EngineAdapter;
    Fill(*engine);
    auto* peer = new Peer;
    Fill(*peer);
    state.ResumeTiming();
    times.engine += TimeNanoseconds([&] {
      for (int32_t key : Keys().present) engine->Erase(key);
    });
    times.peer += TimeNanoseconds([&] {
      for (int32_t key : Keys().present) peer->Erase(key);
    });
    benchmark::DoNotOptimize(*engine);
    benchmark::DoNotOptimize(*peer);
    state.PauseTiming();
    delete engine;
    delete peer;
    state.ResumeTiming();
  }
  times.Report(state, Peer::kName, kKeyCount);
}

// Registers the four benchmarks for one peer. A new peer needs an adapter with kName, Insert,
// Contains and Erase. The last line already ends in a semicolon, so uses of the macro take none.
#define REGISTER_MAP_BENCHMARKS(Peer)                                 \
  BENCHMARK_TEMPLATE(BM_Insert, Peer)->Unit(benchmark::kMillisecond);   \
  BENCHMARK_TEMPLATE(BM_FindHit, Peer)->Unit(benchmark::kMillisecond);  \
  BENCHMARK_TEMPLATE(BM_FindMiss, Peer)->Unit(benchmark::kMillisecond); \
  BENCHMARK_TEMPLATE(BM_Erase, Peer)->Unit(benchmark::kMillisecond);

REGISTER_MAP_BENCHMARKS(AbslAdapter)
REGISTER_MAP_BENCHMARKS(StdAdapter)

}  // namespace

int main(int argc, char** argv) {
  // The keys are built once, outside every timed loop.
  return RunBenchmarksOnGameHeaps(argc, argv, [] { Keys(); });
}
