// The buddy allocator under fifteen threads allocating and freeing blocks of 256 bytes to 64 KiB for
// two seconds: a shadow map of the smallest blocks catches any block handed out twice, and once every
// block is back the levels are exactly those of a fresh allocator.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "foundation/memory/buddy_allocator.h"
#include "foundation/tests/memory/buddy_allocator_state.h"

namespace {

TEST(BuddyAllocatorStress, FifteenThreadsNeverShareABlockAndEndFresh) {
  constexpr uint32_t kMin = 256, kMax = 65536, kTop = 16, kThreads = 15;
  BuddyAllocator buddy(23, kMin, kMax, kTop);
  ASSERT_TRUE(buddy.IsReady());
  const std::vector<int64_t> fresh = BuddyAllocatorState(buddy);
  // One slot per smallest block, 16 * 65536 / 256 = 4096, each starting at 0 for free.
  std::vector<std::atomic<uint8_t>> shadow(kTop * kMax / kMin);
  std::atomic<uint32_t> overlaps{0}, allocations{0};
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);

  // Marks each slot the block covers, so 1024 bytes at offset 2048 write slots 8 to 11. Finding
  // the value already there means two holders claimed the slot, or it was cleared twice.
  auto claim = [&](BuddyHandle handle, uint8_t value) {
    const uint32_t first = BuddyHandleOffset(handle) / kMin;
    for (uint32_t slot = 0; slot < buddy.GetBlockSize(handle) / kMin; ++slot) {
      if (shadow[first + slot].exchange(value, std::memory_order_relaxed) == value) overlaps.fetch_add(1);
    }
  };
  auto worker = [&](uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<BuddyHandle> held;
    while (std::chrono::steady_clock::now() < end) {
      for (int step = 0; step < 256; ++step) {
        // An empty list must allocate, since the other branch takes a remainder by its size.
        if (held.size() < 8 && (held.empty() || random() % 2 == 0)) {
          // The shift of 0 to 8 sets an upper bound of 256 to 65536, so a request runs from 128 up
          // to at most kMax.
          const uint32_t size = (kMin >> 1) + random() % ((kMin << (random() % 9)) - (kMin >> 1) + 1);
          const BuddyHandle handle = buddy.Allocate(size < kMin ? kMin : size);
          // Running dry is expected: 15 threads holding up to 8 blocks each can want more than the
          // 16 top blocks.
          if (handle == kInvalidBuddyHandle) continue;
          EXPECT_GE(buddy.GetBlockSize(handle), size < kMin ? kMin : size);
          claim(handle, 1);
          held.push_back(handle);
          allocations.fetch_add(1, std::memory_order_relaxed);
        } else {
          const size_t pick = random() % held.size();
          // Clear before freeing; afterwards another thread may already own the block and have
          // marked it.
          claim(held[pick], 0);
          buddy.Free(held[pick]);
          held[pick] = held.back();
          held.pop_back();
        }
      }
    }
    for (BuddyHandle handle : held) {
      claim(handle, 0);
      buddy.Free(handle);
    }
  };
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t) threads.emplace_back(worker, 101 + t);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(overlaps.load(), 0u);
  EXPECT_GT(allocations.load(), 0u);
  // Compared only after the joins, when no thread is still changing the levels.
  EXPECT_EQ(BuddyAllocatorState(buddy), fresh);
}

}  // namespace
