// The two-level caches and the state-object caches built on them: interning, lock-free reads after
// the fold, one creation per key under concurrent lookups, erasing picked entries, reserved keys.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "graphics/device/interned_state_caches.h"

namespace {
// Clearing the whole description first also zeroes any padding, which the byte comparison in the
// test depends on: two calls with the same source must give identical bytes. A different source
// gives a different key.
BlendStateDesc Blend(uint8_t source) {
  BlendStateDesc desc;
  std::memset(&desc, 0, sizeof desc);
  for (TargetBlendDesc& target : desc.targets) {
    target.writeMask = 0xF;
    target.sourceColor = source;
  }
  return desc;
}

// Twelve 64-bit words, 96 bytes without padding, so clearing the key and setting one word defines
// all its bytes.
struct WideKey {
  uint64_t words[12];
};

TEST(InternedStateCaches, IdenticalDescriptionsShareOneRecordReadWithoutLockAfterTheFold) {
  InternedStateCaches caches;
  const BlendState* first = caches.CreateBlendState(Blend(1));
  ASSERT_NE(first, nullptr);
  const BlendStateDesc same = Blend(1);
  EXPECT_EQ(std::memcmp(&first->desc, &same, sizeof same), 0);
  EXPECT_EQ(first->backendHandle, nullptr);
  // Within the frame the second lookup is served by the side map, under its lock.
  EXPECT_EQ(caches.CreateBlendState(Blend(1)), first);
  // One acquisition for the creation and one for the repeated lookup: a miss also takes the lock
  // just once.
  EXPECT_EQ(caches.blend.GetLockAcquisitions(), 2u);
  EXPECT_NE(caches.CreateBlendState(Blend(2)), first);
  EXPECT_EQ(caches.blend.GetSideSize(), 2u);
  caches.FoldSideMaps();
  EXPECT_EQ(caches.blend.GetMainSize(), 2u);
  EXPECT_EQ(caches.blend.GetSideSize(), 0u);
  // The count is taken after the fold, so the check below concerns the lookup alone, whatever the
  // fold itself acquired. The record's address must also survive the fold, because callers keep
  // these pointers.
  const uint64_t locks = caches.blend.GetLockAcquisitions();
  EXPECT_EQ(caches.CreateBlendState(Blend(1)), first);
  EXPECT_EQ(caches.blend.GetLockAcquisitions(), locks);

  // The other three caches intern the same way.
  const DepthState* depth = caches.CreateDepthState(DepthStateDesc{1, 4});
  EXPECT_EQ(caches.CreateDepthState(DepthStateDesc{1, 4}), depth);
  EXPECT_NE(caches.CreateDepthState(DepthStateDesc{0, 4}), depth);
  StencilStateDesc stencil;
  std::memset(&stencil, 0, sizeof stencil);
  stencil.enable = 1;
  EXPECT_EQ(caches.CreateStencilState(stencil), caches.CreateStencilState(stencil));
  const RasterState* raster = caches.CreateRasterState(RasterStateDesc{2, 1, 0.5f});
  caches.FoldSideMaps();
  EXPECT_EQ(caches.CreateRasterState(RasterStateDesc{2, 1, 0.5f}), raster);
  EXPECT_EQ(raster->desc.cullMode, 2);
}

TEST(InternedStateCaches, ConcurrentLookupsCreateEachKeyOnce) {
  TwoLevelCache<WideKey, uint64_t> cache(kMemoryTagDeviceObject);
  std::atomic<int> created{0};
  constexpr int kKeys = 200;
  // Six threads each go three times over 200 keys: 3600 lookups that may run the creator 200 times
  // in all.
  auto lookUpAll = [&](std::vector<uint64_t>* values) {
    for (int round = 0; round < 3; ++round) {
      for (int k = 0; k < kKeys; ++k) {
        WideKey key;
        std::memset(&key, 0, sizeof key);
        // Keys differ in the sixth word alone, so hashing or comparing just the start of the key
        // would confuse them.
        key.words[5] = static_cast<uint64_t>(k) + 1;
        (*values)[static_cast<size_t>(k)] = cache.GetOrCreate(
            key,
            [&](const WideKey& made) {
              created.fetch_add(1);
              return made.words[5] * 10;
            },
            [](uint64_t) {});
      }
    }
  };
  // Each thread fills a vector of its own, and the outer vector is not resized while the threads
  // hold pointers into it. The results are read after the joins.
  std::vector<std::vector<uint64_t>> seen(6, std::vector<uint64_t>(kKeys));
  std::vector<std::thread> threads;
  for (auto& values : seen) threads.emplace_back(lookUpAll, &values);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(created.load(), kKeys);
  for (const auto& values : seen) {
    for (int k = 0; k < kKeys; ++k) EXPECT_EQ(values[static_cast<size_t>(k)], (static_cast<uint64_t>(k) + 1) * 10);
  }
  // Folded, every key is read without a lock; picked entries can be erased.
  cache.FoldSideMap();
  EXPECT_EQ(cache.GetMainSize(), static_cast<uint32_t>(kKeys));
  int visited = 0;
  // The words run from 1 to 200, so 100 even keys are picked; the visitor must be called once for
  // each erased entry.
  cache.EraseMainEntries([](const WideKey& key) { return key.words[5] % 2 == 0; },
                         [&](const WideKey&, uint64_t) { ++visited; });
  EXPECT_EQ(visited, kKeys / 2);
  EXPECT_EQ(cache.GetMainSize(), static_cast<uint32_t>(kKeys / 2));
  WideKey odd;
  std::memset(&odd, 0, sizeof odd);
  odd.words[5] = 1;
  const uint64_t locks = cache.GetLockAcquisitions();
  // Key 1 is odd and so survived the erasure. This creator would give 0, so getting 10 proves that
  // the stored value was found.
  EXPECT_EQ(cache.GetOrCreate(odd, [](const WideKey&) { return uint64_t{0}; }, [](uint64_t) {}), 10u);
  EXPECT_EQ(cache.GetLockAcquisitions(), locks);
}

#ifndef NDEBUG
TEST(InternedStateCaches, ReservedKeysAreNeverLookedUp) {
  TwoLevelCache<WideKey, uint64_t> cache(kMemoryTagDeviceObject);
  // A key filled with either marker byte would look like an empty or a deleted slot. It must be
  // refused with a report and a value of 0, without running the creator or storing an entry.
  for (uint8_t fill : {kTwoLevelCacheEmptyByte, kTwoLevelCacheDeletedByte}) {
    WideKey key;
    std::memset(&key, fill, sizeof key);
    ReportCapture reports;
    bool made = false;
    EXPECT_EQ(cache.GetOrCreate(key, [&](const WideKey&) { made = true; return uint64_t{1}; }, [](uint64_t) {}), 0u);
    EXPECT_FALSE(made);
    EXPECT_GE(reports.Count(), 1u);
  }
  EXPECT_EQ(cache.GetSideSize(), 0u);
}
#endif
}  // namespace
