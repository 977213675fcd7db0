// FrameStatistics: the per-frame figures a device counts (draws, primitives, vertices, batches and
// the like), the screen figures the statistics display derives memory use from, and two timers.
// Saving and restoring copies the counters and timed totals only: the screen figures and the running
// timer belong to the record they live in.
#pragma once

#include <cstdint>

class FrameStatistics {
 public:
  FrameStatistics() = default;
  // Copies every counter and both timed totals; the target's screen figures and timer state stay.
  FrameStatistics(const FrameStatistics&) = delete;
  FrameStatistics& operator=(const FrameStatistics& other);

  // Clears every counter; the screen figures, the timed totals and the timer stay.
  void Reset();
  // Clears the five per-frame draw counters and timed seconds A (the threaded device's reset).
  // Entry point for callers outside the engine: nothing in game calls it.
  void ClearFrameCounters();
  // Each of the last four is taken only when it is not negative.
  // Entry point for callers outside the engine: nothing in game calls it.
  void SetScreen(int32_t width, int32_t height, int32_t colorBytes, int32_t depthBytes, int32_t extraBytes,
                 int32_t samples);
  void StartTimer();
  void StopTimer();
  // Entry point for callers outside the engine: nothing in game calls it.
  void StopTimerB();

  // Counters. The first five are the per-frame draw counters; the dynamic batch counts into draw
  // calls, batched objects, primitives and vertices and into the tick total.
  uint32_t drawCalls = 0;
  uint32_t primitives = 0;
  uint32_t vertices = 0;
  uint32_t batches = 0;
  uint32_t batchedObjects = 0;
  uint32_t shaderPassCalls = 0;
  uint32_t stateChanges = 0;
  uint32_t renderTargetChanges = 0;
  uint32_t shadowCasters = 0;
  uint32_t usedTextureCount = 0;
  uint32_t usedTextureBytes = 0;
  uint32_t uploadedBytes = 0;
  uint64_t batchTicks = 0;
  uint64_t clearTicks = 0;  // time spent in camera clears while a frame is measured

  // Screen figures.
  int32_t screenWidth = 64;
  int32_t screenHeight = 64;
  int32_t colorBytesPerPixel = 4;
  int32_t depthBytesPerPixel = 4;
  int32_t extraBytesPerPixel = 4;
  int32_t antialiasingSamples = 0;  // 0 counts as 1
  int32_t screenBytes = 64 * ((4 + 4) * 1 + 4) * 64;

  // Timers.
  double timerStart = 0.0;
  float timedSecondsA = 0.0f;
  float timedSecondsB = 0.0f;
  bool timerRunning = false;

 private:
  void CopyCounters(const FrameStatistics& other);
};
