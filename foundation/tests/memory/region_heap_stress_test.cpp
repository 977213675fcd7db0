// A locked region heap shared by eight threads: random sizes across the small list, the large list and
// dedicated blocks, reallocations, frees of blocks that other threads allocated, and integrity checks
// while the others run. Every block carries a thread/serial pattern that is checked before it is
// reallocated or freed; at the end every counter is back to zero. The test script also runs this
// under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/threads/mutex.h"
#include "foundation/memory/region_heap.h"
#include "foundation/threads/thread.h"

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr int kIterations = 4000;
#else
constexpr int kIterations = 25000;
#endif
constexpr int kThreads = 8;
constexpr size_t kKiB = 1024;
// Only the head and tail of big blocks are patterned, to keep the run short.
constexpr size_t kPatternedEdge = 4 * kKiB;

struct Block {
  uint64_t* memory = nullptr;
  size_t size = 0;
  uint64_t seed = 0;  // thread and serial
};

uint64_t PatternWord(uint64_t seed, size_t index) { return (seed * 0x9E3779B97F4A7C15ull) ^ (index * 0xBF58476D1CE4E5B9ull); }

template <typename Visit>
void ForEachPatternedWord(const Block& block, Visit visit) {
  size_t words = block.size / sizeof(uint64_t);
  size_t edge = kPatternedEdge / sizeof(uint64_t);
  if (words <= 2 * edge) {
    for (size_t i = 0; i < words; ++i) visit(i);
  } else {
    for (size_t i = 0; i < edge; ++i) visit(i);
    for (size_t i = words - edge; i < words; ++i) visit(i);
  }
}

void Fill(Block& block) {
  ForEachPatternedWord(block, [&](size_t i) { block.memory[i] = PatternWord(block.seed, i); });
}

// True when the patterned words within the first `bytes` bytes still carry the pattern.
bool Intact(const Block& block, size_t bytes) {
  size_t words = bytes / sizeof(uint64_t);
  bool intact = true;
  ForEachPatternedWord(block, [&](size_t i) {
    if (i < words) intact = intact && block.memory[i] == PatternWord(block.seed, i);
  });
  return intact;
}

// Blocks handed from one thread to another.
struct Exchange {
  Mutex lock;
  std::vector<Block> blocks;
};

struct Shared {
  RegionHeap* heap = nullptr;
  Exchange exchange;
  std::atomic<int> faults{0};
  std::atomic<int> finished{0};
  std::atomic<int64_t> operations{0};
};

struct Worker {
  Shared* shared = nullptr;
  uint32_t index = 0;
};

uint32_t NextRandom(uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

size_t RandomSize(uint32_t& random) {
  uint32_t kind = NextRandom(random) % 100;
  if (kind < 70) return 8 + NextRandom(random) % 2000;                  // small list (threshold 1024) and large
  if (kind < 95) return 2 * kKiB + NextRandom(random) % (200 * kKiB);   // large list, list walks
  return 300 * kKiB + NextRandom(random) % (2 * 1024 * kKiB);           // above a quarter region, dedicated
}

bool Release(Shared& shared, const Block& block) {
  bool intact = Intact(block, block.size);
  shared.heap->Deallocate(block.memory);
  return intact;
}

uint32_t Work(void* userData) {
  Worker* worker = static_cast<Worker*>(userData);
  Shared& shared = *worker->shared;
  RegionHeap& heap = *shared.heap;
  uint32_t random = 0x1234567u * (worker->index + 1);
  uint64_t serial = 0;
  std::vector<Block> live;
  live.reserve(64);
  auto fault = [&] { shared.faults.fetch_add(1, std::memory_order_relaxed); };

  for (int step = 0; step < kIterations; ++step) {
    uint32_t action = NextRandom(random) % 100;
    if (live.size() < 48 && (action < 45 || live.empty())) {
      Block block;
      block.size = RandomSize(random) & ~size_t{7};
      if (block.size == 0) block.size = 8;
      size_t alignment = size_t{16} << (NextRandom(random) % 3);
      block.memory = static_cast<uint64_t*>(heap.Allocate(block.size, alignment));
      block.seed = (uint64_t{worker->index} << 48) | ++serial;
      if (block.memory == nullptr || reinterpret_cast<uintptr_t>(block.memory) % alignment != 0 ||
          heap.GetBlockSize(block.memory) < block.size) {
        fault();
        continue;
      }
      Fill(block);
      live.push_back(block);
    } else if (action < 75) {
      size_t index = NextRandom(random) % live.size();
      if (!Release(shared, live[index])) fault();
      live[index] = live.back();
      live.pop_back();
    } else if (action < 88) {
      size_t index = NextRandom(random) % live.size();
      Block& block = live[index];
      if (!Intact(block, block.size)) fault();
      size_t newSize = RandomSize(random) & ~size_t{7};
      if (newSize == 0) newSize = 8;
      uint64_t* moved = static_cast<uint64_t*>(heap.Reallocate(block.memory, newSize, 16));
      if (moved == nullptr) {
        fault();
        continue;
      }
      Block resized = block;
      resized.memory = moved;
      if (!Intact(resized, newSize < block.size ? newSize : block.size)) fault();
      resized.size = newSize;
      resized.seed = (uint64_t{worker->index} << 48) | ++serial;
      Fill(resized);
      block = resized;
    } else if (action < 94) {
      // Hand a block to whichever thread comes next.
      size_t index = NextRandom(random) % live.size();
      MutexLock hold(shared.exchange.lock);
      shared.exchange.blocks.push_back(live[index]);
      live[index] = live.back();
      live.pop_back();
    } else if (action < 99) {
      Block taken;
      {
        MutexLock hold(shared.exchange.lock);
        if (shared.exchange.blocks.empty()) continue;
        taken = shared.exchange.blocks.back();
        shared.exchange.blocks.pop_back();
      }
      if (!heap.Contains(taken.memory) || !Release(shared, taken)) fault();
    } else if (worker->index == 0) {
      if (!heap.CheckIntegrity()) fault();
    }
    shared.operations.fetch_add(1, std::memory_order_relaxed);
  }
  for (const Block& block : live) {
    if (!Release(shared, block)) fault();
  }
  shared.finished.fetch_add(1, std::memory_order_release);
  return 0;
}

struct StressConfig {
  size_t regionSize;
  size_t smallThreshold;
  bool fronts;  // the exact-size lists and a cache per thread, as the standard shared regions have
};

class RegionHeapStressTest : public testing::TestWithParam<StressConfig> {};

TEST_P(RegionHeapStressTest, EightThreadsLoseNoBlock) {
  uint32_t savedDelay = RegionHeap::GetDedicatedRetryDelay();
  RegionHeap::SetDedicatedRetryDelay(0);
  RegionHeap heap(GetParam().regionSize, GetParam().smallThreshold, true, "stress");
  if (GetParam().fronts) {
    heap.KeepExactSizeLists();
    heap.EnableThreadCache();
  }
  Shared shared;
  shared.heap = &heap;
  Worker workers[kThreads];
  Thread threads[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    workers[i].shared = &shared;
    workers[i].index = static_cast<uint32_t>(i);
    threads[i].name = "region stress";
    ASSERT_TRUE(threads[i].Run(Work, &workers[i]));
  }
  for (Thread& thread : threads) thread.Join();
  EXPECT_EQ(shared.finished.load(), kThreads);
  EXPECT_EQ(shared.faults.load(), 0);
  EXPECT_GT(shared.operations.load(), int64_t{kThreads} * kIterations / 2);
  EXPECT_TRUE(heap.CheckIntegrity());
  // Blocks still waiting in the exchange.
  for (const Block& block : shared.exchange.blocks) EXPECT_TRUE(Release(shared, block));
  shared.exchange.blocks.clear();
  // The workers' bins went back when they ended; this thread's, and the lists, go back here.
  heap.ThreadCleanup();
  heap.ReleaseSpareRegion();

  EXPECT_EQ(heap.GetBlockCount(), 0u);
  EXPECT_EQ(heap.GetUsedBytes(), 0u);
  EXPECT_EQ(heap.GetReservedBytes(), 0u);
  EXPECT_EQ(heap.GetOverheadBytes(), 0u);
  EXPECT_EQ(heap.GetSmallRegionCount() + heap.GetLargeRegionCount(), 0u);
  EXPECT_EQ(heap.GetDedicatedBlockCount(), 0u);
  EXPECT_GT(heap.GetPeakUsedBytes(), 0u);
  EXPECT_TRUE(heap.CheckIntegrity());
  RegionHeap::SetDedicatedRetryDelay(savedDelay);
}

// Each thread hands every medium block it carves to its neighbour, which checks and frees it, and now
// and then empties its bins, letting go of its own regions while the neighbour's frees still go back
// to them. Nothing is lost or handed out twice; at the end every counter is back to zero.
struct RingWorker {
  RegionHeap* heap = nullptr;
  Exchange* inboxes = nullptr;
  uint32_t index = 0;
  std::atomic<int>* faults = nullptr;
};

uint32_t HandToNeighbour(void* userData) {
  RingWorker* worker = static_cast<RingWorker*>(userData);
  RegionHeap& heap = *worker->heap;
  Exchange& inbox = worker->inboxes[worker->index];
  Exchange& neighbour = worker->inboxes[(worker->index + 1) % kThreads];
  uint32_t random = 0x9E3779B9u * (worker->index + 1);
  uint64_t serial = 0;
  std::vector<Block> taken;
  for (int round = 0; round < kIterations / 8; ++round) {
    std::vector<Block> batch;
    for (int i = 0; i < 16; ++i) {
      Block block;
      block.size = (256 + NextRandom(random) % (64 * kKiB - 256)) & ~size_t{7};
      block.memory = static_cast<uint64_t*>(heap.Allocate(block.size, 16));
      block.seed = (uint64_t{worker->index} << 48) | ++serial;
      if (block.memory == nullptr) {
        worker->faults->fetch_add(1);
        continue;
      }
      Fill(block);
      batch.push_back(block);
    }
    {
      MutexLock hold(neighbour.lock);
      neighbour.blocks.insert(neighbour.blocks.end(), batch.begin(), batch.end());
    }
    {
      MutexLock hold(inbox.lock);
      taken.swap(inbox.blocks);
    }
    for (const Block& block : taken) {
      if (!Intact(block, block.size)) worker->faults->fetch_add(1);
      if (!heap.TryDeallocate(block.memory)) worker->faults->fetch_add(1);
    }
    taken.clear();
    if (round % 37 == 36) heap.ThreadCleanup();
  }
  return 0;
}

TEST(RegionHeapRingStressTest, BlocksFreedByTheNeighbourGoBackToTheirCarver) {
  RegionHeap heap(1024 * kKiB, 1024, true, "ring");
  heap.KeepExactSizeLists();
  heap.EnableThreadCache();
  Exchange inboxes[kThreads];
  std::atomic<int> faults{0};
  RingWorker workers[kThreads];
  Thread threads[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    workers[i] = {&heap, inboxes, static_cast<uint32_t>(i), &faults};
    threads[i].name = "ring stress";
    ASSERT_TRUE(threads[i].Run(HandToNeighbour, &workers[i]));
  }
  for (Thread& thread : threads) thread.Join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_TRUE(heap.CheckIntegrity());
  for (Exchange& inbox : inboxes) {
    for (const Block& block : inbox.blocks) {
      EXPECT_TRUE(Intact(block, block.size));
      EXPECT_TRUE(heap.TryDeallocate(block.memory));
    }
  }
  heap.ThreadCleanup();
  heap.ReleaseSpareRegion();
  EXPECT_EQ(heap.GetBlockCount(), 0u);
  EXPECT_EQ(heap.GetUsedBytes(), 0u);
  EXPECT_EQ(heap.GetReservedBytes(), 0u);
  EXPECT_EQ(heap.GetSmallRegionCount() + heap.GetLargeRegionCount(), 0u);
  EXPECT_TRUE(heap.CheckIntegrity());
}

// Group #1's split lists with 1 MiB regions; small regions that are created and returned all the time.
INSTANTIATE_TEST_SUITE_P(Configurations, RegionHeapStressTest,
                         testing::Values(StressConfig{1024 * kKiB, 1024, false}, StressConfig{64 * kKiB, 0, false},
                                         StressConfig{1024 * kKiB, 1024, true}),
                         [](const testing::TestParamInfo<StressConfig>& info) {
                           if (info.param.fronts) return std::string("ListsAndThreadCaches1MiB");
                           return info.param.smallThreshold != 0 ? std::string("SplitLists1MiB")
                                                                 : std::string("SmallRegions64KiB");
                         });

}  // namespace
