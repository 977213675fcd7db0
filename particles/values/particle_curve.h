// Fast polynomial copies of keyframe curves for the four-lane kernels: ParticleCurve (two cubic
// segments, for curves of at most three keys) and SegmentedCurve (up to eight segments, for the
// integrating modules), their first and second integrals, and the exact and sampled extremes that
// bounds need.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "curves/keyframe_curve.h"

// A closed range of values; an empty one runs from kHuge down to -kHuge.
struct ParticleValueRange {
  float min;
  float max;
  void Merge(float value) {
    if (value < min) min = value;
    if (value > max) max = value;
  }
};

// Cubic segments hold (a, b, c, d) of a u^3 + b u^2 + c u + d; the coefficients include the owning
// range's scalar.
struct alignas(16) ParticleCurve {
  float segment0[4];
  float segment1[4];  // evaluated at u = t - splitTime
  float splitTime;    // the middle key's time, or kUnitFloat
  float integralAtSplit;

  // False (segments left as they were) for more than three keys or end keys away from 0 and 1.
  bool BuildFromCurve(const AnimationCurve& curve, float scalar);
  __m128 Evaluate4(__m128 times) const;
  // Rescale the coefficients for the integral forms (and fill integralAtSplit).
  void PrepareIntegral();
  void PrepareDoubleIntegral();
  // From 0 to each time, on prepared coefficients.
  __m128 Integral4(__m128 times) const;
  __m128 DoubleIntegral4(__m128 times) const;
  // Exact extremes of the first integral over [0, kUnitFloat] (after PrepareIntegral).
  void IntegralRange(ParticleValueRange& range) const;
  // Extremes of the second integral from 20 samples (after PrepareDoubleIntegral).
  void DoubleIntegralRange(ParticleValueRange& range) const;
};
static_assert(sizeof(ParticleCurve) == 48);

// Inline: the kernels evaluate a curve for every group of four, and a call would make them spill
// the constants they keep in registers.
inline __m128 ParticleCurve::Evaluate4(__m128 times) const {
  auto horner = [](const float c[4], __m128 u) {
    __m128 v = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(c[0]), u), _mm_set1_ps(c[1]));
    v = _mm_add_ps(_mm_mul_ps(v, u), _mm_set1_ps(c[2]));
    return _mm_add_ps(_mm_mul_ps(v, u), _mm_set1_ps(c[3]));
  };
  const __m128 split = _mm_set1_ps(splitTime);
  const __m128 late = _mm_cmpgt_ps(times, split);
  return _mm_or_ps(_mm_and_ps(late, horner(segment1, _mm_sub_ps(times, split))),
                   _mm_andnot_ps(late, horner(segment0, times)));
}

// A two-segment curve with its coefficients broadcast once, for a loop that evaluates it group
// after group (stores to float streams would otherwise make the loop fetch them again each time):
// the same products in the same order as ParticleCurve::Evaluate4.
struct ParticleCurveLanes {
  explicit ParticleCurveLanes(const ParticleCurve& curve) : split(_mm_set1_ps(curve.splitTime)) {
    for (int k = 0; k < 4; ++k) {
      first[k] = _mm_set1_ps(curve.segment0[k]);
      second[k] = _mm_set1_ps(curve.segment1[k]);
    }
  }
  static __m128 Horner(const __m128 c[4], __m128 u) {
    __m128 v = _mm_add_ps(_mm_mul_ps(c[0], u), c[1]);
    v = _mm_add_ps(_mm_mul_ps(v, u), c[2]);
    return _mm_add_ps(_mm_mul_ps(v, u), c[3]);
  }
  __m128 Evaluate4(__m128 times) const {
    const __m128 late = _mm_cmpgt_ps(times, split);
    return _mm_or_ps(_mm_and_ps(late, Horner(second, _mm_sub_ps(times, split))),
                     _mm_andnot_ps(late, Horner(first, times)));
  }
  __m128 first[4];
  __m128 second[4];
  __m128 split;
};

constexpr int kMaxCurveSegments = 8;

struct alignas(16) SegmentedCurve {
  float coefficients[kMaxCurveSegments][4];  // segment i at u = t - start(i)
  float firstIntegralBase[kMaxCurveSegments];
  float secondIntegralBase[kMaxCurveSegments];
  float segmentEnd[kMaxCurveSegments];  // the last one is kSegmentEndMarker
  int32_t segmentCount;

  // For curves RangeCurve::CanBuildSegmented admits; extra segments beyond eight are dropped.
  void BuildFromCurve(const AnimationCurve& curve, float scalar);
  void PrepareIntegral();
  void PrepareDoubleIntegral();
  __m128 Integral4(__m128 times) const;
  __m128 DoubleIntegral4(__m128 times) const;
  void IntegralRange(ParticleValueRange& range) const;
  void DoubleIntegralRange(ParticleValueRange& range) const;

  float SegmentStart(int32_t i) const { return i == 0 ? 0.0f : segmentEnd[i - 1]; }
};

// Real roots of a t^3 + b t^2 + c t + d = 0 into roots (up to three); the count written. For a
// true cubic the largest root comes first.
int SolveParticleCubic(float a, float b, float c, float d, float roots[3]);

// Widens range by the curve's exact extremes over its keys.
void MergeCurveValueRange(ParticleValueRange& range, const AnimationCurve& curve);

// Number of segments SegmentedCurve::BuildFromCurve makes of the curve.
int32_t CountCurveSegments(const AnimationCurve& curve);
