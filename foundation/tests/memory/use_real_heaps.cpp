// Test programs of the memory system run on the real heaps even in the test build, and run their
// tests from a main of their own so that set-up happens on the main thread first.
#include <gtest/gtest.h>

#include "foundation/memory/memory_manager.h"
#include "foundation/system/platform_services.h"
#include "foundation/memory/region_heap.h"

bool MemoryManagerUsesRealHeaps() { return true; }

int main(int argc, char** argv) {
  SetMainThreadId(CurrentThreadId());
  // Out-of-memory tests make the dedicated path fail on purpose; it need not sleep between tries.
  RegionHeap::SetDedicatedRetryDelay(0);
  InitializeMainThreadHeap();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
