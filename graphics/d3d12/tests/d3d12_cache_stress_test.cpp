// The pipeline cache as recording jobs use it: frames in which eight threads look random keys up
// while new ones are made under the lock, then the frame's end (every job joined) merges and a
// destroyed program's entries are removed. Each key is made once per life, every thread sees the
// value made for it, and merged keys are read without the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "graphics/d3d12/d3d12_object_caches.h"

namespace {

constexpr int kKeys = 300;
constexpr int kPrograms = 10;

D3D12GraphicsPipelineKey MakeKey(int index, const D3D12ShaderBytecode* programs) {
  D3D12GraphicsPipelineKey key;
  ResetD3D12GraphicsPipelineKey(&key);
  key.stages[kD3D12StageVertex] = &programs[index % kPrograms];
  key.renderTargetFormats[0] = 28;
  key.flags = static_cast<uint32_t>(index);
  return key;
}

uintptr_t ValueOf(const D3D12GraphicsPipelineKey& key) { return (uintptr_t{key.flags} << 8) | 0x5A; }

TEST(D3D12CacheStress, FramesOfConcurrentLookupsWithMergesAndRemovals) {
  constexpr int kThreads = 8;
  constexpr int kFrames = 40;
  constexpr int kLookupsPerFrame = 3000;
  D3D12ShaderBytecode programs[kPrograms] = {};
  D3D12ObjectCache<D3D12GraphicsPipelineKey, uintptr_t> cache(kMemoryTagHashMapBuckets);
  std::vector<std::atomic<int>> made(kKeys);
  std::vector<int> removed(kKeys, 0);
  std::atomic<int> wrong{0};
  for (int frame = 0; frame < kFrames; ++frame) {
    std::vector<std::thread> jobs;
    for (int t = 0; t < kThreads; ++t) {
      jobs.emplace_back([&, t, frame] {
        uint32_t state = static_cast<uint32_t>(frame * 7919 + t * 104729 + 1);
        for (int i = 0; i < kLookupsPerFrame; ++i) {
          state = state * 1664525u + 1013904223u;
          const D3D12GraphicsPipelineKey key = MakeKey(static_cast<int>((state >> 8) % kKeys), programs);
          const uintptr_t value = cache.GetOrCreate(
              key,
              [&made](const D3D12GraphicsPipelineKey& wanted) {
                made[wanted.flags].fetch_add(1, std::memory_order_relaxed);
                return ValueOf(wanted);
              },
              [](uintptr_t) {});
          if (value != ValueOf(key)) wrong.fetch_add(1, std::memory_order_relaxed);
        }
      });
    }
    // The frame's end: every job is joined before the pending entries move.
    for (std::thread& job : jobs) job.join();
    cache.FoldSideMap();
    ASSERT_EQ(cache.GetSideSize(), 0u);
    uint32_t alive = 0;
    for (int k = 0; k < kKeys; ++k) {
      const int lives = made[k].load() - removed[k];
      ASSERT_TRUE(lives == 0 || lives == 1) << "key " << k << " made " << lives << " times in one life";
      alive += static_cast<uint32_t>(lives);
    }
    ASSERT_EQ(cache.GetMainSize(), alive);
    // Merged keys are found without the lock.
    const uint64_t locks = cache.GetLockAcquisitions();
    for (int k = 0; k < kKeys; ++k) {
      if (made[k].load() - removed[k] == 1) {
        EXPECT_EQ(cache.GetOrCreate(MakeKey(k, programs), [](const D3D12GraphicsPipelineKey&) { return uintptr_t{0}; },
                                    [](uintptr_t) {}),
                  ValueOf(MakeKey(k, programs)));
      }
    }
    EXPECT_EQ(cache.GetLockAcquisitions(), locks);
    // One program goes: its entries leave and are made again when next asked for.
    const D3D12ShaderBytecode* destroyed = &programs[frame % kPrograms];
    cache.EraseMainEntries([destroyed](const D3D12GraphicsPipelineKey& key) { return key.stages[0] == destroyed; },
                           [&removed](const D3D12GraphicsPipelineKey& key, uintptr_t) { ++removed[key.flags]; });
  }
  EXPECT_EQ(wrong.load(), 0);
  int remade = 0;
  for (int k = 0; k < kKeys; ++k) remade += removed[k];
  EXPECT_GT(remade, kKeys);  // keys did die and come back
}

}  // namespace
