// The clamps the 2D components' settings go through: a value is compared with a clamp pair's
// bound in double precision and replaced by the pair's value beyond it; a NaN takes the lower end.
#pragma once

#include <cmath>

#include "foundation/math/small_value_types.h"
#include "physics2d/engine/engine_constants.h"
#include "physics2d/physics2d_constants.h"

// Below 0 → 0 (NaN too); above the largest physics value → its replacement.
inline float ClampToMax2D(float value) {
  if (!(value >= 0.0f)) return 0.0f;
  return static_cast<double>(value) > MaximumPhysicsValue.bound ? MaximumPhysicsValue.replacement : value;
}
// Within the signed range of physics values; NaN → 0.
inline float ClampLowToMax2D(float value) {
  if (std::isnan(value)) return 0.0f;
  if (static_cast<double>(value) < kLowestPhysicsValue.bound) return kLowestPhysicsValue.replacement;
  return static_cast<double>(value) > MaximumPhysicsValue.bound ? MaximumPhysicsValue.replacement : value;
}
inline float ClampUnit2D(float value) {
  if (!(value >= 0.0f)) return 0.0f;
  return value > UnitLimit ? UnitLimit : value;
}
// A length between two attach points: at least the linear tolerance.
inline float ClampSpan2D(float value) {
  if (!(value >= LinearTolerance)) return LinearTolerance;
  return static_cast<double>(value) > MaximumPhysicsValue.bound ? MaximumPhysicsValue.replacement : value;
}
inline bool IsFinitePoint2D(const Float2& point) { return std::isfinite(point.x) && std::isfinite(point.y); }
