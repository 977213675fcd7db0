/*
 * Evaluates cubic Hermite segments and their slopes, and folds times into a range for repeating or
 * back-and-forth play. The basis weights depend on s alone, so the four-value forms compute them
 * once and apply them to each component.
 */
#include "animation/curves/curve_math.h"

#include <cmath>

namespace {
// The order matches the p0, m0, m1, p1 arguments; the brace initialisers below depend on it.
struct HermiteWeights {
  float h00, h10, h11, h01;
};
HermiteWeights BasisAt(float s) {
  float s2 = s * s;
  float s3 = s2 * s;
  return {2 * s3 - 3 * s2 + 1, s3 - 2 * s2 + s, s3 - s2, -2 * s3 + 3 * s2};
}
// Slopes are per unit of s, not per second.
HermiteWeights DerivativeAt(float s) {
  float s2 = s * s;
  return {6 * s2 - 6 * s, 3 * s2 - 4 * s + 1, 3 * s2 - 2 * s, -6 * s2 + 6 * s};
}
float Weigh(const HermiteWeights& w, float p0, float m0, float m1, float p1) {
  return w.h00 * p0 + w.h10 * m0 + w.h11 * m1 + w.h01 * p1;
}
}  // namespace

float HermiteInterpolate(float s, float p0, float m0, float m1, float p1) { return Weigh(BasisAt(s), p0, m0, m1, p1); }

void HermiteInterpolate4(float s, const float p0[4], const float m0[4], const float m1[4], const float p1[4],
                         float out[4]) {
  HermiteWeights w = BasisAt(s);
  for (int i = 0; i < 4; ++i) out[i] = Weigh(w, p0[i], m0[i], m1[i], p1[i]);
}

float HermiteDerivative(float s, float p0, float m0, float m1, float p1) {
  return Weigh(DerivativeAt(s), p0, m0, m1, p1);
}

void HermiteDerivative4(float s, const float p0[4], const float m0[4], const float m1[4], const float p1[4],
                        float out[4]) {
  HermiteWeights w = DerivativeAt(s);
  for (int i = 0; i < 4; ++i) out[i] = Weigh(w, p0[i], m0[i], m1[i], p1[i]);
}

// Rounding down also wraps times before begin: -1 in 0..3 gives 2. The range must not be empty, as
// its length divides.
float RepeatTime(float t, float begin, float end) {
  double length = static_cast<double>(end) - begin;
  double offset = static_cast<double>(t) - begin;
  return static_cast<float>(begin + (offset - std::floor(offset / length) * length));
}

// Folds over twice the length: 4 in 0..3 gives r = 4, m = 1 and the result 2. It also needs a
// range that is not empty.
float PingPongTime(float t, float begin, float end) {
  double length = static_cast<double>(end) - begin;
  double offset = static_cast<double>(t) - begin;
  double r = offset - std::floor(offset / (2 * length)) * (2 * length);
  double m = std::fabs(r - length);
  return static_cast<float>(begin + (length - m));
}
