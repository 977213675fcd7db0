// The CPU steps of the input images against plain reference loops: rotation, halving, dilation with
// and without a chart mask, and the pipeline that ties them together.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gi/integration/input/gi_input_image_steps.h"

namespace {

struct Image {
  int32_t width, height;
  std::vector<uint8_t> texels;
  Image(int32_t w, int32_t h) : width(w), height(h), texels(static_cast<size_t>(w) * h * 4, 0) {}
  uint8_t* At(int32_t x, int32_t y) { return &texels[(static_cast<size_t>(y) * width + x) * 4]; }
  void Set(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    uint8_t* t = At(x, y);
    t[0] = r, t[1] = g, t[2] = b, t[3] = a;
  }
};

TEST(GiInputImageSteps, RotationMovesTheFirstByteLast) {
  std::vector<uint8_t> texels = {1, 2, 3, 4, 10, 20, 30, 40};
  RotateTexelBytes(texels.data(), 2);
  EXPECT_EQ(texels, (std::vector<uint8_t>{2, 3, 4, 1, 20, 30, 40, 10}));
}

TEST(GiInputImageSteps, HalvingFloorsTheMeanOfEachBlockAndDropsAnOddEdge) {
  Image image(5, 3);  // the last column and row are dropped
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 5; ++x) image.Set(x, y, static_cast<uint8_t>(10 * (1 + x % 2 + 2 * (y % 2))), 7,
                                              static_cast<uint8_t>(x * 50 + y), 255);
  }
  Image reference = image;
  DownsampleHalf(image.texels.data(), 5, 3);
  for (int32_t x = 0; x < 2; ++x) {
    for (int c = 0; c < 4; ++c) {
      const int sum = reference.At(2 * x, 0)[c] + reference.At(2 * x + 1, 0)[c] + reference.At(2 * x, 1)[c] +
                      reference.At(2 * x + 1, 1)[c];
      EXPECT_EQ(image.texels[static_cast<size_t>(x) * 4 + c], sum / 4) << x << " " << c;
    }
  }
  EXPECT_EQ(image.texels[0], 25);  // 10, 20, 30, 40
}

TEST(GiInputImageSteps, DilationFillsFromCoveredNeighboursOnlyWithinReach) {
  Image image(12, 12);
  image.Set(0, 0, 200, 100, 50, 255);
  image.Set(1, 0, 100, 50, 250, 51);
  std::vector<uint8_t> out(image.texels.size());
  ASSERT_TRUE(DilateAndDownsample(image.texels.data(), 12, 12, out.data(), 0, 5, true, nullptr));
  auto texel = [&](int32_t x, int32_t y) { return &out[(static_cast<size_t>(y) * 12 + x) * 4]; };
  // (0, 1) sees both covered texels: their alpha-weighted colour and mean alpha.
  const double a0 = 1.0, a1 = 51 / 255.0;
  const double red = (a0 * 200 + a1 * 100) / (a0 + a1);
  EXPECT_NEAR(texel(0, 1)[0], red, 1.0);
  EXPECT_NEAR(texel(0, 1)[3], (255 + 51) / 2.0, 1.0);
  // Five passes reach five texels; beyond that nothing, and covered texels stay as they were.
  EXPECT_GT(texel(6, 5)[3], 0);
  EXPECT_EQ(texel(7, 7)[3], 0);
  EXPECT_EQ(texel(11, 11)[3], 0);
  EXPECT_EQ(texel(0, 0)[0], 200);
  // An image with nothing covered stays empty.
  Image empty(4, 4);
  std::vector<uint8_t> emptyOut(empty.texels.size(), 9);
  ASSERT_TRUE(DilateAndDownsample(empty.texels.data(), 4, 4, emptyOut.data(), 0, 5, true, nullptr));
  for (size_t i = 3; i < emptyOut.size(); i += 4) EXPECT_EQ(emptyOut[i], 0);
}

TEST(GiInputImageSteps, AChartMaskKeepsNeighboursOfOtherChartsOut) {
  // Left half chart 1 covered, right half chart 2 uncovered except column 3 of chart 1.
  Image image(4, 2);
  std::vector<int32_t> charts(8);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 4; ++x) charts[static_cast<size_t>(y) * 4 + x] = x < 2 ? 1 : 2;
    image.Set(0, y, 90, 90, 90, 255);
    image.Set(1, y, 90, 90, 90, 255);
  }
  const GiChartMask mask{charts.data()};
  std::vector<uint8_t> masked(image.texels.size()), open(image.texels.size());
  ASSERT_TRUE(DilateAndDownsample(image.texels.data(), 4, 2, masked.data(), 0, 5, true, &mask));
  ASSERT_TRUE(DilateAndDownsample(image.texels.data(), 4, 2, open.data(), 0, 5, true, nullptr));
  for (int32_t y = 0; y < 2; ++y) {
    EXPECT_EQ(masked[(static_cast<size_t>(y) * 4 + 2) * 4 + 3], 0) << y;
    EXPECT_EQ(masked[(static_cast<size_t>(y) * 4 + 3) * 4 + 3], 0) << y;
    EXPECT_EQ(open[(static_cast<size_t>(y) * 4 + 2) * 4 + 3], 255) << y;
  }
}

TEST(GiInputImageSteps, WithoutDilationTheFullImageIsCopiedWhateverTheLevels) {
  Image image(4, 4);
  for (size_t i = 0; i < image.texels.size(); ++i) image.texels[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> out(image.texels.size());
  ASSERT_TRUE(DilateAndDownsample(image.texels.data(), 4, 4, out.data(), 1, 1, false, nullptr));
  EXPECT_EQ(out, image.texels);
  // Source rows bottom first come out top first, with and without dilation.
  for (const bool dilate : {false, true}) {
    std::vector<uint8_t> turned(image.texels.size());
    ASSERT_TRUE(DilateAndDownsample(image.texels.data(), 4, 4, turned.data(), 0, 0, dilate, nullptr, true));
    for (int32_t y = 0; y < 4; ++y) {
      EXPECT_TRUE(std::equal(turned.begin() + y * 16, turned.begin() + y * 16 + 16, image.texels.begin() + (3 - y) * 16))
          << y << " " << dilate;
    }
  }
  // With dilation, one level gives the 2 x 2 means.
  Image block(2, 2);
  block.Set(0, 0, 10, 0, 0, 255);
  block.Set(1, 0, 20, 0, 0, 255);
  block.Set(0, 1, 30, 0, 0, 255);
  block.Set(1, 1, 40, 0, 0, 255);
  uint8_t half[4] = {};
  ASSERT_TRUE(DilateAndDownsample(block.texels.data(), 2, 2, half, 1, 1, true, nullptr));
  EXPECT_EQ(half[0], 25);
  EXPECT_EQ(half[3], 255);
}

TEST(GiInputImageSteps, LargeImagesDilateThroughHeapScratch) {
  // 64 x 64 texels need heap scratch; one covered texel spreads one ring per pass.
  Image image(64, 64);
  image.Set(32, 32, 1, 2, 3, 255);
  std::vector<uint8_t> out(16 * 16 * 4);
  ASSERT_TRUE(DilateAndDownsample(image.texels.data(), 64, 64, out.data(), 2, 2, true, nullptr));
  // The 5 x 5 covered square around (32, 32) reaches into the 4 x 4 block (8, 8) of the quarter image.
  EXPECT_GT(out[(8 * 16 + 8) * 4 + 3], 0);
  EXPECT_EQ(out[(0 * 16 + 0) * 4 + 3], 0);
}

}  // namespace
