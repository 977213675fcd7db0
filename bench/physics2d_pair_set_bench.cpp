// The 2D physics ignored-pair set (its fixed pair hash, probe and growth rules) against
// absl::flat_hash_set of the same pointer-pair keys (on the C library's heap): insert, look up and
// erase 100,000 collider pairs, the ratio printed per operation.
#include <absl/container/flat_hash_set.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "physics2d/pair_table_2d.h"

namespace {

constexpr size_t kPairCount = 100000;

// Stand-ins for collider objects: the id a pair is hashed by, in the word an object keeps it.
struct ColliderStandIn {
  void* table;
  uint32_t id;
};
struct StandInId {
  static uint32_t Get(const void* collider) { return static_cast<const ColliderStandIn*>(collider)->id; }
};
using EngineSet = ColliderPairTable2D<uint32_t, StandInId>;
using Key = std::pair<const void*, const void*>;
using PeerSet = absl::flat_hash_set<Key, absl::Hash<Key>, std::equal_to<Key>, PeerAllocator<Key>>;

// 20,000 colliders with distinct random ids; 100,000 distinct pairs, each ordered by id.
struct PairSet {
  std::vector<ColliderStandIn> colliders;
  std::vector<Key> pairs;
  PairSet() {
    std::mt19937 random(11);
    constexpr size_t kColliders = 20000;
    std::vector<uint32_t> ids;
    while (ids.size() < kColliders) {
      ids.push_back(random() | 1u);
      if (ids.size() == kColliders) {
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
      }
    }
    colliders.resize(kColliders);
    for (size_t i = 0; i < kColliders; ++i) colliders[i] = {nullptr, ids[i]};
    std::shuffle(colliders.begin(), colliders.end(), random);
    std::vector<std::pair<uint32_t, uint32_t>> chosen;
    while (chosen.size() < kPairCount) {
      const size_t wanted = kPairCount - chosen.size();
      for (size_t i = 0; i < wanted + wanted / 4; ++i) {
        uint32_t a = static_cast<uint32_t>(random() % kColliders);
        uint32_t b = static_cast<uint32_t>(random() % kColliders);
        if (a == b) continue;
        if (colliders[b].id < colliders[a].id) std::swap(a, b);
        chosen.emplace_back(a, b);
      }
      std::sort(chosen.begin(), chosen.end());
      chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    }
    chosen.resize(kPairCount);
    std::shuffle(chosen.begin(), chosen.end(), random);
    for (const auto& [a, b] : chosen) pairs.emplace_back(&colliders[a], &colliders[b]);
  }
};

const PairSet& Pairs() {
  static const PairSet pairs;
  return pairs;
}

void Fill(EngineSet& set) {
  for (const Key& key : Pairs().pairs) set.Insert(key.first, key.second, 1);
}
void Fill(PeerSet& set) {
  for (const Key& key : Pairs().pairs) set.insert(key);
}

void BM_PairSetInsert(benchmark::State& state) {
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([] {
      EngineSet set;
      Fill(set);
      benchmark::DoNotOptimize(set.Size());
    });
    times.peer += TimeNanoseconds([] {
      PeerSet set;
      Fill(set);
      benchmark::DoNotOptimize(set.size());
    });
  }
  times.Report(state, "absl", kPairCount);
}

void BM_PairSetLookUp(benchmark::State& state) {
  EngineSet engine;
  Fill(engine);
  PeerSet peer;
  Fill(peer);
  PairedTimes times;
  size_t engineFound = 0;
  size_t peerFound = 0;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      engineFound = 0;
      for (const Key& key : Pairs().pairs) engineFound += engine.Find(key.first, key.second) != nullptr;
    });
    times.peer += TimeNanoseconds([&] {
      peerFound = 0;
      for (const Key& key : Pairs().pairs) peerFound += peer.contains(key);
    });
    benchmark::DoNotOptimize(engineFound + peerFound);
  }
  if (engineFound != kPairCount || peerFound != kPairCount) state.SkipWithError("a set lost pairs");
  times.Report(state, "absl", kPairCount);
}

void BM_PairSetErase(benchmark::State& state) {
  PairedTimes times;
  for (auto _ : state) {
    state.PauseTiming();
    auto* engine = new EngineSet;
    Fill(*engine);
    auto* peer = new PeerSet;
    Fill(*peer);
    state.ResumeTiming();
    times.engine += TimeNanoseconds([&] {
      for (const Key& key : Pairs().pairs) engine->Erase(key.first, key.second);
    });
    times.peer += TimeNanoseconds([&] {
      for (const Key& key : Pairs().pairs) peer->erase(key);
    });
    if (engine->Size() != 0 || !peer->empty()) state.SkipWithError("a set kept pairs");
    state.PauseTiming();
    delete engine;
    delete peer;
    state.ResumeTiming();
  }
  times.Report(state, "absl", kPairCount);
}

BENCHMARK(BM_PairSetInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairSetLookUp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairSetErase)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The pairs are built once, outside every timed loop.
  return RunBenchmarksOnGameHeaps(argc, argv, [] { Pairs(); });
}
