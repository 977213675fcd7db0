// The small-block heap on its own, constructed directly over the system allocator.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "foundation/memory/bucket_heap.h"
#include "foundation/reporting/report.h"
#include "foundation/threads/thread.h"
#include "platform/os/system_allocator.h"

namespace {

constexpr uintptr_t kPage = BucketHeap::kPageSize;
constexpr size_t kUsablePagesPerStandardChunk = BucketHeap::kStandardChunkSize / kPage - 2;  // 254

std::unique_ptr<BucketHeap> MakeStandardHeap() {
  return std::make_unique<BucketHeap>("Test bucket heap", BucketHeap::kStandardGranule,
                                      BucketHeap::kStandardClassCount, BucketHeap::kStandardChunkSize,
                                      BucketHeap::kStandardMaxChunks);
}

uintptr_t PageOf(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer) & ~(kPage - 1); }

size_t BlocksPerPage(uint32_t blockSize, uint32_t stride) {
  return (kPage - BucketHeap::kPageHeaderSize - blockSize) / stride + 1;
}

TEST(BucketHeapTest, SizesMapToClasses) {
  auto heap = MakeStandardHeap();
  EXPECT_EQ(heap->GetMaxBlockSize(), 128u);
  EXPECT_EQ(heap->GetReservedBytes(), BucketHeap::kStandardChunkSize);
  struct Case {
    size_t size;
    size_t alignment;
    size_t blockSize;  // 0: refused
  } cases[] = {
      {0, 16, 16}, {1, 16, 16}, {16, 16, 16}, {17, 16, 32}, {48, 8, 48}, {100, 1, 112}, {128, 16, 128},
      {129, 16, 0}, {16, 32, 0},  {1000, 16, 0}, {size_t{1} << 40, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " alignment " << c.alignment);
    void* block = heap->Allocate(c.size, c.alignment);
    if (c.blockSize == 0) {
      EXPECT_EQ(block, nullptr);
      continue;
    }
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    EXPECT_EQ(heap->GetBlockSize(block), c.blockSize);
    EXPECT_TRUE(heap->Contains(block));
    heap->Deallocate(block);
  }
  EXPECT_EQ(heap->GetUsedBytes(), 0u);
}

TEST(BucketHeapTest, FreshPageHandsOutItsHighestBlockFirst) {
  auto heap = MakeStandardHeap();
  for (uint32_t index = 0; index < heap->GetClassCount(); ++index) {
    uint32_t blockSize = heap->GetClassBlockSize(index);
    uint32_t stride = heap->GetClassStride(index);
    SCOPED_TRACE(testing::Message() << "block size " << blockSize);
    size_t perPage = BlocksPerPage(blockSize, stride);
    std::vector<void*> blocks;
    for (size_t k = 0; k < perPage; ++k) blocks.push_back(heap->Allocate(blockSize, 16));
    EXPECT_EQ(heap->GetPageCount(index), 1u);
    uintptr_t page = PageOf(blocks[0]);
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(page), blockSize);  // the page word names the class
    for (size_t k = 0; k < perPage; ++k) {
      // page + 16 + j x stride, from the highest j down.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[k]), page + BucketHeap::kPageHeaderSize + (perPage - 1 - k) * stride);
    }
    EXPECT_LE(reinterpret_cast<uintptr_t>(blocks[0]) + blockSize, page + kPage);
    EXPECT_GT(reinterpret_cast<uintptr_t>(blocks[0]) + stride + blockSize, page + kPage);
    // The next block comes from another page.
    void* next = heap->Allocate(blockSize, 16);
    EXPECT_NE(PageOf(next), page);
    EXPECT_EQ(heap->GetPageCount(index), 2u);
    heap->Deallocate(next);
    for (void* block : blocks) heap->Deallocate(block);
    EXPECT_EQ(heap->GetLiveCount(index), 0u);
    EXPECT_EQ(heap->GetPeakLiveCount(index), perPage + 1);
  }
}

TEST(BucketHeapTest, ExhaustedChunkStopsGrowthForGoodWhileFreeListsServe) {
  auto heap = MakeStandardHeap();
  // One class-0 page is cut before the chunk runs out; it keeps serving afterwards.
  std::vector<void*> small{heap->Allocate(1, 16)};
  ASSERT_NE(small[0], nullptr);

  std::vector<void*> large;
  std::set<uintptr_t> pages{PageOf(small[0])};
  while (void* block = heap->Allocate(128, 16)) {
    large.push_back(block);
    pages.insert(PageOf(block));
  }
  // 254 pages per 4 MiB chunk: the page at the chunk's page base is never handed out.
  size_t perLargePage = BlocksPerPage(128, 128);
  EXPECT_EQ(pages.size(), kUsablePagesPerStandardChunk);
  EXPECT_EQ(large.size(), (kUsablePagesPerStandardChunk - 1) * perLargePage);
  EXPECT_FALSE(heap->CanGrow(7));
  EXPECT_EQ(heap->GetChunkCount(), 1u);
  // Every block handed out is a block start of the heap; a page's word and an address inside a block
  // are not.
  for (void* block : large) ASSERT_TRUE(heap->Contains(block));
  EXPECT_FALSE(heap->Contains(reinterpret_cast<void*>(PageOf(large[0]))));
  EXPECT_FALSE(heap->Contains(static_cast<char*>(large[0]) + 16));

  // A freed block is served again, then the class is dry again.
  heap->Deallocate(large.back());
  void* again = heap->Allocate(120, 16);
  EXPECT_EQ(again, large.back());
  EXPECT_EQ(heap->Allocate(128, 16), nullptr);

  // Class 0 keeps serving its page, then drops its growth too.
  while (void* block = heap->Allocate(16, 16)) small.push_back(block);
  EXPECT_EQ(small.size(), BlocksPerPage(16, 16));
  EXPECT_FALSE(heap->CanGrow(0));
  EXPECT_TRUE(heap->CanGrow(3));  // untouched classes have not failed yet
  EXPECT_EQ(heap->Allocate(64, 16), nullptr);
  EXPECT_FALSE(heap->CanGrow(3));

  EXPECT_EQ(heap->GetUsedBytes(), large.size() * 128 + small.size() * 16);
  for (void* block : large) heap->Deallocate(block);
  for (void* block : small) heap->Deallocate(block);
  EXPECT_EQ(heap->GetUsedBytes(), 0u);
  EXPECT_EQ(heap->GetPeakUsedBytes(), large.size() * 128 + small.size() * 16);
}

TEST(BucketHeapTest, UsedUpChunkIsFollowedByTheNextUpToTheLimit) {
  // Three-page chunks hold one usable page each.
  BucketHeap heap("Small chunks", 16, 8, 3 * BucketHeap::kPageSize, 2);
  size_t perPage = BlocksPerPage(64, 64);
  std::vector<void*> blocks;
  while (void* block = heap.Allocate(64, 16)) blocks.push_back(block);
  EXPECT_EQ(blocks.size(), 2 * perPage);
  EXPECT_EQ(heap.GetChunkCount(), 2u);
  EXPECT_EQ(heap.GetReservedBytes(), 2 * 3 * BucketHeap::kPageSize);
  EXPECT_EQ(heap.GetPageCount(3), 2u);
  EXPECT_NE(PageOf(blocks.front()), PageOf(blocks.back()));
  for (void* block : blocks) EXPECT_TRUE(heap.TryDeallocate(block));
  EXPECT_EQ(heap.GetUsedBytes(), 0u);
}

TEST(BucketHeapTest, ReallocateKeepsFitsAndMovesGrowth) {
  auto heap = MakeStandardHeap();
  auto* block = static_cast<uint8_t*>(heap->Allocate(16, 16));
  for (int i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(heap->Reallocate(block, 10, 16), block);

  auto* moved = static_cast<uint8_t*>(heap->Reallocate(block, 40, 16));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, block);
  EXPECT_EQ(heap->GetBlockSize(moved), 48u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(moved[i], i + 1);
  EXPECT_EQ(heap->GetLiveCount(0), 0u);
  EXPECT_EQ(heap->GetLiveCount(2), 1u);

  // Too large for the heap: null, the old block stays.
  EXPECT_EQ(heap->Reallocate(moved, 200, 16), nullptr);
  EXPECT_EQ(moved[15], 16);
  EXPECT_EQ(heap->GetLiveCount(2), 1u);

  EXPECT_EQ(heap->Reallocate(moved, 0, 16), nullptr);
  EXPECT_EQ(heap->GetLiveCount(2), 0u);
  void* fresh = heap->Reallocate(nullptr, 20, 16);
  EXPECT_EQ(heap->GetBlockSize(fresh), 32u);
  heap->Deallocate(fresh);
}

TEST(BucketHeapTest, ForeignPointersAreNotOwned) {
  auto heap = MakeStandardHeap();
  auto other = MakeStandardHeap();
  void* own = heap->Allocate(32, 16);
  void* theirs = other->Allocate(32, 16);
  void* system = std::malloc(32);
  int local = 0;
  for (void* pointer : {theirs, system, static_cast<void*>(&local), static_cast<void*>(nullptr)}) {
    EXPECT_FALSE(heap->Contains(pointer));
    EXPECT_EQ(heap->GetBlockSize(pointer), 0u);
    EXPECT_FALSE(heap->TryDeallocate(pointer));
  }
  EXPECT_TRUE(heap->Contains(own));
  EXPECT_TRUE(heap->TryDeallocate(own));
  EXPECT_EQ(heap->GetLiveCount(1), 0u);
  EXPECT_EQ(other->GetLiveCount(1), 1u);
  other->Deallocate(theirs);
  std::free(system);
}

struct DataErrors {
  static inline int count = 0;
  static void Capture(const char*, int32_t, const char*, int32_t, uint32_t flags, int32_t, int32_t, intptr_t) {
    if (flags == kReportDataError) ++count;
  }
  DataErrors() {
    count = 0;
    SetReportHandler(Capture);
  }
  ~DataErrors() { SetReportHandler(nullptr); }
};

TEST(BucketHeapTest, OnlyBlockStartsOfCutPagesAreTakenBack) {
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "thread cache" : "shared classes");
    auto heap = MakeStandardHeap();
    if (cached) heap->EnableThreadCache();
    char* block = static_cast<char*>(heap->Allocate(64, 16));
    ASSERT_NE(block, nullptr);
    uintptr_t page = PageOf(block);
    // An object's base that is not the block start (a second base class), the page word, and a
    // page that was never cut.
    void* refused[] = {block + 32, block + 16, reinterpret_cast<void*>(page),
                       reinterpret_cast<void*>(page + 100 * kPage + BucketHeap::kPageHeaderSize)};
    {
      DataErrors errors;
      for (void* pointer : refused) {
        EXPECT_FALSE(heap->Contains(pointer));
        EXPECT_EQ(heap->GetBlockSize(pointer), 0u);
        EXPECT_FALSE(heap->TryDeallocate(pointer));
        heap->Deallocate(pointer);
        EXPECT_EQ(heap->Reallocate(pointer, 100, 16), nullptr);
      }
      EXPECT_EQ(errors.count, 2 * 4);
    }
    EXPECT_EQ(heap->GetLiveCount(3), cached ? BucketHeap::kBatchSize : 1u);
    // Nothing refused was linked in: the class hands out only real block starts.
    std::vector<void*> taken;
    for (int i = 0; i < 300; ++i) {
      void* next = heap->Allocate(64, 16);
      ASSERT_TRUE(heap->Contains(next));
      for (void* pointer : refused) ASSERT_NE(next, pointer);
      taken.push_back(next);
    }
    // A page word that names no class makes the page's blocks foreign.
    uint32_t saved = *reinterpret_cast<uint32_t*>(page);
    *reinterpret_cast<uint32_t*>(page) = 72;
    EXPECT_FALSE(heap->Contains(block));
    *reinterpret_cast<uint32_t*>(page) = saved;
    EXPECT_TRUE(heap->Contains(block));
    heap->Deallocate(block);
    for (void* pointer : taken) heap->Deallocate(pointer);
    heap->ThreadCleanup();
    EXPECT_EQ(heap->GetUsedBytes(), 0u);
  }
}

// The thread cache: blocks move between a thread's bins and the class a batch at a time, cached
// blocks count as used, and clean-up or the thread's exit gives them back.
TEST(BucketHeapTest, ThreadCacheMovesBatchesAndGivesThemBackAtCleanUpAndExit) {
  auto heap = MakeStandardHeap();
  heap->EnableThreadCache();
  void* first = heap->Allocate(16, 16);
  // The first batch of a fresh page starts at its highest block.
  uintptr_t page = PageOf(first);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first), page + BucketHeap::kPageHeaderSize + (BlocksPerPage(16, 16) - 1) * 16);
  EXPECT_EQ(heap->GetLiveCount(0), BucketHeap::kBatchSize);
  EXPECT_EQ(heap->GetPeakLiveCount(0), BucketHeap::kBatchSize);
  heap->Deallocate(first);
  EXPECT_EQ(heap->Allocate(16, 16), first);  // the bin is last in, first out
  heap->Deallocate(first);

  // A full bin gives back all but the batches it keeps.
  std::vector<void*> blocks;
  const uint32_t full = BucketHeap::kBinFlushBatches * BucketHeap::kBatchSize;
  for (uint32_t i = 0; i < full + 5; ++i) blocks.push_back(heap->Allocate(32, 16));
  EXPECT_EQ(heap->GetLiveCount(1), full + BucketHeap::kBatchSize);
  for (void* block : blocks) heap->Deallocate(block);
  // Only the bin's blocks still count: fewer than a full bin, at least the kept batches.
  EXPECT_LT(heap->GetLiveCount(1), full);
  EXPECT_GE(heap->GetLiveCount(1), BucketHeap::kBinKeptBatches * BucketHeap::kBatchSize);
  heap->ThreadCleanup();
  EXPECT_EQ(heap->GetUsedBytes(), 0u);

  // Blocks freed on another thread go to its bins, which return at its exit.
  blocks.clear();
  for (int i = 0; i < 100; ++i) blocks.push_back(heap->Allocate(48, 16));
  Thread other;
  struct Work {
    BucketHeap* heap;
    std::vector<void*>* blocks;
  } work{heap.get(), &blocks};
  ASSERT_TRUE(other.Run(
      [](void* data) -> uint32_t {
        auto* w = static_cast<Work*>(data);
        for (void* block : *w->blocks) w->heap->Deallocate(block);
        return 0;
      },
      &work));
  other.Join();
  heap->ThreadCleanup();
  EXPECT_EQ(heap->GetUsedBytes(), 0u);
  // Every block is there once: a page's worth comes back without cutting another page.
  uint32_t pages = heap->GetPageCount(2);
  std::set<void*> all;
  for (size_t i = 0; i < pages * BlocksPerPage(48, 48); ++i) all.insert(heap->Allocate(48, 16));
  EXPECT_EQ(all.size(), pages * BlocksPerPage(48, 48));
  EXPECT_EQ(heap->GetPageCount(2), pages);
  for (void* block : all) heap->Deallocate(block);
}

bool FailLargeAllocations(size_t size, void*) { return size >= BucketHeap::kStandardChunkSize; }

TEST(BucketHeapTest, WithoutItsFirstChunkTheHeapRefusesEverything) {
  SetSystemAllocationFailureHook(FailLargeAllocations, nullptr);
  auto heap = MakeStandardHeap();
  SetSystemAllocationFailureHook(nullptr, nullptr);
  EXPECT_EQ(heap->GetChunkCount(), 0u);
  EXPECT_EQ(heap->GetReservedBytes(), 0u);
  for (uint32_t index = 0; index < heap->GetClassCount(); ++index) EXPECT_FALSE(heap->CanGrow(index));
  EXPECT_EQ(heap->Allocate(16, 16), nullptr);
  EXPECT_EQ(heap->Allocate(128, 16), nullptr);
}

TEST(BucketHeapTest, UnusableParametersRefuseEverything) {
  struct Case {
    uint32_t granule, classCount, chunkSize, maxChunks;
  } cases[] = {
      {24, 8, BucketHeap::kStandardChunkSize, 1},        // granule not a power of two
      {16, 0, BucketHeap::kStandardChunkSize, 1},        // no classes
      {16, 1024, BucketHeap::kStandardChunkSize, 1},     // blocks larger than a page
      {16, 8, BucketHeap::kStandardChunkSize + 100, 1},  // chunk not a multiple of the page
      {16, 8, 2 * BucketHeap::kPageSize, 1},             // no usable page
      {16, 8, BucketHeap::kStandardChunkSize, 0},
      {16, 8, BucketHeap::kStandardChunkSize, 257},
  };
  for (const Case& c : cases) {
    BucketHeap heap("Unusable", c.granule, c.classCount, c.chunkSize, c.maxChunks);
    EXPECT_EQ(heap.Allocate(1, 16), nullptr);
    EXPECT_EQ(heap.Allocate(0, 16), nullptr);
    EXPECT_EQ(heap.GetReservedBytes(), 0u);
  }
}

struct RefillRace {
  BucketHeap* heap;
  std::atomic<int> arrived{0};
  int threads;
  size_t perThread;
  std::vector<void*> blocks[8];
};

struct RefillWorker {
  RefillRace* race;
  int index;
};

uint32_t AllocateAfterEveryoneArrived(void* userData) {
  auto* worker = static_cast<RefillWorker*>(userData);
  RefillRace* race = worker->race;
  race->arrived.fetch_add(1);
  while (race->arrived.load() < race->threads) {
  }
  for (size_t i = 0; i < race->perThread; ++i) race->blocks[worker->index].push_back(race->heap->Allocate(64, 16));
  return 0;
}

TEST(BucketHeapTest, OneThreadRefillsWhileTheOthersWait) {
  // Eight threads find the class empty at once; together they need less than one page, so exactly one
  // page may be cut.
  auto heap = MakeStandardHeap();
  RefillRace race{heap.get(), {}, 8, BlocksPerPage(64, 64) / 8, {}};
  RefillWorker workers[8];
  Thread threads[8];
  for (int i = 0; i < race.threads; ++i) {
    workers[i] = RefillWorker{&race, i};
    ASSERT_TRUE(threads[i].Run(AllocateAfterEveryoneArrived, &workers[i]));
  }
  for (Thread& thread : threads) thread.Join();
  EXPECT_EQ(heap->GetPageCount(3), 1u);
  std::set<void*> distinct;
  for (auto& blocks : race.blocks) {
    for (void* block : blocks) {
      ASSERT_NE(block, nullptr);
      distinct.insert(block);
    }
  }
  EXPECT_EQ(distinct.size(), race.perThread * race.threads);
  for (void* block : distinct) heap->Deallocate(block);
  EXPECT_EQ(heap->GetLiveCount(3), 0u);
}

}  // namespace
