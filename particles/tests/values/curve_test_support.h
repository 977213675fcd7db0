// Curves and lane helpers shared by the value-source tests.
#pragma once

#include <emmintrin.h>

#include <array>
#include <initializer_list>

#include "animation/curves/keyframe_curve.h"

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

// The curve's integral from 0 to t (and the integral of that) by composite Simpson over the
// keyframe evaluation: the reference the closed forms are measured against.
inline double NumericIntegral(AnimationCurve& curve, double t, double scalar = 1.0) {
  const int n = 2000;
  const double h = t / n;
  double sum = 0;
  for (int i = 0; i <= n; ++i) {
    const double w = (i == 0 || i == n) ? 1 : (i % 2 == 1 ? 4 : 2);
    sum += w * curve.EvaluateWithoutCache(static_cast<float>(i * h));
  }
  return sum * h / 3 * scalar;
}
inline double NumericDoubleIntegral(AnimationCurve& curve, double t, double scalar = 1.0) {
  // The second integral from 0 to t is the integral of (t - s) f(s).
  const int n = 2000;
  const double h = t / n;
  double sum = 0;
  for (int i = 0; i <= n; ++i) {
    const double w = (i == 0 || i == n) ? 1 : (i % 2 == 1 ? 4 : 2);
    const double s = i * h;
    sum += w * (t - s) * curve.EvaluateWithoutCache(static_cast<float>(s));
  }
  return sum * h / 3 * scalar;
}

}  // namespace particle_test
