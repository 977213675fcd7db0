/*
 * Drives the process-wide audio memory front through its three sources: the default heap,
 * installed callbacks and a caller block run by a pluggable block allocator. The tests check the
 * byte counters, peaks, failure notices and reports that the front keeps on the way. A tiny
 * first-fit allocator plays the pool for the caller block. The front and its settings are shared
 * state, so the fixture puts the allocator interface and the type mask back after each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/block_allocator_interface.h"
#include "audio/engine/tests/audio_test_support.h"

namespace {

// A small first-fit allocator over the caller block, standing in for the engine memory pool: blocks
// of 16-byte steps behind 16-byte headers {usable size, used}, split on allocation, joined with a
// free successor on release.
struct FirstFit {
  // Exactly 16 bytes, so a block behind a 16-byte aligned header is aligned as well.
  struct Header {
    uint32_t size;
    uint32_t used;
    uint64_t padding;
  };
  // The alignment rounds the 20 bytes of fields up to 32 with 8-byte pointers, so the first header
  // right behind the state is 16-byte aligned too.
  struct alignas(16) State {
    unsigned char* end;
    void* region;
    uint32_t length;
  };
  // Points into the caller's region at the newest state, which lets a test read the start and
  // length that the front passed to Create. It is valid just as long as that region is.
  static State* last;

  static Header* First(State* state) { return reinterpret_cast<Header*>(state + 1); }
  static Header* Next(Header* header) {
    return reinterpret_cast<Header*>(reinterpret_cast<unsigned char*>(header + 1) + header->size);
  }
  static void* Create(void* region, uint32_t length, uint32_t) {
    // A null return refuses the region. CallerBlockRefusals relies on this with a length of 256.
    if (length < 505) return nullptr;
    State* state = static_cast<State*>(region);
    state->end = static_cast<unsigned char*>(region) + length;
    state->region = region;
    state->length = length;
    Header* first = First(state);
    // The whole remainder becomes one free block. For 512 bytes that is 512 - 32 - 16 = 464.
    // Rounding down to 16 keeps the following header position aligned and no further than the end.
    first->size = static_cast<uint32_t>(state->end - reinterpret_cast<unsigned char*>(first + 1)) & ~15u;
    first->used = 0;
    last = state;
    return state;
  }
  static void* Allocate(void* opaque, uint32_t size) {
    State* state = static_cast<State*>(opaque);
    uint32_t need = (size + 15u) & ~15u;
    for (Header* h = First(state); reinterpret_cast<unsigned char*>(h) < state->end; h = Next(h)) {
      if (h->used != 0 || h->size < need) continue;
      // Splits when the remainder can hold its own header and at least 16 usable bytes; otherwise
      // the caller gets the whole block, larger than asked. With 464 free and a need of 48, the
      // rest becomes 464 - 48 - 16 = 400.
      if (h->size >= need + 2 * sizeof(Header)) {
        Header* rest = reinterpret_cast<Header*>(reinterpret_cast<unsigned char*>(h + 1) + need);
        rest->size = h->size - need - static_cast<uint32_t>(sizeof(Header));
        rest->used = 0;
        h->size = need;
      }
      h->used = 1;
      return h + 1;
    }
    return nullptr;
  }
  static void Free(void* opaque, void* block) {
    State* state = static_cast<State*>(opaque);
    Header* h = static_cast<Header*>(block) - 1;
    h->used = 0;
    Header* next = Next(h);
    // The bound is tested first because the last block's successor lies at the end of the region,
    // where there is no header to read. A free predecessor is not joined, so freeing in rising
    // address order leaves neighbours separate.
    if (reinterpret_cast<unsigned char*>(next) < state->end && next->used == 0)
      h->size += next->size + static_cast<uint32_t>(sizeof(Header));
  }
  static void* Reallocate(void* state, void* block, uint32_t size) {
    // The new block is taken while the old one is still in use, so both must fit at once. On
    // failure the old block stays as it was, contents included.
    void* moved = Allocate(state, size);
    if (moved == nullptr) return nullptr;
    // Copies the smaller of the old usable size and the new request, so neither block is overrun
    // when growing or shrinking.
    uint32_t keep = UsableSize(block) < size ? UsableSize(block) : size;
    std::memcpy(moved, block, keep);
    Free(state, block);
    return moved;
  }
  // Gives the rounded size, not the requested one: a request for 40 bytes reports 48.
  static uint32_t UsableSize(const void* block) { return (static_cast<const Header*>(block) - 1)->size; }
};
FirstFit::State* FirstFit::last = nullptr;

const BlockAllocatorInterface kFirstFit = {FirstFit::Create, FirstFit::Allocate, FirstFit::Free,
                                           FirstFit::Reallocate, FirstFit::UsableSize};

class AudioMemoryFrontTest : public AudioMemoryTest {
 protected:
  void TearDown() override {
    AudioMemoryTest::TearDown();
    // The interface and the mask are process-wide and would leak into the next test. They are
    // reset after the base fixture's own teardown has run.
    SetBlockAllocatorInterface(nullptr);
    GetAudioProcessState().memoryTypeMask = 0xFFFFFFFFu;
  }
  AudioMemory& memory = GetAudioMemory();
};

TEST_F(AudioMemoryFrontTest, CallbackModeCountsTheHeader) {
  TestHeap& heap = TestHeap::Get();
  heap.Install();
  void* block = memory.Allocate(100, __FILE__, __LINE__, 0, false);
  ASSERT_NE(block, nullptr);
  // The 16-byte header (size, flags, padding) keeps the heap's alignment: 100 costs 116.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
  ASSERT_EQ(heap.allocateSizes.size(), 1u);
  EXPECT_EQ(heap.allocateSizes[0], 116u);
  EXPECT_EQ(memory.CurrentBytes(), 116u);
  EXPECT_EQ(memory.PeakBytes(), 116u);
  EXPECT_EQ(memory.SecondCurrentBytes(), 0u);
  memory.Free(block, __FILE__, __LINE__);
  EXPECT_EQ(memory.CurrentBytes(), 0u);
  // Freeing lowers the current count but leaves the peak standing.
  EXPECT_EQ(memory.PeakBytes(), 116u);
  EXPECT_EQ(heap.freeCalls, 1);

  unsigned char* zeroed = static_cast<unsigned char*>(memory.AllocateZeroed(64, __FILE__, __LINE__, 0));
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(zeroed[i], 0) << i;  // the test heap fills with 0xAB
  memory.Free(zeroed, __FILE__, __LINE__);
  // Freeing null is accepted and does nothing that the test has to undo.
  memory.Free(nullptr, __FILE__, __LINE__);
}

TEST_F(AudioMemoryFrontTest, SecondKindMovesOnlyTheSecondPair) {
  TestHeap::Get().Install();
  void* block = memory.Allocate(100, __FILE__, __LINE__, kAudioMemorySecondKind, false);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(memory.SecondCurrentBytes(), 116u);
  EXPECT_EQ(memory.SecondPeakBytes(), 116u);
  EXPECT_EQ(memory.CurrentBytes(), 0u);
  EXPECT_EQ(memory.PeakBytes(), 0u);
  // The call names no kind, so the front has to learn from the block itself which pair to adjust.
  // The peak becomes 300 + 16 = 316 and not 432, because the old 116 bytes are not counted beside
  // the new ones.
  block = memory.Reallocate(block, 300, __FILE__, __LINE__);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(memory.SecondCurrentBytes(), 316u);
  EXPECT_EQ(memory.SecondPeakBytes(), 316u);
  EXPECT_EQ(memory.CurrentBytes(), 0u);
  memory.Free(block, __FILE__, __LINE__);
  EXPECT_EQ(memory.SecondCurrentBytes(), 0u);
  EXPECT_EQ(memory.PeakBytes(), 0u);
}

TEST_F(AudioMemoryFrontTest, TypeMaskReachesTheCallbacksOnly) {
  TestHeap& heap = TestHeap::Get();
  heap.Install();
  // The mask leaves out the second kind, so the callback sees the housekeeping flag alone, while
  // the front still counts 10 + 16 = 26 bytes in the second pair.
  GetAudioProcessState().memoryTypeMask = 0x100000u | kAudioMemoryHousekeeping;
  void* block = memory.Allocate(10, __FILE__, __LINE__, kAudioMemorySecondKind | kAudioMemoryHousekeeping, false);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(heap.allocateFlags[0], kAudioMemoryHousekeeping);
  // The bytes leave the pair they were counted in, whatever the mask lets through.
  EXPECT_EQ(memory.SecondCurrentBytes(), 26u);
  memory.Free(block, __FILE__, __LINE__);
  EXPECT_EQ(memory.SecondCurrentBytes(), 0u);
}

TEST_F(AudioMemoryFrontTest, FailuresKeepStateAndNotifyOnce) {
  TestHeap& heap = TestHeap::Get();
  heap.Install();
  RecordNotifications();
  ReportCapture reports;
  void* block = memory.Allocate(100, __FILE__, __LINE__, 0, false);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0x11, 100);
  // The limit applies to the size with its header: 116 was served before, while 1000 + 16 = 1016
  // is refused. A failed reallocation must leave the old block valid, hence the later check of its
  // 100 bytes.
  heap.failAbove = 200;
  EXPECT_EQ(memory.Reallocate(block, 1000, "mixer.cpp", 77), nullptr);
  EXPECT_EQ(memory.CurrentBytes(), 116u);
  EXPECT_EQ(memory.PeakBytes(), 116u);
  ASSERT_EQ(Notifications::List().size(), 1u);
  const Notifications::Entry& entry = Notifications::List()[0];
  EXPECT_EQ(entry.engine, nullptr);
  EXPECT_EQ(entry.kind, kAudioNotifyAllocationFailed);
  // The notification carries the size that failed, header included, as a number cast to a pointer.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(entry.second), 1016u);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("mixer.cpp(77)"), std::string::npos);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(static_cast<unsigned char*>(block)[i], 0x11);

  EXPECT_EQ(memory.Allocate(500, __FILE__, __LINE__, 0, false), nullptr);
  ASSERT_EQ(Notifications::List().size(), 2u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Notifications::List()[1].second), 516u);
  // Beyond what the 32-bit header holds: refused before the heap is asked.
  size_t calls = heap.allocateSizes.size();
  // Cut to 32 bits, 2^33 + 16 would become 16 and the heap would serve a tiny block. The unchanged
  // call count shows that the size is checked before the callback runs.
  EXPECT_EQ(memory.Allocate(size_t{1} << 33, __FILE__, __LINE__, 0, false), nullptr);
  EXPECT_EQ(heap.allocateSizes.size(), calls);
  EXPECT_EQ(memory.CurrentBytes(), 116u);
  memory.Free(block, __FILE__, __LINE__);
}

TEST_F(AudioMemoryFrontTest, DefaultHeapFailsThroughTheSystemHook) {
  RecordNotifications();
  ReportCapture reports;
  void* block = memory.Allocate(100, __FILE__, __LINE__, 0, false);
  ASSERT_NE(block, nullptr);
  {
    // The limit holds for this scope. The requests for 2000 and 5000 bytes fail and notify once
    // each; the one for 500 passes, which also shows that the block outlived the failed
    // reallocation before it.
    FailAllocationsAbove failing(1000);
    EXPECT_EQ(memory.Allocate(2000, __FILE__, __LINE__, 0, false), nullptr);
    EXPECT_EQ(memory.Reallocate(block, 5000, __FILE__, __LINE__), nullptr);
    void* small = memory.Reallocate(block, 500, __FILE__, __LINE__);
    ASSERT_NE(small, nullptr);
    block = small;
  }
  EXPECT_EQ(Notifications::Count(kAudioNotifyAllocationFailed), 2);
  EXPECT_EQ(memory.CurrentBytes(), 516u);
  memory.Free(block, __FILE__, __LINE__);
}

TEST_F(AudioMemoryFrontTest, CallerBlockStartsAlignedAndRoundsItsLength) {
  SetBlockAllocatorInterface(&kFirstFit);
  alignas(256) static unsigned char region[2048];
  unsigned char* block = region + 16;
  ASSERT_EQ(memory.UseCallerBlock(block, 1000, 256), kAudioOk);
  // Start 240 bytes in, 760 bytes left, rounded down to 512.
  EXPECT_EQ(memory.CallerRegion(), region + 256);
  EXPECT_EQ(memory.CallerRegionLength(), 512u);
  EXPECT_EQ(FirstFit::last->region, region + 256);
  EXPECT_EQ(FirstFit::last->length, 512u);

  // Three nulls switch from the default heap to the caller block, which is accepted because
  // UseCallerBlock has succeeded before.
  ASSERT_EQ(memory.SetCallbacks(nullptr, nullptr, nullptr), kAudioOk);
  void* a = memory.Allocate(40, __FILE__, __LINE__, 0, false);
  ASSERT_NE(a, nullptr);
  EXPECT_GE(static_cast<unsigned char*>(a), region + 256);
  EXPECT_LT(static_cast<unsigned char*>(a), region + 768);
  EXPECT_EQ(memory.CurrentBytes(), 48u);  // the pool's usable size
  // Needs 112 bytes after rounding and takes them from the 400 left behind the first block. The
  // old 48 bytes are then freed, but their successor is in use, so the two are not joined.
  void* b = memory.Reallocate(a, 100, __FILE__, __LINE__);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(memory.CurrentBytes(), 112u);
  // Blocks of the second kind carry no flags in the pool; they count (and are freed) in the first
  // pair.
  void* c = memory.Allocate(16, __FILE__, __LINE__, kAudioMemorySecondKind, false);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(memory.SecondCurrentBytes(), 0u);
  {
    ReportCapture reports;
    // More than the whole region can hold: the call fails with one report and does not turn to the
    // default heap.
    EXPECT_EQ(memory.Allocate(4000, __FILE__, __LINE__, 0, false), nullptr);
    EXPECT_EQ(reports.Count(), 1u);
  }
  memory.Free(b, __FILE__, __LINE__);
  memory.Free(c, __FILE__, __LINE__);
  EXPECT_EQ(memory.CurrentBytes(), 0u);
  // The highest sum was 112 for b plus 16 for c. The 48 bytes of the moved block are not added to
  // the 112 that replaced them.
  EXPECT_EQ(memory.PeakBytes(), 128u);
}

TEST_F(AudioMemoryFrontTest, CallerBlockRefusals) {
  ReportCapture reports;
  alignas(256) static unsigned char region[1024];
  // No engine memory pool installed.
  EXPECT_EQ(memory.UseCallerBlock(region, 1024, 256), kAudioOutOfMemory);
  SetBlockAllocatorInterface(&kFirstFit);
  // From here an allocator is installed, so each refusal comes from the arguments. A start at
  // offset 1 moves up 255 bytes to the next multiple of 256, leaving 45 of 300, which round down
  // to 0.
  EXPECT_EQ(memory.UseCallerBlock(nullptr, 1024, 256), kAudioOutOfMemory);
  EXPECT_EQ(memory.UseCallerBlock(region, 0, 256), kAudioOutOfMemory);
  EXPECT_EQ(memory.UseCallerBlock(region + 1, 300, 256), kAudioOutOfMemory);  // nothing left after the start
  EXPECT_EQ(memory.UseCallerBlock(region, 300, 256), kAudioOutOfMemory);      // 256 bytes: below the pool's minimum
  EXPECT_EQ(memory.CallerRegion(), nullptr);
  // All null selects a caller block only when there is one; a partial set is refused.
  EXPECT_EQ(memory.SetCallbacks(nullptr, nullptr, nullptr), kAudioInvalidArgument);
  // A refused set leaves the source in force unchanged, as the allocation below shows.
  EXPECT_EQ(memory.SetCallbacks(TestHeap::Allocate, nullptr, TestHeap::Free), kAudioInvalidArgument);
  void* block = memory.Allocate(8, __FILE__, __LINE__, 0, false);  // still the default heap
  ASSERT_NE(block, nullptr);
  memory.Free(block, __FILE__, __LINE__);
}

TEST_F(AudioMemoryFrontTest, SharedScratchLivesWhileHeld) {
  SharedScratch holder;
  void* first = AcquireSharedScratch(&holder, 16384, __FILE__, __LINE__);
  ASSERT_NE(first, nullptr);
  // A second acquire returns the same buffer and just adds a reference. The first release
  // therefore keeps the bytes allocated, and the second one frees them and clears the pointer.
  EXPECT_EQ(AcquireSharedScratch(&holder, 16384, __FILE__, __LINE__), first);
  EXPECT_EQ(holder.references, 2);
  ReleaseSharedScratch(&holder, __FILE__, __LINE__);
  EXPECT_NE(memory.CurrentBytes(), 0u);
  ReleaseSharedScratch(&holder, __FILE__, __LINE__);
  EXPECT_EQ(holder.buffer, nullptr);
  ReleaseSharedScratch(&holder, __FILE__, __LINE__);  // nobody holds it: nothing
  EXPECT_EQ(holder.references, 0);

  TestHeap::Get().Install();
  // The 16384 bytes are far above the limit, so the acquire fails. Had the reference been counted
  // all the same, the next acquire would take the null buffer for a held one.
  TestHeap::Get().failAbove = 100;
  ReportCapture reports;
  EXPECT_EQ(AcquireSharedScratch(&holder, 16384, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(holder.references, 0);  // a later acquire tries again
}

TEST_F(AudioMemoryFrontTest, ThreadsShareTheCounters) {
  std::vector<std::thread> threads;
  // Even threads count in the first pair and odd ones in the second, so two threads compete for
  // each. Sizes both grow and shrink: at i = 63 a block goes from 79 to 47 bytes. A lost update
  // would leave a counter away from zero.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 2000; ++i) {
        void* block = GetAudioMemory().Allocate(static_cast<size_t>(16 + i % 64), __FILE__, __LINE__,
                                                t % 2 == 0 ? 0u : kAudioMemorySecondKind, false);
        block = GetAudioMemory().Reallocate(block, static_cast<size_t>(32 + i % 48), __FILE__, __LINE__);
        GetAudioMemory().Free(block, __FILE__, __LINE__);
      }
    });
  }
  // The counters are read after the joins, when each thread has freed its last block.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(memory.CurrentBytes(), 0u);
  EXPECT_EQ(memory.SecondCurrentBytes(), 0u);
}

}  // namespace
