// The Direct3D 12 pipeline cache's steady state: warm look-ups of 1,000 distinct pipeline keys (152
// bytes each) in the folded cache, without a lock, against std::unordered_map with the same
// MurmurHash3 over the key bytes and the same byte equality, in the same random order, in one
// program. x_unordered_map is the cache's time over the peer's (goal: at most 1). cache_allocations
// counts the engine allocator's calls during the cache's look-ups (goal: 0), cache_locks the lock
// acquisitions (0 once folded).
#include <benchmark/benchmark.h>

#include <cstring>
#include <unordered_map>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/tests/memory/allocation_counter.h"
#include "graphics/d3d12/d3d12_object_caches.h"

namespace {

constexpr int kKeys = 1000;
constexpr int kLookups = 100000;

using PeerMap = std::unordered_map<D3D12GraphicsPipelineKey, uintptr_t, KeyBytesHash<D3D12GraphicsPipelineKey>,
                                   KeyBytesEqual<D3D12GraphicsPipelineKey>,
                                   PeerAllocator<std::pair<const D3D12GraphicsPipelineKey, uintptr_t>>>;

// Keys as draws make them: a few programs and states over a few target set-ups.
std::vector<D3D12GraphicsPipelineKey> MakeKeys() {
  std::vector<D3D12GraphicsPipelineKey> keys(kKeys);
  for (int i = 0; i < kKeys; ++i) {
    D3D12GraphicsPipelineKey& key = keys[static_cast<size_t>(i)];
    ResetD3D12GraphicsPipelineKey(&key);
    key.rootSignature = reinterpret_cast<ID3D12RootSignature*>(uintptr_t{0x10000} + 256 * static_cast<uintptr_t>(i % 7));
    key.stages[kD3D12StageVertex] =
        reinterpret_cast<const D3D12ShaderBytecode*>(uintptr_t{0x20000} + 64 * static_cast<uintptr_t>(i % 41));
    key.stages[kD3D12StagePixel] =
        reinterpret_cast<const D3D12ShaderBytecode*>(uintptr_t{0x30000} + 64 * static_cast<uintptr_t>(i % 53));
    key.renderTargetFormats[0] = i % 3 == 0 ? 28 : 10;
    key.depthStencilFormat = 20;
    key.blendState = reinterpret_cast<const BlendState*>(uintptr_t{0x40000} + 96 * static_cast<uintptr_t>(i / 250));
    key.topology = i % 2;
    key.flags = static_cast<uint32_t>(i % 5);
  }
  return keys;
}

std::vector<int> MakeOrder() {
  std::vector<int> order(kLookups);
  uint32_t state = 12345;
  for (int& index : order) {
    state = state * 1664525u + 1013904223u;
    index = static_cast<int>((static_cast<uint64_t>(state) * kKeys) >> 32);
  }
  return order;
}

void BM_D3D12PipelineCacheWarmLookups(benchmark::State& state) {
  const std::vector<D3D12GraphicsPipelineKey> keys = MakeKeys();
  const std::vector<int> order = MakeOrder();
  D3D12ObjectCache<D3D12GraphicsPipelineKey, uintptr_t> cache(kMemoryTagHashMapBuckets);
  PeerMap peer;
  for (int i = 0; i < kKeys; ++i) {
    const uintptr_t value = static_cast<uintptr_t>(i) + 1;
    cache.GetOrCreate(keys[static_cast<size_t>(i)], [value](const D3D12GraphicsPipelineKey&) { return value; },
                      [](uintptr_t) {});
    peer.emplace(keys[static_cast<size_t>(i)], value);
  }
  cache.FoldSideMap();
  const uint64_t locksBefore = cache.GetLockAcquisitions();
  size_t allocations = 0;
  uintptr_t sum = 0;
  RunPaired(
      state, "unordered_map", kLookups,
      [&] {
        const size_t before = GetEngineAllocationCount();
        for (int index : order) {
          sum += cache.GetOrCreate(keys[static_cast<size_t>(index)],
                                   [](const D3D12GraphicsPipelineKey&) { return uintptr_t{0}; }, [](uintptr_t) {});
        }
        allocations += GetEngineAllocationCount() - before;
      },
      [&] {
        for (int index : order) sum += peer.find(keys[static_cast<size_t>(index)])->second;
      });
  benchmark::DoNotOptimize(sum);
  state.counters["cache_allocations"] = static_cast<double>(allocations);
  state.counters["cache_locks"] = static_cast<double>(cache.GetLockAcquisitions() - locksBefore);
}

BENCHMARK(BM_D3D12PipelineCacheWarmLookups)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
