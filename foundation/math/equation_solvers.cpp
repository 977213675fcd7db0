/*
 * Both solvers return how many real roots exist and write only that many outputs, so a caller must
 * check the count before reading them.
 */
#include "foundation/math/equation_solvers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr float kQuadraticEpsilon = 1e-6f;
// Below this |P^3| (the trigonometric form's m^2) the three real roots coincide.
constexpr double kTripleRootEpsilon = 1e-12;
}  // namespace

int SolveQuadratic(float a, float b, float c, float* first, float* second) {
  if (std::fabs(a) < kQuadraticEpsilon) {
    if (std::fabs(b) > kQuadraticEpsilon) {
      *first = -c / b;
      return 1;
    }
    return 0;
  }
  const float d = static_cast<float>(static_cast<double>(b) * b - 4.0 * static_cast<double>(a) * c);
  if (d < 0.0f) return 0;
  const float s = std::sqrt(d);
  const float h = 0.5f / a;
  *first = (s - b) * h;
  *second = (-s - b) * h;
  return 2;
}

int SolveCubic(double a, double b, double c, double* first, double* second, double* third) {
  // Substituting x = y - A removes the square term and leaves y^3 + 3Py + 2R = 0; the sign of D
  // then tells one real root from three.
  const double A = a / 3.0;
  const double P = b / 3.0 - A * A;
  const double R = A * A * A - A * b / 2.0 + c / 2.0;
  const double D = R * R + P * P * P;
  if (D > 0.0) {
    const double s = std::sqrt(D) - R;
    const double u = s > 0.0 ? std::pow(s, 1.0 / 3.0) : -std::pow(-s, 1.0 / 3.0);
    *first = u - (P / u + A);
    return 1;
  }
  const double mSquared = -P * P * P;
  if (mSquared < kTripleRootEpsilon) {
    *first = *second = *third = -A;
    return 3;
  }
  const double m = std::sqrt(mSquared);
  const double theta = std::acos(std::clamp(-R / m, -1.0, 1.0));
  const double root = std::cbrt(m);
  // Here -P / root equals root, so k is 2 sqrt(-P). For x^3 - 7x + 6, k is about 3.055 and the
  // roots come out as 2, -3, 1: they are not sorted.
  const double k = root - P / root;
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  *first = k * std::cos(theta / 3.0) - A;
  *second = k * std::cos((theta + kTwoPi) / 3.0) - A;
  *third = k * std::cos((theta + 2.0 * kTwoPi) / 3.0) - A;
  return 3;
}
