// The memory manager with every tag served by the system allocator, as in the sanitizer test build
// of the engine (chosen here at run time, so it is tested in every build): the same front-end rules
// as on the real heaps, one system block per allocation, no heaps at all.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "foundation/memory/memory_manager.h"
#include "foundation/memory/memory_manager_internal.h"
#include "foundation/reporting/report.h"
#include "foundation/tests/memory/fixed_report_capture.h"

// The test program supplies this answer itself, and the first test expects the manager to give the
// same one through UsesRealHeaps(). The expectations below about absent heaps all depend on it
// being false.
bool MemoryManagerUsesRealHeaps() { return false; }

// Huge requests must fail with null under the sanitizers too, as they do in the C library.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
// Each sanitizer runtime looks up its own function by name, so both are defined. With the default
// setting an oversized request ends the process, and the kImpossible cases could not see a null
// result.
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// Far beyond any machine, yet within the overflow guard.
constexpr size_t kImpossible = size_t{1} << 46;

TEST(MemoryPassthrough, NoHeapsExistAndSetUpCreatesNone) {
  MemoryManager* manager = GetMemoryManager();
  EXPECT_FALSE(manager->UsesRealHeaps());
  // Set-up runs before the counts are read, so a count of 0 shows that it creates nothing, not
  // merely that it has yet to run.
  InitializeMainThreadHeap();
  EXPECT_EQ(manager->GetRegisteredHeapCount(), 0);
  EXPECT_EQ(manager->GetThreadHeapRegistry(), nullptr);
  EXPECT_EQ(GetThreadTempHeapCapacity(), 0u);
  EXPECT_FALSE(SetThreadTempHeapCapacity(0x100000));
  void* block = AllocateTagged(100, 16, 30, 0, __FILE__, __LINE__);
  EXPECT_EQ(manager->FindOwningHeap(block), nullptr);
  FreeTagged(block, 30);
  ThreadHeapsFrameMaintenance();
  MemoryFrameMaintenance(false);
}

TEST(MemoryPassthrough, EveryBlockIsItsOwnSystemBlockOfTheRequestedSize) {
  for (MemoryTag tag : {0, 1, 2, 8, 66, 200}) {
    SCOPED_TRACE(tag);
    // A request for 0 bytes must still give a real block: non-null, and distinct from another one
    // live at the same time.
    void* first = AllocateTagged(0, 16, tag, 0, __FILE__, __LINE__);
    void* second = AllocateTagged(0, 16, tag, 0, __FILE__, __LINE__);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    void* block = AllocateTagged(37, 16, tag, 0, __FILE__, __LINE__);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer knows the exact size, so the byte after the block is caught.
    EXPECT_EQ(malloc_usable_size(first), 1u);
    // The size stays exactly 37. Rounding it to the alignment would give 48 and hide an overrun of
    // up to 11 bytes.
    EXPECT_EQ(malloc_usable_size(block), 37u);
#else
    // The C library may round a block up, so only the lower bound holds here.
    EXPECT_GE(malloc_usable_size(block), 37u);
#endif
    FreeTagged(block, tag);
    FreeTagged(second, tag);
    FreeTagged(first, tag);
  }
  void* fromNew = OperatorNew(0);
  EXPECT_GE(malloc_usable_size(fromNew), 4u);
  OperatorDelete(fromNew);
}

#if defined(__SANITIZE_ADDRESS__)
// The block holds bytes 0 to 23, so index 24 is the first one past it; padding the request to 32
// would let the write pass unnoticed. The volatile pointer keeps the compiler from dropping the
// store, and the death test runs it in a child process, so this program survives.
TEST(MemoryPassthroughDeathTest, SanitizerCatchesAnOverflowOfATaggedBlock) {
  EXPECT_DEATH(
      {
        volatile char* block = static_cast<char*>(AllocateTagged(24, 16, 13, 0, __FILE__, __LINE__));
        block[24] = 1;
      },
      "heap-buffer-overflow");
}
#endif

TEST(MemoryPassthrough, AlignmentIsRaisedToSixteenAndHonouredThroughReallocation) {
  struct Case {
    size_t requested, guaranteed;
  };
  // Requests of 1 and 4 are raised to 16, and 24, which is no power of two, becomes 32.
  for (Case c : {Case{1, 16}, Case{4, 16}, Case{24, 32}, Case{64, 64}, Case{4096, 4096}}) {
    SCOPED_TRACE(c.requested);
    char* block = static_cast<char*>(AllocateTagged(100, c.requested, 30, 0, __FILE__, __LINE__));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.guaranteed, 0u);
    for (int i = 0; i < 100; ++i) block[i] = static_cast<char>(i);
    // One growth and one shrink. Only the first 50 bytes are compared, because that is all the
    // final size keeps.
    for (size_t size : {5000, 50}) {
      block = static_cast<char*>(ReallocateTagged(block, size, c.requested, 30, 0, __FILE__, __LINE__));
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.guaranteed, 0u);
      for (int i = 0; i < 50; ++i) ASSERT_EQ(block[i], static_cast<char>(i));
    }
    FreeTagged(block, 30);
  }
}

TEST(MemoryPassthrough, ReallocateOfNullAllocatesAndToZeroFrees) {
  void* block = ReallocateTagged(nullptr, 64, 16, 1, 0, __FILE__, __LINE__);
  ASSERT_NE(block, nullptr);
  // Null here means the block was freed, not that the call failed, so the test must not free it
  // again.
  EXPECT_EQ(ReallocateTagged(block, 0, 16, 1, 0, __FILE__, __LINE__), nullptr);
}

TEST(MemoryPassthrough, OverflowGuardAndSystemFailuresAreReportedAsOnTheRealHeaps) {
  struct Case {
    size_t size;
    uint32_t flags;
    int reports;
    uint32_t reportFlags;
  };
  // SIZE_MAX - 100 trips the overflow guard, which reports even under kAllocateNoFailureReport;
  // the flag only lowers the data error to a warning. kImpossible, 64 TiB, passes the guard and is
  // refused by the system, and there the flag silences the report altogether.
  const Case cases[] = {
      {SIZE_MAX - 100, kAllocateNoFailureReport, 1, kReportWarning},
      {SIZE_MAX - 100, 0, 1, kReportDataError},
      {kImpossible, kAllocateNoFailureReport, 0, 0},
      {kImpossible, 0, 1, kReportMemoryError},
  };
  // One block serves all four reallocation attempts. Each must fail without freeing or changing
  // it, which the byte check after the loop confirms.
  char* block = static_cast<char*>(AllocateTagged(32, 16, 30, 0, __FILE__, __LINE__));
  std::memset(block, 0x77, 32);
  for (const Case& c : cases) {
    for (bool reallocate : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.size << " flags " << c.flags << (reallocate ? " reallocate" : ""));
      FixedReportCapture capture;
      void* result = reallocate ? ReallocateTagged(block, c.size, 16, 30, c.flags, __FILE__, __LINE__)
                                : AllocateTagged(c.size, 16, 30, c.flags, __FILE__, __LINE__);
      EXPECT_EQ(result, nullptr);
      EXPECT_EQ(capture.Total(), c.reports);
      if (c.reports != 0) {
        EXPECT_EQ(capture.Last().flags, c.reportFlags);
      }
      // Only the system's refusal carries the memory summary, and it does so even though there are
      // no heaps to list.
      if (c.reportFlags == kReportMemoryError) {
        EXPECT_NE(std::strstr(capture.Last().text, "Memory by heap:"), nullptr) << capture.Last().text;
      }
    }
  }
  for (int i = 0; i < 32; ++i) ASSERT_EQ(block[i], 0x77);
  FreeTagged(block, 30);
}

TEST(MemoryPassthrough, ThreadsNeedNoSetUp) {
  std::thread worker([] {
    // The worker makes the set-up and clean-up calls anyway: they must do no harm without heaps,
    // and the thread temp tag must still yield a block.
    InitializeThreadHeap(0x10000);
    void* block = AllocateTagged(100, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__);
    EXPECT_NE(block, nullptr);
    FreeTagged(block, kMemoryTagThreadTemp);
    ThreadHeapCleanup();
  });
  worker.join();
}

}  // namespace
