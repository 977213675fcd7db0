// The screen-plane direction perpendicular to a camera-space segment: the x and y components of
// a' x b divided by their two-component length, where a' is a with every component kept at least
// kNormalizedCrossMinComponent away from zero (its sign kept), so that a point on a camera axis
// still gives a direction. (0, 0) when the two components vanish.
#pragma once

#include <cmath>

#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"

constexpr float kNormalizedCrossMinComponent = 1.0e-5f;

inline float AwayFromZero(float value) {
  if (value >= 0.0f) return value < kNormalizedCrossMinComponent ? kNormalizedCrossMinComponent : value;
  return value > -kNormalizedCrossMinComponent ? -kNormalizedCrossMinComponent : value;
}

inline Float2 NormalizedCross(const Float3& a, const Float3& b) {
  const Float3 guarded{AwayFromZero(a.x), AwayFromZero(a.y), AwayFromZero(a.z)};
  const Float3 c = Cross(guarded, b);
  const float length = std::sqrt(c.x * c.x + c.y * c.y);
  if (!(length > 0.0f)) return Float2{0.0f, 0.0f};
  return Float2{c.x / length, c.y / length};
}
