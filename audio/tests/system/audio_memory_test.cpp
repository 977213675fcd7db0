// Engine memory that cannot be had, on the real heaps so that the system allocator's failure hook is
// reached: the manager's allocate and reallocate callbacks answer null (the engine then refuses with
// 43) and the block the engine had stays valid.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/system/audio_system_manager.h"
#include "foundation/tests/report_capture.h"

namespace {

constexpr size_t kLimit = 64u << 20;

TEST(AudioEngineMemoryTest, RefusedEngineMemoryIsNullAndLeavesTheOldBlock) {
  void* block = AudioSystemManager::EngineAllocate(256, 2, 0);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0x5A, 256);
  ReportCapture reports;
  {
    FailAllocationsAbove failing(kLimit);
    EXPECT_EQ(AudioSystemManager::EngineAllocate(kLimit + 1, 4, 0), nullptr);
    EXPECT_EQ(AudioSystemManager::EngineReallocate(block, kLimit + 1, 2, 0), nullptr);
  }
  EXPECT_GE(reports.Count(), 1u);
  EXPECT_EQ(static_cast<unsigned char*>(block)[255], 0x5A) << "the engine's block is untouched";
  AudioSystemManager::EngineFree(block, 2, 0);
}

}  // namespace
