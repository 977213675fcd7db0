// The pipeline cache's hit path: a folded TwoLevelCache of GraphicsPipelineKey looked up without a
// lock, against std::unordered_map under std::mutex with the same hash, 1,024 keys, the same random
// order of look-ups, in one program, on one thread and on four recording threads at once.
// x_unordered_map_mutex is the cache's time over the peer's (goal: at most 0.5, at least twice as
// fast). Both pay the same MurmurHash3 over the key's 112 bytes, most of one look-up on one thread.
#include <benchmark/benchmark.h>

#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "bench/bench_support.h"
#include "graphics/vulkan/vulkan_graphics_pipeline_key.h"
#include "graphics/device/two_level_cache.h"

namespace {
constexpr int kKeys = 1024;
constexpr int kLookups = 100000;

struct KeyEqual {
  bool operator()(const GraphicsPipelineKey& a, const GraphicsPipelineKey& b) const {
    return std::memcmp(&a, &b, sizeof a) == 0;
  }
};
using PeerMap = std::unordered_map<GraphicsPipelineKey, uint64_t, KeyBytesHash<GraphicsPipelineKey>, KeyEqual,
                                   PeerAllocator<std::pair<const GraphicsPipelineKey, uint64_t>>>;

std::vector<GraphicsPipelineKey> MakeKeys() {
  std::vector<GraphicsPipelineKey> keys(kKeys);
  for (int i = 0; i < kKeys; ++i) {
    ResetGraphicsPipelineKey(keys[i]);
    keys[i].program = reinterpret_cast<const VulkanGpuProgram*>(uintptr_t{0x1000} + 64 * static_cast<uintptr_t>(i % 37));
    keys[i].streamStrides[0] = static_cast<uint16_t>(12 + 4 * (i % 8));
    keys[i].renderPassKey.bytes[0] = 1;
    keys[i].renderPassKey.bytes[4] = static_cast<uint8_t>(37 + i / 296);
    keys[i].topology = static_cast<int8_t>(i % 6);
    keys[i].flags = static_cast<uint32_t>(i / 222);
  }
  return keys;
}

std::vector<int> MakeOrder() {
  std::vector<int> order(kLookups);
  uint32_t state = 12345;
  for (int& index : order) {
    state = state * 1664525u + 1013904223u;
    index = static_cast<int>(state >> 22);  // 0..1023
  }
  return order;
}

struct Tables {
  std::vector<GraphicsPipelineKey> keys = MakeKeys();
  std::vector<int> order = MakeOrder();
  TwoLevelCache<GraphicsPipelineKey, uint64_t> cache{kMemoryTagDeviceObject};
  PeerMap peer;
  std::mutex peerLock;
  Tables() {
    for (int i = 0; i < kKeys; ++i) {
      cache.GetOrCreate(keys[i], [&](const GraphicsPipelineKey&) { return uint64_t(i) + 1; }, [](uint64_t) {});
      peer.emplace(keys[i], uint64_t(i) + 1);
    }
    cache.FoldSideMap();
  }
};

void BM_PipelineCacheHitPath(benchmark::State& state) {
  // Shared by the threads of a run, built before any of them looks up.
  static Tables* tables = new Tables;
  const std::vector<GraphicsPipelineKey>& keys = tables->keys;
  const std::vector<int>& order = tables->order;
  TwoLevelCache<GraphicsPipelineKey, uint64_t>& cache = tables->cache;
  PeerMap& peer = tables->peer;
  std::mutex& peerLock = tables->peerLock;
  const uint64_t locksBefore = cache.GetLockAcquisitions();
  uint64_t sum = 0;
  RunPaired(
      state, "unordered_map_mutex", kLookups,
      [&] {
        for (int index : order) {
          sum += cache.GetOrCreate(keys[index], [](const GraphicsPipelineKey&) { return uint64_t{0}; },
                                   [](uint64_t) {});
        }
      },
      [&] {
        for (int index : order) {
          std::lock_guard<std::mutex> lock(peerLock);
          sum += peer.find(keys[index])->second;
        }
      });
  benchmark::DoNotOptimize(sum);
  state.counters["cache_locks"] = static_cast<double>(cache.GetLockAcquisitions() - locksBefore);
}

BENCHMARK(BM_PipelineCacheHitPath)->Unit(benchmark::kMillisecond)->Iterations(20)->Threads(1)->Threads(4)->UseRealTime();
}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
