/*
 * Runs cube texel buffers through successive updates and checks the stored bytes against values
 * recomputed here. Behind a 32-byte header come the six full-size faces, each halved level down to
 * one texel per face, one summary texel and one spare. An update replaces the colours and puts
 * into alpha how far they moved from what was stored, so the tests update twice before they judge
 * alpha. The last test covers calls that must be refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/math/gradient.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/data/solve/gi_cube_texel_update.h"
#include "gi/runtime/memory/gi_byte_order.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

// The buffer has to be initialised before the first update. Format 0 stores floats, format 1 half
// floats, and format 3 has no texel storage.
std::vector<uint8_t> CubeBuffer(int32_t faceSize, int32_t format) {
  std::vector<uint8_t> buffer(GiCubeTexelBufferSize(faceSize, format));
  InitializeCubeTexelBuffer(buffer.data(), faceSize, format);
  return buffer;
}

// Valid for format 0 only, since it reads four bytes per channel; the half-float test picks its
// bytes out by hand.
std::vector<float> Texels(const std::vector<uint8_t>& buffer) {
  std::vector<float> out((buffer.size() - 32) / 4);
  std::memcpy(out.data(), buffer.data() + 32, out.size() * 4);
  return out;
}

// Four floats for each of the 6 * a * a texels. Values are multiples of 1/64 below 15.625, which
// floats hold exactly, so stored colours can be compared with EXPECT_EQ.
std::vector<float> RandomInput(int32_t a, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<float> input(size_t(24) * a * a);
  for (float& v : input) v = float(random() % 1000) / 64.0f;
  return input;
}

float Luma(float r, float g, float b) {
  return kChangeChannelWeights[0] * r + kChangeChannelWeights[1] * g + kChangeChannelWeights[2] * b;
}

TEST(CubeTexelUpdate, LevelsAndSummaryAreMeansAndChangeIsTheDifference) {
  const int32_t a = 4;
  auto buffer = CubeBuffer(a, 0);
  const auto first = RandomInput(a, 1), second = RandomInput(a, 2);
  ASSERT_TRUE(UpdateCubeTexelBuffer(buffer.data(), first.data(), a));
  ASSERT_TRUE(UpdateCubeTexelBuffer(buffer.data(), second.data(), a));
  const auto texels = Texels(buffer);
  // Level 0: the new colour, alpha the luminance of |new - old|.
  for (int i = 0; i < 6 * a * a; ++i) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(texels[4 * i + k], second[4 * i + k]);
    // Differences are made absolute per channel before weighting, so a rise in red can't cancel a
    // fall in green.
    const float change = Luma(std::fabs(second[4 * i] - first[4 * i]), std::fabs(second[4 * i + 1] - first[4 * i + 1]),
                              std::fabs(second[4 * i + 2] - first[4 * i + 2]));
    EXPECT_NEAR(texels[4 * i + 3], change, 1e-5f);
  }
  // Every smaller level: the mean of the four texels above, computed here from level 0.
  std::vector<float> level(texels.begin(), texels.begin() + 4 * 6 * a * a);
  // Counted in texels, not floats: for a = 4 it runs 96, 120, 126, and 126 is 8 * 16 - 2, the
  // summary's index.
  size_t offset = 6 * a * a;
  for (int s = a / 2; s > 0; s /= 2) {
    std::vector<float> next(size_t(4) * 6 * s * s);
    for (int f = 0; f < 6; ++f)
      for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x)
          for (int k = 0; k < 4; ++k) {
            // The level above has side 2 * s, hence a stride of 4 * s * s texels per face. Alpha
            // (k = 3) is averaged like the colours.
            const auto at = [&](int yy, int xx) { return level[4 * (f * 4 * s * s + yy * 2 * s + xx) + k]; };
            const float mean = (at(2 * y, 2 * x) + at(2 * y, 2 * x + 1) + at(2 * y + 1, 2 * x) + at(2 * y + 1, 2 * x + 1)) / 4;
            next[4 * (f * s * s + y * s + x) + k] = mean;
            EXPECT_NEAR(texels[4 * (offset + f * s * s + y * s + x) + k], mean, 1e-4f);
          }
    offset += 6 * s * s;
    level = next;
  }
  ASSERT_EQ(offset, size_t(8 * a * a - 2));
  for (int k = 0; k < 4; ++k) {
    float mean = 0;
    // The loop ended at s = 1, so level now holds one texel per face.
    for (int f = 0; f < 6; ++f) mean += level[4 * f + k];
    EXPECT_NEAR(texels[4 * offset + k], mean / 6, 1e-4f);
  }
  // The same input again: no change anywhere.
  ASSERT_TRUE(UpdateCubeTexelBuffer(buffer.data(), second.data(), a));
  const auto again = Texels(buffer);
  for (int i = 0; i < 6 * a * a; ++i) EXPECT_EQ(again[4 * i + 3], 0.0f);
  EXPECT_EQ(again[4 * offset + 3], 0.0f);
}

// With no smaller levels the summary directly follows the faces, at texel 6. Red, for example, is
// (1 + 4 + 7 + 1 + 2 + 0) / 6 = 2.5.
TEST(CubeTexelUpdate, FaceSizeOneSummarisesTheSixFaces) {
  auto buffer = CubeBuffer(1, 0);
  const std::vector<float> input = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 1, 1, 1, 0, 2, 2, 2, 0, 0, 0, 6, 0};
  ASSERT_TRUE(UpdateCubeTexelBuffer(buffer.data(), input.data(), 1));
  const auto texels = Texels(buffer);
  const float mean[3] = {15.0f / 6, 18.0f / 6, 27.0f / 6};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(texels[4 * 6 + k], mean[k], 1e-5f);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(texels[4 * 7 + k], 0.0f);  // the spare texel
}

// A half float can't hold 0.1; it stores about 0.0999756. Repeating the same input therefore still
// leaves a change of about 2.4e-5 per channel before weighting, where the float format gives
// exactly 0.
TEST(CubeTexelUpdate, HalfTexelsMeasureChangeAgainstTheRoundedStore) {
  auto buffer = CubeBuffer(1, 1);
  std::vector<float> input(24, 0.1f);
  ASSERT_TRUE(UpdateCubeTexelBuffer(buffer.data(), input.data(), 1));
  ASSERT_TRUE(UpdateCubeTexelBuffer(buffer.data(), input.data(), 1));
  uint16_t alpha;
  std::memcpy(&alpha, buffer.data() + 32 + 6, 2);
  const float rounded = HalfToFloat(GiFloatToHalfValue(0.1f));
  EXPECT_NEAR(HalfToFloat(alpha), Luma(1, 1, 1) * std::fabs(rounded - 0.1f), 1e-6f);
}

TEST(CubeTexelUpdate, Refusals) {
  auto four = CubeBuffer(4, 0);
  const auto before = four;
  const auto input = RandomInput(4, 3);
  {
    ScopedReportCapture reports;
    EXPECT_FALSE(UpdateCubeTexelBuffer(four.data(), input.data(), 2));
    ASSERT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
    // The message must name the refused size 2 along with 128 and 32, which are 8 * a * a for face
    // sizes 4 and 2.
    const std::string& text = ScopedReportCapture::Calls()[0].text;
    EXPECT_NE(text.find("2"), std::string::npos);
    EXPECT_NE(text.find("128"), std::string::npos);
    EXPECT_NE(text.find("32"), std::string::npos);
    EXPECT_EQ(four, before);
  }
  {
    ScopedReportCapture reports;
    EXPECT_FALSE(UpdateCubeTexelBuffer(four.data(), input.data(), 0));
    // Face size 0 is refused silently. Checking this here also ties the four errors counted below
    // to the four null-pointer calls.
    EXPECT_EQ(ScopedReportCapture::Calls().size(), 0u);
    EXPECT_FALSE(UpdateCubeTexelBuffer(nullptr, input.data(), 4));
    EXPECT_FALSE(UpdateCubeTexelBuffer(four.data(), nullptr, 4));
    EXPECT_EQ(InitializeCubeTexelBuffer(nullptr, 4, 0), nullptr);
    EXPECT_EQ(InitializeIwOutputBuffer(four.data(), nullptr, 0), nullptr);
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 4u);
    EXPECT_EQ(four, before);
  }
  // A format without storage passes and keeps nothing.
  auto none = CubeBuffer(2, 3);
  EXPECT_TRUE(UpdateCubeTexelBuffer(none.data(), input.data(), 2));
}

}  // namespace
