/*
 * Tests the pixel conversion and the calls made without a display, so no X server is needed.
 */
#include "platform/cursor/os_cursor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Copying bytes keeps R, G, B, A in memory order whatever the host's byte order.
uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  const uint8_t bytes[4] = {r, g, b, a};
  uint32_t value;
  std::memcpy(&value, bytes, 4);
  return value;
}

TEST(OsCursor, PixelsBecomePremultipliedArgb) {
  const struct {
    uint32_t in, out;
  } cases[] = {
      {Rgba(255, 0, 0, 128), 0x80800000u},   // half-transparent red
      {Rgba(255, 255, 255, 255), 0xFFFFFFFFu},
      {Rgba(10, 200, 30, 0), 0x00000000u},   // fully transparent: no colour left
      {Rgba(0, 255, 100, 51), 0x33003314u},  // 255*51/255 = 51, 100*51/255 = 20
  };
  for (const auto& c : cases) {
    uint32_t out = 0;
    ConvertRgbaToCursorPixels(&c.in, 1, 1, &out);
    EXPECT_EQ(out, c.out) << std::hex << c.in;
  }
}

TEST(OsCursor, TheFirstRowBecomesTheBottomRow) {
  const uint32_t rgba[6] = {Rgba(1, 0, 0, 255), Rgba(2, 0, 0, 255), Rgba(3, 0, 0, 255),
                            Rgba(4, 0, 0, 255), Rgba(5, 0, 0, 255), Rgba(6, 0, 0, 255)};
  uint32_t argb[6] = {};
  ConvertRgbaToCursorPixels(rgba, 2, 3, argb);
  // The input rows are {1,2}, {3,4}, {5,6}; flipped, the last comes first. Alpha 255 leaves red
  // unchanged by the premultiplication, so it can be compared directly.
  const uint32_t expectedRed[6] = {5, 6, 3, 4, 1, 2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ((argb[i] >> 16) & 0xFF, expectedRed[i]) << i;
}

TEST(OsCursor, WithoutADisplayNothingIsMade) {
  // Clears any display set earlier, so the following calls take their no-display paths.
  SetCursorWindow(nullptr, 0);
  const uint32_t pixel = Rgba(1, 2, 3, 4);
  EXPECT_EQ(CreateOsCursor(&pixel, 1, 1, 0, 0), 0u);
  EXPECT_EQ(GetSystemArrowCursor(), 0u);
  int32_t width = 0, height = 0;
  GetOsCursorSize(width, height);
  EXPECT_EQ(width, kFallbackCursorSize);
  ShowOsCursor(0);  // no window: nothing to do, and no crash
}

}  // namespace
