/*
 * Copies, clears and fills in a device's frame figures. Assignment and Reset share one list of
 * counters, while the timed totals are copied by assignment alone. The two stop methods measure
 * from one shared start time and add to separate totals.
 */
#include "graphics/device/frame_statistics.h"

#include <algorithm>

#include "foundation/system/platform_services.h"

// A new counter has to be added here, or both assignment and Reset will miss it.
void FrameStatistics::CopyCounters(const FrameStatistics& other) {
  drawCalls = other.drawCalls;
  primitives = other.primitives;
  vertices = other.vertices;
  batches = other.batches;
  batchedObjects = other.batchedObjects;
  shaderPassCalls = other.shaderPassCalls;
  stateChanges = other.stateChanges;
  renderTargetChanges = other.renderTargetChanges;
  shadowCasters = other.shadowCasters;
  usedTextureCount = other.usedTextureCount;
  usedTextureBytes = other.usedTextureBytes;
  uploadedBytes = other.uploadedBytes;
  batchTicks = other.batchTicks;
  clearTicks = other.clearTicks;
}

FrameStatistics& FrameStatistics::operator=(const FrameStatistics& other) {
  if (this == &other) return *this;
  CopyCounters(other);
  timedSecondsA = other.timedSecondsA;
  timedSecondsB = other.timedSecondsB;
  return *this;
}

// Copies from a freshly made record, so the counters return to their declared defaults.
void FrameStatistics::Reset() { CopyCounters(FrameStatistics()); }

void FrameStatistics::ClearFrameCounters() {
  drawCalls = 0;
  primitives = 0;
  vertices = 0;
  batches = 0;
  batchedObjects = 0;
  timedSecondsA = 0.0f;
}

void FrameStatistics::SetScreen(int32_t width, int32_t height, int32_t colorBytes, int32_t depthBytes,
                                int32_t extraBytes, int32_t samples) {
  screenWidth = width;
  screenHeight = height;
  if (colorBytes >= 0) colorBytesPerPixel = colorBytes;
  if (depthBytes >= 0) depthBytesPerPixel = depthBytes;
  if (extraBytes >= 0) extraBytesPerPixel = extraBytes;
  if (samples >= 0) antialiasingSamples = samples;
  // Computed wide: a large multisampled screen overflows 32 bits; the figure saturates instead.
  const int64_t perPixel =
      int64_t{colorBytesPerPixel + depthBytesPerPixel} * std::max(antialiasingSamples, 1) + extraBytesPerPixel;
  // At 1920 x 1080 with 4 bytes for each part and 4 samples, a pixel takes (4 + 4) * 4 + 4 = 36
  // bytes, giving 74,649,600. At 7680 x 4320 with 8 samples it is 68 bytes and 2,256,076,800 in
  // total, which is stored as 2,147,483,647.
  const int64_t bytes = int64_t{screenWidth} * perPixel * screenHeight;
  screenBytes = static_cast<int32_t>(std::clamp<int64_t>(bytes, INT32_MIN, INT32_MAX));
}

void FrameStatistics::StartTimer() {
  timerRunning = true;
  timerStart = GetElapsedRealTime();
}

// StartTimer must come first: the interval runs from timerStart, and timerRunning is not
// consulted. The total accumulates over several start and stop pairs.
void FrameStatistics::StopTimer() {
  timerRunning = false;
  timedSecondsA += static_cast<float>(GetElapsedRealTime() - timerStart);
}

void FrameStatistics::StopTimerB() {
  timerRunning = false;
  timedSecondsB += static_cast<float>(GetElapsedRealTime() - timerStart);
}
