// The composite heap over heaps of the test's own: routing by size and thread, cross-thread frees
// deferred until the main thread drains them, blocks moving between the regions, and a main-thread
// path that never reaches the locked heap.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/memory/bucket_heap.h"
#include "foundation/memory/composite_heap.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/memory/memory_manager_internal.h"
#include "foundation/system/platform_services.h"
#include "foundation/memory/region_heap.h"
#include "foundation/reporting/report.h"

namespace {

// Builds a composite heap from a bucket heap, an unlocked main region and a locked shared region,
// then asks those parts directly where a block went. OnWorker runs its body on a new thread and
// joins it before returning, so main-thread and worker steps alternate and plain captured
// variables can be read afterwards. A block freed on the wrong side passes through the deferred
// list, which the tests inspect before and after a drain. The fixture makes new heaps for each
// test, while the last two tests use the memory manager's registered heaps and so compare with
// readings taken on the spot.
template <typename Body>
void OnWorker(Body body) {
  std::thread worker(body);
  worker.join();
}

// A region heap that counts what the main thread asks of it.
class CountingRegionHeap : public RegionHeap {
 public:
  using RegionHeap::RegionHeap;
  // Counts calls to the methods overridden below. GetUsedBytes is not among them, so reading it
  // does not disturb the count.
  std::atomic<int> mainThreadCalls{0};
  // Like the other overrides, it counts first and then names RegionHeap explicitly, since an
  // unqualified call would come back to this override and recurse.
  void* Allocate(size_t size, size_t alignment) override {
    Count();
    return RegionHeap::Allocate(size, alignment);
  }
  void* Reallocate(void* pointer, size_t size, size_t alignment) override {
    Count();
    return RegionHeap::Reallocate(pointer, size, alignment);
  }
  void Deallocate(void* pointer) override {
    Count();
    RegionHeap::Deallocate(pointer);
  }
  bool TryDeallocate(void* pointer) override {
    Count();
    return RegionHeap::TryDeallocate(pointer);
  }
  bool Contains(const void* pointer) override {
    Count();
    return RegionHeap::Contains(pointer);
  }
  size_t GetBlockSize(const void* pointer) override {
    Count();
    return RegionHeap::GetBlockSize(pointer);
  }
  bool CheckIntegrity() override {
    Count();
    return RegionHeap::CheckIntegrity();
  }

 private:
  // Worker calls pass through uncounted, so the total shows just what the main thread asked of the
  // locked region.
  void Count() {
    if (IsMainThread()) ++mainThreadCalls;
  }
};

// The handler is a plain function without a context argument, hence the static counter. Keep one
// instance alive at a time: a second would zero the count, and its end would remove the handler
// for both.
struct ReportCount {
  static inline std::atomic<int> dataErrors{0};
  static void Capture(const char*, int32_t, const char*, int32_t, uint32_t flags, int32_t, int32_t, intptr_t) {
    // Compares the whole flags value, so a report with further flags set is not counted.
    if (flags == kReportDataError) ++dataErrors;
  }
  ReportCount() {
    dataErrors = 0;
    SetReportHandler(Capture);
  }
  ~ReportCount() { SetReportHandler(nullptr); }
};

class CompositeHeapTest : public testing::Test {
 protected:
  BucketHeap bucket_{"Test buckets", 16, 8, 0x100000, 1};
  RegionHeap main_{0x100000, 0, false, "Test main region"};
  CountingRegionHeap shared_{0x100000, 0, true, "Test shared region"};
  // Declared last because it takes the addresses of the three parts. Members are destroyed in
  // reverse, so it also goes before them.
  CompositeHeap heap_{"Test composite", &bucket_, &main_, &shared_};
};

TEST_F(CompositeHeapTest, SizeAlignmentAndThreadChooseThePart) {
  struct Case {
    size_t size, alignment;
    bool inBucket;
  };
  // 128 is the last size the bucket heap takes and 129 the first it does not. A 64-byte block at
  // alignment 32 also goes to a region, so size alone does not decide.
  const Case cases[] = {{1, 16, true}, {64, 16, true}, {128, 16, true}, {129, 16, false},
                        {64, 32, false}, {4096, 16, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " at " << c.alignment);
    void* onMain = heap_.Allocate(c.size, c.alignment);
    ASSERT_NE(onMain, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(onMain) % c.alignment, 0u);
    EXPECT_EQ(bucket_.Contains(onMain), c.inBucket);
    EXPECT_EQ(main_.Contains(onMain), !c.inBucket);
    void* onWorker = nullptr;
    OnWorker([&] { onWorker = heap_.Allocate(c.size, c.alignment); });
    EXPECT_EQ(bucket_.Contains(onWorker), c.inBucket);
    EXPECT_EQ(shared_.Contains(onWorker), !c.inBucket);
    EXPECT_TRUE(heap_.Contains(onMain));
    EXPECT_TRUE(heap_.Contains(onWorker));
    EXPECT_GE(heap_.GetBlockSize(onMain), c.size);
    // The bucket heap's bytes are not the composite heap's.
    EXPECT_EQ(heap_.GetUsedBytes(), main_.GetUsedBytes() + shared_.GetUsedBytes());
    EXPECT_TRUE(heap_.TryDeallocate(onMain));
    // A worker's block freed on the main thread goes back at once, even from the shared region,
    // which is why the used bytes are 0 after the loop.
    EXPECT_TRUE(heap_.TryDeallocate(onWorker));
  }
  EXPECT_EQ(heap_.GetUsedBytes(), 0u);
  EXPECT_EQ(bucket_.GetLiveCount(3), 0u);

  // Without a bucket heap, small blocks come from the regions.
  CompositeHeap plain("No buckets", nullptr, &main_, &shared_);
  void* small = plain.Allocate(16, 16);
  EXPECT_TRUE(main_.Contains(small));
  plain.Deallocate(small);
}

TEST_F(CompositeHeapTest, WorkersSmallBlockFreedOnTheMainThreadGoesStraightBack) {
  void* block = nullptr;
  OnWorker([&] { block = heap_.Allocate(64, 16); });
  uint32_t live = bucket_.GetLiveCount(bucket_.GetClassIndex(64));
  // Bucket blocks are returned directly whichever thread frees them, so no deferred list is even
  // created.
  EXPECT_TRUE(heap_.TryDeallocate(block));
  EXPECT_EQ(bucket_.GetLiveCount(bucket_.GetClassIndex(64)), live - 1);
  EXPECT_EQ(heap_.GetDeferredFrees(), nullptr);
}

TEST_F(CompositeHeapTest, WorkersFreeOfAMainBlockWaitsForTheMainThread) {
  size_t usedBefore = main_.GetUsedBytes();
  // Drained by the next main-thread allocation through this heap, or by the frame upkeep.
  for (bool byUpkeep : {false, true}) {
    SCOPED_TRACE(byUpkeep ? "frame upkeep" : "next allocation");
    void* block = heap_.Allocate(4096, 16);
    size_t used = main_.GetUsedBytes();
    bool taken = false;
    OnWorker([&] { taken = heap_.TryDeallocate(block); });
    EXPECT_TRUE(taken);
    ASSERT_NE(heap_.GetDeferredFrees(), nullptr);
    EXPECT_EQ(heap_.GetDeferredFrees()->count, 1u);
    // count is the number of entries in the list; pending is the atomic beside it. Both must fall
    // back to 0 with the drain.
    EXPECT_EQ(heap_.GetDeferredFrees()->pending.load(), 1u);
    EXPECT_EQ(main_.GetUsedBytes(), used) << "still counted as used";
    EXPECT_TRUE(main_.Contains(block));
    // A small block comes from the bucket heap and drains nothing.
    void* small = heap_.Allocate(32, 16);
    EXPECT_EQ(heap_.GetDeferredFrees()->count, 1u);
    heap_.Deallocate(small);
    void* next = nullptr;
    if (byUpkeep) {
      heap_.FrameMaintenance(false);
    } else {
      // 200 bytes is above the bucket limit of 128, so this reaches the main region and drains the
      // list on the way.
      next = heap_.Allocate(200, 16);
    }
    EXPECT_EQ(heap_.GetDeferredFrees()->count, 0u);
    EXPECT_EQ(heap_.GetDeferredFrees()->pending.load(), 0u);
    if (next != nullptr) heap_.Deallocate(next);
    // An exact match is possible because the list's own storage is taken from the shared region,
    // not from the main one.
    EXPECT_EQ(main_.GetUsedBytes(), usedBefore);
  }
  // A worker's clean-up leaves the list alone; the main thread's releases it.
  OnWorker([&] { heap_.ThreadCleanup(); });
  EXPECT_NE(heap_.GetDeferredFrees(), nullptr);
  heap_.ThreadCleanup();
  EXPECT_EQ(heap_.GetDeferredFrees(), nullptr);
}

TEST_F(CompositeHeapTest, WorkerRefusesABlockOfAnotherHeapSoItsOwnerCanBeFound) {
  RegionHeap otherMain(0x100000, 0, false, "Other main region");
  RegionHeap otherShared(0x100000, 0, true, "Other shared region");
  CompositeHeap other("Other composite", &bucket_, &otherMain, &otherShared);
  // Both composites share bucket_, so a small block would belong to either. 4096 bytes ensures
  // that the block lies in a region that just one of them has.
  void* block = other.Allocate(4096, 16);
  char onStack[64];
  bool refused = false, refusedStack = false, deferredByOwner = false;
  OnWorker([&] {
    // The refusal must leave the block untouched, since its real owner takes it two lines further
    // on.
    refused = !heap_.TryDeallocate(block);
    refusedStack = !heap_.TryDeallocate(onStack);
    deferredByOwner = other.TryDeallocate(block);
  });
  EXPECT_TRUE(refused);
  EXPECT_TRUE(refusedStack);
  EXPECT_EQ(heap_.GetDeferredFrees(), nullptr);
  EXPECT_TRUE(deferredByOwner);
  // The final upkeep both frees the waiting block and releases the list.
  other.FrameMaintenance(true);
  EXPECT_EQ(other.GetDeferredFrees(), nullptr);
  EXPECT_EQ(otherMain.GetUsedBytes(), 0u);
}

TEST_F(CompositeHeapTest, BlockDeferredTwiceIsReportedAtTheDrain) {
  void* block = heap_.Allocate(4096, 16);
  OnWorker([&] {
    heap_.Deallocate(block);
    // The block is still counted as used until the drain, so both entries wait in the list. The
    // drain frees it for the first and finds no live block for the second.
    heap_.Deallocate(block);
  });
  // Installed after the worker has ended, so the single error counted comes from the drain.
  ReportCount reports;
  heap_.FrameMaintenance(false);
  EXPECT_EQ(reports.dataErrors.load(), 1);
  EXPECT_EQ(main_.GetUsedBytes(), 0u);
}

TEST_F(CompositeHeapTest, DeferredSecondFreeBetweenLiveNeighboursKeepsTheRegion) {
  char* a = static_cast<char*>(heap_.Allocate(4096, 16));
  char* b = static_cast<char*>(heap_.Allocate(4096, 16));
  char* c = static_cast<char*>(heap_.Allocate(4096, 16));
  std::memset(c, 0x42, 4096);
  OnWorker([&] {
    heap_.Deallocate(b);
    heap_.Deallocate(b);
  });
  {
    ReportCount reports;
    heap_.FrameMaintenance(false);
    EXPECT_EQ(reports.dataErrors.load(), 1);
  }
  // a and c are left. The second entry for b must not take another block off the count.
  EXPECT_EQ(main_.GetBlockCount(), 2u);
  heap_.Deallocate(a);
  // The region gives back its reservation when its last block goes, as the end of this test shows.
  // A count that was one too low would reach 0 here and release the memory under c.
  EXPECT_EQ(main_.GetReservedBytes(), 0x100000u);
  EXPECT_TRUE(main_.Contains(c));
  EXPECT_EQ(c[4095], 0x42);
  heap_.Deallocate(c);
  EXPECT_EQ(main_.GetUsedBytes(), 0u);
  EXPECT_EQ(main_.GetReservedBytes(), 0u);
}

TEST_F(CompositeHeapTest, BlocksMoveIntoTheCallersRegionWithTheirContents) {
  // A worker's block reallocated on the main thread moves into the main region.
  for (size_t size : {1000, 8000}) {
    // 1000 shrinks the 4096-byte block and 8000 grows it. Both must move, because the thread that
    // reallocates decides the region, not whether the old block would have been large enough.
    SCOPED_TRACE(size);
    char* block = nullptr;
    OnWorker([&] {
      block = static_cast<char*>(heap_.Allocate(4096, 16));
      for (int i = 0; i < 4096; ++i) block[i] = static_cast<char>(i * 3);
    });
    EXPECT_GE(heap_.GetBlockSize(block), 4096u);  // asked on the main thread
    // The main thread finds no such block in its own region and must get the shared region's
    // answer.
    EXPECT_EQ(heap_.GetBlockSize(block), shared_.GetBlockSize(block));
    char* moved = static_cast<char*>(heap_.Reallocate(block, size, 16));
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(main_.Contains(moved));
    // The old block is freed during the call itself; the main thread may free in the shared
    // region, so nothing is deferred.
    EXPECT_EQ(shared_.GetUsedBytes(), 0u);
    // The smaller of the two sizes survives: 1000 bytes in the first pass, 4096 in the second.
    size_t kept = size < 4096 ? size : 4096;
    for (size_t i = 0; i < kept; ++i) ASSERT_EQ(moved[i], static_cast<char>(i * 3));
    heap_.Deallocate(moved);
  }
  // A main-thread block reallocated on a worker moves into the shared region; the old one waits.
  char* block = static_cast<char*>(heap_.Allocate(3000, 16));
  std::memset(block, 0x42, 3000);
  char* moved = nullptr;
  // The worker copies the contents but may not free in the main region, so the old block goes onto
  // the deferred list.
  OnWorker([&] { moved = static_cast<char*>(heap_.Reallocate(block, 6000, 16)); });
  ASSERT_NE(moved, nullptr);
  EXPECT_TRUE(shared_.Contains(moved));
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(moved[i], 0x42);
  EXPECT_EQ(heap_.GetDeferredFrees()->count, 1u);
  heap_.FrameMaintenance(false);
  EXPECT_EQ(main_.GetUsedBytes(), 0u);
  heap_.Deallocate(moved);
  // A small block that outgrows its class leaves the bucket heap, with its contents.
  char* small = static_cast<char*>(heap_.Allocate(48, 16));
  std::memset(small, 0x17, 48);
  char* grown = static_cast<char*>(heap_.Reallocate(small, 500, 16));
  EXPECT_TRUE(main_.Contains(grown));
  for (int i = 0; i < 48; ++i) ASSERT_EQ(grown[i], 0x17);
  // The small block went back to its class within the call, with no drain needed.
  EXPECT_EQ(bucket_.GetLiveCount(bucket_.GetClassIndex(48)), 0u);
  heap_.Deallocate(grown);
}

TEST_F(CompositeHeapTest, DeferredStorageGrowsFromOneHundredTwentyEightByDoubling) {
  std::vector<void*> blocks;
  // 256 bytes is above the bucket limit, so these lie in the main region and a worker's free of
  // them has to be deferred.
  for (int i = 0; i < 600; ++i) blocks.push_back(heap_.Allocate(256, 16));
  struct Step {
    size_t freedSoFar;
    uint32_t capacity;
  };
  // The storage doubles when an entry no longer fits: 128 entries fill the first 128 places, the
  // 129th makes it 256, the 257th 512 and the 513th 1024.
  const Step steps[] = {{1, 128}, {128, 128}, {129, 256}, {256, 256}, {257, 512}, {513, 1024}};
  size_t freed = 0;
  for (const Step& step : steps) {
    OnWorker([&] {
      // freed carries over between steps, so the second step adds 127 entries to the first one.
      // The main thread must not allocate a region block in between, or the list would be drained
      // and the counts would start again.
      for (; freed < step.freedSoFar; ++freed) heap_.Deallocate(blocks[freed]);
    });
    CompositeHeap::DeferredFreeList* list = heap_.GetDeferredFrees();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, step.freedSoFar);
    EXPECT_EQ(list->capacity, step.capacity) << step.freedSoFar;
    // A worker needs this storage, so it has to come from the region that workers may allocate in.
    EXPECT_TRUE(shared_.Contains(list->items));
  }
  heap_.FrameMaintenance(false);
  EXPECT_EQ(heap_.GetDeferredFrees()->capacity, 1024u) << "draining keeps the storage";
  // The remaining 600 - 513 = 87 blocks are freed on the main thread and skip the list.
  for (size_t i = freed; i < blocks.size(); ++i) heap_.Deallocate(blocks[i]);
  // The final upkeep releases the list and its storage.
  heap_.FrameMaintenance(true);
  EXPECT_EQ(heap_.GetDeferredFrees(), nullptr);
  EXPECT_EQ(heap_.GetUsedBytes(), 0u);
}

TEST_F(CompositeHeapTest, MainThreadPathNeverReachesTheLockedRegion) {
  // A deferred list exists but waits for nothing: the main thread's path reads one flag.
  void* deferred = heap_.Allocate(4096, 16);
  OnWorker([&] { heap_.Deallocate(deferred); });
  // Empties the list but keeps it, which leaves the state this test is about: a list with nothing
  // pending.
  heap_.FrameMaintenance(false);
  ASSERT_NE(heap_.GetDeferredFrees(), nullptr);
  // Reset after the setup, so that calls made while the list was being drained do not count.
  shared_.mainThreadCalls = 0;
  std::vector<void*> blocks;
  for (size_t size : {16, 100, 128, 200, 4096, 70000}) {
    blocks.push_back(heap_.Allocate(size, 16));
    // The extra 50 bytes cover each route: 16 becomes 66 and stays in the bucket heap, 100 becomes
    // 150 and moves to the main region, and 200 becomes 250 within the main region.
    blocks.back() = heap_.Reallocate(blocks.back(), size + 50, 16);
    EXPECT_TRUE(heap_.Contains(blocks.back()));
    EXPECT_GE(heap_.GetBlockSize(blocks.back()), size + 50);
  }
  for (void* block : blocks) heap_.Deallocate(block);
  EXPECT_EQ(shared_.mainThreadCalls.load(), 0);
  // On a worker, the integrity check covers the shared region only.
  bool consistent = false;
  OnWorker([&] { consistent = heap_.CheckIntegrity(); });
  EXPECT_TRUE(consistent);
  EXPECT_TRUE(heap_.CheckIntegrity());
  // The one call comes from the main thread's own check, which does cover the shared region. The
  // worker's check before it was not counted.
  EXPECT_EQ(shared_.mainThreadCalls.load(), 1);
}

TEST_F(CompositeHeapTest, ForeignBlocksAreRefusedOnTheMainThreadAndReported) {
  RegionHeap elsewhere(0x10000, 0, true, "Elsewhere");
  void* foreign = elsewhere.Allocate(300, 16);
  EXPECT_FALSE(heap_.Contains(foreign));
  EXPECT_FALSE(heap_.TryDeallocate(foreign));
  ReportCount reports;
  // Unlike TryDeallocate above, which returns false for the caller to act on, this reports the
  // foreign block. The failed Reallocate reports too, which makes two errors.
  heap_.Deallocate(foreign);
  EXPECT_EQ(heap_.Reallocate(foreign, 600, 16), nullptr);
  EXPECT_EQ(reports.dataErrors.load(), 2);
  // Neither the refused free nor the refused reallocation may release the block, so its owner can
  // still free it below.
  EXPECT_TRUE(elsewhere.Contains(foreign));
  elsewhere.Deallocate(foreign);
}

// ---- Through the tagged interface, on the standard heaps -----------------------------------------

CompositeHeap* Composite(int registeredIndex) {
  // Gives null when the heap at that index is not a composite heap, so callers check it before
  // use.
  return dynamic_cast<CompositeHeap*>(GetMemoryManager()->GetRegisteredHeap(registeredIndex));
}

TEST(CompositeHeapStandardSet, GroupsShareOneBucketHeap) {
  MemoryManager* manager = GetMemoryManager();
  for (int index : {0, 2, 3, 4, 5}) {
    CompositeHeap* heap = Composite(index);
    ASSERT_NE(heap, nullptr) << index;
    EXPECT_EQ(heap->GetBucketHeap(), Composite(0)->GetBucketHeap());
    EXPECT_EQ(heap->GetMainRegion(), manager->GetMainThreadRegion(index));
    EXPECT_EQ(heap->GetSharedRegion(), manager->GetSharedRegion(index));
  }
  BucketHeap* bucket = Composite(0)->GetBucketHeap();
  ASSERT_NE(bucket, nullptr);
  EXPECT_EQ(bucket->GetMaxBlockSize(), 128u);
  EXPECT_EQ(bucket->GetChunkSize(), 0x400000u);
  // 64 bytes is within the 128-byte limit, so the block lands in the shared bucket heap whichever
  // group serves tag 13.
  void* small = AllocateTagged(64, 16, 13, 0, __FILE__, __LINE__);
  EXPECT_TRUE(bucket->Contains(small));
  FreeTagged(small, 13);
}

TEST(CompositeHeapStandardSet, WorkersFreeUnderAnyTagWaitsForTheMainThread) {
  CompositeHeap* group1 = Composite(0);
  CompositeHeap* group2 = Composite(2);
  RegionHeap* main1 = group1->GetMainRegion();
  // Under its own tag (30) and under another group's tag (13): the second is refused by group #2 and
  // found by the owner search, whose owner defers it.
  for (MemoryTag freeTag : {30, 13}) {
    SCOPED_TRACE(freeTag);
    for (bool byUpkeep : {true, false}) {
      void* block = AllocateTagged(4096, 16, 30, 0, __FILE__, __LINE__);
      ASSERT_TRUE(main1->Contains(block));
      // Other code may hold blocks in the standard heaps, so the checks compare with this reading
      // instead of 0.
      size_t used = main1->GetUsedBytes();
      OnWorker([&] { FreeTagged(block, freeTag); });
      EXPECT_EQ(main1->GetUsedBytes(), used);
      ASSERT_NE(group1->GetDeferredFrees(), nullptr);
      EXPECT_EQ(group1->GetDeferredFrees()->count, 1u);
      // Group 2 has a list only if something was deferred there before. If it exists, the block it
      // refused must not be in it.
      if (group2->GetDeferredFrees() != nullptr) {
        EXPECT_EQ(group2->GetDeferredFrees()->count, 0u);
      }
      void* next = nullptr;
      if (byUpkeep) {
        MemoryFrameMaintenance(false);
      } else {
        // 3000 bytes needs the main region of the same group, so this allocation drains the list
        // before it is served.
        next = AllocateTagged(3000, 16, 30, 0, __FILE__, __LINE__);
      }
      EXPECT_EQ(group1->GetDeferredFrees()->count, 0u);
      EXPECT_LT(main1->GetUsedBytes(), used);  // the next block is smaller than the freed one
      // After the upkeep pass next is still null; after the other pass it is the 3000-byte block.
      FreeTagged(next, 30);
    }
  }
}

}  // namespace
