// The memory manager on the real heaps: routing by tag, the owner search, set-up state, failures and
// their reports, the standard heap set, the per-thread stack heaps and teardown (in child processes).
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/memory/frame_heap.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/memory/memory_manager_internal.h"
#include "foundation/system/platform_services.h"
#include "foundation/memory/region_heap.h"
#include "foundation/reporting/report.h"
#include "foundation/memory/stack_heap.h"
#include "foundation/threads/thread.h"
#include "foundation/memory/thread_heap_registry.h"
#include "foundation/tests/memory/fixed_report_capture.h"
#include "platform/os/system_allocator.h"

namespace {

// Taken by a static constructor, before set-up: the bootstrap heap serves it for its whole life.
char* const gBlockBeforeSetUp = [] {
  char* block = static_cast<char*>(AllocateTagged(300, 16, 30, 0, __FILE__, __LINE__));
  // One byte value fills all 300 bytes, so that BlocksFromBeforeSetUpStayWithTheBootstrapHeap can
  // compare them after it has moved the block to another heap by reallocation.
  std::memset(block, 0x5A, 300);
  return block;
}();
// This block is freed rather than reallocated, under tag 13 although it was taken under tag 40.
// That one test uses up both blocks, so no other test may free or move them.
char* const gSecondBlockBeforeSetUp = static_cast<char*>(AllocateTagged(200, 16, 40, 0, __FILE__, __LINE__));

MemoryManager* Manager() { return GetMemoryManager(); }

// Registration order of the standard heaps.
enum HeapIndex { kGroup1 = 0, kFrame = 1, kGroup2 = 2, kGroup3 = 3, kGroup4 = 4, kGroup5 = 5, kRegistry = 6 };
MemoryHeap* Registered(int index) { return Manager()->GetRegisteredHeap(index); }

// Makes every system allocation of at least 16 MiB fail while it lives.
bool FailLargeAllocations(size_t size, void*) { return size >= (size_t{16} << 20); }
// The failure hook is a single slot, and the destructor clears it instead of putting an earlier
// hook back. Objects of this class must therefore not be nested with each other or with another
// user of the hook. The limit ignores the calling thread, and requests below 16 MiB go through as
// usual, so small allocations made by the test still work.
class LargeAllocationsFail {
 public:
  LargeAllocationsFail() { SetSystemAllocationFailureHook(FailLargeAllocations, nullptr); }
  ~LargeAllocationsFail() { SetSystemAllocationFailureHook(nullptr, nullptr); }
};
// 64 MiB, which is 67108864 bytes: four times the limit of FailLargeAllocations. The out-of-memory
// test searches its report for that decimal number, so the two must change together.
constexpr size_t kTooLarge = size_t{64} << 20;

// A heap's five counters at one moment, compared as a whole. The peak is among them, so a block
// taken and given back in between would still show if it had raised the maximum. Tests that do
// allocate from the heap compare the used bytes alone, since peak and reserved bytes may rightly
// differ afterwards.
struct HeapCounters {
  size_t used, reserved, peak, overhead, blocks;
  explicit HeapCounters(MemoryHeap* heap)
      : used(heap->GetUsedBytes()),
        reserved(heap->GetReservedBytes()),
        peak(heap->GetPeakUsedBytes()),
        overhead(heap->GetOverheadBytes()),
        blocks(heap->GetBlockCount()) {}
  bool operator==(const HeapCounters&) const = default;
};

// Runs body on a thread that is not the main thread and has no stack heap unless body makes one.
template <typename Body>
void OnOtherThread(Body body) {
  std::thread thread(body);
  // The join comes before the return, so a body may capture the caller's locals by reference, and
  // whatever it wrote to them can be read without a lock afterwards.
  thread.join();
}

// Checks inside child processes: gtest assertions do not reach the parent, the exit code does.
#define CHILD_CHECK(condition)                                        \
  do {                                                                \
    if (!(condition)) {                                               \
      std::fprintf(stderr, "child check failed: %s\n", #condition);   \
      _exit(1);                                                       \
    }                                                                 \
  } while (0)

// ---- Set-up state and the standard heap set ----------------------------------------------------

TEST(MemoryManagerSetUp, StandardHeapsAreRegisteredInOrderWithTheirRegionHeaps) {
  MemoryManager* manager = Manager();
  // These checks stop the test, because the lookups below mean nothing unless the manager runs on
  // its real heaps and has finished its set-up.
  ASSERT_TRUE(manager->UsesRealHeaps());
  ASSERT_TRUE(manager->IsSetUpDone());
  ASSERT_TRUE(manager->AreHeapsReady());
  ASSERT_EQ(manager->GetRegisteredHeapCount(), 7);
  EXPECT_EQ(Registered(kFrame), manager->GetHeapForLabel(kMemoryTagFrame));
  EXPECT_EQ(Registered(kRegistry), manager->GetThreadHeapRegistry());
  EXPECT_EQ(Registered(kRegistry), manager->GetHeapForLabel(kMemoryTagThreadTemp));

  struct Group {
    int index;
    size_t mainRegionSize, sharedRegionSize, smallThreshold;
  };
  // Group #1 alone has a small-block threshold. Group #3 has regions of twice the usual size, and
  // in group #5 the shared region is as large as the main-thread one.
  const Group groups[] = {{kGroup1, 0x400000, 0x100000, 1024},
                          {kGroup2, 0x400000, 0x100000, 0},
                          {kGroup3, 0x800000, 0x200000, 0},
                          {kGroup4, 0x400000, 0x100000, 0},
                          {kGroup5, 0x400000, 0x400000, 0}};
  for (const Group& group : groups) {
    SCOPED_TRACE(group.index);
    RegionHeap* mainRegion = manager->GetMainThreadRegion(group.index);
    RegionHeap* sharedRegion = manager->GetSharedRegion(group.index);
    ASSERT_NE(mainRegion, nullptr);
    ASSERT_NE(sharedRegion, nullptr);
    // The main thread's region is expected without a lock and the shared one with it. Sending
    // another thread's request to the main-thread region would therefore touch its bookkeeping
    // unsynchronised.
    EXPECT_FALSE(mainRegion->IsLocked());
    EXPECT_TRUE(sharedRegion->IsLocked());
    EXPECT_EQ(mainRegion->GetRegionSize(), group.mainRegionSize);
    EXPECT_EQ(sharedRegion->GetRegionSize(), group.sharedRegionSize);
    EXPECT_EQ(mainRegion->GetSmallThreshold(), group.smallThreshold);
    EXPECT_EQ(sharedRegion->GetSmallThreshold(), group.smallThreshold);
  }
  // The frame heap and the registry take a place in the registration order but have no pair of
  // region heaps. Code that walks the registered heaps must expect null for both regions here, as
  // the next test does.
  for (int index : {kFrame, kRegistry}) {
    EXPECT_EQ(manager->GetMainThreadRegion(index), nullptr);
    EXPECT_EQ(manager->GetSharedRegion(index), nullptr);
  }
}

TEST(MemoryManagerSetUp, HeapIdsFollowConstructionOrder) {
  // Construction order: per group the main-thread region, the shared region and the group heap, with
  // the frame heap after group #1; then the registry.
  MemoryManager* manager = Manager();
  // Rebuilds the expected sequence from the manager's own lookups. Five groups with three heaps
  // apiece, the frame heap and the registry make 17 entries.
  std::vector<MemoryHeap*> order;
  for (int index : {kGroup1, kFrame, kGroup2, kGroup3, kGroup4, kGroup5, kRegistry}) {
    if (manager->GetMainThreadRegion(index) != nullptr) order.push_back(manager->GetMainThreadRegion(index));
    if (manager->GetSharedRegion(index) != nullptr) order.push_back(manager->GetSharedRegion(index));
    order.push_back(Registered(index));
  }
  // Starts at 1 because an entry is compared with the one before it, so 17 heaps give 16
  // comparisons. An extra heap constructed between two of them would open a gap in the ids and
  // fail here.
  for (size_t i = 1; i < order.size(); ++i) {
    EXPECT_EQ(order[i]->GetHeapId(), order[i - 1]->GetHeapId() + 1) << order[i]->GetName();
  }
  // Only the order is checked here, not that the two ids are neighbours.
  EXPECT_LT(manager->GetBootstrapHeap()->GetHeapId(), order[0]->GetHeapId());
  RegionHeap first(0x10000, 0, true, "first");
  StackHeap second(256, kMemoryTagFallback, "second");
  ThreadHeapRegistry* registry = manager->GetThreadHeapRegistry();
  // Greater, not exactly one more: heaps built by tests that ran earlier have taken ids as well.
  // The second heap is constructed right after the first, so there the difference must be exactly
  // 1.
  EXPECT_GT(first.GetHeapId(), registry->GetHeapId());
  EXPECT_EQ(second.GetHeapId(), first.GetHeapId() + 1);
}

TEST(MemoryManagerSetUp, TagTableRoutesEachTagToItsHeap) {
  MemoryManager* manager = Manager();
  struct Route {
    MemoryTag tag;
    MemoryHeap* heap;
  };
  // Tags 10 and 24, the last two entries, lead to a group's shared region itself instead of the
  // group heap that stands before both regions.
  const Route routes[] = {
      {0, Registered(kGroup1)},  {3, Registered(kGroup1)},  {8, Registered(kGroup1)},   {12, Registered(kGroup1)},
      {18, Registered(kGroup1)}, {66, Registered(kGroup1)}, {126, Registered(kGroup1)}, {2, Registered(kFrame)},
      {13, Registered(kGroup2)}, {14, Registered(kGroup2)}, {17, Registered(kGroup2)},  {19, Registered(kGroup2)},
      {22, Registered(kGroup3)}, {37, Registered(kGroup3)}, {54, Registered(kGroup3)},  {57, Registered(kGroup5)},
      {58, Registered(kGroup5)}, {59, Registered(kGroup5)}, {75, Registered(kGroup4)},
      {10, manager->GetSharedRegion(kGroup1)},             {24, manager->GetSharedRegion(kGroup2)},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.tag);
    EXPECT_EQ(manager->GetHeapForLabel(route.tag), route.heap);
    // Small and large blocks alike come from that heap.
    for (size_t size : {16, 5000}) {
      // The two sizes lie on either side of group #1's small-block threshold of 1024, so both of
      // its paths are taken. The owner is asked while the block is still live.
      void* block = AllocateTagged(size, 16, route.tag, 0, __FILE__, __LINE__);
      ASSERT_NE(block, nullptr);
      EXPECT_TRUE(route.heap->Contains(block));
      FreeTagged(block, route.tag);
    }
  }
}

TEST(MemoryManagerSetUp, TagTenBypassesTheMainThreadRegionEvenForSixteenBytes) {
  MemoryManager* manager = Manager();
  void* block = AllocateTagged(16, 16, 10, 0, __FILE__, __LINE__);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(manager->GetSharedRegion(kGroup1)->Contains(block));
  EXPECT_FALSE(manager->GetMainThreadRegion(kGroup1)->Contains(block));
  // The group heap still owns it, so a free under another tag finds it.
  EXPECT_EQ(manager->FindOwningHeap(block), Registered(kGroup1));
  // Read while the block is live, so that the drop after the free shows that the memory went back
  // to the shared region, although tag 30 leads to the group heap.
  size_t used = manager->GetSharedRegion(kGroup1)->GetUsedBytes();
  FreeTagged(block, 30);
  EXPECT_LT(manager->GetSharedRegion(kGroup1)->GetUsedBytes(), used);
}

TEST(MemoryManagerSetUp, TryDeallocateOfAForeignBlockChangesNothing) {
  MemoryManager* manager = Manager();
  void* foreign = AllocateTagged(256, 16, 13, 0, __FILE__, __LINE__);  // group #2
  // An address on the thread's stack, which belongs to no heap at all, next to a block that
  // belongs to a heap other than those asked.
  char onStack[64];
  // Group #2 is left out because it owns the foreign block and would rightly free it. Its shared
  // region is not listed either.
  std::vector<MemoryHeap*> heaps = {Registered(kGroup1), Registered(kFrame), Registered(kGroup3),
                                    Registered(kGroup4), Registered(kGroup5), Registered(kRegistry),
                                    manager->GetSharedRegion(kGroup1), manager->GetBootstrapHeap()};
  for (MemoryHeap* heap : heaps) {
    SCOPED_TRACE(heap->GetName());
    for (void* pointer : {foreign, static_cast<void*>(onStack)}) {
      // Taken inside the inner loop, after the trace message has been set up: the storage of that
      // message comes from a heap of this program and would otherwise count as a change.
      HeapCounters before(heap);
      EXPECT_FALSE(heap->TryDeallocate(pointer));
      EXPECT_TRUE(before == HeapCounters(heap));
    }
  }
  FreeTagged(foreign, 13);
}

// ---- The allocation front end ------------------------------------------------------------------

TEST(MemoryManagerAllocate, SizeZeroGivesDistinctFreeableBlocks) {
  for (MemoryTag tag : {0, 1, 2, 8, 30}) {
    SCOPED_TRACE(tag);
    void* first = AllocateTagged(0, 16, tag, 0, __FILE__, __LINE__);
    void* second = AllocateTagged(0, 16, tag, 0, __FILE__, __LINE__);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // A request for zero bytes is served as a real block of at least one byte, which is what gives
    // the two results different addresses.
    EXPECT_GE(Manager()->FindOwningHeap(first)->GetBlockSize(first), 1u);
    // The later block goes first, so under tag 1 the thread's stack heap simply unwinds from its
    // top.
    FreeTagged(second, tag);
    FreeTagged(first, tag);
  }
  // The operator path has a larger minimum of its own: four bytes for a size of zero, against one
  // byte for the tagged call.
  void* block = OperatorNew(0);
  ASSERT_NE(block, nullptr);
  EXPECT_GE(Manager()->FindOwningHeap(block)->GetBlockSize(block), 4u);
  OperatorDelete(block);
}

TEST(MemoryManagerAllocate, AlignmentIsRaisedToSixteenAndHonoured) {
  struct Case {
    size_t requested, guaranteed;
  };
  // The alignments 1 and 4 come back as 16; from 16 upwards the requested value is what the
  // address must meet.
  const Case cases[] = {{1, 16}, {4, 16}, {16, 16}, {32, 32}, {64, 64}, {256, 256}, {4096, 4096}};
  for (MemoryTag tag : {0, 1, 2, 8, 10, 13}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "tag " << tag << " alignment " << c.requested);
      void* block = AllocateTagged(24, c.requested, tag, 0, __FILE__, __LINE__);
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.guaranteed, 0u);
      // Growing from 24 to 3000 bytes may move the block or extend it in place. The alignment has
      // to hold in both cases, so it is passed again and checked on the new address.
      void* moved = ReallocateTagged(block, 3000, c.requested, tag, 0, __FILE__, __LINE__);
      ASSERT_NE(moved, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(moved) % c.guaranteed, 0u);
      FreeTagged(moved, tag);
    }
  }
}

// Used bytes and block counts of every registered heap, taken without allocating.
struct UsageSnapshot {
  // A fixed array sized for the largest possible number of heaps, since a vector would allocate
  // and change the numbers being read. Entries past the registered count stay zero, so two
  // snapshots can be compared whole.
  std::array<std::pair<size_t, size_t>, MemoryManager::kMaxRegisteredHeaps> usedAndBlocks{};
  UsageSnapshot() {
    for (int i = 0; i < Manager()->GetRegisteredHeapCount(); ++i) {
      usedAndBlocks[i] = {Registered(i)->GetUsedBytes(), Registered(i)->GetBlockCount()};
    }
  }
};

// A size so large that adding alignment and overhead would overflow has to be turned down before a
// heap sees it. Three things show this: the system gets no huge request, the usage of the
// registered heaps stays the same, and the block passed to the failing reallocations keeps its
// contents.
TEST(MemoryManagerAllocate, OverflowGuardFailsWithoutAskingAnyHeap) {
  char* block = static_cast<char*>(AllocateTagged(64, 16, 30, 0, __FILE__, __LINE__));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0x11, 64);
  // Taken after the test block exists, so that block is part of both snapshots and does not count
  // as a difference.
  UsageSnapshot before;
  // Counts system requests of at least 1 GiB: a heap asked to serve the request would make one.
  std::atomic<int> hugeRequests{0};
  SetSystemAllocationFailureHook(
      [](size_t size, void* count) {
        // Ordinary requests pass untouched. A huge one is counted and then refused by returning
        // true, so nothing of that size is committed even if the guard lets it through. The
        // counter arrives through the data pointer because a lambda used as a plain function
        // pointer cannot capture.
        if (size < (size_t{1} << 30)) return false;
        static_cast<std::atomic<int>*>(count)->fetch_add(1);
        return true;
      },
      &hugeRequests);
  struct Case {
    uint32_t flags;
    uint32_t reportFlags;
  };
  // Silencing the failure report does not drop this one: it lowers it from a data error to a
  // warning.
  for (Case c : {Case{kAllocateNoFailureReport, kReportWarning}, Case{0, kReportDataError}}) {
    // The last value is the smallest size for which size + 16 + 0x10000 no longer fits: SIZE_MAX -
    // 16 - 0x10000 + 1 plus those two gives SIZE_MAX + 1, which wraps to 0. SIZE_MAX - 100 would
    // survive adding the 16 alone and overflows only with the 0x10000.
    for (size_t size : {SIZE_MAX, SIZE_MAX - 100, SIZE_MAX - 16 - 0x10000 + 1}) {
      FixedReportCapture capture;
      EXPECT_EQ(AllocateTagged(size, 16, 30, c.flags, __FILE__, __LINE__), nullptr);
      EXPECT_EQ(AllocateTagged(size, 16, kMemoryTagThreadTemp, c.flags, __FILE__, __LINE__), nullptr);
      EXPECT_EQ(ReallocateTagged(block, size, 16, 30, c.flags, __FILE__, __LINE__), nullptr);
      EXPECT_EQ(ReallocateTagged(block, size, 16, 0, c.flags, __FILE__, __LINE__), nullptr);
      // Four calls, one report apiece. The count must match exactly, so a path that reports twice
      // or stays silent fails as well. The capture is built anew for each size and starts from
      // zero.
      ASSERT_EQ(capture.Count(), 4) << "flags " << c.flags << " size " << size;
      for (int i = 0; i < capture.Count(); ++i) EXPECT_EQ(capture.At(i).flags, c.reportFlags);
    }
  }
  SetSystemAllocationFailureHook(nullptr, nullptr);
  EXPECT_EQ(hugeRequests.load(), 0);
  EXPECT_EQ(UsageSnapshot().usedAndBlocks, before.usedAndBlocks);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], 0x11);
  FreeTagged(block, 30);
}

TEST(MemoryManagerAllocate, ReallocateOfNullAllocatesAndToZeroFrees) {
  for (MemoryTag tag : {0, 1, 30}) {
    SCOPED_TRACE(tag);
    MemoryHeap* owner = tag == 1 ? Registered(kRegistry) : Manager()->GetHeapForLabel(tag);
    // Read after the trace message is in place, for the storage of that message may come from the
    // heap under test. Only the used bytes are compared below, since the peak may have risen.
    HeapCounters before(owner);
    void* block = ReallocateTagged(nullptr, 100, 16, tag, 0, __FILE__, __LINE__);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(owner->Contains(block));
    EXPECT_EQ(ReallocateTagged(block, 0, 16, tag, 0, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(owner->GetUsedBytes(), before.used);
  }
}

TEST(MemoryManagerAllocate, BlockFreedUnderAnotherTagIsFoundByItsOwner) {
  MemoryHeap* group1 = Registered(kGroup1);
  MemoryHeap* group2 = Registered(kGroup2);
  HeapCounters before1(group1), before2(group2);
  void* block = AllocateTagged(4096, 16, 30, 0, __FILE__, __LINE__);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Manager()->FindOwningHeap(block), group1);
  // Tag 30 led to group #1 and tag 13 leads to group #2. The free has to search for the owner
  // instead of trusting the tag, or group #2 would be handed a block it does not have.
  FreeTagged(block, 13);
  EXPECT_EQ(group1->GetUsedBytes(), before1.used);
  // Group #2 must not have changed in any of its five counters, while group #1, which did the
  // work, is held to its used bytes alone.
  EXPECT_TRUE(before2 == HeapCounters(group2));
}

// A frame-heap request too large for a frame block is a tag-3 claim with the block inside it: the
// claim lies in a region pool of group #1, whose heap must not take the block for one of its own.
TEST(MemoryManagerAllocate, FrameBlockInsideATagThreeClaimIsFoundUnderAnyTag) {
  MemoryManager* manager = Manager();
  auto* frame = static_cast<FrameHeap*>(manager->GetHeapForLabel(kMemoryTagFrame));
  RegionHeap* mainRegion = manager->GetMainThreadRegion(kGroup1);
  // As large as a whole frame block. With alignment and header the claim becomes larger than the
  // block, so the frame heap passes it on to tag 3.
  constexpr size_t kSize = FrameHeap::kStandardBlockSize;
  const uint32_t fallbacks = frame->GetFallbackCount();
  // Keeps a region of group #1 in place for the claims to land in.
  void* anchor = AllocateTagged(4096, 16, kMemoryTagDefault, 0, __FILE__, __LINE__);
  // Allocates one such block and checks what the test depends on: the fallback count rises by one,
  // and the claim lands inside a region and not in a dedicated block of its own. Each block must
  // be freed before the next call, because the count is compared with the fixed starting value.
  auto allocate = [&] {
    size_t dedicated = mainRegion->GetDedicatedBlockCount();
    char* block = static_cast<char*>(AllocateTagged(kSize, 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
    EXPECT_EQ(frame->GetFallbackCount(), fallbacks + 1);
    EXPECT_EQ(mainRegion->GetDedicatedBlockCount(), dedicated) << "the claim should sit in a region pool";
    std::memset(block, 0x3C, kSize);
    return block;
  };
  HeapCounters before(Registered(kGroup1));
  // Tags 4 and above search for the owner.
  for (MemoryTag tag : {13, 30}) {
    // The search has to reach the frame heap, although the bytes lie inside a claim that group #1
    // made. The fallback count returning to its starting value proves that the frame heap took the
    // block back.
    char* block = allocate();
    FreeTagged(block, tag);
    EXPECT_EQ(frame->GetFallbackCount(), fallbacks) << tag;
  }
  // Tags 0 and 3 go straight to group #1, which refuses the block with a report and leaves it alone.
  for (MemoryTag tag : {0, 3}) {
    char* block = allocate();
    {
      // Made after the allocation and gone before the final free, so the capture holds what the
      // refused free reported and nothing else.
      FixedReportCapture capture;
      FreeTagged(block, tag);
      EXPECT_NE(capture.Find(kReportDataError), nullptr) << tag;
    }
    // The block must still be live after the refusal: its last byte is intact, the region's
    // bookkeeping is consistent, and the free under the frame tag then works.
    EXPECT_EQ(block[kSize - 1], 0x3C);
    EXPECT_TRUE(mainRegion->CheckIntegrity());
    FreeTagged(block, kMemoryTagFrame);
    EXPECT_EQ(frame->GetFallbackCount(), fallbacks) << tag;
  }
  // Reallocation under another group's tag moves it out, contents and all.
  char* block = allocate();
  char* moved = static_cast<char*>(ReallocateTagged(block, 4096, 16, 13, 0, __FILE__, __LINE__));
  ASSERT_NE(moved, nullptr);
  // Byte 4095 is the last one copied, since the block shrinks from a whole frame block to 4096
  // bytes.
  EXPECT_EQ(moved[4095], 0x3C);
  EXPECT_EQ(frame->GetFallbackCount(), fallbacks);
  FreeTagged(moved, 13);
  // Tag 0's heap refuses it with a report; the block stays the frame heap's.
  block = allocate();
  {
    FixedReportCapture capture;
    EXPECT_EQ(ReallocateTagged(block, 4096, 16, 0, 0, __FILE__, __LINE__), nullptr);
    EXPECT_NE(capture.Find(kReportDataError), nullptr);
  }
  EXPECT_EQ(block[kSize - 1], 0x3C);
  FreeTagged(block, kMemoryTagFrame);
  EXPECT_EQ(frame->GetFallbackCount(), fallbacks);
  EXPECT_EQ(Registered(kGroup1)->GetUsedBytes(), before.used);
  EXPECT_TRUE(mainRegion->CheckIntegrity());
  FreeTagged(anchor, kMemoryTagDefault);
}

TEST(MemoryManagerAllocate, ReallocateUnderAnotherTagMovesTheBlockWithItsContents) {
  MemoryHeap* group1 = Registered(kGroup1);
  MemoryHeap* group2 = Registered(kGroup2);
  size_t used1 = group1->GetUsedBytes();
  char* block = static_cast<char*>(AllocateTagged(4096, 16, 30, 0, __FILE__, __LINE__));
  // A pattern that changes from byte to byte, so a copy that starts at a wrong offset is noticed
  // too.
  for (int i = 0; i < 4096; ++i) block[i] = static_cast<char>(i * 7);
  // Shrinking copies only the new size, growing only the old block's size.
  // (No SCOPED_TRACE here: its storage would count in group #1.)
  for (size_t size : {1000, 20000}) {
    // The first round shrinks 4096 bytes to 1000 and moves the block from group #1 to group #2.
    // The second grows it to 20000 and moves it back. After both, the first 1000 bytes are what
    // must have survived, which is why the loop below stops there.
    MemoryTag tag = size == 1000 ? 13 : 30;
    MemoryHeap* target = size == 1000 ? group2 : group1;
    char* moved = static_cast<char*>(ReallocateTagged(block, size, 16, tag, 0, __FILE__, __LINE__));
    ASSERT_NE(moved, nullptr) << size;
    EXPECT_TRUE(target->Contains(moved)) << size;
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(moved[i], static_cast<char>(i * 7)) << size;
    block = moved;
  }
  FreeTagged(block, 30);
  EXPECT_EQ(group1->GetUsedBytes(), used1);
}

TEST(MemoryManagerAllocate, BlocksFromBeforeSetUpStayWithTheBootstrapHeap) {
  MemoryManager* manager = Manager();
  RegionHeap* bootstrap = manager->GetBootstrapHeap();
  ASSERT_EQ(manager->FindOwningHeap(gBlockBeforeSetUp), bootstrap);
  ASSERT_EQ(manager->FindOwningHeap(gSecondBlockBeforeSetUp), bootstrap);
  // Reallocation under a tag of 4 or more moves it out with its contents.
  char* moved = static_cast<char*>(ReallocateTagged(gBlockBeforeSetUp, 600, 16, 30, 0, __FILE__, __LINE__));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(manager->FindOwningHeap(moved), Registered(kGroup1));
  // Only the 300 old bytes are compared; the rest of the 600 has no defined contents.
  for (int i = 0; i < 300; ++i) ASSERT_EQ(moved[i], 0x5A);
  FreeTagged(moved, 30);
  size_t used = bootstrap->GetUsedBytes();
  // Tag 13 leads to group #2, so the block is found by the owner search. The bootstrap heap
  // remains part of that search after set-up.
  FreeTagged(gSecondBlockBeforeSetUp, 13);
  EXPECT_LT(bootstrap->GetUsedBytes(), used);
}

TEST(MemoryManagerAllocate, FreeOfABlockNoHeapOwnsIsReportedAndLeftAlone) {
  // Aligned to 16 like a heap block, so the pointer is refused for having no owner and not for its
  // alignment.
  alignas(16) char notAHeapBlock[64];
  for (MemoryTag tag : {8, 30, 200}) {
    SCOPED_TRACE(tag);
    FixedReportCapture capture;
    FreeTagged(notAHeapBlock, tag);
    const char* text = capture.Find(kReportDataError);
    ASSERT_NE(text, nullptr);
    char address[32];
    // Prints the address with the same conversion that the report is expected to use, so the
    // comparison does not depend on how the platform writes pointers.
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(notAHeapBlock));
    EXPECT_NE(std::strstr(text, address), nullptr) << text;
  }
  {
    FixedReportCapture capture;
    EXPECT_EQ(ReallocateTagged(notAHeapBlock, 100, 16, 30, 0, __FILE__, __LINE__), nullptr);
    EXPECT_NE(capture.Find(kReportDataError), nullptr);
  }
}

TEST(MemoryManagerAllocate, DynamicSlotsServeTheirTagsAndJoinSearchesAndStatistics) {
  MemoryManager* manager = Manager();
  // The manager is given the address of this local heap, so the tag must be unregistered before
  // the function returns. Otherwise searches and statistics would go on using a destroyed object.
  RegionHeap dynamicHeap(0x10000, 0, true, "Dynamic test heap");
  MemoryTag tag = manager->RegisterDynamicHeap(&dynamicHeap);
  ASSERT_GE(tag, kFixedMemoryTagCount);
  ASSERT_LT(tag, kMemoryTagCount);
  EXPECT_EQ(manager->GetHeapForLabel(tag), &dynamicHeap);
  // Read after registration, so the growth checked below comes from the block and not from the
  // heap joining the sums.
  size_t used = manager->GetUsedBytes();
  void* block = AllocateTagged(1000, 16, tag, 0, __FILE__, __LINE__);
  ASSERT_TRUE(dynamicHeap.Contains(block));
  EXPECT_GE(manager->GetUsedBytes(), used + 1000);
  EXPECT_EQ(manager->FindOwningHeap(block), &dynamicHeap);
  FreeTagged(block, 30);  // found through the slot
  EXPECT_EQ(dynamicHeap.GetUsedBytes(), 0u);

  manager->UnregisterDynamicHeap(tag);
  EXPECT_EQ(manager->GetHeapForLabel(tag), nullptr);
  // The freed slot is the first one handed out again.
  EXPECT_EQ(manager->RegisterDynamicHeap(&dynamicHeap), tag);
  manager->UnregisterDynamicHeap(tag);

  // Two kinds of tag without a heap: -1 and kMemoryTagCount lie outside the table, while
  // kMemoryTagCount - 1 is a valid dynamic slot with nothing registered in it.
  for (MemoryTag invalid : {-1, kMemoryTagCount, kMemoryTagCount - 1}) EXPECT_EQ(manager->GetHeapForLabel(invalid), nullptr);
  FixedReportCapture capture;
  EXPECT_EQ(AllocateTagged(16, 16, kMemoryTagCount - 1, 0, __FILE__, __LINE__), nullptr);
  EXPECT_NE(capture.Find(kReportError), nullptr);
}

// A heap that claims more than 32 bits of memory.
class HugeCountersHeap : public MemoryHeap {
 public:
  HugeCountersHeap() : MemoryHeap("Huge counters") {}
  // Serves nothing and owns nothing, so an owner search passes it by while it is registered. Only
  // its two totals matter to the test.
  void* Allocate(size_t, size_t) override { return nullptr; }
  void* Reallocate(void*, size_t, size_t) override { return nullptr; }
  void Deallocate(void*) override {}
  bool Contains(const void*) override { return false; }
  size_t GetBlockSize(const void*) override { return 0; }
  size_t GetUsedBytes() override { return size_t{5} << 30; }
  size_t GetReservedBytes() override { return size_t{6} << 30; }
};

TEST(MemoryManagerStatistics, SumsInSixtyFourBitsAndSaturatesTheScriptResults) {
  MemoryManager* manager = Manager();
  // Before the huge heap joins, the real heaps together stay well below 4 GiB, so the 32-bit
  // result equals the 64-bit sum.
  EXPECT_EQ(GetMemoryUsedBytes(), manager->GetUsedBytes());
  EXPECT_EQ(GetMemoryOverheadBytes(), manager->GetReservedBytes() - manager->GetUsedBytes());
  HugeCountersHeap huge;
  MemoryTag tag = manager->RegisterDynamicHeap(&huge);
  ASSERT_GE(tag, 0);
  EXPECT_GT(manager->GetUsedBytes(), size_t{5} << 30);
  EXPECT_EQ(GetMemoryUsedBytes(), UINT32_MAX);
  EXPECT_EQ(GetMemoryReservedBytes(), UINT32_MAX);
  // The overhead is subtracted in 64 bits and narrowed afterwards. The huge heap adds 6 GiB - 5
  // GiB = 1 GiB, which fits. Subtracting the two saturated results instead would give UINT32_MAX -
  // UINT32_MAX = 0.
  EXPECT_EQ(GetMemoryOverheadBytes(), manager->GetReservedBytes() - manager->GetUsedBytes());
  manager->UnregisterDynamicHeap(tag);
}

// ---- Failures and the out-of-memory report -----------------------------------------------------

TEST(MemoryManagerOutOfMemory, FailureIsReportedWithTheUsageTableUnlessSilenced) {
  for (MemoryTag tag : {0, 1, 2, 30}) {
    SCOPED_TRACE(tag);
    {
      FixedReportCapture capture;
      LargeAllocationsFail fail;
      EXPECT_EQ(AllocateTagged(kTooLarge, 16, tag, kAllocateNoFailureReport, __FILE__, __LINE__), nullptr);
      EXPECT_EQ(capture.Find(kReportMemoryError), nullptr);
    }
    FixedReportCapture capture;
    {
      // The failures end with this scope, before the captured text is examined and before a failed
      // check has to build its message.
      LargeAllocationsFail fail;
      // A made-up file name and line number, so that the exact text to look for in the report is
      // known.
      EXPECT_EQ(AllocateTagged(kTooLarge, 16, tag, 0, "caller.cpp", 77), nullptr);
    }
    const char* text = capture.Find(kReportMemoryError);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::strstr(text, "67108864"), nullptr) << text;
    EXPECT_NE(std::strstr(text, "caller.cpp:77"), nullptr) << text;
    // A tag 1 request that nobody can serve ends under tag 3.
    EXPECT_NE(std::strstr(text, MemoryManager::GetTagName(tag == kMemoryTagThreadTemp ? kMemoryTagFallback : tag)),
              nullptr)
        << text;
    const char* table = std::strstr(text, "Memory by heap:\n");
    ASSERT_NE(table, nullptr) << text;
    // Each search starts where the previous name was found. The heaps must therefore appear in
    // registration order, not merely somewhere in the table.
    const char* previous = table;
    for (int i = 0; i < Manager()->GetRegisteredHeapCount(); ++i) {
      const char* line = std::strstr(previous, Registered(i)->GetName());
      ASSERT_NE(line, nullptr) << Registered(i)->GetName();
      previous = line;
    }
    EXPECT_NE(capture.Log().find("Memory by heap:"), std::string::npos);
  }
}

TEST(MemoryManagerOutOfMemory, FailedReallocationKeepsTheOldBlock) {
  for (MemoryTag tag : {0, 1, 2, 3, 13, 30}) {
    SCOPED_TRACE(tag);
    char* block = static_cast<char*>(AllocateTagged(1024, 16, tag, 0, __FILE__, __LINE__));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x3C, 1024);
    FixedReportCapture capture;
    {
      LargeAllocationsFail fail;
      EXPECT_EQ(ReallocateTagged(block, kTooLarge, 16, tag, 0, __FILE__, __LINE__), nullptr);
      // Moving to another tag's heap fails the same way.
      EXPECT_EQ(ReallocateTagged(block, kTooLarge, 16, tag == 13 ? 30 : 13, 0, __FILE__, __LINE__), nullptr);
    }
    // The two attempts share one capture, so this shows that at least one of them was reported.
    EXPECT_NE(capture.Find(kReportMemoryError), nullptr);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(block[i], 0x3C);
    EXPECT_NE(Manager()->FindOwningHeap(block), nullptr);
    FreeTagged(block, tag);
  }
}

TEST(MemoryManagerOutOfMemory, UsageReportHonoursItsCapacity) {
  char buffer[4096];
  // The heading has 16 characters and needs a 17th byte for its terminator. None of these
  // capacities is enough, and the buffer must then stay untouched, without even an empty string in
  // it.
  for (size_t capacity : {0, 1, 16}) {
    std::memset(buffer, 'x', sizeof buffer);
    FormatMemoryUsageReport(buffer, capacity);
    EXPECT_EQ(buffer[0], 'x') << capacity;
  }
  std::memset(buffer, 'x', sizeof buffer);
  FormatMemoryUsageReport(buffer, 17);
  EXPECT_STREQ(buffer, "Memory by heap:\n");
  // Index 17 is the first byte past the stated capacity. Reading it shows that nothing was written
  // beyond the end, although the real buffer is larger.
  EXPECT_EQ(buffer[17], 'x');

  // One line per registered heap; a line that does not fit ends the report, which stays terminated.
  // (Char buffers only: an allocation in between would change the numbers.)
  char full[4096];
  FormatMemoryUsageReport(full, sizeof full);
  int lines = 0;
  for (const char* c = full; *c != 0; ++c) lines += *c == '\n';
  // The heading line plus one line per heap, so eight lines with the seven standard heaps.
  EXPECT_EQ(lines, 1 + Manager()->GetRegisteredHeapCount());
  // The heading fills indexes 0 to 15, so full + 16 is where the first heap's line begins. The
  // result is the index just past that line's newline, which is also the length of the text up to
  // there.
  size_t firstLineEnd = static_cast<size_t>(std::strchr(full + 16, '\n') - full) + 1;
  std::memset(buffer, 'x', sizeof buffer);
  // Ten bytes beyond the first heap's line hold nine characters and the terminator, too few for
  // the second line. That line is left out whole rather than cut, so the text ends exactly at
  // firstLineEnd.
  FormatMemoryUsageReport(buffer, firstLineEnd + 10);
  EXPECT_EQ(std::strlen(buffer), firstLineEnd);
  EXPECT_EQ(std::memcmp(buffer, full, firstLineEnd), 0);
}

// ---- Stack heaps -------------------------------------------------------------------------------

class StackHeapTest : public testing::Test {
 protected:
  // A buffer of 4096 bytes with tag 3 behind it. The framework builds a new fixture for each test,
  // so each one starts with an empty stack.
  StackHeap heap_{4096, kMemoryTagFallback, "Test stack heap"};
  MemoryHeap* Fallback() { return Manager()->GetHeapForLabel(kMemoryTagFallback); }
};

TEST_F(StackHeapTest, FreedBlocksBelowTheTopGoOnlyWithIt) {
  void* a = heap_.Allocate(100, 16);
  void* b = heap_.Allocate(200, 16);
  void* c = heap_.Allocate(50, 16);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(heap_.GetOverheadBytes(), 3 * StackHeap::kHeaderSize);
  // The middle block is not the top, so it is only marked as freed: used bytes fall from 350 to
  // 150 and the count to two, but the top stays at c and the space cannot be reused yet.
  heap_.Deallocate(b);
  EXPECT_EQ(heap_.GetTop(), c);
  EXPECT_EQ(heap_.GetBlockCount(), 2u);
  EXPECT_EQ(heap_.GetUsedBytes(), 150u);
  heap_.Deallocate(c);
  // Freeing c takes the top down past b, which was freed before, straight to a.
  EXPECT_EQ(heap_.GetTop(), a);
  EXPECT_EQ(heap_.GetBlockCount(), 1u);
  EXPECT_EQ(heap_.GetUsedBytes(), 100u);
  EXPECT_EQ(heap_.GetOverheadBytes(), StackHeap::kHeaderSize);
  // The next block reuses the space of b and c.
  void* d = heap_.Allocate(10, 16);
  EXPECT_EQ(d, b);
  heap_.Deallocate(d);
  heap_.Deallocate(a);
  EXPECT_TRUE(heap_.IsEmpty());
  EXPECT_EQ(heap_.GetUsedBytes(), 0u);
  // The highest total of live bytes, 100 + 200 + 50 = 350. The headers are not part of it, and
  // later frees do not lower it.
  EXPECT_EQ(heap_.GetPeakUsedBytes(), 350u);
  EXPECT_EQ(heap_.GetReservedBytes(), 4096u);
}

TEST_F(StackHeapTest, HeaderSitsRightBelowAnAlignedBlock) {
  void* first = heap_.Allocate(24, 16);
  // A 64-byte alignment can leave a gap after the first block. The header goes directly below the
  // aligned address and not at the start of the gap, which is how a free finds it from the pointer
  // alone.
  char* block = static_cast<char*>(heap_.Allocate(40, 64));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
  StackHeap::BlockHeader header;
  std::memcpy(&header, block - StackHeap::kHeaderSize, sizeof header);
  EXPECT_EQ(header.previousTop, first);
  // The size is stored doubled, 40 * 2 = 80, which leaves the lowest bit clear for a live block.
  // Code that reads the header directly has to halve the value.
  EXPECT_EQ(header.sizeTimesTwo, 80u);
  EXPECT_EQ(heap_.GetBlockSize(block), 40u);
  heap_.Deallocate(block);
  heap_.Deallocate(first);
}

TEST_F(StackHeapTest, WhatDoesNotFitGoesToTheFallbackHeap) {
  size_t fallbackUsed = Fallback()->GetUsedBytes();
  void* small = heap_.Allocate(16, 16);
  void* large = heap_.Allocate(5000, 16);
  ASSERT_NE(large, nullptr);
  EXPECT_TRUE(Fallback()->Contains(large));
  // Blocks passed to the fallback heap are not counted here, so the count also tells where a block
  // came from.
  EXPECT_EQ(heap_.GetBlockCount(), 1u);
  // At least, not exactly: the size of a fallback block is the fallback heap's answer, and that
  // heap may have rounded it up.
  EXPECT_GE(heap_.GetBlockSize(large), 5000u);
  void* grown = heap_.Reallocate(large, 9000, 16);
  ASSERT_NE(grown, nullptr);
  EXPECT_TRUE(Fallback()->Contains(grown));
  heap_.Deallocate(grown);
  // The small block is still live at this point. It sits in the stack heap's buffer, so it does
  // not count as use of tag 3.
  EXPECT_EQ(Fallback()->GetUsedBytes(), fallbackUsed);
  heap_.Deallocate(small);
}

TEST_F(StackHeapTest, ReallocateGrowsTheTopInPlaceAndMovesLowerBlocks) {
  char* lower = static_cast<char*>(heap_.Allocate(100, 16));
  std::memset(lower, 0x42, 100);
  char* top = static_cast<char*>(heap_.Allocate(100, 16));
  EXPECT_EQ(heap_.Reallocate(top, 1000, 16), top);
  EXPECT_EQ(heap_.GetBlockSize(top), 1000u);
  EXPECT_EQ(heap_.GetUsedBytes(), 1100u);
  // Shrinking a lower block stays in place; growing it moves it above the top.
  EXPECT_EQ(heap_.Reallocate(lower, 50, 16), lower);
  // Lower is not the top block, so it cannot grow where it lies. A new block is placed above the
  // top, and the 50 bytes left by the earlier shrink are the contents to keep.
  char* moved = static_cast<char*>(heap_.Reallocate(lower, 300, 16));
  ASSERT_NE(moved, lower);
  EXPECT_GT(moved, top);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(moved[i], 0x42);
  EXPECT_EQ(heap_.GetBlockCount(), 2u);
  // Growing the top past the buffer moves it to the fallback.
  char* far = static_cast<char*>(heap_.Reallocate(moved, 8000, 16));
  EXPECT_TRUE(Fallback()->Contains(far));
  heap_.Deallocate(far);
  heap_.Deallocate(top);
  // The place that lower left behind was already marked as freed when it moved, so freeing top
  // unwinds both and leaves the stack empty.
  EXPECT_TRUE(heap_.IsEmpty());
}

TEST_F(StackHeapTest, ContainsAnyPointerInsideTheBufferOnlyWhileNotEmpty) {
  char* block = static_cast<char*>(heap_.Allocate(64, 16));
  void* second = heap_.Allocate(64, 16);
  // A pointer into the middle of a block counts too, so this call cannot tell whether a pointer is
  // the start of a block.
  EXPECT_TRUE(heap_.Contains(block + 10));
  EXPECT_TRUE(heap_.Contains(second));
  heap_.Deallocate(second);
  heap_.Deallocate(block);
  // Both addresses still lie in the buffer, but an empty stack claims none of it. Owner searches
  // pass such a heap by.
  EXPECT_FALSE(heap_.Contains(block));
  EXPECT_FALSE(heap_.Contains(block + 10));
}

TEST_F(StackHeapTest, ResizeWaitsForAnEmptyStack) {
  // Nothing is live yet, so the new size takes effect at once.
  heap_.Resize(8192);
  EXPECT_EQ(heap_.GetBufferSize(), 8192u);
  EXPECT_EQ(heap_.GetReservedBytes(), 8192u);
  void* block = heap_.Allocate(16, 16);
  // A live block pins the buffer, because replacing it would leave the block's pointer dangling.
  // The request is remembered, and two conditions must meet before it is carried out: the stack is
  // empty and the upkeep runs. The checks below try each of them alone first.
  heap_.Resize(16384);
  EXPECT_EQ(heap_.GetBufferSize(), 8192u);
  heap_.FrameMaintenance(false);
  EXPECT_EQ(heap_.GetBufferSize(), 8192u);
  heap_.Deallocate(block);
  EXPECT_EQ(heap_.GetBufferSize(), 8192u);
  heap_.FrameMaintenance(false);
  EXPECT_EQ(heap_.GetBufferSize(), 16384u);
  EXPECT_EQ(heap_.GetReservedBytes(), 16384u);
  void* fits = heap_.Allocate(12000, 16);
  // A block served by the fallback would not be counted. The count of one therefore shows that
  // 12000 bytes came from the new 16384-byte buffer, as they could not have come from the old one.
  EXPECT_EQ(heap_.GetBlockCount(), 1u);
  heap_.Deallocate(fits);
}

TEST(StackHeap, WithoutABufferEverythingGoesToTheFallback) {
  // Refuses exactly the size of the buffer, so the constructor is left without one while other
  // requests succeed. The odd number keeps other allocations from being hit by chance.
  SetSystemAllocationFailureHook([](size_t size, void*) { return size == 12345; }, nullptr);
  StackHeap heap(12345, kMemoryTagFallback, "No buffer");
  SetSystemAllocationFailureHook(nullptr, nullptr);
  EXPECT_EQ(heap.GetBufferSize(), 0u);
  void* block = heap.Allocate(16, 16);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(Manager()->GetHeapForLabel(kMemoryTagFallback)->Contains(block));
  heap.Deallocate(block);
}

// ---- Tag 1 and the thread-heap registry --------------------------------------------------------

TEST(ThreadTempMemory, MainThreadStackHeapFallsBackToTheFrameHeap) {
  StackHeap* heap = ThreadHeapRegistry::GetCurrentThreadStackHeap();
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(heap->GetFallbackTag(), kMemoryTagFrame);
  EXPECT_EQ(GetThreadTempHeapCapacity(), 0x100000u);
  void* small = AllocateTagged(100, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__);
  EXPECT_TRUE(heap->Contains(small));
  EXPECT_EQ(Manager()->FindOwningHeap(small), Registered(kRegistry));
  MemoryHeap* frame = Registered(kFrame);
  size_t frameUsed = frame->GetUsedBytes();
  // 2 MiB against a stack of 1 MiB. The frame heap accounts for the block as its own even though a
  // request of this size goes on from there to tag 3.
  void* large = AllocateTagged(0x200000, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__);
  ASSERT_NE(large, nullptr);
  EXPECT_TRUE(frame->Contains(large));
  FreeTagged(large, kMemoryTagThreadTemp);
  EXPECT_EQ(frame->GetUsedBytes(), frameUsed);
  FreeTagged(small, kMemoryTagThreadTemp);
  EXPECT_TRUE(heap->IsEmpty());
}

// A block of the main thread's stack heap freed (or moved) on another thread, with or without a
// stack heap of its own, goes back to the main thread's heap: nothing is reported, and the heap is
// empty again once its thread has taken the blocks back.
TEST(ThreadTempMemory, BlocksFreedOnAnotherThreadGoBackToTheirOwner) {
  StackHeap* heap = ThreadHeapRegistry::GetCurrentThreadStackHeap();
  ASSERT_NE(heap, nullptr);
  ASSERT_TRUE(heap->IsEmpty());
  void* first = AllocateTagged(100, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__);
  void* second = AllocateTagged(200, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__);
  void* third = AllocateTagged(64, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__);
  std::memset(third, 7, 64);
  // Makes sure that the blocks sit in the stack buffer. Blocks that had gone to the fallback would
  // be freed by another path and prove nothing about the return to the owner.
  ASSERT_TRUE(heap->OwnsBufferBlock(first) && heap->OwnsBufferBlock(second) && heap->OwnsBufferBlock(third));
  {
    FixedReportCapture capture;
    // The first thread has no stack heap and frees the middle block. The second has one, frees the
    // lowest block and moves the top one, so both kinds of caller are covered.
    OnOtherThread([&] { FreeTagged(second, kMemoryTagThreadTemp); });
    OnOtherThread([&] {
      InitializeThreadHeap(0x10000);
      FreeTagged(first, kMemoryTagThreadTemp);
      // Growing from 64 to 5000 bytes takes new space in the calling thread's own stack heap,
      // copies the old bytes there, and hands the old block back to the main thread.
      void* moved = ReallocateTagged(third, 5000, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__);
      ASSERT_NE(moved, nullptr);
      EXPECT_TRUE(ThreadHeapRegistry::GetCurrentThreadStackHeap()->OwnsBufferBlock(moved));
      EXPECT_EQ(static_cast<uint8_t*>(moved)[63], 7);
      FreeTagged(moved, kMemoryTagThreadTemp);
      ThreadHeapCleanup();
    });
    EXPECT_EQ(capture.Count(), 0);
  }
  EXPECT_FALSE(heap->IsEmpty()) << "taken back on the owner's thread only";
  // The upkeep runs on the owning thread and takes back what the others returned. Other threads do
  // not unwind the stack themselves, so until then the heap still counts as in use.
  ThreadHeapsFrameMaintenance();
  EXPECT_TRUE(heap->IsEmpty());
  EXPECT_EQ(heap->GetUsedBytes(), 0u);
}

TEST(ThreadTempMemory, CapacityChangesWaitForTheThreadsUpkeep) {
  // One byte below 1 MiB is refused, and the capacity stays as it was; exactly 1 MiB is accepted.
  EXPECT_FALSE(SetThreadTempHeapCapacity(0xFFFFF));
  EXPECT_EQ(GetThreadTempHeapCapacity(), 0x100000u);
  EXPECT_TRUE(SetThreadTempHeapCapacity(0x100000));
  EXPECT_EQ(GetThreadTempHeapCapacity(), 0x100000u);

  void* live = AllocateTagged(64, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__);
  // True means that the request was accepted, not that it has been carried out: the capacity reads
  // 1 MiB until an upkeep finds the stack empty.
  EXPECT_TRUE(SetThreadTempHeapCapacity(0x200000));
  EXPECT_EQ(GetThreadTempHeapCapacity(), 0x100000u);
  ThreadHeapsFrameMaintenance();
  EXPECT_EQ(GetThreadTempHeapCapacity(), 0x100000u);
  FreeTagged(live, kMemoryTagThreadTemp);
  EXPECT_EQ(GetThreadTempHeapCapacity(), 0x100000u);
  // The manager's frame upkeep includes that of the calling thread's stack heap, so the waiting
  // change is made here.
  MemoryFrameMaintenance(false);
  EXPECT_EQ(GetThreadTempHeapCapacity(), 0x200000u);
  // The stack is empty, so it shrinks at once. This also puts back the 1 MiB that other tests
  // expect of the main thread.
  EXPECT_TRUE(SetThreadTempHeapCapacity(0x100000));
  EXPECT_EQ(GetThreadTempHeapCapacity(), 0x100000u);
}

TEST(ThreadTempMemory, ThreadWithoutAStackHeapUsesTagThree) {
  OnOtherThread([] {
    EXPECT_EQ(ThreadHeapRegistry::GetCurrentThreadStackHeap(), nullptr);
    EXPECT_EQ(GetThreadTempHeapCapacity(), 0u);
    EXPECT_FALSE(SetThreadTempHeapCapacity(0x100000));
    MemoryHeap* fallback = Manager()->GetHeapForLabel(kMemoryTagFallback);
    size_t used = fallback->GetUsedBytes();
    void* block = AllocateTagged(100, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(fallback->Contains(block));
    block = ReallocateTagged(block, 5000, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(fallback->Contains(block));
    FreeTagged(block, kMemoryTagThreadTemp);
    EXPECT_EQ(fallback->GetUsedBytes(), used);
  });
}

TEST(ThreadTempMemory, EngineThreadGetsItsOwnStackHeapUntilItsCleanup) {
  ThreadHeapRegistry* registry = Manager()->GetThreadHeapRegistry();
  // The main thread's stack heap is already listed, so the checks below compare with these
  // starting values and not with zero.
  int listed = registry->GetListedHeapCount();
  size_t registryReserved = registry->GetReservedBytes();
  OnOtherThread([&] {
    InitializeThreadHeap(0x10000);
    StackHeap* heap = ThreadHeapRegistry::GetCurrentThreadStackHeap();
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->GetFallbackTag(), kMemoryTagFallback);
    EXPECT_EQ(GetThreadTempHeapCapacity(), 0x10000u);
    EXPECT_EQ(registry->GetListedHeapCount(), listed + 1);
    EXPECT_EQ(registry->GetReservedBytes(), registryReserved + 0x10000);
    // A second call keeps the heap it has.
    InitializeThreadHeap(0x20000);
    EXPECT_EQ(ThreadHeapRegistry::GetCurrentThreadStackHeap(), heap);

    void* block = AllocateTagged(1000, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__);
    EXPECT_TRUE(heap->Contains(block));
    EXPECT_GE(registry->GetUsedBytes(), 1000u);
    // 0x20000 bytes are twice the size of this thread's stack, so the block goes to tag 3. A free
    // under tag 1 still finds its way there.
    void* large = AllocateTagged(0x20000, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__);
    EXPECT_TRUE(Manager()->GetHeapForLabel(kMemoryTagFallback)->Contains(large));
    FreeTagged(large, kMemoryTagThreadTemp);
    FreeTagged(block, kMemoryTagThreadTemp);
    // Both blocks have been freed, so the change takes effect right away, without an upkeep.
    EXPECT_TRUE(SetThreadTempHeapCapacity(0x100000));
    EXPECT_EQ(GetThreadTempHeapCapacity(), 0x100000u);

    // Destroys the stack heap, so the pointer held in heap must not be used after this line.
    ThreadHeapCleanup();
    EXPECT_EQ(ThreadHeapRegistry::GetCurrentThreadStackHeap(), nullptr);
    EXPECT_EQ(registry->GetListedHeapCount(), listed);
    EXPECT_EQ(GetThreadTempHeapCapacity(), 0u);
  });
  EXPECT_EQ(registry->GetReservedBytes(), registryReserved);
  // Cleanup on a worker is no teardown.
  EXPECT_TRUE(Manager()->AreHeapsReady());
}

TEST(ThreadTempMemory, SecondRegistryIsReportedAndStillWorks) {
  // Must come before the registry, because the report is made while the registry is being
  // constructed.
  FixedReportCapture capture;
  ThreadHeapRegistry second("Second registry");
  EXPECT_NE(capture.Find(kReportError), nullptr);
  EXPECT_EQ(second.GetListedHeapCount(), 0);
  EXPECT_EQ(second.GetUsedBytes(), 0u);
}

// What a Thread saw of its own temporary memory (checked on the main thread after the join).
struct TempHeapObservation {
  // The starting values are ones that the checks reject, so a step the thread did not reach shows
  // as a failure. The heap no longer exists once the thread has ended: the main thread may compare
  // this pointer but not follow it.
  StackHeap* heap = nullptr;
  uint32_t capacity = 0;
  MemoryTag fallbackTag = -1;
  bool smallBlockOnItsStack = false;
  bool largeBlockInTheFallback = false;
  bool freedBack = false;
  int listedWhileRunning = 0;
  size_t reservedWhileRunning = 0;
};

// Runs on the new thread and only records what it sees. The exit code tells how far it got: 1 when
// there was no stack heap, 9 after every step.
uint32_t UseTemporaryMemory(void* userData) {
  auto* seen = static_cast<TempHeapObservation*>(userData);
  seen->heap = ThreadHeapRegistry::GetCurrentThreadStackHeap();
  seen->capacity = GetThreadTempHeapCapacity();
  if (seen->heap == nullptr) return 1;
  seen->fallbackTag = seen->heap->GetFallbackTag();
  void* small = AllocateTagged(1000, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__);
  seen->smallBlockOnItsStack = small != nullptr && seen->heap->GetTop() == small;
  // 0x30000 bytes do not fit the 0x20000 that the test asks for, so this block has to come from
  // the fallback.
  void* large = AllocateTagged(0x30000, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__);
  seen->largeBlockInTheFallback = Manager()->GetHeapForLabel(kMemoryTagFallback)->Contains(large);
  FreeTagged(large, kMemoryTagThreadTemp);
  FreeTagged(small, kMemoryTagThreadTemp);
  seen->freedBack = seen->heap->IsEmpty();
  seen->listedWhileRunning = Manager()->GetThreadHeapRegistry()->GetListedHeapCount();
  seen->reservedWhileRunning = Manager()->GetThreadHeapRegistry()->GetReservedBytes();
  return 9;
}

TEST(ThreadTempMemory, ThreadRunsWithAStackHeapOfItsSizeAndReleasesItAtItsEnd) {
  ThreadHeapRegistry* registry = Manager()->GetThreadHeapRegistry();
  int listed = registry->GetListedHeapCount();
  size_t reserved = registry->GetReservedBytes();
  Thread thread;
  thread.name = "temp memory user";
  thread.tempHeapSize = 0x20000;
  TempHeapObservation seen;
  ASSERT_TRUE(thread.Run(UseTemporaryMemory, &seen));
  // Neither seen nor the exit code may be read before this returns, since the thread writes to
  // them without a lock.
  thread.WaitForExit(false);
  EXPECT_EQ(thread.exitCode, 9u);
  ASSERT_NE(seen.heap, nullptr);
  EXPECT_NE(seen.heap, ThreadHeapRegistry::GetCurrentThreadStackHeap()) << "its own, not the main thread's";
  EXPECT_EQ(seen.capacity, 0x20000u);
  EXPECT_EQ(seen.fallbackTag, kMemoryTagFallback);
  EXPECT_TRUE(seen.smallBlockOnItsStack);
  EXPECT_TRUE(seen.largeBlockInTheFallback);
  EXPECT_TRUE(seen.freedBack);
  EXPECT_EQ(seen.listedWhileRunning, listed + 1);
  EXPECT_EQ(seen.reservedWhileRunning, reserved + 0x20000);
  // The thread's end released its heap.
  EXPECT_EQ(registry->GetListedHeapCount(), listed);
  EXPECT_EQ(registry->GetReservedBytes(), reserved);
}

TEST(ThreadTempMemory, HeapsBeyondTheListWorkButAreLeftOutOfTheStatistics) {
  FixedReportCapture capture;  // a second registry is reported
  ThreadHeapRegistry registry("Full registry");
  // Registering a heap binds it to the calling thread. On the main thread that would replace the
  // stack heap which the other tests rely on.
  OnOtherThread([&] {
    // One more than the list can hold, so the last heap is the one left out.
    constexpr int kHeaps = ThreadHeapRegistry::kMaxListedHeaps + 1;
    StackHeap* heaps[kHeaps];
    for (StackHeap*& heap : heaps) {
      heap = NewTagged<StackHeap>(kMemoryTagThreadHeap, 4096, kMemoryTagFallback, "Listed stack heap");
      registry.RegisterThreadHeap(heap);
    }
    EXPECT_EQ(registry.GetListedHeapCount(), ThreadHeapRegistry::kMaxListedHeaps);
    EXPECT_EQ(registry.GetReservedBytes(), size_t{4096} * ThreadHeapRegistry::kMaxListedHeaps);
    // The last one is bound to the thread and serves it, unlisted.
    StackHeap* unlisted = heaps[kHeaps - 1];
    EXPECT_EQ(ThreadHeapRegistry::GetCurrentThreadStackHeap(), unlisted);
    void* block = registry.Allocate(100, 16);
    EXPECT_EQ(unlisted->GetTop(), block);
    // The block is live, but the sums run over the listed heaps only, so nothing shows for this
    // one.
    EXPECT_EQ(registry.GetUsedBytes(), 0u);
    registry.Deallocate(block);
    EXPECT_TRUE(unlisted->IsEmpty());
    registry.ThreadCleanup();  // unbinds and destroys it
    EXPECT_EQ(ThreadHeapRegistry::GetCurrentThreadStackHeap(), nullptr);
    EXPECT_EQ(registry.GetListedHeapCount(), ThreadHeapRegistry::kMaxListedHeaps);
    // Stops before the last heap, which the cleanup above has already destroyed. The listed ones
    // are no longer bound to the thread and must be deleted by hand.
    for (int i = 0; i < kHeaps - 1; ++i) DeleteTagged(heaps[i], kMemoryTagThreadHeap);
  });
}

// Eight threads mix allocations and frees under six tags, and some blocks are freed by a thread
// that did not make them. Blocks carry their maker's number, which shows when two threads were
// given the same memory, and at the end the used bytes must match the starting values exactly.
TEST(ThreadTempMemory, ThreadsAllocateAndFreeUnderEveryTagAtOnce) {
  constexpr int kThreads = 8;
  MemoryManager* manager = Manager();
  const int groups[] = {kGroup1, kGroup2, kGroup3};
  size_t usedBefore[3];
  for (int k = 0; k < 3; ++k) usedBefore[k] = Registered(groups[k])->GetUsedBytes();
  std::mutex handOverLock;
  std::vector<std::pair<void*, MemoryTag>> handOver;  // blocks freed by another thread than their maker
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      InitializeThreadHeap(0x10000);
      // Seeded with the thread's index, so each thread repeats the same sequence of choices from
      // run to run while the interleaving still varies.
      std::mt19937 random(t);
      const MemoryTag tags[] = {0, 1, 8, 13, 22, 30};
      std::vector<std::pair<char*, MemoryTag>> live;
      for (int i = 0; i < 20000; ++i) {
        // With fewer than 48 live blocks, two draws in three allocate and the rest free. At 48 a
        // free is forced, which bounds the memory in use.
        if (live.size() < 48 && random() % 3 != 0) {
          MemoryTag tag = tags[random() % 6];
          // About one request in eight may be up to 20000 bytes; the others are 1 to 256. The
          // added 1 keeps the size from being zero, so block[size - 1] below is valid.
          size_t size = 1 + random() % (random() % 8 == 0 ? 20000 : 256);
          char* block = static_cast<char*>(AllocateTagged(size, 16, tag, 0, __FILE__, __LINE__));
          ASSERT_NE(block, nullptr);
          block[0] = static_cast<char>(t);
          block[size - 1] = static_cast<char>(t);
          live.emplace_back(block, tag);
        } else if (!live.empty()) {
          size_t index = random() % live.size();
          auto [block, tag] = live[index];
          live.erase(live.begin() + static_cast<long>(index));
          ASSERT_EQ(block[0], static_cast<char>(t));
          // Blocks of tag 1 are freed by the thread that made them. Of the others, about one in
          // four waits in the shared list for whichever thread empties it next.
          if (tag != kMemoryTagThreadTemp && random() % 4 == 0) {
            std::lock_guard<std::mutex> hold(handOverLock);
            handOver.emplace_back(block, tag);
          } else {
            FreeTagged(block, tag);
          }
        }
        if (i % 1000 == 0) {
          std::lock_guard<std::mutex> hold(handOverLock);
          for (auto [block, tag] : handOver) FreeTagged(block, tag);
          handOver.clear();
        }
      }
      // What is still live must go before the cleanup, since blocks of tag 1 lie in the stack heap
      // that the cleanup destroys.
      for (auto [block, tag] : live) FreeTagged(block, tag);
      ThreadHeapCleanup();
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The threads have been joined, so the list needs no lock here. It holds whatever was handed
  // over after the last time a thread emptied it.
  for (auto [block, tag] : handOver) FreeTagged(block, tag);
  handOver.clear();
  // Clearing a vector keeps its storage, and that storage counts as used bytes of a heap. It is
  // given back here, as is that of the thread list below, or the exact comparison at the end would
  // fail.
  handOver.shrink_to_fit();
  threads.clear();
  threads.shrink_to_fit();
  for (int i = 0; i < manager->GetRegisteredHeapCount(); ++i) EXPECT_TRUE(Registered(i)->CheckIntegrity());
  for (int k = 0; k < 3; ++k) EXPECT_EQ(Registered(groups[k])->GetUsedBytes(), usedBefore[k]);
}

// ---- Teardown (child processes: the manager is a process singleton) -----------------------------

TEST(MemoryManagerTeardownDeathTest, AfterShutdownTheBootstrapHeapServesAgain) {
  // Shutting the manager down cannot be undone within a process, so it happens in a child and the
  // remaining tests keep their heaps. Exit code 0 means that every check passed; CHILD_CHECK
  // leaves with 1.
  EXPECT_EXIT(
      {
        // The forked child's only thread is its main thread.
        SetMainThreadId(CurrentThreadId());
        MemoryManager* manager = Manager();
        char* fromHeaps = static_cast<char*>(AllocateTagged(5000, 16, 30, 0, __FILE__, __LINE__));
        MemoryFrameMaintenance(true);
        ShutdownMemoryManager();
        CHILD_CHECK(!manager->AreHeapsReady());
        CHILD_CHECK(manager->IsSetUpDone());
        CHILD_CHECK(manager->GetRegisteredHeapCount() == 0);
        CHILD_CHECK(manager->GetThreadHeapRegistry() == nullptr);
        for (MemoryTag tag = 0; tag < kFixedMemoryTagCount; ++tag) {
          // After teardown the fixed tags still have a heap: they all lead back to the bootstrap
          // heap instead of to null, so late allocations are served.
          CHILD_CHECK(manager->GetHeapForLabel(tag) == manager->GetBootstrapHeap());
        }
        CHILD_CHECK(GetThreadTempHeapCapacity() == 0);
        for (MemoryTag tag : {0, 1, 2, 8, 13, 30}) {
          void* block = AllocateTagged(100, 16, tag, 0, __FILE__, __LINE__);
          CHILD_CHECK(block != nullptr);
          CHILD_CHECK(manager->GetBootstrapHeap()->Contains(block));
          // Growing from 100 to 3000 bytes must stay within the bootstrap heap, whatever the tag,
          // since the other heaps are gone.
          block = ReallocateTagged(block, 3000, 16, tag, 0, __FILE__, __LINE__);
          CHILD_CHECK(manager->GetBootstrapHeap()->Contains(block));
          FreeTagged(block, tag);
        }
        // A block of a heap that no longer exists is left alone, silently.
        {
          FixedReportCapture capture;
          FreeTagged(fromHeaps, 30);
          CHILD_CHECK(capture.Count() == 0);
        }
        // Threads started now have no stack heap; tag 1 still works.
        std::thread worker([] {
          // Has no effect after teardown, because there is no registry left to hold a stack heap.
          // Tag 1 is then served by the bootstrap heap.
          InitializeThreadHeap(0x10000);
          CHILD_CHECK(ThreadHeapRegistry::GetCurrentThreadStackHeap() == nullptr);
          void* block = AllocateTagged(100, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__);
          CHILD_CHECK(block != nullptr);
          FreeTagged(block, kMemoryTagThreadTemp);
          // Called although this thread has no stack heap: the cleanup has to cope with that, and
          // with the registry being gone.
          ThreadHeapCleanup();
        });
        worker.join();
        // Not exit(): the test framework's static objects hold blocks of the destroyed heaps, and
        // static destructors must not run after teardown.
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
