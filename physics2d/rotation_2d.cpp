#include "physics2d/rotation_2d.h"

#include <cmath>

#include "foundation/math/quaternion.h"
#include "physics2d/physics2d_constants.h"

float GetRotationAngle2D(const Quat& q) {
  float z = q.z;
  float w = q.w;
  if (w < 0.0f) {
    z = -z;
    w = -w;
  }
  return 2.0f * std::atan2(z, w);
}

Quat ZTurnRotation2D(float angle) {
  const double half = static_cast<double>(angle) * HalfFactor;
  return Quat{0.0f, 0.0f, static_cast<float>(std::sin(half)), static_cast<float>(std::cos(half))};
}

Quat FlattenToZRotation(const Quat& q) { return ZTurnRotation2D(GetRotationAngle2D(q.w < 0.0f ? -q : q)); }

Quat ReplaceZRotation(const Quat& q, float angle) {
  const Quat positive = q.w < 0.0f ? -q : q;
  const Quat z = FlattenToZRotation(positive);
  const Quat conjugate{-z.x, -z.y, -z.z, z.w};
  return ZTurnRotation2D(angle) * conjugate * positive;
}
