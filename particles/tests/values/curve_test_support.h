// Curves, lane helpers and reference checks shared by the value-source tests.
#pragma once

#include <emmintrin.h>
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>

#include "curves/keyframe_curve.h"
#include "particles/values/particle_curve.h"

// Helpers of the particle tests only.
namespace particle_test {

inline AnimationCurve MakeCurve(std::initializer_list<CurveKey> keys) {
  AnimationCurve curve;
  for (const CurveKey& key : keys) curve.AddKey(key);
  return curve;
}

inline std::array<float, 4> Lanes(__m128 v) {
  alignas(16) float out[4];
  _mm_store_ps(out, v);
  return {out[0], out[1], out[2], out[3]};
}

inline __m128 Four(float a, float b, float c, float d) { return _mm_setr_ps(a, b, c, d); }

// The integral of f from 0 to t by composite Simpson over 2000 intervals.
template <class F>
double SimpsonFromZero(double t, F f) {
  const int n = 2000;
  const double h = t / n;
  double sum = 0;
  for (int i = 0; i <= n; ++i) {
    const double w = (i == 0 || i == n) ? 1 : (i % 2 == 1 ? 4 : 2);
    sum += w * f(i * h);
  }
  return sum * h / 3;
}

// The curve's integral from 0 to t (and the integral of that) over the keyframe evaluation: the
// reference the closed forms are measured against.
inline double NumericIntegral(AnimationCurve& curve, double t, double scalar = 1.0) {
  return SimpsonFromZero(t, [&](double s) { return curve.EvaluateWithoutCache(static_cast<float>(s)); }) * scalar;
}
inline double NumericDoubleIntegral(AnimationCurve& curve, double t, double scalar = 1.0) {
  // The second integral from 0 to t is the integral of (t - s) f(s).
  return SimpsonFromZero(t, [&](double s) { return (t - s) * curve.EvaluateWithoutCache(static_cast<float>(s)); }) *
         scalar;
}

// Extremes worked out exactly hold every sampled value, lo to hi, and come within 1e-3 of them.
template <class T>
void ExpectExtremesOfSamples(const ParticleValueRange& range, T lo, T hi) {
  EXPECT_LE(range.min, lo + T(1e-5));
  EXPECT_GE(range.max, hi - T(1e-5));
  EXPECT_NEAR(range.min, lo, 1e-3);
  EXPECT_NEAR(range.max, hi, 1e-3);
}

}  // namespace particle_test
