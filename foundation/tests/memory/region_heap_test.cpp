// RegionHeap: request rounding and the two lists, front-region and dedicated accounting,
// region release, reallocation in place and by moving, system allocation failure (region halving,
// dedicated retries, failed reallocation), Contains from another thread, the exact-size lists and the
// thread caches, and in-place construction.
#include "foundation/memory/region_heap.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/system/platform_services.h"
#include "foundation/memory/tlsf_pool.h"
#include "foundation/tests/report_capture.h"
#include "platform/os/system_allocator.h"

namespace {

constexpr size_t kKiB = 1024;
constexpr size_t kMiB = 1024 * 1024;
// Bytes a dedicated block costs beyond its size: alignment + the header word - 1.
constexpr size_t DedicatedOverhead(size_t alignment) { return alignment + sizeof(size_t) - 1; }

// Makes system allocations fail on the arming thread only, so that whatever else the test program
// allocates (the real heaps serve this program) is unaffected. While a plan is armed the test
// itself must not allocate: results are checked after the scope ends.
struct FailurePlan {
  size_t failFrom = SIZE_MAX;  // sizes at or above this fail
  size_t failBelow = 0;        // sizes below this fail
  uint32_t thread = 0;
  int calls = 0;
  size_t sizes[128] = {};

  int CountCalls(size_t size) const {
    int count = 0;
    for (int i = 0; i < calls && i < 128; ++i) count += sizes[i] == size ? 1 : 0;
    return count;
  }
};

bool FailureHook(size_t size, void* userData) {
  FailurePlan* plan = static_cast<FailurePlan*>(userData);
  if (CurrentThreadId() != plan->thread) return false;
  if (plan->calls < 128) plan->sizes[plan->calls] = size;
  plan->calls += 1;
  return size >= plan->failFrom || size < plan->failBelow;
}

class FailureScope {
 public:
  explicit FailureScope(FailurePlan& plan) {
    plan.thread = CurrentThreadId();
    SetSystemAllocationFailureHook(FailureHook, &plan);
  }
  ~FailureScope() { SetSystemAllocationFailureHook(nullptr, nullptr); }
};

// No sleeps between dedicated attempts while a test runs.
class RegionHeapTest : public testing::Test {
 protected:
  void SetUp() override {
    savedDelay_ = RegionHeap::GetDedicatedRetryDelay();
    RegionHeap::SetDedicatedRetryDelay(0);
  }
  void TearDown() override { RegionHeap::SetDedicatedRetryDelay(savedDelay_); }

  static void ExpectEmpty(RegionHeap& heap) {
    EXPECT_EQ(heap.GetUsedBytes(), 0u);
    EXPECT_EQ(heap.GetReservedBytes(), 0u);
    EXPECT_EQ(heap.GetOverheadBytes(), 0u);
    EXPECT_EQ(heap.GetBlockCount(), 0u);
    EXPECT_EQ(heap.GetSmallRegionCount() + heap.GetLargeRegionCount(), 0u);
    EXPECT_EQ(heap.GetDedicatedBlockCount(), 0u);
    EXPECT_TRUE(heap.CheckIntegrity());
  }

  // The fronts a heap may put before its pools: none, the exact-size lists, and (locked heaps) the
  // lists with a cache per thread.
  enum Front { kPoolsOnly, kExactLists, kThreadCache };
  static constexpr const char* kFrontNames[] = {"pools only", "exact-size lists", "thread cache"};
  static void Configure(RegionHeap& heap, Front front) {
    if (front != kPoolsOnly) heap.KeepExactSizeLists();
    if (front == kThreadCache) heap.EnableThreadCache();
  }
  // Listed and binned blocks go back to their pools, so that emptied regions go back to the system.
  static void Settle(RegionHeap& heap) {
    heap.ThreadCleanup();
    heap.ReleaseSpareRegion();
  }
  static void RandomOperations(bool locked, Front front);

  uint32_t savedDelay_ = 0;
};

TEST(RegionHeapRoundingTest, RequestsRoundToTheAlignmentThenToAPowerOfTwoStep) {
  struct Case {
    size_t size;
    size_t alignment;
    size_t rounded;
  };
  const Case cases[] = {
      {1000, 16, 1008},  // 1008 / 32 = 31: steps of 16
      {100, 4, 100},     // 100 / 32 = 3: steps of 2
      {100, 16, 112},
      {1100, 16, 1120},  // 1104 / 32 = 34: steps of 32
      {5000, 16, 5120},  // 5008 / 32 = 156: steps of 128
      {32, 16, 32},      // 32 and below: the alignment only
      {33, 1, 33},       // 33 / 32 = 1: steps of 1
      {1, 16, 16},
      {0, 16, 0},
      {300 * kKiB, 16, 304 * kKiB},  // 9600: steps of 8 KiB
      {size_t{1} << 62, 16, size_t{1} << 62},
      {100, 48, 128},  // not a power of two: raised to 64
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RegionHeap::RoundRequest(c.size, c.alignment), c.rounded) << c.size << "/" << c.alignment;
  }
  // Rounding that would pass SIZE_MAX.
  EXPECT_EQ(RegionHeap::RoundRequest(SIZE_MAX - 100, 16), SIZE_MAX);
  EXPECT_EQ(RegionHeap::RoundRequest(SIZE_MAX - (size_t{1} << 57), 1), SIZE_MAX);
  EXPECT_EQ(RegionHeap::RoundRequest(SIZE_MAX, 1), SIZE_MAX);

  RegionHeap heap(1 * kMiB, 0, false, "odd alignment");
  void* block = heap.Allocate(100, 48);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
  EXPECT_EQ(heap.GetBlockSize(block), 128u);
  heap.Deallocate(block);
  EXPECT_EQ(heap.GetReservedBytes(), 0u);
}

TEST_F(RegionHeapTest, FrontRegionAccounting) {
  RegionHeap heap(1 * kMiB, 0, false, "front");
  void* a = heap.Allocate(1000, 16);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  EXPECT_EQ(heap.GetBlockSize(a), 1008u);
  EXPECT_EQ(heap.GetUsedBytes(), 1008u);
  EXPECT_EQ(heap.GetReservedBytes(), 1 * kMiB);
  EXPECT_EQ(heap.GetOverheadBytes(), 0u);
  EXPECT_EQ(heap.GetBlockCount(), 1u);
  EXPECT_EQ(heap.GetLargeRegionCount(), 1u);
  EXPECT_EQ(heap.GetSmallRegionCount(), 0u);

  // The second block comes from the same (front) region.
  void* b = heap.Allocate(5000, 16);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(heap.GetBlockSize(b), 5120u);
  EXPECT_EQ(heap.GetUsedBytes(), 1008u + 5120u);
  EXPECT_EQ(heap.GetReservedBytes(), 1 * kMiB);
  EXPECT_EQ(heap.GetBlockCount(), 2u);
  EXPECT_EQ(heap.GetLargeRegionCount(), 1u);
  EXPECT_TRUE(heap.Contains(a));
  EXPECT_FALSE(heap.Contains(static_cast<char*>(b) + 100));  // only block starts belong to the heap
  int local = 0;
  EXPECT_FALSE(heap.Contains(&local));
  EXPECT_EQ(heap.GetBlockSize(&local), 0u);

  heap.Deallocate(a);
  EXPECT_EQ(heap.GetUsedBytes(), 5120u);
  EXPECT_EQ(heap.GetReservedBytes(), 1 * kMiB);  // b keeps the region
  EXPECT_TRUE(heap.TryDeallocate(b));
  EXPECT_FALSE(heap.TryDeallocate(b));
  EXPECT_FALSE(heap.TryDeallocate(&local));
  EXPECT_EQ(heap.GetPeakUsedBytes(), 1008u + 5120u);
  ExpectEmpty(heap);
}

// A block freed twice between live neighbours, and an address inside a block: refused before any
// counter changes, so that the region does not go back to the system under its live blocks.
TEST_F(RegionHeapTest, SecondFreeAndInteriorPointersChangeNothing) {
  for (auto [locked, front] : {std::pair{false, kPoolsOnly}, {true, kPoolsOnly}, {false, kExactLists},
                               {true, kExactLists}, {true, kThreadCache}}) {
    SCOPED_TRACE(std::string(locked ? "locked, " : "unlocked, ") + kFrontNames[front]);
    RegionHeap heap(1 * kMiB, 0, locked, "Test heap");
    Configure(heap, front);
    char* a = static_cast<char*>(heap.Allocate(1000, 16));
    char* b = static_cast<char*>(heap.Allocate(1000, 16));
    char* c = static_cast<char*>(heap.Allocate(1000, 16));
    ASSERT_TRUE(a && b && c);
    std::memset(c, 0x77, 1000);
    heap.Deallocate(b);
    const size_t used = heap.GetUsedBytes();
    EXPECT_FALSE(heap.TryDeallocate(b));
    EXPECT_FALSE(heap.TryDeallocate(a + 64));
    EXPECT_FALSE(heap.Contains(b));
    EXPECT_EQ(heap.GetBlockSize(b), 0u);
    EXPECT_EQ(heap.Reallocate(a + 64, 2000, 16), nullptr);
    EXPECT_EQ(heap.GetUsedBytes(), used);
    EXPECT_EQ(heap.GetBlockCount(), 2u);
    heap.Deallocate(a);
    EXPECT_EQ(heap.GetReservedBytes(), 1 * kMiB);
    EXPECT_TRUE(heap.Contains(c));
    EXPECT_EQ(c[999], 0x77);
    EXPECT_TRUE(heap.CheckIntegrity());
    heap.Deallocate(c);
    EXPECT_FALSE(heap.TryDeallocate(c));
    Settle(heap);
    ExpectEmpty(heap);
  }
}

// A freed block of the lists' range comes back for the next request of its size without a pool
// search, counted as freed meanwhile; the region stays until the lists go back to the pools.
TEST_F(RegionHeapTest, FreedBlocksOfOneSizeComeBackFromTheirList) {
  for (auto [locked, front] : {std::pair{false, kExactLists}, {true, kExactLists}, {true, kThreadCache}}) {
    SCOPED_TRACE(std::string(locked ? "locked, " : "unlocked, ") + kFrontNames[front]);
    RegionHeap heap(1 * kMiB, 0, locked, "lists");
    Configure(heap, front);
    void* blocks[4];
    for (void*& block : blocks) block = heap.Allocate(32 * kKiB, 16);
    void* small = heap.Allocate(100, 16);  // below the lists' range: straight back to the pool
    const size_t size = heap.GetBlockSize(blocks[0]);
    EXPECT_GE(size, 32 * kKiB);
    for (void* block : blocks) heap.Deallocate(block);
    heap.Deallocate(small);
    EXPECT_EQ(heap.GetUsedBytes(), 0u);
    EXPECT_EQ(heap.GetBlockCount(), 0u);
    EXPECT_EQ(heap.GetReservedBytes(), 1 * kMiB);
    EXPECT_TRUE(heap.CheckIntegrity());
    // Newest first, each at its old address.
    for (int i = 3; i >= 0; --i) EXPECT_EQ(heap.Allocate(32 * kKiB, 16), blocks[i]);
    EXPECT_EQ(heap.GetUsedBytes(), 4 * size);
    EXPECT_EQ(heap.GetBlockCount(), 4u);
    for (void* block : blocks) heap.Deallocate(block);
    Settle(heap);
    ExpectEmpty(heap);
  }
}

// Below 1 KiB a request takes a listed block of its own class or of up to three classes above, the
// nearest first, also where that window runs from one word of the classes' table into the next; a
// block further up stays listed.
TEST_F(RegionHeapTest, RequestsBelowOneKibTakeTheNearestListedBlockOfTheirWindow) {
  struct Case {
    size_t request;
    std::vector<size_t> listed;  // sizes freed onto the lists, in this order
    int served;                  // index into listed, or -1
  };
  const Case cases[] = {
      {380, {400}, 0},          {380, {416}, -1},         {1000, {1024}, 0},  {1000, {1088}, 0},
      {1000, {1120}, -1},       {1000, {1088, 1024}, 1},  {1000, {1120, 1056}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "request " << c.request << ", first listed " << c.listed[0]);
    RegionHeap heap(1 * kMiB, 0, false, "window");
    Configure(heap, kExactLists);
    std::vector<void*> listed;
    for (size_t size : c.listed) listed.push_back(heap.Allocate(size, 16));
    void* keep = heap.Allocate(100, 16);  // the region stays while the lists empty
    for (void* block : listed) ASSERT_TRUE(heap.FreeToFront(block));
    void* block = heap.AllocateFromFrontOrPools(c.request);
    ASSERT_NE(block, nullptr);
    if (c.served >= 0) {
      EXPECT_EQ(block, listed[c.served]);
    } else {
      for (void* other : listed) EXPECT_NE(block, other);
    }
    EXPECT_EQ(heap.GetBlockCount(), 2u);
    EXPECT_TRUE(heap.CheckIntegrity());
    heap.Deallocate(block);
    heap.Deallocate(keep);
    Settle(heap);
    ExpectEmpty(heap);
  }
}

// Runs of front requests of several sizes, freed in several orders and asked for again: every block
// lies where the full path puts it on a twin heap (at the same distance from the run's first block),
// with the same size, and the used bytes, block count and peak agree after every step.
TEST_F(RegionHeapTest, FrontRunsPlaceAndCountEveryBlockAsTheFullPathDoes) {
  struct Case {
    std::vector<size_t> sizes;  // requested in turn
    size_t count;               // requests per run
  };
  const Case cases[] = {
      {{200, 380}, 600}, {{16, 40}, 300},  {{1000, 1100, 300}, 300}, {{4 * kKiB, 250}, 150},
      {{64 * kKiB}, 12}, {{257, 511, 1023, 1025}, 300},
  };
  enum Order { kForward, kBackward, kOddThenEven };
  for (const Case& c : cases) {
    for (Order order : {kForward, kBackward, kOddThenEven}) {
      SCOPED_TRACE(testing::Message() << "first size " << c.sizes[0] << ", order " << order);
      RegionHeap front(1 * kMiB, 0, false, "front");
      Configure(front, kExactLists);
      RegionHeap full(1 * kMiB, 0, false, "full");
      Configure(full, kExactLists);
      std::vector<char*> fronts, fulls;
      auto expectSameCounters = [&] {
        EXPECT_EQ(front.GetUsedBytes(), full.GetUsedBytes());
        EXPECT_EQ(front.GetBlockCount(), full.GetBlockCount());
        EXPECT_EQ(front.GetPeakUsedBytes(), full.GetPeakUsedBytes());
        EXPECT_EQ(front.GetReservedBytes(), full.GetReservedBytes());
      };
      // Two runs: the second asks again after the first one's blocks went onto the lists or back to
      // the pools.
      for (int run = 0; run < 2; ++run) {
        for (size_t i = 0; i < c.count; ++i) {
          size_t size = c.sizes[i % c.sizes.size()];
          char* a = static_cast<char*>(front.AllocateFromFrontOrPools(size));
          char* b = static_cast<char*>(full.Allocate(size, 16));
          ASSERT_TRUE(a && b) << "request " << i;
          if (!fronts.empty()) {
            ASSERT_EQ(a - fronts[0], b - fulls[0]) << "request " << i << ", size " << size;
          }
          ASSERT_EQ(front.GetBlockSize(a), full.GetBlockSize(b));
          fronts.push_back(a);
          fulls.push_back(b);
          expectSameCounters();
        }
        std::vector<size_t> freeOrder;
        for (size_t i = 0; i < fronts.size(); ++i) freeOrder.push_back(order == kBackward ? fronts.size() - 1 - i : i);
        if (order == kOddThenEven) {
          std::stable_partition(freeOrder.begin(), freeOrder.end(), [](size_t i) { return i % 2 == 1; });
        }
        // Keep the first block of the run as the anchor of the next one.
        for (size_t k : freeOrder) {
          if (k == 0) continue;
          if (!front.FreeToFront(fronts[k])) front.Deallocate(fronts[k]);
          full.Deallocate(fulls[k]);
          expectSameCounters();
        }
        fronts.resize(1);
        fulls.resize(1);
      }
      EXPECT_TRUE(front.CheckIntegrity());
      front.Deallocate(fronts[0]);
      full.Deallocate(fulls[0]);
      Settle(front);
      Settle(full);
      ExpectEmpty(front);
      ExpectEmpty(full);
    }
  }
}

// Front requests carve the head of the list the search finds, as the full path does; every other
// operation between two requests (a full-path request, a reallocation in place or moving, a free to
// the pool or to the lists, a check) must leave the blocks where the full path puts them and the
// counters as it counts them. (Over-aligned requests are left out: regions are only 16-byte aligned,
// so their placement depends on where the system put each heap's region.)
TEST_F(RegionHeapTest, FrontRunsMatchTheFullPathAroundEveryOtherOperation) {
  enum Step { kNone, kFullRequest, kGrowInPlace, kShrink, kMove, kFreeListed, kFreePool, kCheck, kBigRequest };
  const Step steps[] = {kNone, kFullRequest, kGrowInPlace, kShrink, kMove, kFreeListed, kFreePool, kCheck, kBigRequest};
  // One region holds every block of a run, so that placement compares as offsets from the first.
  const std::vector<size_t> sizes = {200, 380, 40, 1000, 4 * kKiB, 96, 700, 3 * kKiB};
  for (Step step : steps) {
    SCOPED_TRACE(testing::Message() << "step " << step);
    RegionHeap front(4 * kMiB, 0, false, "front");
    Configure(front, kExactLists);
    RegionHeap full(4 * kMiB, 0, false, "full");
    Configure(full, kExactLists);
    std::vector<char*> fronts, fulls;
    auto same = [&](char* a, char* b) {
      ASSERT_EQ(a == nullptr, b == nullptr);
      if (a == nullptr) return;
      // Offsets from each heap's first block: equal placement inside regions laid out alike.
      ASSERT_EQ(a - fronts[0], b - fulls[0]);
      ASSERT_EQ(front.GetBlockSize(a), full.GetBlockSize(b));
    };
    auto counters = [&] {
      EXPECT_EQ(front.GetUsedBytes(), full.GetUsedBytes());
      EXPECT_EQ(front.GetBlockCount(), full.GetBlockCount());
      EXPECT_EQ(front.GetPeakUsedBytes(), full.GetPeakUsedBytes());
      EXPECT_EQ(front.GetReservedBytes(), full.GetReservedBytes());
      EXPECT_EQ(front.GetLargeRegionCount(), full.GetLargeRegionCount());
    };
    for (size_t i = 0; i < 400; ++i) {
      size_t size = sizes[i % sizes.size()];
      char* a = static_cast<char*>(front.AllocateFromFrontOrPools(size));
      char* b = static_cast<char*>(full.Allocate(size, 16));
      ASSERT_TRUE(a && b) << "request " << i;
      if (fronts.empty()) {
        fronts.push_back(a);
        fulls.push_back(b);
      } else {
        ASSERT_NO_FATAL_FAILURE(same(a, b)) << "request " << i;
        fronts.push_back(a);
        fulls.push_back(b);
      }
      counters();
      if (i % 7 != 3) continue;
      size_t k = fronts.size() - 2;  // the block before the newest: the held block's neighbour is the newest
      switch (step) {
        case kNone:
          break;
        case kFullRequest:
        case kBigRequest: {
          size_t request = step == kBigRequest ? 60 * kKiB : 300;
          char* c = static_cast<char*>(front.Allocate(request, 16));
          char* d = static_cast<char*>(full.Allocate(request, 16));
          ASSERT_NO_FATAL_FAILURE(same(c, d));
          fronts.push_back(c);
          fulls.push_back(d);
          break;
        }
        case kGrowInPlace:
        case kShrink:
        case kMove: {
          // The newest block borders the held one: growing it takes from the held block's room.
          size_t last = fronts.size() - 1;
          size_t target = step == kShrink ? 48 : step == kGrowInPlace ? front.GetBlockSize(fronts[last]) + 64 : 2 * kKiB;
          size_t index = step == kMove ? k : last;
          char* c = static_cast<char*>(front.Reallocate(fronts[index], target, 16));
          char* d = static_cast<char*>(full.Reallocate(fulls[index], target, 16));
          ASSERT_NO_FATAL_FAILURE(same(c, d));
          fronts[index] = c;
          fulls[index] = d;
          break;
        }
        case kFreeListed:
        case kFreePool: {
          // A listed free leaves the pools alone; a free to the pool merges with the held block's
          // neighbourhood.
          size_t index = step == kFreePool ? fronts.size() - 1 : k;
          if (step == kFreeListed) {
            if (!front.FreeToFront(fronts[index])) front.Deallocate(fronts[index]);
          } else {
            front.Deallocate(fronts[index]);
          }
          full.Deallocate(fulls[index]);
          fronts.erase(fronts.begin() + static_cast<ptrdiff_t>(index));
          fulls.erase(fulls.begin() + static_cast<ptrdiff_t>(index));
          break;
        }
        case kCheck:
          EXPECT_TRUE(front.CheckIntegrity());
          break;
      }
      counters();
    }
    EXPECT_TRUE(front.CheckIntegrity());
    EXPECT_TRUE(full.CheckIntegrity());
    for (size_t i = 0; i < fronts.size(); ++i) {
      if (!front.FreeToFront(fronts[i])) front.Deallocate(fronts[i]);
      full.Deallocate(fulls[i]);
    }
    counters();
    Settle(front);
    Settle(full);
    ExpectEmpty(front);
    ExpectEmpty(full);
  }
}

// The owning thread's front paths of an unlocked heap with lists: a free goes onto the lists only for
// the start of a live block of the lists' range (anything else is left to the full path, which
// reports it), and a request takes its class's newest block back. The region a free was last found in
// is forgotten when it goes back to the system: a later free of an address in it is refused, not read.
TEST_F(RegionHeapTest, FrontPathsTakeOnlyLiveBlocksOfTheListsRange) {
  RegionHeap heap(1 * kMiB, 0, false, "front");
  Configure(heap, kExactLists);
  RegionHeap other(1 * kMiB, 0, false, "other");
  char* a = static_cast<char*>(heap.Allocate(4 * kKiB, 16));
  char* b = static_cast<char*>(heap.Allocate(4 * kKiB, 16));
  char* small = static_cast<char*>(heap.Allocate(100, 16));
  char* foreign = static_cast<char*>(other.Allocate(4 * kKiB, 16));
  ASSERT_TRUE(a && b && small && foreign);
  // Nothing listed yet: a request finds nothing at the front.
  EXPECT_EQ(heap.AllocateFromFront(4 * kKiB), nullptr);
  EXPECT_FALSE(heap.FreeToFront(a + 64));
  EXPECT_FALSE(heap.FreeToFront(small));
  EXPECT_FALSE(heap.FreeToFront(foreign));
  EXPECT_EQ(heap.GetBlockCount(), 3u);
  ASSERT_TRUE(heap.FreeToFront(a));
  EXPECT_FALSE(heap.FreeToFront(a));
  EXPECT_FALSE(heap.Contains(a));
  EXPECT_EQ(heap.GetBlockCount(), 2u);
  EXPECT_EQ(heap.GetUsedBytes(), heap.GetBlockSize(b) + heap.GetBlockSize(small));
  // A request of another class of the range finds nothing; one of the same class takes the block.
  EXPECT_EQ(heap.AllocateFromFront(8 * kKiB), nullptr);
  EXPECT_EQ(heap.AllocateFromFront(4 * kKiB - 10), a);
  EXPECT_EQ(heap.GetBlockCount(), 3u);
  EXPECT_TRUE(heap.Contains(a));
  // Below the range, and out of it, nothing is served at the front.
  EXPECT_EQ(heap.AllocateFromFront(0), nullptr);
  EXPECT_EQ(heap.AllocateFromFront(RegionHeap::kExactListMaximum + 1), nullptr);
  ASSERT_TRUE(heap.FreeToFront(a));
  ASSERT_TRUE(heap.FreeToFront(b));
  heap.Deallocate(small);
  Settle(heap);
  ExpectEmpty(heap);
  EXPECT_FALSE(heap.FreeToFront(b));
  EXPECT_TRUE(heap.CheckIntegrity());
  other.Deallocate(foreign);
  ExpectEmpty(other);
}

// The front free paths read only the freed block's own size word. An address inside a live block
// whose preceding word looks like a used block's size passes there, but not the check of its
// neighbours when the lists or the bins go back to the pools: it is reported, the counters are as
// before the free, and the pool and the live block stay whole.
TEST_F(RegionHeapTest, AForgedBlockPassingTheFrontIsRefusedBeforeThePoolSeesIt) {
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "thread cache" : "exact-size lists");
    RegionHeap heap(1 * kMiB, 0, locked, "forged");
    Configure(heap, locked ? kThreadCache : kExactLists);
    auto use = [&] {
      ReportCapture reports;
      char* a = static_cast<char*>(heap.Allocate(8 * kKiB, 16));
      ASSERT_NE(a, nullptr);
      if (locked) {
        // A free through the lock makes the thread hold the region, so that the next free is binned
        // without the lock.
        void* other = heap.Allocate(4 * kKiB, 16);
        heap.Deallocate(other);
      }
      std::memset(a, 0x5a, 8 * kKiB);
      char* forged = a + 64;
      const size_t forgedSize = 1024;
      std::memcpy(forged - sizeof(size_t), &forgedSize, sizeof forgedSize);
      // The word after the forged block says that its predecessor is free.
      const size_t previousFree = 2;
      std::memcpy(forged + forgedSize, &previousFree, sizeof previousFree);
      const size_t used = heap.GetUsedBytes();
      const size_t count = heap.GetBlockCount();
      EXPECT_TRUE(heap.FreeToFront(forged));
      Settle(heap);
      ASSERT_EQ(reports.Count(), 1u);
      EXPECT_NE(reports.Last().find("not live blocks"), std::string::npos) << reports.Last();
      EXPECT_EQ(heap.GetUsedBytes(), used);
      EXPECT_EQ(heap.GetBlockCount(), count);
      EXPECT_TRUE(heap.Contains(a));
      EXPECT_TRUE(heap.CheckIntegrity());
      // The bytes the free path left alone are the caller's still.
      EXPECT_EQ(a[8 * kKiB - 1], 0x5a);
      EXPECT_EQ(forged[3 * sizeof(void*)], 0x5a);
      heap.Deallocate(a);
      Settle(heap);
      EXPECT_EQ(reports.Count(), 1u);
    };
    if (locked) {
      // A new thread for the cache: this one may have used its cache slots on other heaps already.
      std::thread user(use);
      user.join();
    } else {
      use();
    }
    ExpectEmpty(heap);
  }
}

// The manager's medium front: when the lists miss, an unlocked heap with lists serves the request from
// its pools, with the block, its size and the counters the full path would give; on any other heap it
// leaves the request to the full path. Only a block of the request's class is taken off the lists.
TEST_F(RegionHeapTest, FrontOrPoolsServesAListMissFromThePoolsOfTheOwningThreadsHeap) {
  RegionHeap heap(1 * kMiB, 0, false, "front");
  Configure(heap, kExactLists);
  RegionHeap full(1 * kMiB, 0, false, "full");
  Configure(full, kExactLists);
  std::vector<void*> blocks, peers;
  for (size_t size : {size_t{100}, size_t{380}, size_t{4 * kKiB}}) {
    char* block = static_cast<char*>(heap.AllocateFromFrontOrPools(size));
    char* peer = static_cast<char*>(full.Allocate(size, 16));
    ASSERT_TRUE(block && peer);
    EXPECT_TRUE(heap.Contains(block));
    EXPECT_EQ(heap.GetBlockSize(block), full.GetBlockSize(peer)) << size;
    std::memset(block, 0x5A, size);
    blocks.push_back(block);
    peers.push_back(peer);
  }
  EXPECT_EQ(heap.GetBlockCount(), full.GetBlockCount());
  EXPECT_EQ(heap.GetUsedBytes(), full.GetUsedBytes());
  // A freed block of the lists comes back before the pools are asked.
  char* listed = static_cast<char*>(heap.AllocateFromFrontOrPools(2 * kKiB));
  ASSERT_NE(listed, nullptr);
  ASSERT_TRUE(heap.FreeToFront(listed));
  EXPECT_EQ(heap.AllocateFromFrontOrPools(2 * kKiB), listed);
  blocks.push_back(listed);
  // Below 1 KiB a listed block a few classes above the request serves it too.
  char* small = static_cast<char*>(heap.AllocateFromFrontOrPools(380));
  ASSERT_NE(small, nullptr);
  ASSERT_TRUE(heap.FreeToFront(small));
  EXPECT_EQ(heap.AllocateFromFrontOrPools(360), small);
  blocks.push_back(small);
  // Out of the front's range nothing is served here.
  EXPECT_EQ(heap.AllocateFromFrontOrPools(0), nullptr);
  EXPECT_EQ(heap.AllocateFromFrontOrPools(RegionHeap::kExactListMaximum + 1), nullptr);
  EXPECT_TRUE(heap.CheckIntegrity());
  for (void* block : blocks) heap.Deallocate(block);
  for (void* peer : peers) full.Deallocate(peer);
  Settle(heap);
  Settle(full);
  ExpectEmpty(heap);
  ExpectEmpty(full);

  RegionHeap locked(1 * kMiB, 0, true, "locked");
  Configure(locked, kExactLists);
  RegionHeap pools(1 * kMiB, 0, false, "pools");
  EXPECT_EQ(locked.AllocateFromFrontOrPools(380), nullptr);
  EXPECT_EQ(pools.AllocateFromFrontOrPools(380), nullptr);
  EXPECT_EQ(locked.GetBlockCount() + pools.GetBlockCount(), 0u);
}

// When the pools and the system have no room, the blocks waiting on the lists (and in the caller's
// bins) go back to the pools before the request fails: a request of another size is served from them.
TEST_F(RegionHeapTest, WaitingBlocksGoBackBeforeARequestFails) {
  for (auto [locked, front] : {std::pair{false, kExactLists}, {true, kThreadCache}}) {
    SCOPED_TRACE(std::string(locked ? "locked, " : "unlocked, ") + kFrontNames[front]);
    RegionHeap heap(1 * kMiB, 0, locked, "full");
    Configure(heap, front);
    std::vector<void*> blocks{heap.Allocate(32 * kKiB, 16)};
    FailurePlan plan;
    plan.failFrom = 0;  // the system refuses everything
    void* other = nullptr;
    {
      FailureScope scope(plan);
      blocks.reserve(64);
      while (void* block = heap.Allocate(32 * kKiB, 16)) blocks.push_back(block);
      for (void* block : blocks) heap.Deallocate(block);
      other = heap.Allocate(48 * kKiB, 16);
    }
    ASSERT_NE(other, nullptr);
    EXPECT_GT(blocks.size(), 20u);
    EXPECT_EQ(heap.GetBlockCount(), 1u);
    EXPECT_TRUE(heap.CheckIntegrity());
    heap.Deallocate(other);
    Settle(heap);
    ExpectEmpty(heap);
  }
}

// Blocks that other threads free go to those threads' bins without the lock and are taken back there;
// they leave the statistics at the free, and go back to the pools at the thread's clean-up, or when
// the thread ends without one.
TEST_F(RegionHeapTest, ThreadCachesKeepTheStatisticsAndGoBackAtCleanUpAndExit) {
  RegionHeap heap(1 * kMiB, 0, true, "cached");
  heap.EnableThreadCache();
  EXPECT_TRUE(heap.HasThreadCache());
  RegionHeap unlocked(1 * kMiB, 0, false, "unlocked");
  unlocked.EnableThreadCache();
  EXPECT_FALSE(unlocked.HasThreadCache());
  std::vector<void*> handed;
  for (int i = 0; i < 8; ++i) handed.push_back(heap.Allocate(4 * kKiB + 512 * i, 16));
  for (bool cleanUp : {true, false}) {
    SCOPED_TRACE(cleanUp ? "clean-up" : "exit");
    std::thread worker([&] {
      // The main thread's blocks, freed here, come back here for their sizes.
      for (void* block : handed) heap.Deallocate(block);
      EXPECT_EQ(heap.GetUsedBytes(), 0u);
      EXPECT_EQ(heap.GetBlockCount(), 0u);
      for (int i = 0; i < 8; ++i) EXPECT_EQ(heap.Allocate(4 * kKiB + 512 * i, 16), handed[i]);
      EXPECT_EQ(heap.GetBlockCount(), 8u);
      for (void* block : handed) heap.Deallocate(block);
      for (void* block : handed) EXPECT_FALSE(heap.Contains(block));
      if (cleanUp) heap.ThreadCleanup();
    });
    worker.join();
    EXPECT_EQ(heap.GetUsedBytes(), 0u);
    EXPECT_EQ(heap.GetBlockCount(), 0u);
    // Every block is back in the pool: once this thread, which allocated them, lets go of its region
    // too, the region goes back.
    heap.ThreadCleanup();
    EXPECT_EQ(heap.GetSmallRegionCount() + heap.GetLargeRegionCount(), 0u);
    EXPECT_TRUE(heap.CheckIntegrity());
    handed.clear();
    for (int i = 0; i < 8; ++i) handed.push_back(heap.Allocate(4 * kKiB + 512 * i, 16));
  }
  for (void* block : handed) heap.Deallocate(block);
  Settle(heap);
  ExpectEmpty(heap);
}

// A thread carves from a region of its own. Its blocks that another thread frees go back to it without
// the lock when they pass that thread's spill allowance or fill one of its bins, and come back for its
// next requests; on the way they count as freed and a second free of one is refused. Many blocks of
// one size given back at once fill one bin far past its length.
// A thread keeps bins in front of every shared region of the standard heaps at once (one per heap
// group) and of a few more cached heaps: each frees and takes back its medium blocks without the lock.
TEST_F(RegionHeapTest, AThreadKeepsBinsForSeveralCachedHeapsAtOnce) {
  constexpr int kHeaps = 6;
  std::vector<std::unique_ptr<RegionHeap>> heaps;
  for (int i = 0; i < kHeaps; ++i) {
    heaps.push_back(std::make_unique<RegionHeap>(1 * kMiB, 0, true, "cached"));
    heaps.back()->EnableThreadCache();
  }
  // A new thread: this one may have used its cache slots on other heaps already.
  std::thread user([&] {
    std::vector<void*> kept;
    for (int i = 0; i < kHeaps; ++i) {
      SCOPED_TRACE(i);
      RegionHeap& heap = *heaps[i];
      void* a = heap.Allocate(4 * kKiB, 16);
      void* b = heap.Allocate(4 * kKiB, 16);
      ASSERT_TRUE(a && b);
      // The first free takes the lock and gives the thread a slot that holds the region.
      heap.Deallocate(b);
      EXPECT_TRUE(heap.FreeToFront(a));
      EXPECT_EQ(heap.GetBlockCount(), 0u);
      EXPECT_EQ(heap.AllocateFromFront(4 * kKiB), a);
      kept.push_back(a);
    }
    for (int i = 0; i < kHeaps; ++i) {
      heaps[i]->Deallocate(kept[i]);
      heaps[i]->ThreadCleanup();
    }
  });
  user.join();
  for (auto& heap : heaps) {
    heap->ReleaseSpareRegion();
    ExpectEmpty(*heap);
  }
}

TEST_F(RegionHeapTest, BlocksFreedOnAnotherThreadGoBackToTheThreadThatCarvedThem) {
  RegionHeap heap(4 * kMiB, 0, true, "owners");
  heap.EnableThreadCache();
  struct Case {
    size_t size;
    size_t count;
    size_t given;  // freed past the allowance (bytes) or a bin's length (33 blocks)
  };
  static_assert(RegionHeap::kThreadCacheSpill == 512 * kKiB && RegionHeap::kThreadCacheBinLength == 32);
  for (const Case& test : {Case{24 * kKiB, 30, 22}, Case{kKiB, 300, 297}}) {
    for (bool cleanUp : {true, false}) {
      SCOPED_TRACE(std::to_string(test.count) + " blocks of " + std::to_string(test.size) +
                   (cleanUp ? ", clean-up" : ", exit"));
      // A new thread carves: this one may have used its cache slots on other heaps already.
      std::thread carver([&] {
        std::vector<void*> carved;
        for (size_t i = 0; i < test.count; ++i) carved.push_back(heap.Allocate(test.size, 16));
        const size_t reserved = heap.GetReservedBytes();
        size_t refusedSecondFrees = 0;
        // The freer keeps its bins until the carver has asked again: what comes back then came past them.
        std::atomic<int> stage{0};
        std::thread freer([&] {
          for (void* block : carved) heap.Deallocate(block);
          EXPECT_EQ(heap.GetUsedBytes(), 0u);
          EXPECT_EQ(heap.GetBlockCount(), 0u);
          for (void* block : carved) {
            EXPECT_FALSE(heap.Contains(block));
            refusedSecondFrees += heap.TryDeallocate(block) ? 0 : 1;
          }
          stage.store(1);
          stage.notify_all();
          stage.wait(1);
          if (cleanUp) heap.ThreadCleanup();
        });
        stage.wait(0);
        std::vector<void*> again;
        for (size_t i = 0; i < test.given; ++i) again.push_back(heap.Allocate(test.size, 16));
        stage.store(2);
        stage.notify_all();
        freer.join();
        EXPECT_EQ(refusedSecondFrees, test.count);
        for (size_t i = 0; i < test.given; ++i) {
          EXPECT_NE(std::find(carved.begin(), carved.end(), again[i]), carved.end()) << i;
        }
        EXPECT_EQ(heap.GetBlockCount(), test.given);
        EXPECT_EQ(heap.GetUsedBytes(), test.given * heap.GetBlockSize(again[0]));
        // The rest went back to the pool with the freer's bins.
        for (size_t i = test.given; i < test.count; ++i) again.push_back(heap.Allocate(test.size, 16));
        std::vector<void*> sorted = again;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
        EXPECT_EQ(heap.GetBlockCount(), test.count);
        EXPECT_EQ(heap.GetReservedBytes(), reserved);
        EXPECT_TRUE(heap.CheckIntegrity());
        // Freed here, the whole lot goes through the carver's bins once more.
        for (void* block : again) heap.Deallocate(block);
        EXPECT_EQ(heap.GetUsedBytes(), 0u);
        EXPECT_EQ(heap.GetBlockCount(), 0u);
        heap.ThreadCleanup();
      });
      carver.join();
      Settle(heap);
      ExpectEmpty(heap);
    }
  }
}

TEST_F(RegionHeapTest, FreedBlocksAreReusedByTheTlsfPool) {
  RegionHeap heap(1 * kMiB, 0, true, "reuse");
  char* a = static_cast<char*>(heap.Allocate(4000, 16));
  void* b = heap.Allocate(4000, 16);
  ASSERT_TRUE(a && b);
  heap.Deallocate(a);
  // A request that fits the hole left by a is served from it, not from the untouched tail.
  char* c = static_cast<char*>(heap.Allocate(2000, 16));
  EXPECT_GE(c + 64, a);
  EXPECT_LT(c, a + 4032);
  void* d = heap.Allocate(1000, 16);  // the rest of the hole still serves smaller requests
  EXPECT_LT(static_cast<char*>(d), a + 4032);
  EXPECT_EQ(heap.GetReservedBytes(), 1 * kMiB);
  EXPECT_TRUE(heap.CheckIntegrity());
  for (void* block : {b, static_cast<void*>(c), d}) heap.Deallocate(block);
  ExpectEmpty(heap);
}

TEST_F(RegionHeapTest, SmallAndLargeListsFollowTheThreshold) {
  RegionHeap heap(1 * kMiB, 1024, false, "group1");
  void* a = heap.Allocate(1000, 16);  // 1008 < 1024: small list
  EXPECT_EQ(heap.GetSmallRegionCount(), 1u);
  EXPECT_EQ(heap.GetLargeRegionCount(), 0u);
  EXPECT_EQ(heap.GetBlockSize(a), 1008u);
  void* b = heap.Allocate(1100, 16);  // 1120: large list
  EXPECT_EQ(heap.GetSmallRegionCount(), 1u);
  EXPECT_EQ(heap.GetLargeRegionCount(), 1u);
  void* c = heap.Allocate(100, 4);  // stays 100: small list, pool granularity 8
  EXPECT_EQ(heap.GetSmallRegionCount(), 1u);
  EXPECT_EQ(heap.GetBlockSize(c), 104u);
  EXPECT_EQ(heap.GetReservedBytes(), 2 * kMiB);
  EXPECT_EQ(heap.GetUsedBytes(), 1008u + 1120u + 104u);
  heap.Deallocate(b);
  EXPECT_EQ(heap.GetLargeRegionCount(), 0u);
  EXPECT_EQ(heap.GetReservedBytes(), 1 * kMiB);
  heap.Deallocate(a);
  heap.Deallocate(c);
  ExpectEmpty(heap);
}

TEST_F(RegionHeapTest, RequestAboveAQuarterRegionGoesDedicatedWhenTheFrontRegionIsFull) {
  RegionHeap heap(1 * kMiB, 0, false, "quarter");
  const size_t blockSize = 250 * kKiB;  // below a quarter: may create regions
  // Fill region 1; the block that opens region 2 is its first.
  std::vector<void*> first;
  void* opener = nullptr;
  while (opener == nullptr) {
    void* block = heap.Allocate(blockSize, 16);
    ASSERT_NE(block, nullptr);
    if (heap.GetLargeRegionCount() == 2) {
      opener = block;
    } else {
      first.push_back(block);
    }
  }
  ASSERT_GE(first.size(), 3u);
  // Fill region 2 until a third region is needed, then give that one back: region 2 is the full front.
  std::vector<void*> second{opener};
  for (;;) {
    void* block = heap.Allocate(blockSize, 16);
    ASSERT_NE(block, nullptr);
    if (heap.GetLargeRegionCount() == 3) {
      heap.Deallocate(block);
      break;
    }
    second.push_back(block);
  }
  ASSERT_EQ(heap.GetLargeRegionCount(), 2u);
  ASSERT_EQ(heap.GetReservedBytes(), 2 * kMiB);
  // Region 1 gets room for 300 KiB.
  heap.Deallocate(first[0]);
  heap.Deallocate(first[1]);
  size_t used = heap.GetUsedBytes();

  void* big = heap.Allocate(300 * kKiB, 16);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(heap.GetDedicatedBlockCount(), 1u);
  EXPECT_EQ(heap.GetLargeRegionCount(), 2u);
  EXPECT_EQ(heap.GetBlockSize(big), 300 * kKiB);
  EXPECT_EQ(heap.GetUsedBytes(), used + 300 * kKiB);
  EXPECT_EQ(heap.GetReservedBytes(), 2 * kMiB + 300 * kKiB);
  EXPECT_EQ(heap.GetOverheadBytes(), DedicatedOverhead(16));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(big) % 16, 0u);
  EXPECT_TRUE(heap.Contains(big));

  // Below a quarter, the same situation walks the list and region 1 serves it.
  void* walked = heap.Allocate(200 * kKiB, 16);
  ASSERT_NE(walked, nullptr);
  EXPECT_EQ(heap.GetDedicatedBlockCount(), 1u);
  EXPECT_EQ(heap.GetReservedBytes(), 2 * kMiB + 300 * kKiB);

  heap.Deallocate(big);
  EXPECT_EQ(heap.GetReservedBytes(), 2 * kMiB);
  EXPECT_EQ(heap.GetOverheadBytes(), 0u);
  heap.Deallocate(walked);
  for (size_t i = 2; i < first.size(); ++i) heap.Deallocate(first[i]);
  for (void* block : second) heap.Deallocate(block);
  ExpectEmpty(heap);
}

TEST_F(RegionHeapTest, RegionSizedAndLargerRequestsAreAlwaysDedicated) {
  RegionHeap heap(1 * kMiB, 0, true, "huge");
  for (size_t size : {2 * kMiB, 1 * kMiB}) {
    void* block = heap.Allocate(size, 16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(heap.GetLargeRegionCount(), 0u);
    EXPECT_EQ(heap.GetDedicatedBlockCount(), 1u);
    EXPECT_EQ(heap.GetBlockSize(block), size);
    EXPECT_EQ(heap.GetReservedBytes(), size);
    EXPECT_EQ(heap.GetUsedBytes(), size);
    EXPECT_EQ(heap.GetOverheadBytes(), DedicatedOverhead(16));
    std::memset(block, 0x11, size);
    heap.Deallocate(block);
    ExpectEmpty(heap);
  }
}

TEST_F(RegionHeapTest, FreeingTheOnlyBlockOfARegionReturnsTheRegion) {
  RegionHeap heap(1 * kMiB, 0, false, "release");
  std::vector<void*> blocks;
  while (heap.GetLargeRegionCount() < 2) blocks.push_back(heap.Allocate(200 * kKiB, 16));
  EXPECT_EQ(heap.GetReservedBytes(), 2 * kMiB);
  // The last block is the only one of the second region.
  heap.Deallocate(blocks.back());
  blocks.pop_back();
  EXPECT_EQ(heap.GetReservedBytes(), 1 * kMiB);
  EXPECT_EQ(heap.GetLargeRegionCount(), 1u);
  for (void* block : blocks) heap.Deallocate(block);
  ExpectEmpty(heap);
}

TEST_F(RegionHeapTest, DedicatedBlockReportsItsRequestedSizeAndLayout) {
  RegionHeap heap(4 * kKiB, 0, false, "dedicated");
  for (size_t alignment : {16u, 64u, 4096u}) {
    char* block = static_cast<char*>(heap.Allocate(5000, alignment));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
    EXPECT_EQ(heap.GetBlockSize(block), 5000u);
    EXPECT_EQ(heap.GetUsedBytes(), 5000u);
    EXPECT_EQ(heap.GetReservedBytes(), 5000u);
    EXPECT_EQ(heap.GetOverheadBytes(), DedicatedOverhead(alignment));
    EXPECT_EQ(heap.GetBlockCount(), 1u);
    // Header word size x 2 | 1 below the block (system memory is 16-aligned, so there is a pad);
    // below it the pad's last word holds the pad length, filled with 0xAA before that.
    size_t header;
    std::memcpy(&header, block - sizeof header, sizeof header);
    EXPECT_EQ(header, 5000u * 2 + 1);
    size_t pad;
    std::memcpy(&pad, block - 2 * sizeof pad, sizeof pad);
    EXPECT_GE(pad, sizeof(size_t));
    EXPECT_LT(pad, alignment);
    if (pad > sizeof(size_t)) {
      EXPECT_EQ(static_cast<uint8_t>(block[-static_cast<ptrdiff_t>(2 * sizeof pad) - 1]), 0xAA);
    }
    EXPECT_TRUE(heap.Contains(block));
    EXPECT_FALSE(heap.Contains(block + 16));  // a dedicated record matches its block pointer only
    std::memset(block, 0x22, 5000);
    heap.Deallocate(block);
    ExpectEmpty(heap);
  }
}

TEST_F(RegionHeapTest, ReallocateGrowsInPlaceIntoAFreeSuccessor) {
  RegionHeap heap(1 * kMiB, 0, false, "grow");
  char* a = static_cast<char*>(heap.Allocate(1000, 16));
  void* b = heap.Allocate(1000, 16);
  void* c = heap.Allocate(1000, 16);
  for (int i = 0; i < 1000; ++i) a[i] = static_cast<char>(i);
  heap.Deallocate(b);
  char* grown = static_cast<char*>(heap.Reallocate(a, 1500, 16));
  EXPECT_EQ(grown, a);
  EXPECT_EQ(heap.GetBlockSize(a), 1504u);
  EXPECT_EQ(heap.GetUsedBytes(), 1504u + 1008u);
  EXPECT_EQ(heap.GetBlockCount(), 2u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(a[i], static_cast<char>(i));
  // Shrinking stays in place too.
  EXPECT_EQ(heap.Reallocate(a, 200, 16), a);
  EXPECT_EQ(heap.GetBlockSize(a), 208u);
  EXPECT_EQ(heap.GetUsedBytes(), 208u + 1008u);
  EXPECT_TRUE(heap.CheckIntegrity());
  heap.Deallocate(a);
  heap.Deallocate(c);
  ExpectEmpty(heap);
}

TEST_F(RegionHeapTest, ReallocateMovesForALargerAlignmentAndOutOfThePool) {
  RegionHeap heap(1 * kMiB, 0, true, "move");
  char* a = static_cast<char*>(heap.Allocate(1000, 16));
  for (int i = 0; i < 1000; ++i) a[i] = static_cast<char>(i * 3);
  size_t alignment = 32;
  while (reinterpret_cast<uintptr_t>(a) % alignment == 0) alignment *= 2;
  char* moved = static_cast<char*>(heap.Reallocate(a, 1000, alignment));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, a);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(moved) % alignment, 0u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(moved[i], static_cast<char>(i * 3));
  EXPECT_EQ(heap.GetBlockCount(), 1u);
  EXPECT_EQ(heap.GetUsedBytes(), heap.GetBlockSize(moved));

  // Growing beyond the region: a dedicated block with the contents; the emptied region goes back.
  char* huge = static_cast<char*>(heap.Reallocate(moved, 2 * kMiB, 16));
  ASSERT_NE(huge, nullptr);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(huge[i], static_cast<char>(i * 3));
  EXPECT_EQ(heap.GetLargeRegionCount(), 0u);
  EXPECT_EQ(heap.GetDedicatedBlockCount(), 1u);
  EXPECT_EQ(heap.GetReservedBytes(), 2 * kMiB);
  EXPECT_EQ(heap.GetUsedBytes(), 2 * kMiB);
  EXPECT_EQ(heap.GetBlockCount(), 1u);

  // A dedicated block always moves; the smaller size is copied.
  char* back = static_cast<char*>(heap.Reallocate(huge, 500, 16));
  ASSERT_NE(back, nullptr);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(back[i], static_cast<char>(i * 3));
  EXPECT_EQ(heap.GetDedicatedBlockCount(), 0u);
  EXPECT_EQ(heap.GetReservedBytes(), 1 * kMiB);
  EXPECT_EQ(heap.GetBlockSize(back), 512u);

  // Null pointer allocates; size 0 frees; a foreign pointer is refused.
  void* fresh = heap.Reallocate(nullptr, 64, 16);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(heap.Reallocate(fresh, 0, 16), nullptr);
  int local = 0;
  EXPECT_EQ(heap.Reallocate(&local, 64, 16), nullptr);
  heap.Deallocate(back);
  ExpectEmpty(heap);
}

TEST_F(RegionHeapTest, RoundingOverflowIsAnErrorAndAsksTheSystemNothing) {
  RegionHeap heap(1 * kMiB, 0, true, "overflow");
  FailurePlan plan;  // counts calls, fails none
  void* results[3];
  {
    FailureScope scope(plan);
    results[0] = heap.Allocate(SIZE_MAX - 100, 16);
    results[1] = heap.Allocate(SIZE_MAX, 1);
    results[2] = heap.Allocate((SIZE_MAX >> 1) + 16, 16);
  }
  for (void* result : results) EXPECT_EQ(result, nullptr);
  EXPECT_EQ(plan.calls, 0);
  ExpectEmpty(heap);
}

TEST_F(RegionHeapTest, RefusedRegionsAreHalvedWhileAboveTwiceTheRequest) {
  RegionHeap heap(1 * kMiB, 0, false, "halving");
  FailurePlan plan;
  plan.failFrom = 512 * kKiB;
  void* block;
  {
    FailureScope scope(plan);
    block = heap.Allocate(1000, 16);
  }
  ASSERT_NE(block, nullptr);
  ASSERT_GE(plan.calls, 3);
  EXPECT_EQ(plan.sizes[0], 1 * kMiB);
  EXPECT_EQ(plan.sizes[1], 512 * kKiB);
  EXPECT_EQ(plan.sizes[2], 256 * kKiB);
  EXPECT_EQ(heap.GetReservedBytes(), 256 * kKiB);
  EXPECT_EQ(heap.GetLargeRegionCount(), 1u);
  EXPECT_EQ(heap.GetDedicatedBlockCount(), 0u);
  heap.Deallocate(block);
  ExpectEmpty(heap);

  // 200 KiB: 256 KiB is not above twice the request, so the dedicated path serves it.
  FailurePlan second;
  second.failFrom = 512 * kKiB;
  {
    FailureScope scope(second);
    block = heap.Allocate(200 * kKiB, 16);
  }
  ASSERT_NE(block, nullptr);
  ASSERT_GE(second.calls, 3);
  EXPECT_EQ(second.sizes[0], 1 * kMiB);
  EXPECT_EQ(second.sizes[1], 512 * kKiB);
  EXPECT_EQ(second.sizes[2], 200 * kKiB + DedicatedOverhead(16));
  EXPECT_EQ(heap.GetLargeRegionCount(), 0u);
  EXPECT_EQ(heap.GetDedicatedBlockCount(), 1u);
  EXPECT_EQ(heap.GetReservedBytes(), 200 * kKiB);
  heap.Deallocate(block);
  ExpectEmpty(heap);
}

TEST_F(RegionHeapTest, DedicatedPathGivesUpAfterFiveAttempts) {
  RegionHeap heap(1 * kMiB, 0, true, "exhausted");
  FailurePlan plan;
  plan.failFrom = 0;  // everything fails
  void* block;
  {
    FailureScope scope(plan);
    block = heap.Allocate(1000, 16);
  }
  EXPECT_EQ(block, nullptr);
  // Regions from 1 MiB down while they can hold a pool, then five dedicated attempts.
  EXPECT_EQ(plan.CountCalls(1000 + DedicatedOverhead(16)), RegionHeap::kDedicatedAttempts);
  EXPECT_EQ(plan.sizes[0], 1 * kMiB);
  for (int i = 1; i < plan.calls && plan.sizes[i] != 1000 + DedicatedOverhead(16); ++i) {
    EXPECT_EQ(plan.sizes[i], plan.sizes[i - 1] / 2);
    EXPECT_GE(plan.sizes[i], kTlsfMinimumMemory);
  }
  ExpectEmpty(heap);
}

TEST_F(RegionHeapTest, DedicatedRetriesSleepAttemptTimesTheDelay) {
  RegionHeap heap(64 * kKiB, 0, false, "delay");
  RegionHeap::SetDedicatedRetryDelay(2000);  // 2 ms: sleeps of 2, 4, 6 and 8 ms
  FailurePlan plan;
  plan.failFrom = 0;
  void* block;
  auto start = std::chrono::steady_clock::now();
  {
    FailureScope scope(plan);
    block = heap.Allocate(1 * kMiB, 16);
  }
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(plan.calls, RegionHeap::kDedicatedAttempts);
  EXPECT_GE(elapsed, std::chrono::milliseconds(20));
  EXPECT_LT(elapsed, std::chrono::seconds(2));
  ExpectEmpty(heap);
}

TEST_F(RegionHeapTest, RefusedRecordsLeaveNothingBehind) {
  RegionHeap heap(1 * kMiB, 0, false, "records");
  FailurePlan plan;
  plan.failBelow = 256;  // the region and dedicated records
  void* block;
  {
    FailureScope scope(plan);
    block = heap.Allocate(1000, 16);
  }
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(plan.CountCalls(1000 + DedicatedOverhead(16)), RegionHeap::kDedicatedAttempts);
  ExpectEmpty(heap);
}

TEST_F(RegionHeapTest, FailedReallocateKeepsTheOldBlock) {
  RegionHeap heap(64 * kKiB, 0, true, "keep");
  char* a = static_cast<char*>(heap.Allocate(3000, 16));
  ASSERT_NE(a, nullptr);
  for (int i = 0; i < 3000; ++i) a[i] = static_cast<char>(i ^ 0x5A);
  size_t blockSize = heap.GetBlockSize(a);
  size_t used = heap.GetUsedBytes();
  FailurePlan plan;
  plan.failFrom = 0;
  void* grown;
  {
    FailureScope scope(plan);
    grown = heap.Reallocate(a, 200 * kKiB, 16);  // too big for the pool; the dedicated path fails
  }
  EXPECT_EQ(grown, nullptr);
  EXPECT_EQ(plan.calls, RegionHeap::kDedicatedAttempts);
  EXPECT_EQ(heap.GetBlockSize(a), blockSize);
  EXPECT_EQ(heap.GetUsedBytes(), used);
  EXPECT_EQ(heap.GetBlockCount(), 1u);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(a[i], static_cast<char>(i ^ 0x5A));
  // Without the failure the same request moves the block.
  grown = heap.Reallocate(a, 200 * kKiB, 16);
  ASSERT_NE(grown, nullptr);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(static_cast<char*>(grown)[i], static_cast<char>(i ^ 0x5A));
  heap.Deallocate(grown);
  ExpectEmpty(heap);
}

// The main-thread (unlocked) heap answers another thread's Contains and GetBlockSize under its lock
// while the main thread allocates, frees and changes the region and dedicated lists.
TEST_F(RegionHeapTest, ContainsFromAnotherThreadWhileTheMainThreadAllocates) {
  ASSERT_TRUE(IsMainThread());
  RegionHeap heap(256 * kKiB, 0, false, "main");
  void* target = heap.Allocate(512, 16);  // first block of its region: its neighbours below never change
  void* dedicated = heap.Allocate(300 * kKiB, 16);
  ASSERT_TRUE(target && dedicated);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::atomic<int> queries{0};
  std::thread reader([&] {
    int local = 0;
    while (!stop.load(std::memory_order_acquire) || queries.load() < 1000) {
      if (!heap.Contains(target) || !heap.Contains(dedicated) || heap.Contains(&local)) wrong.fetch_add(1);
      if (heap.GetBlockSize(target) != 512 || heap.GetBlockSize(dedicated) != 300 * kKiB) wrong.fetch_add(1);
      queries.fetch_add(1);
    }
  });
  std::mt19937 random(7);
  std::vector<void*> blocks;
  for (int step = 0; step < 20000 || queries.load() < 1000; ++step) {
    if (blocks.size() < 64 && random() % 2 == 0) {
      size_t size = random() % 16 == 0 ? 100 * kKiB + random() % (300 * kKiB) : 64 + random() % 4000;
      void* block = heap.Allocate(size, 16);
      ASSERT_NE(block, nullptr);
      blocks.push_back(block);
    } else if (!blocks.empty()) {
      size_t index = random() % blocks.size();
      heap.Deallocate(blocks[index]);
      blocks[index] = blocks.back();
      blocks.pop_back();
    }
  }
  stop.store(true, std::memory_order_release);
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GE(queries.load(), 1000);
  for (void* block : blocks) heap.Deallocate(block);
  heap.Deallocate(target);
  heap.Deallocate(dedicated);
  ExpectEmpty(heap);
}

TEST_F(RegionHeapTest, RandomOperationsKeepCountersExact) {
  for (auto [locked, front] : {std::pair{false, kPoolsOnly}, {false, kExactLists}, {true, kThreadCache}}) {
    SCOPED_TRACE(std::string(locked ? "locked, " : "unlocked, ") + kFrontNames[front]);
    RandomOperations(locked, front);
  }
}

void RegionHeapTest::RandomOperations(bool locked, Front front) {
  RegionHeap heap(64 * kKiB, 512, locked, "random");
  Configure(heap, front);
  std::mt19937 random(99);
  struct Live {
    size_t size;
    uint8_t fill;
  };
  std::map<char*, Live> live;
  auto intact = [](char* block, size_t size, uint8_t fill) {
    for (size_t i = 0; i < size; ++i) {
      if (static_cast<uint8_t>(block[i]) != fill) return false;
    }
    return true;
  };
  for (int step = 0; step < 20000; ++step) {
    int action = static_cast<int>(random() % 10);
    size_t size = random() % 20 == 0 ? 10 * kKiB + random() % (100 * kKiB) : 1 + random() % 2000;
    size_t alignment = size_t{16} << (random() % 3);
    if (action < 5 || live.empty()) {
      char* block = static_cast<char*>(heap.Allocate(size, alignment));
      ASSERT_NE(block, nullptr);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
      ASSERT_GE(heap.GetBlockSize(block), size);
      uint8_t fill = static_cast<uint8_t>(random());
      std::memset(block, fill, size);
      live[block] = {size, fill};
    } else {
      auto it = live.begin();
      std::advance(it, random() % live.size());
      char* block = it->first;
      Live entry = it->second;
      ASSERT_TRUE(intact(block, entry.size, entry.fill));
      live.erase(it);
      if (action < 8) {
        heap.Deallocate(block);
      } else {
        char* moved = static_cast<char*>(heap.Reallocate(block, size, alignment));
        ASSERT_NE(moved, nullptr);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(moved) % alignment, 0u);
        ASSERT_TRUE(intact(moved, size < entry.size ? size : entry.size, entry.fill));
        std::memset(moved, entry.fill, size);
        live[moved] = {size, entry.fill};
      }
    }
    if (step % 500 == 0) {
      size_t used = 0;
      for (auto& [block, entry] : live) used += heap.GetBlockSize(block);
      ASSERT_EQ(heap.GetUsedBytes(), used);
      ASSERT_EQ(heap.GetBlockCount(), live.size());
      ASSERT_TRUE(heap.CheckIntegrity());
    }
  }
  for (auto& [block, entry] : live) {
    ASSERT_TRUE(intact(block, entry.size, entry.fill));
    heap.Deallocate(block);
  }
  Settle(heap);
  ExpectEmpty(heap);
}

// Constructed in a static arena and destroyed by its destructor, as the manager does: the destructor
// returns every region and dedicated block still held (LeakSanitizer checks the rest).
TEST_F(RegionHeapTest, InPlaceHeapReturnsEverythingWhenDestroyed) {
  alignas(RegionHeap) static unsigned char arena[sizeof(RegionHeap)];
  RegionHeap* heap = new (arena) RegionHeap(1 * kMiB, 1024, true, "arena");
  EXPECT_STREQ(heap->GetName(), "arena");
  EXPECT_TRUE(heap->IsLocked());
  EXPECT_EQ(heap->GetRegionSize(), 1 * kMiB);
  EXPECT_EQ(heap->GetSmallThreshold(), 1024u);
  ASSERT_NE(heap->Allocate(100, 16), nullptr);
  ASSERT_NE(heap->Allocate(5000, 16), nullptr);
  ASSERT_NE(heap->Allocate(3 * kMiB, 16), nullptr);
  EXPECT_EQ(heap->GetReservedBytes(), 2 * kMiB + 3 * kMiB);
  heap->~RegionHeap();
}

}  // namespace
