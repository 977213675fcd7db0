// Mip chains built in place: 2D levels from 2x2 averages, volume levels from pairs of slices.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/math/gradient.h"
#include "foundation/tests/report_capture.h"
#include "graphics/pixel_formats/mip_chain.h"

namespace {

// Sizes the buffer for the full chain, levels packed back to back, each side halved, rounded down
// and held at 1 or more. A 4x4x1 RGBA32 chain takes 64 + 16 + 4 = 84 bytes, plus the guard bytes.
std::vector<uint8_t> ChainBuffer(int32_t width, int32_t height, int32_t depth, TextureFormat format) {
  size_t total = 0;
  for (int32_t level = 0; level < CalculateMipCount(width, height, depth); ++level) {
    const int32_t w = std::max(width >> level, 1), h = std::max(height >> level, 1), d = std::max(depth >> level, 1);
    // The cast comes first so that the whole product is computed in size_t and not in 32-bit int.
    total += static_cast<size_t>(w) * h * d * GetBytesPerPixel(format);
  }
  return std::vector<uint8_t>(total + 16, 0xCD);  // the last 16 bytes must stay untouched
}

TEST(MipChain, LevelsAreTwoByTwoAverages) {
  std::vector<uint8_t> chain = ChainBuffer(4, 4, 1, kPixelFormatRGBA32);
  for (int i = 0; i < 16; ++i) {
    const int x = i % 4, y = i / 4;
    uint8_t* pixel = &chain[4 * i];
    // x / 2 and y / 2 pick the quad, the remainders the place inside it. Each quad averages to its
    // base plus 6, so the four bases 0, 16, 64 and 80 become 6, 22, 70 and 86.
    pixel[0] = static_cast<uint8_t>(4 * (x % 2) + 8 * (y % 2) + 16 * (x / 2) + 64 * (y / 2));  // quad (0,0): 0 4 8 12
    pixel[1] = static_cast<uint8_t>(x == 0 && y == 0 ? 1 : 0);  // a sum of 1 rounds to 0
    pixel[2] = 200;
    // The left half is opaque, so level 1 alpha is 255 or 0 by column and level 2 gives (255 + 0 +
    // 255 + 0 + 2) / 4 = 128.
    pixel[3] = static_cast<uint8_t>(x < 2 ? 255 : 0);
  }
  GenerateMipChain(chain.data(), 4, 4, 1, kPixelFormatRGBA32);
  const uint8_t* level1 = &chain[64];
  EXPECT_EQ(level1[0], 6);
  EXPECT_EQ(level1[1], 0);
  EXPECT_EQ(level1[4 + 0], 22);   // quad (1, 0): 16 + 6
  EXPECT_EQ(level1[12 + 0], 86);  // quad (1, 1): 80 + 6
  EXPECT_EQ(level1[3], 255);
  EXPECT_EQ(level1[7], 0);
  // Level 1 is 2 x 2 x 4 = 16 bytes from offset 64, so level 2 starts at 80 and the guard bytes at
  // 84. It is averaged from level 1's already rounded values.
  const uint8_t* level2 = &chain[80];
  EXPECT_EQ(level2[0], (6 + 22 + 70 + 86 + 2) / 4);
  EXPECT_EQ(level2[2], 200);
  EXPECT_EQ(level2[3], 128);
  EXPECT_EQ(chain[84], 0xCD);
}

TEST(MipChain, NarrowImagesKeepWidthOne) {
  std::vector<uint8_t> chain = ChainBuffer(1, 8, 1, kPixelFormatAlpha8);
  for (int i = 0; i < 8; ++i) chain[i] = static_cast<uint8_t>(10 * i);
  GenerateMipChain(chain.data(), 1, 8, 1, kPixelFormatAlpha8);
  // With a single column the averages run over vertical pairs: (0 + 10) / 2 = 5, then (5 + 25) / 2
  // = 15, then (15 + 55) / 2 = 35.
  const uint8_t expected[] = {5, 25, 45, 65, 15, 55, 35};  // 1x4, 1x2, 1x1
  EXPECT_EQ(std::memcmp(&chain[8], expected, sizeof expected), 0);
  EXPECT_EQ(chain[15], 0xCD);
}

TEST(MipChain, VolumeLevelsUseSlicePairs) {
  // 4x4x3: level 1 (2x2x1) comes from slices 0 and 1; slice 2 never reaches it.
  for (uint8_t third : {uint8_t{0}, uint8_t{255}}) {
    std::vector<uint8_t> chain = ChainBuffer(4, 4, 3, kPixelFormatRGBA32);
    for (int slice = 0; slice < 3; ++slice) {
      const uint8_t value = slice == 0 ? 10 : (slice == 1 ? 31 : third);
      std::memset(&chain[slice * 64], value, 64);
    }
    GenerateMipChain(chain.data(), 4, 4, 3, kPixelFormatRGBA32);
    // Level 1 follows three slices of 64 bytes, at 192. Slices are uniform, so only the averaging
    // between them can round, and it rounds down: 20.5 becomes 20, not 21.
    for (int i = 0; i < 16; ++i) ASSERT_EQ(chain[192 + i], 20) << i;  // (10 + 31) >> 1
    for (int i = 0; i < 4; ++i) EXPECT_EQ(chain[208 + i], 20);          // then 1x1x1 by the 2D path
    EXPECT_EQ(chain[212], 0xCD);
  }
  // Half floats average through float with the truncating conversion back.
  std::vector<uint8_t> halves = ChainBuffer(2, 2, 2, kPixelFormatRHalf);
  // Slice 0 is all 1 and slice 1 all 2. Their mean 1.5 is exact in a half float, so the check
  // below can use plain equality.
  const uint16_t values[8] = {FloatToHalf(1.0f), FloatToHalf(1.0f), FloatToHalf(1.0f), FloatToHalf(1.0f),
                              FloatToHalf(2.0f), FloatToHalf(2.0f), FloatToHalf(2.0f), FloatToHalf(2.0f)};
  std::memcpy(halves.data(), values, 16);
  GenerateMipChain(halves.data(), 2, 2, 2, kPixelFormatRHalf);
  uint16_t mean;
  // Level 0 holds 8 halves, 16 bytes, so the single pixel of level 1 starts there. Copying it out
  // avoids reading a uint16_t through a byte pointer.
  std::memcpy(&mean, &halves[16], 2);
  EXPECT_EQ(HalfToFloat(mean), 1.5f);
  // Floats likewise.
  std::vector<uint8_t> floats = ChainBuffer(1, 1, 2, kPixelFormatRFloat);
  const float pair[2] = {1.0f, 4.0f};
  std::memcpy(floats.data(), pair, 8);
  GenerateMipChain(floats.data(), 1, 1, 2, kPixelFormatRFloat);
  float average;
  std::memcpy(&average, &floats[8], 4);
  EXPECT_EQ(average, 2.5f);
}

TEST(MipChain, ZeroWidthIsReportedAndChangesNothing) {
  ReportCapture reports;
  std::vector<uint8_t> chain(64, 0x77);
  // A zero side has to be refused before any level is written. The report names the size, and the
  // whole buffer is compared afterwards.
  GenerateMipChain(chain.data(), 0, 4, 1, kPixelFormatRGBA32);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("0 x 4"), std::string::npos);
  EXPECT_EQ(chain, std::vector<uint8_t>(64, 0x77));
}

}  // namespace
