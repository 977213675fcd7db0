// Test helper: a pixel size query (the display size source, the target pool's camera size) that
// always answers one size.
#pragma once

#include <cstdint>

template <int32_t kWidth, int32_t kHeight>
bool FixedPixelSize(int32_t* width, int32_t* height) {
  *width = kWidth;
  *height = kHeight;
  return true;
}
