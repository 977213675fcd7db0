// Scaled copies: the working format, and the resize against a direct call of the published library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

// The published library as the system installs it, for the direct calls.
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

#include "graphics/pixel_formats/image_operations.h"
#include "graphics/pixel_formats/scaled_blit.h"

namespace {

void FillNoise(ImageView& view, uint32_t seed) {
  uint32_t state = seed;
  for (int32_t y = 0; y < view.height; ++y) {
    uint8_t* row = view.Row(y);
    for (int32_t i = 0; i < view.width * GetBytesPerPixel(view.format); ++i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      row[i] = static_cast<uint8_t>(state >> 24);
    }
  }
}

TEST(ScaledBlit, WorkingFormats) {
  struct Case {
    TextureFormat source, destination, working;
  };
  const Case cases[] = {
      {4, 3, 4}, {3, 4, 3}, {7, 4, 4}, {2, 7, 5}, {15, 15, 0}, {1, 4, 1}, {17, 20, 20}, {20, 3, 20},
      {13, 13, 4}, {7, 7, 3}, {14, 1000, 14}, {18, 23, 23}, {17, 23, 0},  // 23 has no alpha to take 17's
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseWorkingFormat(c.source, c.destination), c.working) << c.source << " -> " << c.destination;
  }
}

TEST(ScaledBlit, MatchesADirectResizeByteForByte) {
  ImageView source, scaled, direct;
  ASSERT_TRUE(source.Allocate(256, 128, kPixelFormatRGBA32));
  ASSERT_TRUE(scaled.Allocate(128, 256, kPixelFormatRGBA32));
  ASSERT_TRUE(direct.Allocate(128, 256, kPixelFormatRGBA32));
  FillNoise(source, 12345);
  std::memset(scaled.pixels, 0, 128 * 256 * 4);
  ScaledBlit(source, scaled, false);
  ASSERT_EQ(stbir_resize(source.pixels, 256, 128, source.rowBytes, direct.pixels, 128, 256, direct.rowBytes,
                         STBIR_TYPE_UINT8, 4, 3, STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
                         STBIR_FILTER_MITCHELL, STBIR_FILTER_CUBICBSPLINE, STBIR_COLORSPACE_LINEAR, nullptr),
            1);
  EXPECT_EQ(std::memcmp(scaled.pixels, direct.pixels, 128 * 256 * 4), 0);
  source.Free();
  scaled.Free();
  direct.Free();
}

TEST(ScaledBlit, ConvertsThroughTheWorkingFormatAndSkipsWithoutOne) {
  // RGB565 into RGBA32 works in RGBA32: a flat colour stays flat.
  ImageView source, destination;
  ASSERT_TRUE(source.Allocate(8, 8, kPixelFormatRGB565));
  ASSERT_TRUE(destination.Allocate(3, 5, kPixelFormatRGBA32));
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      const uint16_t word = (31 << 11) | (0 << 5) | 16;
      std::memcpy(source.Row(y) + 2 * x, &word, 2);
    }
  }
  source.BlitFrom(source, 3);  // a view onto itself at the same size: a plain copy
  destination.BlitFrom(source, 3);
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 3; ++x) {
      const uint8_t* pixel = destination.Row(y) + 4 * x;
      EXPECT_EQ(pixel[0], 255);
      EXPECT_EQ(pixel[1], 0);
      EXPECT_EQ(pixel[2], 132);
      EXPECT_EQ(pixel[3], 255);
    }
  }
  ImageView halves, other;
  ASSERT_TRUE(halves.Allocate(4, 4, kPixelFormatRHalf));
  ASSERT_TRUE(other.Allocate(2, 2, kPixelFormatRHalf));
  std::memset(other.pixels, 0x5A, 8);
  ScaledBlit(halves, other, false);  // no working format: nothing written
  EXPECT_EQ(other.pixels[0], 0x5A);
  // At the same size a scaled copy is a plain conversion, working format or not.
  ImageView sameSize;
  ASSERT_TRUE(sameSize.Allocate(2, 2, kPixelFormatRHalf));
  std::memset(sameSize.pixels, 0x3C, 8);
  ScaledBlit(sameSize, other, false);
  EXPECT_EQ(other.pixels[0], 0x3C);
  sameSize.Free();
  source.Free();
  destination.Free();
  halves.Free();
  other.Free();
}

TEST(ScaledBlit, HighRangeImagesShrinkWithoutRinging) {
  // A single very bright texel on black: Mitchell's negative lobes would pull neighbours below 0;
  // the high-range filter keeps every result at or above 0 and the energy close to the source's.
  ImageView source, destination;
  ASSERT_TRUE(source.Allocate(16, 16, kPixelFormatRGBAFloat));
  ASSERT_TRUE(destination.Allocate(5, 5, kPixelFormatRGBAFloat));
  std::memset(source.pixels, 0, 16 * 16 * 16);
  float* bright = reinterpret_cast<float*>(source.Row(7) + 7 * 16);
  bright[0] = bright[1] = bright[2] = 1000.0f;
  bright[3] = 1.0f;
  ScaledBlit(source, destination, false);
  double total = 0;
  for (int32_t y = 0; y < 5; ++y) {
    const float* row = reinterpret_cast<const float*>(destination.Row(y));
    for (int32_t x = 0; x < 5; ++x) {
      EXPECT_GE(row[4 * x], 0.0f) << x << "," << y;
      total += row[4 * x];
    }
  }
  EXPECT_NEAR(total, 1000.0 * 25 / 256, 10.0);
  source.Free();
  destination.Free();
}

}  // namespace
