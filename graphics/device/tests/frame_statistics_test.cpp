/*
 * Checks the per-frame counters of a render device: the memory figure worked out from the screen
 * size, the copying between current and saved statistics, and the two timers. Screen figures
 * belong to the current statistics alone, so saving, resetting and restoring leave them in place.
 * Reset and clear are different operations, each sparing different fields.
 */
#include <gtest/gtest.h>

#include "graphics/device/frame_statistics.h"
#include "graphics/device/render_device.h"

TEST(FrameStatistics, DefaultScreenFiguresAndScreenBytes) {
  FrameStatistics stats;
  EXPECT_EQ(stats.screenBytes, 49152);
  struct Case {
    int32_t width, height, color, depth, extra, samples;
    int32_t bytes;
  } cases[] = {
      {64, 64, -1, -1, -1, -1, 49152},                 // negative values keep the current figures
      {100, 50, 4, 4, 0, 4, 100 * (8 * 4) * 50},
      {100, 50, 4, 4, 0, 0, 100 * 8 * 50},             // 0 samples counts as 1
      {100, 50, -1, 2, -1, -1, 100 * (4 + 2) * 50},     // keeps colour 4 and extra 0 from before
      {65536, 65536, 16, 16, 16, 8, INT32_MAX},        // saturates
  };
  // The rows share one object and depend on their order, since a negative value keeps what an
  // earlier row set. The last row would overflow 32 bits and is held at INT32_MAX.
  for (const Case& c : cases) {
    stats.SetScreen(c.width, c.height, c.color, c.depth, c.extra, c.samples);
    EXPECT_EQ(stats.screenBytes, c.bytes) << c.width << "x" << c.height;
  }
}

TEST(FrameStatistics, SaveAndRestoreCopyCountersButNotScreenFigures) {
  RenderDevice device;
  FrameStatistics& current = device.currentStatistics;
  current.drawCalls = 10;
  current.vertices = 300;
  current.uploadedBytes = 7;
  // This value does not fit 32 bits, so a copy through a narrower type would lose it.
  current.batchTicks = 1ull << 40;
  current.timedSecondsA = 1.5f;
  current.timedSecondsB = 2.5f;
  current.SetScreen(800, 600, 4, 4, 0, 1);
  device.SaveFrameStatistics();
  EXPECT_EQ(device.savedStatistics.drawCalls, 10u);
  EXPECT_EQ(device.savedStatistics.batchTicks, 1ull << 40);
  EXPECT_EQ(device.savedStatistics.timedSecondsB, 2.5f);
  EXPECT_EQ(device.savedStatistics.screenWidth, 64);
  EXPECT_EQ(device.savedStatistics.screenBytes, 49152);

  device.ResetFrameStatistics();
  EXPECT_EQ(current.drawCalls, 0u);
  EXPECT_EQ(current.batchTicks, 0u);
  EXPECT_EQ(current.timedSecondsA, 1.5f);  // reset leaves the timed totals
  EXPECT_EQ(current.screenWidth, 800);
  current.drawCalls = 99;
  current.timedSecondsA = 0.0f;
  device.RestoreFrameStatistics();
  EXPECT_EQ(current.drawCalls, 10u);
  EXPECT_EQ(current.vertices, 300u);
  EXPECT_EQ(current.uploadedBytes, 7u);
  EXPECT_EQ(current.timedSecondsA, 1.5f);
  EXPECT_EQ(current.screenWidth, 800);
  EXPECT_EQ(current.screenBytes, 800 * 8 * 600);

  // Clearing zeroes the first timed total, which reset spares, but keeps the uploaded bytes and
  // the second total.
  current.ClearFrameCounters();
  EXPECT_EQ(current.drawCalls + current.primitives + current.vertices + current.batches + current.batchedObjects, 0u);
  EXPECT_EQ(current.uploadedBytes, 7u);
  EXPECT_EQ(current.timedSecondsA, 0.0f);
  EXPECT_EQ(current.timedSecondsB, 2.5f);
}

TEST(FrameStatistics, TimersAccumulateSeparately) {
  RenderDevice device;
  FrameStatistics& stats = device.currentStatistics;
  device.BeginFrameStatistics();
  EXPECT_TRUE(stats.timerRunning);
  device.EndFrameStatistics();
  EXPECT_FALSE(stats.timerRunning);
  EXPECT_GE(stats.timedSecondsA, 0.0f);
  stats.StartTimer();
  // Moving the start back avoids a real wait. The two seconds must land in the second total only.
  stats.timerStart -= 2.0;  // as if started two seconds ago
  stats.StopTimerB();
  EXPECT_GE(stats.timedSecondsB, 2.0f);
  EXPECT_LT(stats.timedSecondsA, 1.0f);
}
