#include "foundation/math/color_space.h"

#include <cmath>

namespace {
// Above 1 (high-range colours) the curves continue as plain powers, which stay monotonic and meet
// the standard curves at 1.
constexpr double kDecodeExponentAboveOne = 2.2;
constexpr double kEncodeExponentAboveOne = 1.0 / 2.2;
}  // namespace

float SrgbToLinear(float value) {
  const double x = value;
  if (x <= 0.04045) return static_cast<float>(x / 12.92);
  if (x < 1.0) return static_cast<float>(std::pow((x + 0.055) / 1.055, 2.4));
  if (x == 1.0) return 1.0f;
  return static_cast<float>(std::pow(x, kDecodeExponentAboveOne));
}

float LinearToSrgb(float value) {
  const double x = value;
  if (x <= 0.0) return 0.0f;
  if (x <= 0.0031308) return static_cast<float>(x * 12.92);
  if (x < 1.0) return static_cast<float>(1.055 * std::pow(x, 1.0 / 2.4) - 0.055);
  if (x == 1.0) return 1.0f;
  return static_cast<float>(std::pow(x, kEncodeExponentAboveOne));
}
