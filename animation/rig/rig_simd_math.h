// Four-lane helpers of the skeleton pose arithmetic, inline with no library calls: cross products,
// rotation of vectors by quaternions, square roots from the reciprocal-square-root estimate, a
// two-argument arctangent by one polynomial, and sine and cosine by their series.
#pragma once

#include "animation/rig/rig_math_constants.h"
#include "animation/values/simd_float4.h"

// One lane's value.
inline float LaneOf(SimdFloat4 v, int lane) {
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, v.v);
  return lanes[lane];
}

// The lanes of positions and offsets the humanoid pose arithmetic computes.
inline SimdFloat4 PoseComputedLanes() {
  using rig_constants::kPoseComputedLanes;
  return LaneMask(kPoseComputedLanes[0], kPoseComputedLanes[1], kPoseComputedLanes[2], kPoseComputedLanes[3]);
}

inline SimdFloat4 Cross3(SimdFloat4 a, SimdFloat4 b) {
  return Swizzle<1, 2, 0, 3>(a) * Swizzle<2, 0, 1, 3>(b) - Swizzle<2, 0, 1, 3>(a) * Swizzle<1, 2, 0, 3>(b);
}

// v rotated by the unit quaternion q: v + 2w (q.xyz x v) + 2 q.xyz x (q.xyz x v).
inline SimdFloat4 RotateVector(SimdFloat4 q, SimdFloat4 v) {
  const SimdFloat4 xyz = And4(q, LaneMask(true, true, true, false));
  const SimdFloat4 t = Cross3(xyz, v);
  const SimdFloat4 two = Splat(2.0f);
  return v + two * Swizzle<3, 3, 3, 3>(q) * t + two * Cross3(xyz, t);
}

// sqrt per lane: x times the capped reciprocal-square-root estimate after one Newton step.
inline SimdFloat4 Sqrt4(SimdFloat4 x) {
  __m128 estimate = _mm_min_ps(_mm_rsqrt_ps(x.v), _mm_set1_ps(rig_constants::kSqrtCap));
  __m128 refined = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), estimate),
                              _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(_mm_mul_ps(x.v, estimate), estimate)));
  return {_mm_mul_ps(x.v, refined)};
}

inline SimdFloat4 Abs4(SimdFloat4 a) { return {_mm_andnot_ps(_mm_set1_ps(-0.0f), a.v)}; }
inline SimdFloat4 Less4(SimdFloat4 a, SimdFloat4 b) { return {_mm_cmplt_ps(a.v, b.v)}; }
inline SimdFloat4 Greater4(SimdFloat4 a, SimdFloat4 b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
inline SimdFloat4 GreaterEqual4(SimdFloat4 a, SimdFloat4 b) { return {_mm_cmpge_ps(a.v, b.v)}; }

// atan(t) = t P(t^2) for t in [0, 1].
inline SimdFloat4 AtanUnitPolynomial(SimdFloat4 t) {
  const SimdFloat4 u = t * t;
  SimdFloat4 p = Splat(rig_constants::kAtanCoefficients[6]);
  for (int k = 5; k >= 0; --k) p = p * u + Splat(rig_constants::kAtanCoefficients[k]);
  return t * p;
}

// atan2(n, d) per lane from t = |n / d|: the polynomial on t up to 1, a quarter turn minus it on
// u = 1 / t above (the reciprocal estimate after two Newton steps; the raw estimate where that is
// NaN, so that d = 0 gives a quarter turn), a half turn minus the result when d's sign bit is set,
// and the sign of n. Only ratios enter, so both arguments may carry any common positive factor;
// 0 / 0 gives NaN.
inline SimdFloat4 Atan2Polynomial(SimdFloat4 n, SimdFloat4 d) {
  const SimdFloat4 t = Abs4({_mm_div_ps(n.v, d.v)});
  const SimdFloat4 above = Greater4(t, Splat(1.0f));
  const SimdFloat4 u = ReciprocalTwiceRefined(t);
  SimdFloat4 angle = Select(above, Splat(rig_constants::kQuarterTurn) - AtanUnitPolynomial(u), AtanUnitPolynomial(t));
  const SimdFloat4 negativeD = {_mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(d.v), 31))};
  angle = Select(negativeD, Splat(rig_constants::kHalfTurn) - angle, angle);
  return Xor4(Abs4(angle), And4(n, SignMask4()));
}

// The series' Horner factors 1 / ((2k)(2k + 1)) and 1 / ((2k - 1)(2k)), made once by the compiler
// (the same float quotients the division gives at run time).
struct SineCosineFactors {
  float sine[rig_constants::kSineTerms];
  float cosine[rig_constants::kCosineTerms];
};
constexpr SineCosineFactors MakeSineCosineFactors() {
  SineCosineFactors f{};
  for (int k = 1; k < rig_constants::kSineTerms; ++k) f.sine[k] = 1.0f / float((2 * k) * (2 * k + 1));
  for (int k = 1; k < rig_constants::kCosineTerms; ++k) f.cosine[k] = 1.0f / float((2 * k - 1) * (2 * k));
  return f;
}
inline constexpr SineCosineFactors kSineCosineFactors = MakeSineCosineFactors();

// sin and cos of x after reduction to [-pi, pi] by the nearest whole turn.
inline void SinCos4(SimdFloat4 x, SimdFloat4* sine, SimdFloat4* cosine) {
  const SimdFloat4 turns = {_mm_cvtepi32_ps(_mm_cvtps_epi32(_mm_mul_ps(x.v, _mm_set1_ps(1.0f / rig_constants::kFullTurn))))};
  const SimdFloat4 r = x - turns * Splat(rig_constants::kFullTurn);
  const SimdFloat4 u = r * r;
  // Horner on the series: sin r = r (1 - u/(2*3) (1 - u/(4*5) (...))), cos r = 1 - u/(1*2) (1 - ...).
  // The two chains advance side by side (each waits only on itself).
  static_assert(rig_constants::kCosineTerms == rig_constants::kSineTerms + 1);
  SimdFloat4 s = Splat(1.0f);
  SimdFloat4 c = Splat(1.0f) - u * Splat(kSineCosineFactors.cosine[rig_constants::kCosineTerms - 1]) * Splat(1.0f);
  for (int k = rig_constants::kSineTerms - 1; k >= 1; --k) {
    s = Splat(1.0f) - u * Splat(kSineCosineFactors.sine[k]) * s;
    c = Splat(1.0f) - u * Splat(kSineCosineFactors.cosine[k]) * c;
  }
  *sine = r * s;
  *cosine = c;
}
