// IntHashMap against std::unordered_map and absl::flat_hash_map: insert, find (hit and miss) and
// erase of 10^6 random 32-bit keys.
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "foundation/containers/int_hash_map.h"

namespace {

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
      for (size_t i = 0; i < wanted + wanted / 8; ++i) all.push_back(static_cast<int32_t>(random() & 0x7FFFFFFF));
      std::sort(all.begin(), all.end());
      all.erase(std::unique(all.begin(), all.end()), all.end());
    }
    all.resize(kKeyCount * 2);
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
  EngineAdapter() {
    map.SetEmptyKey({-1, 0});
    map.SetDeletedKey({-2, 0});
  }
  void Insert(int32_t key, int32_t value) { map.Insert(key, value); }
  bool Contains(int32_t key) const { return map.Find(key) != map.end(); }
  void Erase(int32_t key) { map.Erase(key); }
};

struct StdAdapter {
  std::unordered_map<int32_t, int32_t> map;
  void Insert(int32_t key, int32_t value) { map.emplace(key, value); }
  bool Contains(int32_t key) const { return map.find(key) != map.end(); }
  void Erase(int32_t key) { map.erase(key); }
};

struct AbslAdapter {
  absl::flat_hash_map<int32_t, int32_t> map;
  void Insert(int32_t key, int32_t value) { map.emplace(key, value); }
  bool Contains(int32_t key) const { return map.find(key) != map.end(); }
  void Erase(int32_t key) { map.erase(key); }
};

template <typename Adapter>
void Fill(Adapter& adapter) {
  for (int32_t key : Keys().present) adapter.Insert(key, key);
}

template <typename Adapter>
void BM_Insert(benchmark::State& state) {
  for (auto _ : state) {
    Adapter adapter;
    Fill(adapter);
    benchmark::DoNotOptimize(adapter);
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}

template <typename Adapter>
void BM_FindHit(benchmark::State& state) {
  Adapter adapter;
  Fill(adapter);
  for (auto _ : state) {
    size_t found = 0;
    for (int32_t key : Keys().present) found += adapter.Contains(key);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}

template <typename Adapter>
void BM_FindMiss(benchmark::State& state) {
  Adapter adapter;
  Fill(adapter);
  for (auto _ : state) {
    size_t found = 0;
    for (int32_t key : Keys().absent) found += adapter.Contains(key);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}

template <typename Adapter>
void BM_Erase(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto* adapter = new Adapter;
    Fill(*adapter);
    state.ResumeTiming();
    for (int32_t key : Keys().present) adapter->Erase(key);
    benchmark::DoNotOptimize(*adapter);
    state.PauseTiming();
    delete adapter;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}

#define REGISTER_MAP_BENCHMARKS(Adapter)                                 \
  BENCHMARK_TEMPLATE(BM_Insert, Adapter)->Unit(benchmark::kMillisecond);   \
  BENCHMARK_TEMPLATE(BM_FindHit, Adapter)->Unit(benchmark::kMillisecond);  \
  BENCHMARK_TEMPLATE(BM_FindMiss, Adapter)->Unit(benchmark::kMillisecond); \
  BENCHMARK_TEMPLATE(BM_Erase, Adapter)->Unit(benchmark::kMillisecond);

REGISTER_MAP_BENCHMARKS(EngineAdapter)
REGISTER_MAP_BENCHMARKS(StdAdapter)
REGISTER_MAP_BENCHMARKS(AbslAdapter)

}  // namespace

int main(int argc, char** argv) {
  Keys();  // built once, outside every timed loop
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
