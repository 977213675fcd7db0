/*
 * Tests colour text parsing, gradient keys and their sampled table, 16-bit and half-float
 * conversion, and the four-lane SSE evaluation. The gradient tests set keys from records, then
 * read the stored arrays or the colours evaluated from them. The lane tests compare lanes with
 * colours mixed by hand or with the scalar Evaluate, allowing one step per byte where blending
 * rounds. Packed colours hold red in the lowest byte and alpha in the highest.
 */
#include "foundation/math/gradient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Short hex forms double each digit, so #abc becomes AA, BB, CC with alpha FF. Names ignore case
// but must match whole, and refused text yields white.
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
    // 1 is not an expected result, so the parser has to write the colour even when it returns
    // false.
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

  // The record is r, g, b, a and time. A lone key at 0.3 becomes two equal green keys at both ends
  // of the range, so the count stays at two.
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
    // Slot i holds source key 7 - i. Slot 2 is key 5, with time 0.4 and red 0.5 * 255 + 0.5 = 128.
    EXPECT_EQ(gradient.colorTimes[i], FloatToUnorm16(0.9f - (7 - i) * 0.1f)) << i;
    EXPECT_EQ(gradient.keys[i][0], static_cast<uint8_t>((7 - i) / 10.0f * 255.0f + 0.5f)) << i;
  }
}

TEST(GradientTest, SortingMovesColoursWithTheirTimes) {
  Gradient gradient;
  ColorKeyRecord keys[3] = {{1, 0, 0, 1, 0.5f}, {0, 1, 0, 1, 0.25f}, {0, 0, 1, 1, 0.75f}};
  // These records are alpha, then time, so the gradient is opaque at 0 and clear at 1. Byte 3 of
  // the stored keys belongs to this list and is ordered by its own times, apart from the colours
  // in bytes 0 to 2.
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
  // A step of about 0.5 has a reciprocal of about 2. The tolerance covers the stored time, which
  // is not exactly 0.5.
  EXPECT_NEAR(table.reciprocalSteps[1], 2.0f, 1e-3f);
  PackedColor mid = gradient.Evaluate(0.25f);
  EXPECT_NEAR(static_cast<int>(mid & 0xFF), 128, 1);  // halfway from red to green
  EXPECT_NEAR(static_cast<int>((mid >> 8) & 0xFF), 128, 1);
}

TEST(ColorHelpersTest, Unorm16ChannelScalingAndHalves) {
  EXPECT_EQ(FloatToUnorm16(-1.0f), 0);
  EXPECT_EQ(FloatToUnorm16(2.0f), 65535);
  // 0.5 * 65535 = 32767.5, which rounds up.
  EXPECT_EQ(FloatToUnorm16(0.5f), 32768);
  // A scale of 510 acts as one: 255 * 510 / 510 keeps the channel at 0xFF, while 255 * 255 / 510 =
  // 127.5 loses its fraction and gives 0x7F.
  EXPECT_EQ(ScaleColorChannel(0x00FF0000u, 510, 0x00FF0000u, 16), 0x00FF0000u);
  EXPECT_EQ(ScaleColorChannel(0x00FF0000u, 1020, 0x00FF0000u, 16), 0x00FF0000u);  // clamped
  EXPECT_EQ(ScaleColorChannel(0x00FF0000u, 255, 0x00FF0000u, 16), 0x007F0000u);   // halved
  EXPECT_EQ(GetColorSpaceSetting(), -1);
  // The source is shared state, so it is set back to null below; otherwise later callers would
  // still read 1.
  SetColorSpaceSettingSource([] { return 1; });
  EXPECT_EQ(GetColorSpaceSetting(), 1);
  SetColorSpaceSettingSource(nullptr);

  // The tables have to be built before the FloatToHalf calls below.
  BuildHalfFloatTables();
  // 1e-5 * 2^24 is about 167.8 and 0x00A7 is 167, so small values are cut off and not rounded.
  // 65504 is the largest finite half, and 1e6 becomes infinity, 0x7C00.
  struct Case {
    float value;
    uint16_t half;
  } halves[] = {{1.0f, 0x3C00}, {-2.0f, 0xC000}, {65504.0f, 0x7BFF}, {0.0f, 0x0000},
                {std::ldexp(1.0f, -14), 0x0400}, {std::ldexp(1.0f, -15), 0x0200}, {std::ldexp(1.0f, -24), 0x0001},
                {1e-5f, 0x00A7}, {1e6f, 0x7C00}, {INFINITY, 0x7C00}};
  for (const Case& c : halves) EXPECT_EQ(FloatToHalf(c.value), c.half) << c.value;
  // Infinity has zero mantissa bits, so a nonzero value under this mask is what tells NaN from it.
  EXPECT_GT(FloatToHalf(NAN) & 0x3FF, 0);  // NaN stays NaN
}

namespace {

PackedColor LaneColor(__m128i colors, int lane) {
  // _mm_store_si128 requires a 16-byte aligned address.
  alignas(16) PackedColor out[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(out), colors);
  return out[lane];
}

// Largest difference of one byte between two packed colours.
int ByteDistance(PackedColor a, PackedColor b) {
  int largest = 0;
  for (int c = 0; c < 4; ++c) {
    // Each byte is widened to int first, so a difference can be negative and no borrow crosses
    // into the next channel.
    int d = static_cast<int>((a >> (8 * c)) & 0xFF) - static_cast<int>((b >> (8 * c)) & 0xFF);
    largest = std::max(largest, std::abs(d));
  }
  return largest;
}

PackedColor Mix(PackedColor a, PackedColor b, float f) {
  PackedColor out = 0;
  for (int c = 0; c < 4; ++c) {
    float x = static_cast<float>((a >> (8 * c)) & 0xFF), y = static_cast<float>((b >> (8 * c)) & 0xFF);
    // Rounds each channel to nearest. Red to blue at 0.6 takes red from 255 to 102 and blue from 0
    // to 153, which packs to 0xFF990066.
    out |= static_cast<PackedColor>(std::lround(x + (y - x) * f)) << (8 * c);
  }
  return out;
}

Gradient RedToBlue() {
  Gradient g;
  ColorKeyRecord colors[] = {{1, 0, 0, 1, 0.0f}, {0, 0, 1, 1, 1.0f}};
  AlphaKeyRecord alphas[] = {{1.0f, 0.0f}, {1.0f, 1.0f}};
  g.SetKeys(colors, 2, alphas, 2);
  return g;
}

constexpr PackedColor kRed = 0xFF0000FFu;
constexpr PackedColor kBlue = 0xFFFF0000u;

}  // namespace

TEST(GradientLanesTest, BlendedLanesClampAndBlendEachInItsOwnInterval) {
  Gradient g = RedToBlue();
  // The outer lanes lie outside 0 to 1 and must take the end keys, while lane 2 blends inside the
  // interval.
  __m128i out = g.EvaluateBlended(_mm_setr_ps(-0.5f, 0.0f, 0.6f, 2.0f));
  const PackedColor expected[4] = {kRed, kRed, Mix(kRed, kBlue, 0.6f), kBlue};
  for (int lane = 0; lane < 4; ++lane) EXPECT_LE(ByteDistance(LaneColor(out, lane), expected[lane]), 1) << lane;

  // Three intervals, one lane in each and one on the middle key.
  ColorKeyRecord colors[] = {{0, 0, 0, 1, 0.0f}, {1, 1, 1, 1, 0.5f}, {0, 1, 0, 1, 0.75f}, {1, 0, 0, 1, 1.0f}};
  // Replaces the colour keys alone; the opaque alpha keys from RedToBlue stay in force.
  g.SetColorKeys(colors, 4);
  out = g.EvaluateBlended(_mm_setr_ps(0.25f, 0.5f, 0.625f, 0.875f));
  const PackedColor black = 0xFF000000u, white = 0xFFFFFFFFu, green = 0xFF00FF00u;
  const PackedColor three[4] = {Mix(black, white, 0.5f), white, Mix(white, green, 0.5f), Mix(green, kRed, 0.5f)};
  for (int lane = 0; lane < 4; ++lane) EXPECT_LE(ByteDistance(LaneColor(out, lane), three[lane]), 1) << lane;
}

TEST(GradientLanesTest, SteppedLanesTakeTheFirstKeyAtOrAfterTheTime) {
  Gradient g;
  ColorKeyRecord colors[] = {{1, 0, 0, 1, 0.0f}, {0, 1, 0, 1, 0.25f}, {0, 0, 1, 1, 0.5f}, {1, 1, 1, 1, 1.0f}};
  g.SetColorKeys(colors, 4);
  g.mode = kGradientFixed;
  // Lane 3 at 0.75 lies between the keys at 0.5 and 1, so it takes the white key at 1.
  __m128i out = g.EvaluateStepped(_mm_setr_ps(0.3f, 0.25f, -1.0f, 0.75f));
  EXPECT_EQ(LaneColor(out, 0), kBlue);         // between 0.25 and 0.5: the key at 0.5
  EXPECT_EQ(LaneColor(out, 1), 0xFF00FF00u);   // on the key at 0.25
  EXPECT_EQ(LaneColor(out, 2), kRed);          // before the first key
  EXPECT_EQ(LaneColor(out, 3), 0xFFFFFFFFu);
}

TEST(GradientLanesTest, EqualKeyTimesSingleKeysAndAlphaFromItsOwnKeys) {
  Gradient g = RedToBlue();
  // Two keys at time 0: every lane is held at 0 and weighs the first key whole (no division by
  // zero, no NaN weight); a NaN time reads the first key too.
  g.colorTimes[1] = g.colorTimes[0];
  __m128i out = g.EvaluateBlended(_mm_setr_ps(0.0f, 0.5f, 1.0f, NAN));
  for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(LaneColor(out, lane), kRed) << lane;

  // One colour key: r, g, b of the initial lane colour; alpha keys 0 -> 1 still blend.
  ColorKeyRecord one = {1, 0, 0, 1, 0.3f};
  g.SetColorKeys(&one, 1);
  // SetColorKeys turns a single key into two, so the count is lowered by hand to reach the one-key
  // case. The key's red is not expected in the result: the colour bytes stay white.
  g.colorKeyCount = 1;
  AlphaKeyRecord alphas[] = {{0.0f, 0.0f}, {1.0f, 1.0f}};
  g.SetAlphaKeys(alphas, 2);
  out = g.EvaluateBlended(_mm_set1_ps(0.5f));
  EXPECT_EQ(LaneColor(out, 0) & 0x00FFFFFFu, 0x00FFFFFFu);
  EXPECT_LE(std::abs(static_cast<int>(LaneColor(out, 0) >> 24) - 128), 1);
  // One alpha key: the alpha byte comes from the colour pass.
  g = RedToBlue();
  // Lowered by hand for the same reason. With no alpha pass, byte 3 of the chosen colour key
  // survives: time 1 picks key 1, whose 20 is the 0x14 expected below.
  g.alphaKeyCount = 1;
  g.keys[0][3] = 10;
  g.keys[1][3] = 20;
  out = g.EvaluateStepped(_mm_set1_ps(1.0f));
  EXPECT_EQ(LaneColor(out, 0), 0x14FF0000u);
}

TEST(GradientLanesTest, RandomTimesAgreeWithTheScalarEvaluation) {
  Gradient g;
  // The keys at 0.2 and 0.21 make a very narrow interval, where a small error in time moves the
  // weight a long way.
  ColorKeyRecord colors[] = {{0.1f, 0.9f, 0.3f, 1, 0.0f}, {1, 0.2f, 0, 1, 0.2f}, {0, 0, 1, 1, 0.21f},
                             {0.5f, 0.5f, 0.5f, 1, 0.7f}, {1, 1, 0, 1, 0.95f}};
  AlphaKeyRecord alphas[] = {{1.0f, 0.05f}, {0.0f, 0.4f}, {0.6f, 0.9f}};
  g.SetKeys(colors, 5, alphas, 3);
  // The fixed seed repeats the same times on each run, so a failure can be reproduced.
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    // The 24 bits kept fit a float exactly. Scaling gives times from -0.1 to about 1.1, so both
    // ends of the gradient are overrun.
    return static_cast<float>(state >> 8) / static_cast<float>(1 << 24) * 1.2f - 0.1f;
  };
  for (int mode : {kGradientBlend, kGradientFixed}) {
    // Evaluate takes no mode argument, so the field has to agree with the lane function chosen
    // below.
    g.mode = mode;
    int worst = 0;
    for (int n = 0; n < 10000; n += 4) {
      alignas(16) float t[4] = {next(), next(), next(), next()};
      __m128i out = mode == kGradientBlend ? g.EvaluateBlended(_mm_load_ps(t)) : g.EvaluateStepped(_mm_load_ps(t));
      for (int lane = 0; lane < 4; ++lane) worst = std::max(worst, ByteDistance(LaneColor(out, lane), g.Evaluate(t[lane])));
    }
    // Stepped evaluation copies whole keys and must match exactly; blending may round one step
    // differently.
    EXPECT_LE(worst, mode == kGradientBlend ? 1 : 0) << "mode " << mode;
  }
}

TEST(GradientLanesTest, BlendPackedColorsWeighsEachLane) {
  // Lane weights 0, 64, 128, 255 from 0x00 to 0xFF in every channel, and down again.
  __m128i weights = _mm_setr_epi32(0, 0x40404040, static_cast<int>(0x80808080u), static_cast<int>(0xFFFFFFFFu));
  __m128i up = BlendPackedColors4(0u, 0xFFFFFFFFu, weights);
  __m128i down = BlendPackedColors4(0xFFFFFFFFu, 0u, weights);
  const int w[4] = {0, 64, 128, 255};
  for (int lane = 0; lane < 4; ++lane) {
    int byte = static_cast<int>(LaneColor(up, lane) & 0xFF);
    // Weight 64 gives (16320 + 128) >> 8 = 64. Weight 255 gives 65153 >> 8 = 254, so even the
    // largest weight stops one short of the second colour.
    EXPECT_EQ(byte, (255 * w[lane] + 128) >> 8) << lane;
    EXPECT_EQ(LaneColor(up, lane) & 0xFF, (LaneColor(up, lane) >> 24) & 0xFF);
    int fall = static_cast<int>(LaneColor(down, lane) & 0xFF);
    // Weight 64 expects 255 - 63.75 = 191.25. The tolerance of 1 leaves room for how the falling
    // blend rounds.
    EXPECT_NEAR(fall, 255 - 255.0 * w[lane] / 256.0, 1.0) << lane;
  }
}
