#include "foundation/math/gradient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

TEST(ColorTextTest, HexFormsNamesAndRefusals) {
  struct Case {
    const char* text;
    bool parsed;
    PackedColor color;
  } cases[] = {
      {"#F00", true, 0xFF0000FFu},         // r 0xFF, g 0, b 0, a 0xFF
      {"#12345678", true, 0x78563412u},    // r 0x12, g 0x34, b 0x56, a 0x78
      {"#abc", true, 0xFFCCBBAAu},
      {"#0F08", true, 0x8800FF00u},
      {"#102030", true, 0xFF302010u},
      {"#12345", false, 0xFFFFFFFFu},      // 6 characters
      {"#12G", false, 0xFFFFFFFFu},
      {"#1234567890", false, 0xFFFFFFFFu},
      {"Red", true, 0xFF0000FFu},
      {"BLACK", true, 0xFF000000u},
      {"reddish", false, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    PackedColor color = 1;
    EXPECT_EQ(ParseColorText(c.text, color), c.parsed) << c.text;
    EXPECT_EQ(color, c.color) << c.text;
  }
}

TEST(GradientTest, DefaultAndKeyCountRules) {
  Gradient gradient;
  EXPECT_EQ(gradient.colorKeyCount, 2);
  EXPECT_EQ(gradient.colorTimes[1], 65535);
  EXPECT_EQ(gradient.Evaluate(0.5f), 0xFFFFFFFFu);

  ColorKeyRecord one = {0.0f, 1.0f, 0.0f, 0.3f, 0.4f};
  gradient.SetColorKeys(&one, 1);
  EXPECT_EQ(gradient.colorKeyCount, 2);
  EXPECT_EQ(gradient.colorTimes[0], 0);
  EXPECT_EQ(gradient.colorTimes[1], 65535);
  EXPECT_EQ(gradient.keys[1][1], 255);
  EXPECT_EQ(gradient.keys[1][0], 0);

  ColorKeyRecord ten[10];
  for (int i = 0; i < 10; ++i) ten[i] = {i / 10.0f, 0.0f, 0.0f, 1.0f, 0.9f - i * 0.1f};  // reversed times
  gradient.SetColorKeys(ten, 10);
  ASSERT_EQ(gradient.colorKeyCount, 8);
  for (int i = 0; i < 8; ++i) {  // the first eight, sorted by time: key 7 (time 0.2) first
    EXPECT_EQ(gradient.colorTimes[i], FloatToUnorm16(0.9f - (7 - i) * 0.1f)) << i;
    EXPECT_EQ(gradient.keys[i][0], static_cast<uint8_t>((7 - i) / 10.0f * 255.0f + 0.5f)) << i;
  }
}

TEST(GradientTest, SortingMovesColoursWithTheirTimes) {
  Gradient gradient;
  ColorKeyRecord keys[3] = {{1, 0, 0, 1, 0.5f}, {0, 1, 0, 1, 0.25f}, {0, 0, 1, 1, 0.75f}};
  AlphaKeyRecord alphas[2] = {{0.0f, 1.0f}, {1.0f, 0.0f}};
  gradient.SetKeys(keys, 3, alphas, 2);
  EXPECT_EQ(gradient.colorTimes[0], FloatToUnorm16(0.25f));
  EXPECT_EQ(gradient.keys[0][1], 255);
  EXPECT_EQ(gradient.colorTimes[1], FloatToUnorm16(0.5f));
  EXPECT_EQ(gradient.keys[1][0], 255);
  EXPECT_EQ(gradient.keys[2][2], 255);
  EXPECT_EQ(gradient.alphaTimes[0], 0);
  EXPECT_EQ(gradient.keys[0][3], 255);
  EXPECT_EQ(gradient.keys[1][3], 0);
}

TEST(GradientTest, SampledTableHoldsSortedUniqueTimesPaddedToFour) {
  Gradient gradient;
  ColorKeyRecord keys[3] = {{1, 0, 0, 1, 0.0f}, {0, 1, 0, 1, 0.5f}, {0, 0, 1, 1, 1.0f}};
  AlphaKeyRecord alphas[2] = {{1.0f, 0.0f}, {1.0f, 1.0f}};
  gradient.SetKeys(keys, 3, alphas, 2);
  SampledGradient table;
  gradient.BuildSampledTable(table);
  // 0, 0.5, 1 (the alpha times repeat them) and the end time: already a multiple of four.
  ASSERT_EQ(table.timeCount, 4);
  EXPECT_FLOAT_EQ(table.times[0], 0.0f);
  EXPECT_NEAR(table.times[1], 0.5f, 1e-4f);  // 32768 / 65535
  EXPECT_FLOAT_EQ(table.times[2], 1.0f);
  EXPECT_FLOAT_EQ(table.times[3], 1.0f);
  EXPECT_EQ(table.colors[1][1], 255);
  EXPECT_NEAR(table.reciprocalSteps[1], 2.0f, 1e-3f);
  PackedColor mid = gradient.Evaluate(0.25f);
  EXPECT_NEAR(static_cast<int>(mid & 0xFF), 128, 1);  // halfway from red to green
  EXPECT_NEAR(static_cast<int>((mid >> 8) & 0xFF), 128, 1);
}

TEST(ColorHelpersTest, Unorm16ChannelScalingAndHalves) {
  EXPECT_EQ(FloatToUnorm16(-1.0f), 0);
  EXPECT_EQ(FloatToUnorm16(2.0f), 65535);
  EXPECT_EQ(FloatToUnorm16(0.5f), 32768);
  EXPECT_EQ(ScaleColorChannel(0x00FF0000u, 510, 0x00FF0000u, 16), 0x00FF0000u);
  EXPECT_EQ(ScaleColorChannel(0x00FF0000u, 1020, 0x00FF0000u, 16), 0x00FF0000u);  // clamped
  EXPECT_EQ(ScaleColorChannel(0x00FF0000u, 255, 0x00FF0000u, 16), 0x007F0000u);   // halved
  EXPECT_EQ(GetColorSpaceSetting(), -1);
  SetColorSpaceSettingSource([] { return 1; });
  EXPECT_EQ(GetColorSpaceSetting(), 1);
  SetColorSpaceSettingSource(nullptr);

  BuildHalfFloatTables();
  struct Case {
    float value;
    uint16_t half;
  } halves[] = {{1.0f, 0x3C00}, {-2.0f, 0xC000}, {65504.0f, 0x7BFF}, {0.0f, 0x0000},
                {std::ldexp(1.0f, -14), 0x0400}, {std::ldexp(1.0f, -15), 0x0200}, {std::ldexp(1.0f, -24), 0x0001},
                {1e-5f, 0x00A7}, {1e6f, 0x7C00}, {INFINITY, 0x7C00}};
  for (const Case& c : halves) EXPECT_EQ(FloatToHalf(c.value), c.half) << c.value;
  EXPECT_GT(FloatToHalf(NAN) & 0x3FF, 0);  // NaN stays NaN
}
