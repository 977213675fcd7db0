/*
 * Checks RangeCurve, which turns a mode, a scalar and a max and a min curve into sampled values.
 * Curves that fit the short polynomial form are sampled from prepared segments, flagged by
 * segmentsValid; others fall back to the keyframe evaluation, and both routes must agree.
 * MakeRange sets up most ranges, and SetMode at its end brings the segments in line with the
 * curves. Further tests cover the extremes of the value and its integrals, the limit of the
 * segmented form, storing and reading back, damaged bytes, and assigning a setting from a script.
 */
#include "particles/values/range_curve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "curves/curve_key_editing.h"
#include "foundation/reporting/report.h"
#include "particles/particle_constants.h"
#include "particles/tests/values/curve_test_support.h"
#include "particles/tests/values/stored_form_support.h"

using namespace particle_test;

namespace {

// The curves and the scalar are written straight into the fields, which updates nothing else.
// SetMode has to come last, because it is the call after which segmentsValid matches the new
// curves: a four-key curve leaves it at 0.
RangeCurve MakeRange(int16_t mode, float scalar, const AnimationCurve& maxCurve, const AnimationCurve& minCurve) {
  RangeCurve range;
  range.maxCurve = maxCurve;
  range.minCurve = minCurve;
  range.scalar = scalar;
  range.SetMode(mode);
  return range;
}

// Spreads the keys evenly from first to 1 with values cycling through 0, 1, 2. The spacing divides
// by count - 1, so count must be at least 2. EvenKeys(9, 0.1f) steps by 0.9 / 8 = 0.1125.
AnimationCurve EvenKeys(int count, float first) {
  AnimationCurve curve;
  for (int i = 0; i < count; ++i) {
    const float t = first + (1.0f - first) * i / (count - 1);
    curve.AddKey(CurveKey{t, static_cast<float>(i % 3), 0, 0});
  }
  return curve;
}

}  // namespace

TEST(RangeCurve, ConstructsTheDefaults) {
  RangeCurve range;
  EXPECT_EQ(range.scalar, kUnitFloat);
  EXPECT_EQ(range.mode, kRangeCurveConstant);
  EXPECT_EQ(range.segmentsValid, 1);
  // Both curves start as two keys spanning 0 to kUnitFloat, and only the values differ: the max
  // curve ends at kUnitFloat, the min curve at 0.
  for (const AnimationCurve* curve : {&range.maxCurve, &range.minCurve}) {
    ASSERT_EQ(curve->keys.size, 2u);
    EXPECT_EQ(curve->keys.tag, kMemoryTagAnimationContainers);
    EXPECT_EQ(curve->preWrapMode, kCurveWrapClamp);
    EXPECT_EQ(curve->postWrapMode, kCurveWrapClamp);
    EXPECT_EQ(curve->auxMode, kCurveDefaultAuxMode);
    EXPECT_EQ(curve->keys.data[0].time, 0.0f);
    EXPECT_EQ(curve->keys.data[1].time, kUnitFloat);
  }
  EXPECT_EQ(range.maxCurve.keys.data[1].value, kUnitFloat);
  EXPECT_EQ(range.minCurve.keys.data[1].value, 0.0f);
  // The segments a new range starts with are the ones its curves build, in each mode's pairing.
  RangeCurve rebuilt;
  rebuilt.RefreshSegments();
  EXPECT_EQ(rebuilt.segmentsValid, 1);
  // A byte comparison, so the initial segments must match a real build exactly and not just
  // evaluate alike.
  EXPECT_EQ(std::memcmp(&rebuilt.maxSegments, &range.maxSegments, sizeof range.maxSegments), 0);
  EXPECT_EQ(std::memcmp(&rebuilt.minSegments, &range.minSegments, sizeof range.minSegments), 0);
  // Between the flat curves at 0 and kUnitFloat, a sample is its random fraction.
  range.SetMode(kRangeCurveRandomBetweenCurves);
  const std::array<float, 4> sampled = Lanes(range.Sample4(Four(0, 0.3f, 0.7f, 1), Four(0, 0.5f, 0.25f, 1)));
  const float randoms[4] = {0, 0.5f, 0.25f, 1};
  for (int lane = 0; lane < 4; ++lane) EXPECT_FLOAT_EQ(sampled[lane], randoms[lane] * kUnitFloat);
}

TEST(RangeCurve, ConstantModesReadNoCurve) {
  AnimationCurve wavy = MakeCurve({{0, 2, 0, 3}, {0.3f, -1, 0, 0}, {0.6f, 5, 0, 0}, {1, 0, 0, 0}});
  // The scalar alone is the result, at times where the four-key curve takes quite different
  // values.
  RangeCurve constant = MakeRange(kRangeCurveConstant, 3.5f, wavy, wavy);
  for (float v : Lanes(constant.Sample4(Four(0, 0.3f, 0.7f, 1), Four(0, 0.5f, 0.9f, 1)))) EXPECT_EQ(v, 3.5f);

  AnimationCurve lo = MakeCurve({{0, 2, 0, 0}, {0.5f, 100, 0, 0}, {1, -40, 0, 0}});
  AnimationCurve hi = MakeCurve({{0, 6, 0, 0}, {0.2f, 9, 0, 0}, {0.4f, 7, 0, 0}, {1, 50, 0, 0}});
  // Only the value of each first key counts. Scaled by 0.5, the ends are 1 and 3, and a random of
  // 0.25 gives 1 + 2 * 0.25 = 1.5. The large later values, such as 100 and -40, would show at once
  // if a curve were evaluated at the given times.
  RangeCurve between = MakeRange(kRangeCurveRandomBetweenConstants, 0.5f, hi, lo);
  for (float v : Lanes(between.Sample4(Four(0, 0.3f, 0.7f, 1), _mm_set1_ps(0.25f)))) EXPECT_FLOAT_EQ(v, 1.5f);
}

TEST(RangeCurve, SegmentPathAgreesWithTheGeneralEvaluation) {
  struct Case {
    int16_t mode;
    AnimationCurve maxCurve;
    AnimationCurve minCurve;
  };
  const AnimationCurve twoKeys = MakeCurve({{0, 1, 0, -2}, {1, 3, 4, 0}});
  const AnimationCurve threeKeys = MakeCurve({{0, -1, 0, 1}, {0.3f, 2, 0.5f, -3}, {1, 0.5f, 2, 0}});
  const AnimationCurve threeSteps = MakeCurve({{0, 1, 0, 0}, {0.6f, 4, -2, 2}, {1, -2, 0, 0}});
  Case cases[] = {{kRangeCurveCurve, twoKeys, threeKeys},
                  {kRangeCurveCurve, threeKeys, twoKeys},
                  {kRangeCurveRandomBetweenCurves, twoKeys, threeKeys},
                  {kRangeCurveRandomBetweenCurves, threeSteps, twoKeys},
                  {kRangeCurveRandomBetweenCurves, threeKeys, threeSteps}};
  // 0.29 and 0.31 lie on either side of the key at 0.3, and 0.61 just past the one at 0.6, so both
  // segments are tested close to the split. 0 and 1 cover the ends.
  const __m128 times[] = {Four(0, 0.1f, 0.29f, 0.31f), Four(0.5f, 0.61f, 0.9f, 1), Four(0.7f, 0.2f, 0.05f, 0.95f)};
  const __m128 randoms[] = {Four(0, 0.25f, 0.5f, 0.99f), Four(1, 0.1f, 0.7f, 0.3f), _mm_set1_ps(0.6f)};
  for (const Case& c : cases) {
    RangeCurve range = MakeRange(c.mode, -1.25f, c.maxCurve, c.minCurve);
    // Without valid segments Sample4 would have to use the keyframe evaluation as well, and the
    // comparison below would prove nothing about the segments.
    ASSERT_EQ(range.segmentsValid, 1);
    for (const __m128& t : times) {
      for (const __m128& r : randoms) {
        const auto fast = Lanes(range.Sample4(t, r));
        const auto general = Lanes(range.Evaluate4(t, r));
        // Within 1e-6 of the value's magnitude (one or two float roundings apart).
        for (int k = 0; k < 4; ++k) {
          EXPECT_NEAR(fast[k], general[k], 1e-6f * std::max(1.0f, std::fabs(general[k]))) << c.mode << " lane " << k;
        }
      }
    }
  }
  // Mode 1 uses one curve: the random fraction has no effect.
  RangeCurve single = MakeRange(kRangeCurveCurve, 2.0f, threeKeys, twoKeys);
  const auto a = Lanes(single.Sample4(Four(0.1f, 0.4f, 0.6f, 0.9f), _mm_set1_ps(0.0f)));
  const auto b = Lanes(single.Sample4(Four(0.1f, 0.4f, 0.6f, 0.9f), _mm_set1_ps(0.9f)));
  // Exact equality, since the random fraction must not enter the calculation at all.
  EXPECT_EQ(a, b);
}

TEST(RangeCurve, FourKeyCurvesFallBackToKeyframeEvaluation) {
  AnimationCurve four = MakeCurve({{0, 0, 0, 0}, {0.3f, 1, 0, 0}, {0.6f, -1, 0, 0}, {1, 2, 0, 0}});
  AnimationCurve two = MakeCurve({{0, 1, 0, 0}, {1, 1, 0, 0}});
  RangeCurve range = MakeRange(kRangeCurveRandomBetweenCurves, 2.0f, four, two);
  // One curve with too many keys is enough to clear the flag, even though the other has only two.
  EXPECT_EQ(range.segmentsValid, 0);
  const __m128 t = Four(0.1f, 0.3f, 0.45f, 0.8f);
  const auto values = Lanes(range.Sample4(t, _mm_set1_ps(0.75f)));
  const auto times = Lanes(t);
  for (int k = 0; k < 4; ++k) {
    // The scalar applies to each curve before the blend. At t = 0.3 both curves are 1, so both
    // ends are 2 and the random fraction makes no difference.
    const float hi = 2.0f * four.EvaluateWithoutCache(times[k]);
    const float lo = 2.0f * two.EvaluateWithoutCache(times[k]);
    EXPECT_NEAR(values[k], (hi - lo) * 0.75f + lo, 1e-5f);
  }
}

TEST(RangeCurve, ValueAndIntegralRanges) {
  AnimationCurve hump = MakeCurve({{0, 0, 0, 4}, {1, 0, -4, 0}});
  RangeCurve range = MakeRange(kRangeCurveCurve, 1.0f, hump, hump);
  EXPECT_NEAR(Lanes(range.Sample4(_mm_set1_ps(0.5f), _mm_setzero_ps()))[0], 1.0f, 1e-6f);
  ParticleValueRange values = range.GetValueRange();
  EXPECT_NEAR(values.min, 0.0f, 1e-6f);
  EXPECT_NEAR(values.max, 1.0f, 1e-6f);
  // A negative scalar multiplies each extreme in place and does not swap them: the range 0 to 1
  // becomes min 0 and max -2. Code using the result cannot count on min being the smaller one.
  range.SetScalar(-2.0f);
  values = range.GetValueRange();
  EXPECT_NEAR(values.min, 0.0f, 1e-6f);
  EXPECT_NEAR(values.max, -2.0f, 1e-6f);

  RangeCurve ramp;
  // Sets the max curve and its segments as a pair, and the min curve keeps its default.
  SetRampCurve(ramp.maxCurve, ramp.maxSegments);
  ramp.SetMode(kRangeCurveCurve);
  ParticleValueRange integral = ramp.GetIntegralRange();
  EXPECT_NEAR(integral.min, 0.0f, 1e-7f);
  EXPECT_NEAR(integral.max, 0.5f, 1e-6f);
  ParticleValueRange second = ramp.GetDoubleIntegralRange();
  EXPECT_NEAR(second.min, 0.0f, 1e-7f);
  // For f(t) = t the second integral is t^3 / 6, largest at t = 1.
  EXPECT_NEAR(second.max, 1.0f / 6.0f, 1e-6f);

  // The same ramp with a key too many takes the segmented path and measures the same.
  AnimationCurve longRamp = MakeCurve({{0, 0, 1, 1}, {0.25f, 0.25f, 1, 1}, {0.5f, 0.5f, 1, 1}, {1, 1, 1, 1}});
  RangeCurve segmented = MakeRange(kRangeCurveCurve, 1.0f, longRamp, longRamp);
  // Makes sure that the segmented route is the one measured. The four keys all lie on the same
  // straight line, so the expected extremes do not change.
  ASSERT_EQ(segmented.segmentsValid, 0);
  integral = segmented.GetIntegralRange();
  EXPECT_NEAR(integral.max, 0.5f, 1e-6f);
  second = segmented.GetDoubleIntegralRange();
  EXPECT_NEAR(second.max, 1.0f / 6.0f, 1e-6f);
}

TEST(RangeCurve, SegmentedConversionAdmitsUpToEightSegments) {
  // Nine keys starting at 0 make eight segments, which is the limit. Starting at 0.1 adds a
  // constant segment in front, and nine are too many.
  RangeCurve fits = MakeRange(kRangeCurveCurve, 1.0f, EvenKeys(9, 0.0f), EvenKeys(9, 0.1f));
  EXPECT_TRUE(fits.CanBuildSegmented());
  RangeCurve lateStart = MakeRange(kRangeCurveCurve, 1.0f, EvenKeys(9, 0.1f), EvenKeys(2, 0.0f));
  EXPECT_FALSE(lateStart.CanBuildSegmented());
  // The min curve counts only in the modes that use it.
  fits.SetMode(kRangeCurveRandomBetweenCurves);
  // Nothing but the mode has changed: the min curve, with its late start, now counts and breaks
  // the limit.
  EXPECT_FALSE(fits.CanBuildSegmented());
  RangeCurve empty = MakeRange(kRangeCurveCurve, 1.0f, AnimationCurve(), AnimationCurve());
  EXPECT_TRUE(empty.CanBuildSegmented());
}

TEST(RangeCurveStoredForm, DefaultIs104BytesAndRoundTripsInBothByteOrders) {
  RangeCurve range;
  EXPECT_EQ(WriteStoredBytes(range).size(), 104u);
  RangeCurve edited = MakeRange(kRangeCurveRandomBetweenCurves, -0.75f,
                                MakeCurve({{0, 1, 0, 2}, {0.5f, 3, 1, 1}, {1, 0, 0, 0}}),
                                MakeCurve({{0, 4, 0, 0}, {1, 2, 0, 0}}));
  const size_t size = WriteStoredBytes(edited).size();
  // The scalar, the max curve with three keys, the min curve with two, then the mode with padding.
  // A key takes 16 bytes, which is why the curves differ by 16. The segments are not part of the
  // stored form.
  ASSERT_EQ(size, 4u + 64u + 48u + 4u);
  // Everything before the last four bytes consists of four-byte fields. After that only the two
  // bytes of the mode are reversed, and the padding is left alone.
  ExpectBinaryRoundTrip(edited, [size](std::vector<uint8_t>& bytes) {
    ReverseEach(bytes, 0, size - 4, 4);
    ReverseRange(bytes, size - 4, 2);
  });
  RangeCurve read;
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(read, WriteStoredBytes(edited)));
  EXPECT_EQ(read.mode, kRangeCurveRandomBetweenCurves);
  // Since no segments are stored, the read itself has to rebuild them, and the samples below must
  // then match exactly.
  EXPECT_EQ(read.segmentsValid, 1);
  const auto a = Lanes(read.Sample4(Four(0.1f, 0.4f, 0.6f, 0.9f), _mm_set1_ps(0.3f)));
  const auto b = Lanes(edited.Sample4(Four(0.1f, 0.4f, 0.6f, 0.9f), _mm_set1_ps(0.3f)));
  EXPECT_EQ(a, b);
}

TEST(RangeCurveStoredForm, NamedFormReadsBack) {
  RangeCurve edited = MakeRange(kRangeCurveRandomBetweenConstants, 2.5f, MakeCurve({{0, 7, 0, 0}}),
                                MakeCurve({{0, 1, 0, 0}, {0.2f, 4, 0, 0}, {0.4f, 4, 0, 0}, {1, 3, 0, 0}}));
  StoredObject stored;
  stored.Store(edited, "RangeCurve");
  RangeCurve read;
  stored.ReadNamed(read, "RangeCurve");
  EXPECT_FALSE(stored.failed);
  EXPECT_EQ(read.scalar, 2.5f);
  EXPECT_EQ(read.mode, kRangeCurveRandomBetweenConstants);
  EXPECT_EQ(read.minCurve.keys.size, 4u);
  // The flag is worked out from the curves read, and the min curve has four keys. The mode does
  // not suffer from it, as it needs only the first keys.
  EXPECT_EQ(read.segmentsValid, 0);
  // The first keys are 7 and 1, and halfway between them is 4.
  EXPECT_FLOAT_EQ(Lanes(read.Sample4(_mm_setzero_ps(), _mm_set1_ps(0.5f)))[0], 2.5f * 4.0f);
}

namespace {
int g_errors = 0;
// Counts only reports that carry the error flag, so warnings and plain messages do not disturb the
// check on g_errors.
void CountErrors(const char*, int32_t, const char*, int32_t, uint32_t flags, int32_t, int32_t, intptr_t) {
  if ((flags & kReportError) != 0) ++g_errors;
}
}  // namespace

TEST(RangeCurveStoredForm, DamagedFormsEndInAFailedReadOrADefinedMode) {
  RangeCurve range;
  std::vector<uint8_t> bytes = WriteStoredBytes(range);
  SetReportHandler(&CountErrors);
  // A key count of 0x7FFFFFFF: refused without a large allocation.
  std::vector<uint8_t> huge = bytes;
  const uint32_t count = 0x7FFFFFFFu;
  // Offset 4 is the key count of the max curve, right after the scalar. At 16 bytes a key, the
  // claimed count would need about 32 GiB.
  std::memcpy(&huge[4], &count, 4);
  RangeCurve a;
  EXPECT_FALSE(ReadStoredBytes<BinaryReader>(a, huge));
  // The range was built with two default keys, so an empty curve shows that the refused read does
  // not leave the old keys in place.
  EXPECT_EQ(a.maxCurve.keys.size, 0u);
  // Cut short in the middle of the second curve.
  RangeCurve b;
  EXPECT_FALSE(ReadStoredBytes<SwappedBinaryReader>(b, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 70)));
  // An unknown mode reads as constant, with an error.
  std::vector<uint8_t> badMode = bytes;
  const int16_t mode = 9;
  // The mode sits in the last four of the 104 bytes, at offset 100.
  std::memcpy(&badMode[100], &mode, 2);
  // Cleared here because the failed reads above may have reported errors of their own.
  g_errors = 0;
  RangeCurve c;
  // The read still succeeds: a bad mode is replaced and reported once, and does not make the whole
  // form invalid.
  EXPECT_TRUE(ReadStoredBytes<BinaryReader>(c, badMode));
  EXPECT_EQ(c.mode, kRangeCurveConstant);
  EXPECT_EQ(g_errors, 1);
  SetReportHandler(nullptr);
}

TEST(RangeCurve, ValueRangeHoldsEverySampledValue) {
  // The curves cover a smooth shape with inner extremes, a step, and keys that start late and end
  // early. The last dips to about 0.34 between its keys, below both key values, so extremes taken
  // from the keys alone would be wrong.
  const AnimationCurve curves[] = {
      MakeCurve({{0, 0.5f, 0, 3}, {0.3f, 1, -2, -2}, {0.6f, -1, 0, 4}, {1, 2, 1, 0}}),
      MakeCurve({{0, 1, 0, kCurveStepMarker}, {0.5f, -3, 0, 0}, {1, 2, 0, 0}}),
      MakeCurve({{0.2f, 4, 0, -10}, {0.8f, 1, 10, 0}}),
  };
  for (const AnimationCurve& maxCurve : curves) {
    for (const AnimationCurve& minCurve : curves) {
      RangeCurve range = MakeRange(kRangeCurveRandomBetweenCurves, 1.5f, maxCurve, minCurve);
      const ParticleValueRange values = range.GetValueRange();
      float lo = kHuge;
      float hi = -kHuge;
      // A random fraction from 0 to 1 only gives values between the two curves, so sampling each
      // curve by itself finds the bounds of every blend.
      for (AnimationCurve curve : {maxCurve, minCurve}) {
        for (int i = 0; i <= 1000; ++i) {
          const float v = 1.5f * curve.EvaluateWithoutCache(i / 1000.0f);
          lo = v < lo ? v : lo;
          hi = v > hi ? v : hi;
        }
      }
      ExpectExtremesOfSamples(values, lo, hi);
    }
  }
}

namespace {

// A whole setting from a script: curve modes copy the given curves (the flat unit key where none is
// given) and read back this range's own.
TEST(RangeCurveSettingTest, CurveModesCopyTheGivenCurvesAndReadBackTheirOwn) {
  AnimationCurve ramp;
  ramp.AddKey(CurveKeyInitFlat(0.0f, 0.0f));
  ramp.AddKey(CurveKeyInitFlat(0.5f, 2.0f));
  ramp.AddKey(CurveKeyInitFlat(1.0f, 1.0f));
  RangeCurve range;
  // The ramp is passed for both curves, although mode 1 uses only the max curve.
  range.AssignFromValue(RangeCurveSetting{1, 3.0f, &ramp, &ramp, 0.0f, 0.0f});
  EXPECT_EQ(range.mode, kRangeCurveCurve);
  EXPECT_EQ(range.scalar, 3.0f);
  ASSERT_EQ(range.maxCurve.keys.size, 3u);
  EXPECT_EQ(range.maxCurve.keys.data[1].value, 2.0f);
  // Mode 1 leaves the min curve the flat unit key, whatever is given for it.
  ASSERT_EQ(range.minCurve.keys.size, 1u);
  EXPECT_EQ(range.minCurve.keys.data[0].value, 1.0f);
  // Filled with values that the range does not hold, so the fields ToValue leaves alone keep their
  // -1.
  RangeCurveSetting read{-1, -1.0f, nullptr, nullptr, -1.0f, -1.0f};
  range.ToValue(read);
  EXPECT_EQ(read.mode, 1);
  EXPECT_EQ(read.multiplier, 3.0f);
  // Points at the range's own copy and not at ramp, so the pointer lasts only as long as the range
  // does.
  EXPECT_EQ(read.maxCurve, &range.maxCurve);
  EXPECT_EQ(read.minCurve, nullptr);
  EXPECT_EQ(read.maxConstant, -1.0f);
  // In mode 2 both curves are replaced. The max curve, still the ramp from before, falls back to
  // the flat unit key because null is given for it.
  range.AssignFromValue(RangeCurveSetting{2, 1.0f, &ramp, nullptr, 0.0f, 0.0f});
  EXPECT_EQ(range.minCurve.keys.size, 3u);
  EXPECT_EQ(range.maxCurve.keys.size, 1u);
  range.ToValue(read);
  EXPECT_EQ(read.minCurve, &range.minCurve);
}

}  // namespace
