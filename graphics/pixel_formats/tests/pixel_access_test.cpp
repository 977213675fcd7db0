// Pixel reads and writes on raw image data: coordinate mapping, bilinear sampling, regions of plain
// and block formats, and the refusals.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/tests/report_capture.h"
#include "graphics/pixel_formats/image_view.h"
#include "graphics/pixel_formats/pixel_access.h"

namespace {

// A 4x4 RGBA32 image whose pixel (x, y) is (x * 60, y * 60, 7, 255).
std::vector<uint8_t> Gradient4x4() {
  std::vector<uint8_t> pixels(64);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // Rows are stored one after another without padding, so the pixel index is y * 4 + x.
      uint8_t* p = &pixels[(y * 4 + x) * 4];
      p[0] = static_cast<uint8_t>(x * 60);
      p[1] = static_cast<uint8_t>(y * 60);
      p[2] = 7;
      p[3] = 255;
    }
  return pixels;
}

TEST(PixelAccess, CoordinatesMapByClampOrRepeat) {
  // Repeat needs more than the % operator, which gives -1 for -5 % 4 in C++; the result has to be
  // 3, while -4 must give 0 and not 4. A size of 0 gives 0 in both modes, and with repeat that
  // means no division by it.
  struct Case {
    int32_t coordinate, size;
    bool clamp;
    int32_t expected;
  } cases[] = {{-1, 4, false, 3}, {-5, 4, false, 3}, {-4, 4, false, 0}, {5, 4, false, 1}, {3, 0, false, 0},
               {-1, 4, true, 0},  {5, 4, true, 3},   {2, 0, true, 0},   {2, 4, true, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(MapPixelCoordinate(c.coordinate, c.size, c.clamp), c.expected) << c.coordinate << " " << c.size;

  const std::vector<uint8_t> image = Gradient4x4();
  const ColorRGBAf repeat = GetPixelColor(image.data(), 4, 4, kPixelFormatRGBA32, false, -1, 0);
  EXPECT_FLOAT_EQ(repeat.r, 180 / 255.0f);
  const ColorRGBAf clamp = GetPixelColor(image.data(), 4, 4, kPixelFormatRGBA32, true, -1, 0);
  EXPECT_FLOAT_EQ(clamp.r, 0.0f);
  // Both axes wrap, so (4, 5) reads pixel (0, 1). With clamp the same request reads the last
  // pixel, (3, 3).
  const ColorRGBAf wrapped = GetPixelColor(image.data(), 4, 4, kPixelFormatRGBA32, false, 4, 5);
  EXPECT_FLOAT_EQ(wrapped.r, 0.0f);
  EXPECT_FLOAT_EQ(wrapped.g, 60 / 255.0f);
  const ColorRGBAf clamped = GetPixelColor(image.data(), 4, 4, kPixelFormatRGBA32, true, 4, 5);
  EXPECT_FLOAT_EQ(clamped.r, 180 / 255.0f);
  EXPECT_FLOAT_EQ(clamped.g, 180 / 255.0f);
}

TEST(PixelAccess, BilinearHasNoHalfPixelOffset) {
  const std::vector<uint8_t> image = Gradient4x4();
  // 0.125 x 4 = 0.5 is used as it is, halfway between columns 0 and 1, which gives (0 + 60) / 2 =
  // 30. Subtracting half a pixel first would land on column 0 and give 0.
  const ColorRGBAf mid = GetPixelBilinear(image.data(), 4, 4, kPixelFormatRGBA32, true, 0.125f, 0.0f);
  EXPECT_NEAR(mid.r, 30 / 255.0f, 1e-6);
  EXPECT_NEAR(mid.g, 0.0f, 1e-6);
  const ColorRGBAf exact = GetPixelBilinear(image.data(), 4, 4, kPixelFormatRGBA32, true, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(exact.r, 0.0f);
  // Past the last column: repeat mixes pixel 3 with pixel 0, clamp keeps pixel 3.
  const ColorRGBAf wrap = GetPixelBilinear(image.data(), 4, 4, kPixelFormatRGBA32, false, 0.875f, 0.0f);
  EXPECT_NEAR(wrap.r, 90 / 255.0f, 1e-6);
  const ColorRGBAf edge = GetPixelBilinear(image.data(), 4, 4, kPixelFormatRGBA32, true, 0.875f, 0.0f);
  EXPECT_NEAR(edge.r, 180 / 255.0f, 1e-6);
}

TEST(PixelAccess, RegionsRoundTripAndRefuseBadRequests) {
  std::vector<uint8_t> image(4 * 4 * 3, 0);
  std::vector<ColorRGBAf> colors(4, ColorRGBAf{1.0f, 0.5f, 0.0f, 1.0f});
  // The numbers are x, y, width and height, then how many colours the array holds.
  ASSERT_TRUE(SetPixelRegion(image.data(), 4, 4, kPixelFormatRGB24, 2, 1, 2, 2, 4, colors.data()));
  EXPECT_EQ(image[(1 * 4 + 2) * 3], 255);
  // 0.5 x 255 = 127.5 is rounded up to 128.
  EXPECT_EQ(image[(2 * 4 + 3) * 3 + 1], 128);
  EXPECT_EQ(image[(1 * 4 + 1) * 3], 0);  // outside the rectangle
  std::vector<ColorRGBA32> read(4);
  ASSERT_TRUE(GetPixelRegion32(image.data(), 4, 4, kPixelFormatRGB24, 2, 1, 2, 2, read.data()));
  // Results come back row by row, so entry 3 is the rectangle's last pixel, (3, 2). Its alpha
  // reads 255 because RGB24 stores none.
  EXPECT_EQ(read[3].r, 255);
  EXPECT_EQ(read[3].g, 128);
  EXPECT_EQ(read[3].a, 255);

  // RGB565 reads as float divide by the channel's own range.
  const uint8_t rgb565[2] = {0x00, 0x84};  // r 16, g 32, b 0
  ColorRGBAf wide;
  ASSERT_TRUE(GetPixelRegion(rgb565, 1, 1, kPixelFormatRGB565, 0, 0, 1, 1, &wide));
  EXPECT_FLOAT_EQ(wide.r, 16 / 31.0f);
  EXPECT_FLOAT_EQ(wide.g, 32 / 63.0f);

  ReportCapture reports;
  const std::vector<uint8_t> before = image;
  EXPECT_FALSE(SetPixelRegion(image.data(), 4, 4, kPixelFormatRGB24, 2, 1, 2, 2, 3, colors.data()));  // one short
  // Columns 3 and 4 are asked for and the image ends at 3; the next call asks for an empty
  // rectangle.
  EXPECT_FALSE(SetPixelRegion(image.data(), 4, 4, kPixelFormatRGB24, 3, 0, 2, 2, 4, colors.data()));
  EXPECT_FALSE(SetPixelRegion(image.data(), 4, 4, kPixelFormatRGB24, 0, 0, 0, 2, 4, colors.data()));
  // Region writes accept fewer formats than the single-pixel packers, which do handle ARGB4444.
  EXPECT_FALSE(SetPixelRegion(image.data(), 4, 4, kPixelFormatARGB4444, 0, 0, 1, 1, 4, colors.data()));
  EXPECT_FALSE(SetPixelRegion(image.data(), 4, 4, kPixelFormatDXT1, 0, 0, 1, 1, 4, colors.data()));
  // A refusal must come before the first write, so the image is compared as a whole, with one
  // report expected per call.
  EXPECT_EQ(image, before);
  EXPECT_EQ(reports.Count(), 5u);
  reports.Clear();
  std::vector<ColorRGBAf> untouched(4, ColorRGBAf{9, 9, 9, 9});
  // Both x = -1 and y + height = 5 are out of range, yet the call makes a single report.
  EXPECT_FALSE(GetPixelRegion(image.data(), 4, 4, kPixelFormatRGB24, -1, 3, 2, 2, untouched.data()));
  EXPECT_NE(reports.Last().find("height"), std::string::npos);  // the last offending value is named
  EXPECT_FALSE(GetPixelRegion(image.data(), 4, 4, kPixelFormatARGB4444, 0, 0, 1, 1, untouched.data()));
  EXPECT_EQ(untouched[0].r, 9.0f);
  EXPECT_EQ(reports.Count(), 2u);
}

TEST(PixelAccess, BlockFormatsDecodeAroundTheRequest) {
  // An 8x8 DXT1 image: three green blocks, and block (4, 4) red with blue at (1, 2) and (2, 2).
  std::vector<uint8_t> blocks(4 * 8, 0);
  // Blocks run left to right, then down, so block 3 covers pixels (4, 4) to (7, 7).
  for (int b = 0; b < 4; ++b) {
    uint8_t* block = &blocks[b * 8];
    if (b == 3) {
      // Each end colour is an RGB565 word with its low byte first: 0xF800 is red, 0x001F blue.
      block[0] = 0x00, block[1] = 0xF8;  // red
      block[2] = 0x1F, block[3] = 0x00;  // blue
      // Bytes 4 to 7 hold one row each, two bits per pixel, lowest bits first. 0x14 is 00 01 01 00
      // in binary, so pixels 1 and 2 take colour 1 and the others colour 0.
      block[6] = 0x14;                   // row 2: pixels 1 and 2 take colour 1
    } else {
      block[0] = block[2] = 0xE0, block[1] = block[3] = 0x07;  // green
    }
  }
  ColorRGBA32 region[4];
  // Pixels (5, 6) and (6, 6) are (1, 2) and (2, 2) inside block 3, both blue. The second row of
  // the request is block row 3, which is red.
  ASSERT_TRUE(GetPixelRegion32(blocks.data(), 8, 8, kPixelFormatDXT1, 5, 6, 2, 2, region));
  const ColorRGBA32 blue = {0, 0, 255, 255}, red = {255, 0, 0, 255};
  const ColorRGBA32 expected[4] = {blue, blue, red, red};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(region[k].r, expected[k].r) << k;
    EXPECT_EQ(region[k].b, expected[k].b) << k;
  }
  const ColorRGBAf single = GetPixelColor(blocks.data(), 8, 8, kPixelFormatDXT1, true, 6, 6);
  EXPECT_FLOAT_EQ(single.b, 1.0f);
  const ColorRGBAf green = GetPixelColor(blocks.data(), 8, 8, kPixelFormatDXT1, true, 1, 1);
  EXPECT_FLOAT_EQ(green.g, 1.0f);
  // Bilinear between the green block (3, 5) and the red block pixel (4, 5).
  const ColorRGBAf mixed = GetPixelBilinear(blocks.data(), 8, 8, kPixelFormatDXT1, true, 3.5f / 8, 5.0f / 8);
  EXPECT_NEAR(mixed.r, 0.5f, 1e-6);
  EXPECT_NEAR(mixed.g, 0.5f, 1e-6);

  ReportCapture reports;
  const std::vector<uint8_t> etc(16, 0);
  ColorRGBAf untouched = {9, 9, 9, 9};
  // The two calls fail differently: a region read returns false and leaves the output alone, while
  // GetPixelColor, which has no status to return, gives opaque white. Each makes one report.
  EXPECT_FALSE(GetPixelRegion(etc.data(), 4, 4, kPixelFormatETC2RGB, 0, 0, 1, 1, &untouched));
  EXPECT_EQ(untouched.r, 9.0f);
  const ColorRGBAf white = GetPixelColor(etc.data(), 4, 4, kPixelFormatETC2RGB, true, 0, 0);
  EXPECT_EQ(white.r, 1.0f);
  EXPECT_EQ(white.a, 1.0f);
  EXPECT_EQ(reports.Count(), 2u);
}

TEST(PixelAccess, SetPixelColorMapsAndPacks) {
  std::vector<uint8_t> image(4 * 4 * 4, 0);
  ImageView view;
  // The view only borrows the vector's memory, so it must not be freed here.
  view.Init(4, 4, 16, kPixelFormatRGBA32, image.data());
  // The flag is clamp: false wraps column -1 to 3, and true in the second call holds (9, 9) at (3,
  // 3).
  view.SetPixelColor(-1, 0, false, {1.0f, 0.0f, 0.0f, 1.0f});
  EXPECT_EQ(image[3 * 4], 255);
  view.SetPixelColor(9, 9, true, {0.0f, 1.0f, 0.0f, 1.0f});
  EXPECT_EQ(image[(3 * 4 + 3) * 4 + 1], 255);
}

}  // namespace
