/*
 * Takes a LevelRowPool through its cycle: Init records the sizes, the first Acquire makes the slot
 * array and a buffer, Release gives a buffer back for reuse, and FreeAll returns the memory. The
 * tests hold the pool to clear answers when it is full, unprepared or given bad sizes, and to a
 * state it can go on from after a refused allocation.
 */
#include <gtest/gtest.h>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/level_row_pool.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/tests/audio_test_support.h"

namespace {

class LevelRowPoolTest : public AudioMemoryTest {
 protected:
  void SetUp() override {
    AudioMemoryTest::SetUp();
    pool.Construct();
  }
  void TearDown() override {
    pool.FreeAll();
    AudioMemoryTest::TearDown();
  }
  LevelRowPool pool;
};

TEST_F(LevelRowPoolTest, SlotsRunOutAndReleasedBuffersComeBackZeroed) {
  ASSERT_EQ(pool.Init(2, 8, 6), kAudioOk);
  EXPECT_EQ(pool.bufferBytes, 8u * 6u * 4u);
  EXPECT_EQ(GetAudioMemory().CurrentBytes(), 0u);  // Init allocates nothing
  float* first = nullptr;
  float* second = nullptr;
  float* third = nullptr;
  ASSERT_EQ(pool.Acquire(&first), kAudioOk);
  ASSERT_EQ(pool.Acquire(&second), kAudioOk);
  EXPECT_NE(first, second);
  EXPECT_EQ(pool.Acquire(&third), kAudioInternal);
  // Dirties all 8 * 6 = 48 floats, so the zeros read after the next Acquire must come from the
  // pool clearing the buffer.
  for (int i = 0; i < 48; ++i) second[i] = 0.5f;
  float unknown[48];
  EXPECT_EQ(pool.Release(unknown), kAudioOk);
  EXPECT_EQ(pool.Acquire(&third), kAudioInternal);  // nothing was freed by that
  EXPECT_EQ(pool.Release(second), kAudioOk);
  ASSERT_EQ(pool.Acquire(&third), kAudioOk);
  EXPECT_EQ(third, second);
  for (int i = 0; i < 48; ++i) ASSERT_EQ(third[i], 0.0f) << i;

  MemoryReport report;
  report.Init();
  pool.ReportMemory(&report);
  EXPECT_EQ(report.Sum(kMemoryCategoryVoices, 0), 2 * sizeof(LevelRowSlot) + 2 * pool.bufferBytes);
}

TEST_F(LevelRowPoolTest, EmptyPoolsAndBadSizes) {
  ReportCapture reports;
  float* buffer = nullptr;
  EXPECT_EQ(pool.Release(buffer), kAudioOk);  // no slots yet
  EXPECT_EQ(pool.Acquire(&buffer), kAudioInternal);
  EXPECT_EQ(pool.Acquire(nullptr), kAudioInvalidArgument);
  // The last case passes the sign checks, but 0x7FFFFFFF * 0x7FFFFFFF * 4 bytes is far beyond a
  // 32-bit size.
  struct Case {
    int32_t count, outputs, inputs;
  } bad[] = {{-1, 2, 2}, {2, -1, 2}, {2, 2, -1}, {2, 0x7FFFFFFF, 0x7FFFFFFF}};
  for (const Case& c : bad) EXPECT_EQ(pool.Init(c.count, c.outputs, c.inputs), kAudioInvalidArgument);
  EXPECT_EQ(pool.count, 0);
  // A slot array past what memory holds: 43 and nothing kept.
  ASSERT_EQ(pool.Init(0x7FFFFFFF, 16, 16), kAudioOk);
  EXPECT_EQ(pool.Acquire(&buffer), kAudioOutOfMemory);
  EXPECT_EQ(pool.slots, nullptr);
  EXPECT_EQ(GetAudioMemory().CurrentBytes(), 0u);
  // A buffer that cannot be made leaves the slot array and nothing else.
  ASSERT_EQ(pool.Init(4, 2, 2), kAudioOk);
  TestHeap::Get().Install();
  // Refusals count from 0: allocation 0 is the slot array, allocation 1 the first buffer.
  TestHeap::Get().failAllocation = 1;
  EXPECT_EQ(pool.Acquire(&buffer), kAudioOutOfMemory);
  ASSERT_NE(pool.slots, nullptr);
  EXPECT_EQ(pool.slots[0].buffer, nullptr);
  EXPECT_EQ(pool.Init(8, 2, 2), kAudioInvalidArgument);  // in use: FreeAll first
  // The retry reuses the slot array and fills the slot that was left empty.
  ASSERT_EQ(pool.Acquire(&buffer), kAudioOk);
  EXPECT_EQ(pool.slots[0].buffer, buffer);
}

}  // namespace
