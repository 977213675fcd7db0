/*
 * Checks alignment, content and forced failure of the aligned allocator, each test freeing the
 * blocks it obtained.
 */
#include "platform/os/system_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(SystemAllocator, BlocksAreSixteenByteAlignedAndReallocateKeepsContents) {
  // Sizes on both sides of a 16-byte multiple: 1 and 15 are rounded up to 16, 17 to 32.
  for (size_t size : {size_t{1}, size_t{15}, size_t{17}, size_t{4096}, size_t{1} << 20}) {
    auto* block = static_cast<unsigned char*>(SystemAlignedAllocate(size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    std::memset(block, 0x5A, size);
    auto* grown = static_cast<unsigned char*>(SystemAlignedReallocate(block, size * 3, size));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(grown) % 16, 0u);
    // Only the first size bytes are checked, as the grown tail has no defined content.
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(grown[i], 0x5A);
    SystemAlignedFree(grown, size * 3);
  }
  SystemAlignedFree(nullptr, 0);
}

TEST(SystemAllocator, FailureHookRefusesChosenRequests) {
  struct Hook {
    static bool FailLarge(size_t size, void* data) {
      ++*static_cast<int*>(data);
      return size >= 1000;
    }
  };
  int calls = 0;
  SetSystemAllocationFailureHook(&Hook::FailLarge, &calls);
  void* small = SystemAlignedAllocate(10);
  EXPECT_NE(small, nullptr);
  EXPECT_EQ(SystemAlignedAllocate(1000), nullptr);
  EXPECT_EQ(SystemAlignedReallocate(small, 5000, 10), nullptr);  // old block stays valid
  // The hook is global and holds the address of the local counter, so it must be removed before
  // the test returns.
  SetSystemAllocationFailureHook(nullptr, nullptr);
  // The requests for 10, 1000 and 5000 bytes each asked the hook once.
  EXPECT_EQ(calls, 3);
  void* large = SystemAlignedAllocate(1000);
  EXPECT_NE(large, nullptr);
  SystemAlignedFree(large, 1000);
  SystemAlignedFree(small, 10);
}
