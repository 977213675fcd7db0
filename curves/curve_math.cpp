/*
 * Evaluates cubic Hermite segments and their derivatives, and folds times into a range. BasisAt or
 * DerivativeAt turns s into four weights and Weigh sums them with the two values and two slopes,
 * so the scalar, wide and four-component forms share one formula.
 */
#include "curves/curve_math.h"

#include <cmath>

namespace {
template <class T>
struct HermiteWeights {
  // The order of the braced results below and of p0, m0, m1, p1 in Weigh; reordering one alone
  // misplaces weights silently.
  T h00, h10, h11, h01;
};
template <class T>
HermiteWeights<T> BasisAt(T s) {
  T s2 = s * s;
  T s3 = s2 * s;
  return {2 * s3 - 3 * s2 + 1, s3 - 2 * s2 + s, s3 - s2, -2 * s3 + 3 * s2};
}
// The derivative is by s, not by time: a slope per time unit needs a division by the segment's
// duration.
template <class T>
HermiteWeights<T> DerivativeAt(T s) {
  T s2 = s * s;
  return {6 * s2 - 6 * s, 3 * s2 - 4 * s + 1, 3 * s2 - 2 * s, -6 * s2 + 6 * s};
}
template <class T>
T Weigh(const HermiteWeights<T>& w, T p0, T m0, T m1, T p1) {
  return w.h00 * p0 + w.h10 * m0 + w.h11 * m1 + w.h01 * p1;
}
}  // namespace

float HermiteInterpolate(float s, float p0, float m0, float m1, float p1) { return Weigh(BasisAt(s), p0, m0, m1, p1); }
double HermiteInterpolateWide(double s, double p0, double m0, double m1, double p1) {
  return Weigh(BasisAt(s), p0, m0, m1, p1);
}

void HermiteInterpolate4(float s, const float p0[4], const float m0[4], const float m1[4], const float p1[4],
                         float out[4]) {
  HermiteWeights<float> w = BasisAt(s);
  for (int i = 0; i < 4; ++i) out[i] = Weigh(w, p0[i], m0[i], m1[i], p1[i]);
}

float HermiteDerivative(float s, float p0, float m0, float m1, float p1) {
  return Weigh(DerivativeAt(s), p0, m0, m1, p1);
}
double HermiteDerivativeWide(double s, double p0, double m0, double m1, double p1) {
  return Weigh(DerivativeAt(s), p0, m0, m1, p1);
}

void HermiteDerivative4(float s, const float p0[4], const float m0[4], const float m1[4], const float p1[4],
                        float out[4]) {
  HermiteWeights<float> w = DerivativeAt(s);
  for (int i = 0; i < 4; ++i) out[i] = Weigh(w, p0[i], m0[i], m1[i], p1[i]);
}

float RepeatTime(float t, float begin, float end) {
  double length = static_cast<double>(end) - begin;
  double offset = static_cast<double>(t) - begin;
  // floor, unlike truncation, also wraps times before begin: -1 in [0, 3] gives 2.
  return static_cast<float>(begin + (offset - std::floor(offset / length) * length));
}

float PingPongTime(float t, float begin, float end) {
  double length = static_cast<double>(end) - begin;
  double offset = static_cast<double>(t) - begin;
  // r covers one trip there and back: 2.5 in [0, 2] gives m = 0.5 and the result 1.5.
  double r = offset - std::floor(offset / (2 * length)) * (2 * length);
  double m = std::fabs(r - length);
  return static_cast<float>(begin + (length - m));
}
