/*
 * Checks ColorRange by sampling it and comparing the result with scalar references worked out
 * here. Sample() builds a range with distinct gradients and colours, a test sets the mode, and
 * ColorLanes and Of bring both sides to the same four-byte form. Gradient::Evaluate gives the
 * expected colour at a time, and BlendReference mixes two such colours by the random fraction. The
 * later tests store a range and read it back in binary and named form, damage the bytes, and
 * assign a whole setting from a script.
 */
#include "particles/values/color_range.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "particles/tests/values/curve_test_support.h"
#include "particles/tests/values/stored_form_support.h"
#include "serialization/transfers/gradient_transfers.h"
#include "serialization/transfers/value_transfers.h"

using namespace particle_test;

namespace {

// Channels lie in the order r, g, b, a. The defaulted comparison lets EXPECT_EQ work on single
// colours and on whole arrays of lanes.
struct Color4 {
  uint8_t c[4];
  bool operator==(const Color4&) const = default;
};

// A register holds four packed colours of four bytes each; lane k is bytes 4k to 4k + 3.
std::array<Color4, 4> ColorLanes(__m128i v) {
  std::array<Color4, 4> out;
  std::memcpy(out.data(), &v, 16);
  return out;
}

Color4 Of(Rgba8Color c) { return Color4{{c.r, c.g, c.b, c.a}}; }
Color4 Of(PackedColor packed) {
  Color4 out;
  std::memcpy(&out, &packed, 4);
  return out;
}

// The lane evaluation of a gradient and its scalar evaluation may round a channel apart by one.
::testing::AssertionResult Near(Color4 a, Color4 b, int tolerance) {
  for (int k = 0; k < 4; ++k) {
    if (std::abs(a.c[k] - b.c[k]) > tolerance) {
      return ::testing::AssertionFailure() << "channel " << k << ": " << int(a.c[k]) << " vs " << int(b.c[k]);
    }
  }
  return ::testing::AssertionSuccess();
}

// The pair blend by hand, channel by channel: a + (((b - a) w + 128) >> 8) with an arithmetic shift.
Color4 BlendReference(Color4 a, Color4 b, float r) {
  // The weight is truncated, not rounded: 0.3 gives 76 from 76.5. It tops out at 255 while the
  // shift divides by 256, so even r = 1 can stop one short of b: from 42 to 250 the step is (208 *
  // 255 + 128) >> 8 = 207, giving 249.
  const int w = static_cast<int>(r * 255.0f);
  Color4 out;
  for (int k = 0; k < 4; ++k) {
    // From 200 to 20 at weight 76 this is (-13680 + 128) >> 8 = -53, giving 147. The shift rounds
    // towards minus infinity, where a division by 256 would give -52.
    const int step = ((b.c[k] - a.c[k]) * w + 128) >> 8;
    out.c[k] = static_cast<uint8_t>(a.c[k] + step);
  }
  return out;
}

// The two gradients differ in colours and in key count, so mixing up min and max shows in a
// result. They share their alpha keys, so a blend between them says little about alpha.
ColorRange Sample() {
  ColorRange range;
  ColorKeyRecord colors[] = {{1, 0, 0, 1, 0.0f}, {0, 1, 0, 1, 0.5f}, {0, 0, 1, 1, 1.0f}};
  AlphaKeyRecord alphas[] = {{1.0f, 0.0f}, {0.2f, 1.0f}};
  range.maxGradient.SetKeys(colors, 3, alphas, 2);
  ColorKeyRecord dark[] = {{0.1f, 0.1f, 0.1f, 1, 0.0f}, {0.5f, 0.2f, 0.9f, 1, 1.0f}};
  range.minGradient.SetKeys(dark, 2, alphas, 2);
  range.minColor = Rgba8Color{42, 200, 30, 255};  // bit 5 set in the low byte
  range.maxColor = Rgba8Color{250, 20, 130, 64};
  range.mode = kColorRangeRandomBetweenGradients;
  return range;
}

}  // namespace

TEST(ColorRange, ModesPickTheirColours) {
  ColorRange range = Sample();
  const __m128 times = Four(0, 0.25f, 0.5f, 1);
  // Past lane 0 the randoms differ from the times, so a mode that reads the wrong one of the two
  // inputs gives a visibly different colour.
  const __m128 randoms = Four(0, 0.3f, 0.7f, 0.999f);
  const auto r = Lanes(randoms);
  const auto t = Lanes(times);

  range.mode = kColorRangeColor;
  for (const Color4& c : ColorLanes(range.Sample4(times, randoms))) EXPECT_EQ(c, Of(range.maxColor));

  range.mode = kColorRangeGradient;
  auto lanes = ColorLanes(range.Sample4(times, randoms));
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(Near(lanes[k], Of(range.maxGradient.Evaluate(t[k])), 1)) << k;

  range.mode = kColorRangeRandomBetweenColors;
  lanes = ColorLanes(range.Sample4(times, randoms));
  // A random of 0 gives weight 0 and a step of 128 >> 8 = 0, so the min colour must come back
  // exactly.
  EXPECT_EQ(lanes[0], Of(range.minColor));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(lanes[k], BlendReference(Of(range.minColor), Of(range.maxColor), r[k])) << k;

  range.mode = kColorRangeRandomBetweenGradients;
  lanes = ColorLanes(range.Sample4(times, randoms));
  for (int k = 0; k < 4; ++k) {
    const Color4 lo = Of(range.minGradient.Evaluate(t[k]));
    const Color4 hi = Of(range.maxGradient.Evaluate(t[k]));
    // Both ends may already be one off before they are blended, hence a tolerance of 2 instead of
    // 1.
    EXPECT_TRUE(Near(lanes[k], BlendReference(lo, hi, r[k]), 2)) << k;
  }

  range.mode = kColorRangeRandomFromGradient;
  const auto four = ColorLanes(range.Sample4(times, randoms));
  // Here the random fraction is the position in the max gradient, and the times have no effect.
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(Near(four[k], Of(range.maxGradient.Evaluate(r[k])), 1)) << k;
  // Mode values past the named ones, written straight into the field, must sample bit for bit like
  // the random-from-gradient mode.
  for (int16_t mode : {5, 6, 1000}) {
    range.mode = mode;
    EXPECT_EQ(ColorLanes(range.Sample4(times, randoms)), four) << mode;
  }
}

TEST(ColorRange, OneSampleMatchesTheReferenceOfItsMode) {
  ColorRange range = Sample();
  uint32_t out = 0;
  range.mode = kColorRangeRandomBetweenColors;
  range.SampleOne(out, 0.5f, 0.7f);
  // SampleOne writes a single packed word. Spreading it over the register lets ColorLanes unpack
  // it, and lane 0 is as good as the others.
  EXPECT_EQ(ColorLanes(_mm_set1_epi32(static_cast<int>(out)))[0], BlendReference(Of(range.minColor), Of(range.maxColor), 0.7f));
  range.mode = kColorRangeGradient;
  // The random of 0.9 must not matter in this mode; only the time of 0.25 does.
  range.SampleOne(out, 0.25f, 0.9f);
  EXPECT_TRUE(Near(ColorLanes(_mm_set1_epi32(static_cast<int>(out)))[0], Of(range.maxGradient.Evaluate(0.25f)), 1));
}

TEST(ColorRange, VariantFollowsTheGradientModes) {
  ColorRange range = Sample();
  range.mode = kColorRangeRandomBetweenGradients;
  const __m128 times = Four(0.1f, 0.3f, 0.6f, 0.9f);
  const __m128 randoms = _mm_set1_ps(0.5f);
  // Both gradient modes are tried on each side independently, since one gradient may blend while
  // the other is fixed. None of the times lies on a key of either gradient.
  for (int maxMode : {kGradientBlend, kGradientFixed}) {
    for (int minMode : {kGradientBlend, kGradientFixed}) {
      range.maxGradient.mode = maxMode;
      range.minGradient.mode = minMode;
      const auto lanes = ColorLanes(range.Sample4(times, randoms));
      const auto t = Lanes(times);
      for (int k = 0; k < 4; ++k) {
        const Color4 lo = Of(range.minGradient.Evaluate(t[k]));
        const Color4 hi = Of(range.maxGradient.Evaluate(t[k]));
        EXPECT_TRUE(Near(lanes[k], BlendReference(lo, hi, 0.5f), 2)) << maxMode << minMode << k;
      }
    }
  }
}

TEST(ColorRange, PreparesTheTablesTheModeNeeds) {
  ColorRange range = Sample();
  SampledGradient tables[2];
  // Zeroing first gives the check on tables[1] below its meaning: a timeCount still at 0 shows
  // that the single-gradient mode left the second table alone.
  std::memset(tables, 0, sizeof tables);
  range.mode = kColorRangeGradient;
  range.PrepareGradients(tables);
  SampledGradient expected;
  range.maxGradient.BuildSampledTable(expected);
  // This compares whole tables, so it relies on both builds leaving the same bytes in unused
  // entries too.
  EXPECT_EQ(std::memcmp(&tables[0], &expected, sizeof expected), 0);
  EXPECT_EQ(tables[1].timeCount, 0);
  range.mode = kColorRangeRandomBetweenGradients;
  range.PrepareGradients(tables);
  // Table 0 belongs to the max gradient and table 1 to the min gradient.
  range.minGradient.BuildSampledTable(expected);
  EXPECT_EQ(std::memcmp(&tables[1], &expected, sizeof expected), 0);
}

namespace {

// The arrays are compared in full, beyond the key counts, so unused key slots must survive storing
// as well.
void ExpectSameGradient(const Gradient& a, const Gradient& b) {
  EXPECT_EQ(std::memcmp(a.keys, b.keys, sizeof a.keys), 0);
  EXPECT_EQ(std::memcmp(a.colorTimes, b.colorTimes, sizeof a.colorTimes), 0);
  EXPECT_EQ(std::memcmp(a.alphaTimes, b.alphaTimes, sizeof a.alphaTimes), 0);
  EXPECT_EQ(a.colorKeyCount, b.colorKeyCount);
  EXPECT_EQ(a.alphaKeyCount, b.alphaKeyCount);
  EXPECT_EQ(a.mode, b.mode);
}

void ExpectSameColorRange(const ColorRange& a, const ColorRange& b) {
  ExpectSameGradient(a.maxGradient, b.maxGradient);
  ExpectSameGradient(a.minGradient, b.minGradient);
  EXPECT_EQ(Of(a.minColor), Of(b.minColor));
  EXPECT_EQ(Of(a.maxColor), Of(b.maxColor));
  EXPECT_EQ(a.mode, b.mode);
}

// Gives a gradient held by reference a Transfer method of its own, so that an archive can treat it
// as a named node. Reads land directly in the referenced gradient, which must outlive this holder.
struct HeldGradient {
  static constexpr const char* kTransferTypeName = "gradient";
  Gradient& g;
  template <class A>
  void Transfer(A& a) {
    TransferGradientMembers(g, a);
  }
};

// The version-1 named form: the colours as packed words.
struct ColorRangeVersion1 {
  static constexpr const char* kTransferTypeName = "ColorRange";
  ColorRange& range;
  template <class Archive>
  void Transfer(Archive& archive) {
    HeldGradient maxHeld{range.maxGradient};
    HeldGradient minHeld{range.minGradient};
    archive.Transfer(maxHeld, "maxGradient");
    archive.Transfer(minHeld, "minGradient");
    // Red goes in the lowest byte: 42, 200, 30, 255 becomes 0xFF1EC82A. Alpha is cast before its
    // shift because a uint8_t promotes to int, where 255 << 24 reaches the sign bit. The words are
    // local copies and are not carried back to the range, so this form serves storing only.
    BitMask32 minWord{static_cast<uint32_t>(range.minColor.r | range.minColor.g << 8 | range.minColor.b << 16 |
                                            static_cast<uint32_t>(range.minColor.a) << 24)};
    BitMask32 maxWord{static_cast<uint32_t>(range.maxColor.r | range.maxColor.g << 8 | range.maxColor.b << 16 |
                                            static_cast<uint32_t>(range.maxColor.a) << 24)};
    // Mask nodes of record version 1, as old documents hold them.
    TransferFieldNode(archive, "minColor", kTypeNameBitMask, [&] { archive.Transfer(minWord.bits, "bits"); });
    TransferFieldNode(archive, "maxColor", kTypeNameBitMask, [&] { archive.Transfer(maxWord.bits, "bits"); });
    archive.Transfer(range.mode, "mode");
    archive.Align();
  }
};

}  // namespace

TEST(ColorRangeStoredForm, BinaryRoundTripsInBothByteOrders) {
  ColorRange range = Sample();
  const std::vector<uint8_t> bytes = WriteStoredBytes(range);
  // Two gradients of 72 bytes, two colours of four floats each, then a two-byte mode padded to
  // four. The min colour therefore starts at 144 and the mode at 176.
  ASSERT_EQ(bytes.size(), 72u + 72u + 32u + 4u);
  float firstChannel;
  std::memcpy(&firstChannel, &bytes[144], 4);
  EXPECT_FLOAT_EQ(firstChannel, 42.0f / 255.0f);
  // Turns the bytes into the other byte order by field width: floats in fours from 144 to 176,
  // then the mode as a pair. The two padding bytes stay as they are.
  ExpectBinaryRoundTrip(range, [](std::vector<uint8_t>& swapped) {
    ReverseGradient(swapped, 0);
    ReverseGradient(swapped, 72);
    ReverseEach(swapped, 144, 176, 4);
    ReverseRange(swapped, 176, 2);
  });
  ColorRange read;
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(read, bytes));
  // Colours are stored as floats but compared as bytes, so channel / 255 must convert back to
  // exactly the same channel.
  ExpectSameColorRange(range, read);
}

TEST(ColorRangeStoredForm, NamedVersionOneReadsAsVersionTwo) {
  ColorRange range = Sample();
  StoredObject current;
  current.Store(range, "ColorRange");
  ColorRange fromCurrent;
  current.ReadNamed(fromCurrent, "ColorRange");
  EXPECT_FALSE(current.failed);
  ExpectSameColorRange(range, fromCurrent);

  ColorRange source = Sample();
  ColorRangeVersion1 old{source};
  StoredObject stored;
  stored.Store(old, "ColorRange");
  ColorRange fromOld;
  stored.ReadNamed(fromOld, "ColorRange");
  EXPECT_FALSE(stored.failed);
  // fromCurrent has just been shown equal to the sample, so this ties the packed-word form to the
  // float form.
  ExpectSameColorRange(fromCurrent, fromOld);
}

TEST(ColorRangeStoredForm, DamagedFormsEndInAFailedReadOrADefinedMode) {
  ColorRange range = Sample();
  std::vector<uint8_t> bytes = WriteStoredBytes(range);
  ColorRange cut;
  // Byte 150 lies inside the min colour, after both gradients have been read in full.
  EXPECT_FALSE(ReadStoredBytes<BinaryReader>(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 150)));
  std::vector<uint8_t> negative = bytes;
  const int16_t mode = -3;
  std::memcpy(&negative[176], &mode, 2);
  // A silent handler takes whatever the bad mode reports. The checks up to the reset are EXPECT,
  // not ASSERT, so a failure cannot return early and leave it installed.
  SetReportHandler([](const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {});
  ColorRange read;
  EXPECT_TRUE(ReadStoredBytes<BinaryReader>(read, negative));
  SetReportHandler(nullptr);
  EXPECT_EQ(read.mode, kColorRangeColor);
}

namespace {

// A whole colour setting from a script: gradient modes copy the given gradients (the white gradient
// where none is given) and read back this range's own; only what the mode uses changes.
TEST(ColorRangeSettingTest, GradientModesCopyOrTakeTheWhiteGradient) {
  // Green tells the gradients apart in the checks on keys[0][1]: red has 0 there, and the white
  // default has 255.
  Gradient red;
  const ColorKeyRecord keys[2] = {{1.0f, 0.0f, 0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 1.0f, 1.0f}};
  const AlphaKeyRecord alphas[2] = {{1.0f, 0.0f}, {1.0f, 1.0f}};
  red.SetKeys(keys, 2, alphas, 2);
  ColorRange range;
  range.AssignFromValue(ColorRangeSetting{3, &red, nullptr, {}, {}});
  EXPECT_EQ(range.mode, kColorRangeRandomBetweenGradients);
  EXPECT_EQ(range.minGradient.keys[0][1], 0);
  EXPECT_EQ(range.maxGradient.keys[0][1], 255);
  // Every field starts at a value ToValue would not produce here, so a field it leaves alone can
  // be recognised.
  ColorRangeSetting read{-1, nullptr, nullptr, {-1, -1, -1, -1}, {-1, -1, -1, -1}};
  range.ToValue(read);
  // The pointers lead into the range itself, not to red, so they are good only while the range
  // lives and show later changes to it.
  EXPECT_EQ(read.minGradient, &range.minGradient);
  EXPECT_EQ(read.maxGradient, &range.maxGradient);
  EXPECT_EQ(read.maxColor.r, -1.0f);
  // Mode 4 takes the max gradient only.
  range.AssignFromValue(ColorRangeSetting{4, nullptr, &red, {}, {}});
  // The max gradient was white until now. The min gradient keeps its red from the first
  // assignment, although null was passed for it.
  EXPECT_EQ(range.maxGradient.keys[0][1], 0);
  EXPECT_EQ(range.minGradient.keys[0][1], 0);
}

}  // namespace
