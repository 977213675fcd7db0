// The long storage of the two string kinds on the real heaps: a TempString's in the calling
// thread's stack heap, a CoreString's elsewhere.
#include <gtest/gtest.h>

#include "foundation/text/core_string.h"
#include "foundation/memory/stack_heap.h"
#include "foundation/memory/thread_heap_registry.h"

namespace {

TEST(TempStringMemory, LongTextLiesInTheThreadStackHeap) {
  StackHeap* heap = ThreadHeapRegistry::GetCurrentThreadStackHeap();
  ASSERT_NE(heap, nullptr);
  size_t used = heap->GetUsedBytes();
  {
    TempString temp("a text longer than the fifteen inline characters");
    CoreString core(temp);
    ASSERT_FALSE(temp.IsInline());
    EXPECT_TRUE(heap->Contains(temp.CStr()));
    EXPECT_FALSE(heap->Contains(core.CStr()));
    ASSERT_TRUE(temp.Append(temp));  // regrowth stays on the same heap
    EXPECT_TRUE(heap->Contains(temp.CStr()));
  }
  EXPECT_EQ(heap->GetUsedBytes(), used);
}

}  // namespace
