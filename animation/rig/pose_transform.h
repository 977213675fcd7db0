// The transform of poses and rig records: position, rotation quaternion (x, y, z, w) and scale, each
// four floats (the fourth lanes of position and scale are unused).
#pragma once

#include <cstddef>

#include "animation/values/simd_float4.h"

struct PoseTransform {
  Vector4f position;
  Vector4f rotation;
  Vector4f scale;

  static PoseTransform Identity() { return PoseTransform{{0, 0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1, 1}}; }
};
static_assert(sizeof(PoseTransform) == 48 && alignof(PoseTransform) == 16);
static_assert(offsetof(PoseTransform, rotation) == 16 && offsetof(PoseTransform, scale) == 32);

// The unit scale, the default of scale vectors.
constexpr Vector4f kUnitScale{1, 1, 1, 1};
constexpr Vector4f kIdentityRotation{0, 0, 0, 1};
