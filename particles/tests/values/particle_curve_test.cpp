/*
 * Checks the two polynomial forms of a keyframe curve: ParticleCurve, which takes curves of up to
 * three keys, and SegmentedCurve, which also takes longer ones. Each is built with BuildFromCurve,
 * then prepared for either the first or the second integral, and only then asked for that
 * integral; the tests use a separate object for each. Expected values come from the keyframe
 * evaluation, from numeric integration of it, or from formulas simple enough to work by hand. The
 * cubic solver is tested on its own at the end.
 */
#include "particles/values/particle_curve.h"

#include <gtest/gtest.h>

#include <cstring>

#include "particles/particle_constants.h"
#include "particles/tests/values/curve_test_support.h"
#include "particles/values/range_curve.h"

using namespace particle_test;

namespace {

// A key is written as time, value, in slope, out slope. The unequal slopes at 0.4 put a kink where
// the two segments meet.
AnimationCurve ThreeKeyCurve() { return MakeCurve({{0, 1, 0, 2}, {0.4f, 2, -1, -1}, {1, -0.5f, 3, 0}}); }

}  // namespace

TEST(ParticleCurve, BuildAcceptsOnlyUpToThreeKeysFromZeroToOne) {
  ParticleCurve segments;
  // The byte pattern makes a partial write visible: a refused build must leave the object exactly
  // as it was.
  std::memset(&segments, 0x5A, sizeof segments);
  ParticleCurve untouched = segments;
  AnimationCurve four = MakeCurve({{0, 0, 0, 0}, {0.3f, 1, 0, 0}, {0.6f, 0, 0, 0}, {1, 1, 0, 0}});
  EXPECT_FALSE(segments.BuildFromCurve(four, 1.0f));
  EXPECT_EQ(std::memcmp(&segments, &untouched, sizeof segments), 0);
  AnimationCurve lateStart = MakeCurve({{0.25f, 0, 0, 0}, {1, 1, 0, 0}});
  EXPECT_FALSE(segments.BuildFromCurve(lateStart, 1.0f));
  AnimationCurve earlyEnd = MakeCurve({{0, 0, 0, 0}, {0.9f, 1, 0, 0}});
  EXPECT_FALSE(segments.BuildFromCurve(earlyEnd, 1.0f));
  EXPECT_EQ(std::memcmp(&segments, &untouched, sizeof segments), 0);

  AnimationCurve three = MakeCurve({{0, 0, 0, 0}, {0.4f, 1, 0, 0}, {1, 0, 0, 0}});
  ASSERT_TRUE(segments.BuildFromCurve(three, 1.0f));
  EXPECT_FLOAT_EQ(segments.splitTime, 0.4f);
  AnimationCurve two = MakeCurve({{0, 0, 0, 0}, {1, 1, 0, 0}});
  ASSERT_TRUE(segments.BuildFromCurve(two, 1.0f));
  // Two keys have no inner key to split at, so the first segment covers the whole curve.
  EXPECT_EQ(segments.splitTime, kUnitFloat);

  // A single key need not lie at 0 or 1. It makes a constant, 3 * 2 = 6, which also holds at time
  // 3, beyond the curve's end. A curve with no keys is accepted too and gives 0.
  AnimationCurve one = MakeCurve({{0.7f, 3, 0, 0}});
  ASSERT_TRUE(segments.BuildFromCurve(one, 2.0f));
  for (float v : Lanes(segments.Evaluate4(Four(0, 0.5f, 1, 3)))) EXPECT_EQ(v, 6.0f);
  AnimationCurve none;
  ASSERT_TRUE(segments.BuildFromCurve(none, 2.0f));
  for (float v : Lanes(segments.Evaluate4(Four(0, 0.5f, 1, 3)))) EXPECT_EQ(v, 0.0f);
}

TEST(ParticleCurve, EvaluatesAsTheKeyframeCurveTimesTheScalar) {
  for (AnimationCurve curve : {ThreeKeyCurve(), MakeCurve({{0, -1, 0, 5}, {1, 2, -3, 0}}),
                               MakeCurve({{0, 1, 0, kCurveStepMarker}, {0.5f, 4, 0, 0}, {1, 2, 0, 0}})}) {
    ParticleCurve segments;
    ASSERT_TRUE(segments.BuildFromCurve(curve, -1.5f));
    // Starting at 0.01, the steps pass 0.4 and 0.5 without landing on them. On the stepped curve a
    // sample exactly at 0.5 would depend on which side of the jump is taken.
    for (float t = 0.01f; t <= 1.0f; t += 0.0625f) {
      const auto values = Lanes(segments.Evaluate4(_mm_set1_ps(t)));
      EXPECT_NEAR(values[2], -1.5f * curve.EvaluateWithoutCache(t), 1e-5f) << t;
    }
  }
}

TEST(ParticleCurve, HumpPeaksAtTheMiddle) {
  AnimationCurve hump = MakeCurve({{0, 0, 0, 4}, {1, 0, -4, 0}});
  ParticleCurve segments;
  ASSERT_TRUE(segments.BuildFromCurve(hump, 1.0f));
  // End values of 0 with slopes 4 and -4 make the cubic 4t(1 - t), which is 1 at t = 0.5.
  EXPECT_NEAR(Lanes(segments.Evaluate4(_mm_set1_ps(0.5f)))[0], 1.0f, 1e-6f);
}

TEST(ParticleCurve, RampIntegralsThroughBothForms) {
  AnimationCurve curve;
  ParticleCurve single;
  // Fills the curve and its segments together. The copies below are taken before any Prepare call,
  // so each integral starts from plain value segments.
  SetRampCurve(curve, single);
  ParticleCurve first = single;
  ParticleCurve second = single;
  first.PrepareIntegral();
  second.PrepareDoubleIntegral();
  SegmentedCurve segmentedFirst;
  SegmentedCurve segmentedSecond;
  segmentedFirst.BuildFromCurve(curve, 1.0f);
  segmentedSecond.BuildFromCurve(curve, 1.0f);
  segmentedFirst.PrepareIntegral();
  segmentedSecond.PrepareDoubleIntegral();
  const __m128 t = _mm_set1_ps(0.6f);
  // The ramp is f(t) = t, so the integrals are t^2 / 2 = 0.18 and t^3 / 6 = 0.036 at t = 0.6.
  EXPECT_NEAR(Lanes(first.Integral4(t))[0], 0.18f, 1e-6f);
  EXPECT_NEAR(Lanes(second.DoubleIntegral4(t))[0], 0.036f, 1e-6f);
  EXPECT_NEAR(Lanes(segmentedFirst.Integral4(t))[0], 0.18f, 1e-6f);
  EXPECT_NEAR(Lanes(segmentedSecond.DoubleIntegral4(t))[0], 0.036f, 1e-6f);
  // Starts inverted, with min above max, so that the first value found can replace both ends.
  ParticleValueRange range{kHuge, -kHuge};
  first.IntegralRange(range);
  EXPECT_NEAR(range.min, 0.0f, 1e-7f);
  EXPECT_NEAR(range.max, 0.5f, 1e-6f);
  ParticleValueRange segmentedRange{kHuge, -kHuge};
  segmentedFirst.IntegralRange(segmentedRange);
  EXPECT_NEAR(segmentedRange.min, 0.0f, 1e-7f);
  EXPECT_NEAR(segmentedRange.max, 0.5f, 1e-6f);
}

TEST(ParticleCurve, IntegralsMatchNumericIntegration) {
  struct Case {
    AnimationCurve curve;
    float scalar;
  };
  Case cases[] = {
      {ThreeKeyCurve(), 1.0f},
      {MakeCurve({{0, 2, 0, -6}, {1, -1, 1, 0}}), -0.5f},
      // Segmented only: starts late, ends early, five keys.
      {MakeCurve({{0.2f, 1, 0, 0}, {0.35f, -2, 1, 1}, {0.5f, 0.5f, 0, 0}, {0.7f, 3, -2, 4}, {0.9f, 0, 0, 0}}), 2.0f},
  };
  for (Case& c : cases) {
    ParticleCurve segments;
    const bool fast = segments.BuildFromCurve(c.curve, c.scalar);
    SegmentedCurve first;
    SegmentedCurve second;
    first.BuildFromCurve(c.curve, c.scalar);
    second.BuildFromCurve(c.curve, c.scalar);
    first.PrepareIntegral();
    second.PrepareDoubleIntegral();
    ParticleCurve fastFirst = segments;
    ParticleCurve fastSecond = segments;
    fastFirst.PrepareIntegral();
    fastSecond.PrepareDoubleIntegral();
    // The times include 0.4, the inner key of the first curve, and the very end of the range,
    // where picking the wrong segment would show.
    const __m128 times = Four(0.1f, 0.4f, 0.75f, 1.0f);
    const auto i1 = Lanes(first.Integral4(times));
    const auto i2 = Lanes(second.DoubleIntegral4(times));
    const auto f1 = Lanes(fastFirst.Integral4(times));
    const auto f2 = Lanes(fastSecond.DoubleIntegral4(times));
    const auto t = Lanes(times);
    for (int k = 0; k < 4; ++k) {
      const double expected1 = NumericIntegral(c.curve, t[k], c.scalar);
      const double expected2 = NumericDoubleIntegral(c.curve, t[k], c.scalar);
      EXPECT_NEAR(i1[k], expected1, 1e-4) << t[k];
      EXPECT_NEAR(i2[k], expected2, 1e-4) << t[k];
      // The third curve is refused by ParticleCurve, so its fast results mean nothing and are not
      // compared.
      if (fast) {
        EXPECT_NEAR(f1[k], expected1, 1e-4) << t[k];
        EXPECT_NEAR(f2[k], expected2, 1e-4) << t[k];
      }
    }
    // The exact extremes hold every sampled value of the integral and are reached by one.
    ParticleValueRange range{kHuge, -kHuge};
    first.IntegralRange(range);
    // The integral at time 0 is 0, so both bounds start there and the sampling can begin at i = 1.
    double lo = 0, hi = 0;
    for (int i = 1; i <= 400; ++i) {
      const float s = i / 400.0f;
      const float v = Lanes(first.Integral4(_mm_set1_ps(s)))[0];
      lo = v < lo ? v : lo;
      hi = v > hi ? v : hi;
    }
    ExpectExtremesOfSamples(range, lo, hi);
  }
}

TEST(SegmentedCurve, LateFirstKeyStartsWithAConstantSegment) {
  AnimationCurve curve = MakeCurve({{0.5f, 2, 0, 0}, {1, 4, 0, 0}});
  ParticleCurve segments;
  EXPECT_FALSE(segments.BuildFromCurve(curve, 1.0f));
  SegmentedCurve segmented;
  segmented.BuildFromCurve(curve, 1.0f);
  // Two keys would normally make one segment; the stretch before the late first key adds another.
  ASSERT_EQ(segmented.segmentCount, 2);
  EXPECT_EQ(segmented.segmentEnd[0], 0.5f);
  // Index 3 is the constant term and index 2 the slope, so the leading segment holds the first
  // key's value of 2 without rising.
  EXPECT_EQ(segmented.coefficients[0][3], 2.0f);
  EXPECT_EQ(segmented.coefficients[0][2], 0.0f);
  // The last segment ends at a marker and not at its key's time of 1.
  EXPECT_EQ(segmented.segmentEnd[1], kSegmentEndMarker);
  segmented.PrepareIntegral();
  // Only the constant segment is covered: 2 * 0.25 = 0.5.
  EXPECT_NEAR(Lanes(segmented.Integral4(_mm_set1_ps(0.25f)))[0], 0.5f, 1e-6f);
}

TEST(ParticleCubic, RootsOfCubicsAndQuadratics) {
  // The solver returns how many roots it wrote; entries past that count must not be read.
  float roots[3] = {0, 0, 0};
  // The arguments run from the cubic term to the constant: this is (t - 1)(t - 2)(t - 3). The
  // checks also pin the order of the roots, largest first.
  ASSERT_EQ(SolveParticleCubic(1, -6, 11, -6, roots), 3);
  EXPECT_NEAR(roots[0], 3.0f, 1e-5f);
  EXPECT_NEAR(roots[1], 2.0f, 1e-4f);
  EXPECT_NEAR(roots[2], 1.0f, 1e-4f);
  // With a leading 0 the solver must drop to the quadratic 2t^2 - 8 and then, below, to the linear
  // 4t - 2, as dividing by the cubic term is impossible.
  ASSERT_EQ(SolveParticleCubic(0, 2, 0, -8, roots), 2);
  EXPECT_NEAR(roots[0], 2.0f, 1e-6f);
  EXPECT_NEAR(roots[1], -2.0f, 1e-6f);
  ASSERT_EQ(SolveParticleCubic(0, 0, 4, -2, roots), 1);
  EXPECT_NEAR(roots[0], 0.5f, 1e-6f);
  // A bare constant has no root to report, and neither has t^2 + 1, whose discriminant is
  // negative.
  EXPECT_EQ(SolveParticleCubic(0, 0, 0, 1, roots), 0);
  EXPECT_EQ(SolveParticleCubic(0, 1, 0, 1, roots), 0);
  // One real root: t^3 + t + 2 = (t + 1)(t^2 - t + 2).
  ASSERT_EQ(SolveParticleCubic(2, 0, 2, 4, roots), 1);
  EXPECT_NEAR(roots[0], -1.0f, 1e-5f);
}
