/*
 * Checks ConvertYuvToRgb against fixed colours and against a separate per-pixel calculation.
 * Planes owns the samples and hands out a YuvFrame pointing into them; the converted pixels have
 * four bytes, with the untouched alpha first and then red, green and blue. The tests cover
 * rounding and clamping, the bottom-up row order, odd sizes with rounded-up chroma planes, and a
 * picture that starts inside larger planes.
 */
#include "audio/video/yuv_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The reference: the same colour equations evaluated one pixel at a time in plain integers, written
// independently of the tables.
void ReferencePixel(int y, int u, int v, uint8_t out[3]) {
  // Each term is floored on its own before the sum, and this affects the result. For y 81 and v
  // 240, red is floor(75.66) + floor(179.44) = 254, while flooring the sum once would give 255.
  // Plain integer division would also differ, as it rounds negative terms towards zero.
  const auto shift = [](int value) { return static_cast<int>(std::floor(value / 256.0)); };
  const int luma = shift(298 * y - 4768);
  const auto clamp = [](int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); };
  out[0] = clamp(luma + shift(409 * v - 52224));
  out[1] = clamp(luma - (shift(100 * u - 12672) + shift(208 * v - 26496)));
  out[2] = clamp(luma + shift(516 * u - 65920));
}

struct Planes {
  int width, height;
  std::vector<uint8_t> y, u, v;
  // The frame borrows the vectors' memory, so the Planes object must outlive it and its vectors
  // must not be resized meanwhile.
  YuvFrame Frame() const {
    YuvFrame frame;
    frame.y = y.data();
    frame.u = u.data();
    frame.v = v.data();
    frame.width = width;
    frame.height = height;
    frame.yStride = width;
    frame.chromaStride = (width + 1) / 2;
    return frame;
  }
};

Planes Flat(int width, int height, uint8_t y, uint8_t u, uint8_t v) {
  // Odd sizes round up: 5 x 3 pixels need 3 x 2 chroma samples.
  const size_t chroma = static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
  return {width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, y), std::vector<uint8_t>(chroma, u),
          std::vector<uint8_t>(chroma, v)};
}

TEST(YuvConversion, KnownColours) {
  const struct {
    uint8_t y, u, v;
    uint8_t r, g, b;
  } cases[] = {{16, 128, 128, 0, 0, 0}, {235, 128, 128, 254, 254, 254}, {255, 128, 128, 255, 255, 255},
               {81, 90, 240, 254, 0, 0}};
  // In the last case green comes to 75 - (-15 + 91) = -1 and blue to 75 - 77 = -2, so both test
  // the clamp at 0. Luma 255 gives 278 and tests the clamp at 255.
  for (const auto& c : cases) {
    Planes planes = Flat(2, 2, c.y, c.u, c.v);
    std::vector<uint8_t> pixels(2 * 2 * 4, 0x77);
    ConvertYuvToRgb(pixels.data(), 2, 2, 8, planes.Frame());
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(pixels[p * 4 + 0], 0x77) << "alpha is left as it was";
      EXPECT_EQ(pixels[p * 4 + 1], c.r) << int(c.y);
      EXPECT_EQ(pixels[p * 4 + 2], c.g) << int(c.y);
      EXPECT_EQ(pixels[p * 4 + 3], c.b) << int(c.y);
    }
  }
}

TEST(YuvConversion, RowsFlipAndOddSizesStayInBounds) {
  for (const auto& size : {std::pair{6, 4}, std::pair{5, 3}, std::pair{1, 1}}) {
    const int width = size.first, height = size.second;
    Planes planes = Flat(width, height, 0, 0, 0);
    for (int r = 0; r < height; ++r) {
      for (int c = 0; c < width; ++c) planes.y[static_cast<size_t>(r * width + c)] = static_cast<uint8_t>(20 + r * 40 + c * 3);
    }
    for (size_t i = 0; i < planes.u.size(); ++i) {
      // The steps give neighbouring samples different values without wrapping a byte, so reading
      // the wrong chroma sample shows up as a wrong colour.
      planes.u[i] = static_cast<uint8_t>(60 + i * 17);
      planes.v[i] = static_cast<uint8_t>(200 - i * 13);
    }
    // Exactly width x height pixels: ASan catches any write past them.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0xAB);
    ConvertYuvToRgb(pixels.data(), width, height, width * 4, planes.Frame());
    for (int r = 0; r < height; ++r) {
      for (int c = 0; c < width; ++c) {
        // Each 2 x 2 block shares one sample. At 5 x 3, row 2 and column 4 use 1 * 3 + 2 = 5, the
        // last of six.
        const size_t chroma = static_cast<size_t>((r / 2) * ((width + 1) / 2) + c / 2);
        uint8_t expected[3];
        ReferencePixel(planes.y[static_cast<size_t>(r * width + c)], planes.u[chroma], planes.v[chroma], expected);
        // The output is bottom-up: at height 3, picture row 0 is found in output row 2.
        const uint8_t* pixel = &pixels[static_cast<size_t>(((height - 1 - r) * width + c) * 4)];
        EXPECT_EQ(pixel[0], 0xAB);
        EXPECT_EQ(pixel[1], expected[0]) << width << "x" << height << " r" << r << " c" << c;
        EXPECT_EQ(pixel[2], expected[1]) << width << "x" << height << " r" << r << " c" << c;
        EXPECT_EQ(pixel[3], expected[2]) << width << "x" << height << " r" << r << " c" << c;
      }
    }
  }
}

TEST(YuvConversion, APictureOffsetMovesLumaAndChromaTogether) {
  Planes planes = Flat(8, 8, 16, 128, 128);
  // The picture is the 4 x 4 block at (2, 2): one bright chroma sample at chroma (1, 1).
  for (int r = 2; r < 6; ++r) {
    for (int c = 2; c < 6; ++c) planes.y[static_cast<size_t>(r * 8 + c)] = 81;
  }
  for (int r = 1; r < 3; ++r) {
    for (int c = 1; c < 3; ++c) {
      planes.u[static_cast<size_t>(r * 4 + c)] = 90;
      planes.v[static_cast<size_t>(r * 4 + c)] = 240;
    }
  }
  // Only the picture size shrinks; the strides stay those of the full planes, 8 for luma and 4 for
  // chroma.
  YuvFrame frame = planes.Frame();
  frame.width = 4;
  frame.height = 4;
  frame.offsetX = 2;
  frame.offsetY = 2;
  std::vector<uint8_t> pixels(4 * 4 * 4, 0);
  ConvertYuvToRgb(pixels.data(), 4, 4, 16, frame);
  // Moving only luma would give red 75, and moving only chroma 179, at pixels that miss the block.
  // The block is uniform, so the row flip does not matter here.
  for (int p = 0; p < 16; ++p) {
    EXPECT_EQ(pixels[static_cast<size_t>(p * 4 + 1)], 254) << p;
    EXPECT_EQ(pixels[static_cast<size_t>(p * 4 + 2)], 0) << p;
  }
}

}  // namespace
