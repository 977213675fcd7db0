// The choice of a capture format among a device's capabilities: an exact size wins at once,
// otherwise the size with the least sum of differences (the earlier capability on a tie); 0 x 0
// asks for the first capability's largest size. The frame time asked for is brought into the
// chosen capabilities' interval ranges.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/video_capture/capture_backend.h"

struct CaptureFormatChoice {
  int32_t width = -1;
  int32_t height = -1;
  int64_t subtype = -1;
  int64_t frameTime = -1;  // -1: none asked for
};

CaptureFormatChoice FindClosestFormat(const CaptureCapability* capabilities, size_t count, int32_t wantedWidth,
                                      int32_t wantedHeight, int64_t requestedFrameTime);
