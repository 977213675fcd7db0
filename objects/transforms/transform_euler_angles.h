// Euler angles of rotations in the six rotation orders of EulerToQuaternion (foundation/math/
// rotation.h): the decomposition of a quaternion into three angles whose composition in the given
// order gives the quaternion back, and the lane permutation from application order into (x, y, z).
// The transform's Euler getter and setter (TransformComponent::GetLocalEulerAngles and
// SetLocalEulerAngles) are built on these.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"

// Angles in application order (first, middle, last, copy) into (x, y, z, extra): order 0 copies; 1
// takes lanes (0, 2, 1, 0), 2 (2, 0, 1, 2), 3 (1, 0, 2, 1), 4 (1, 2, 0, 1), 5 (2, 1, 0, 2); any
// other order copies.
Float4 SwizzleByRotationOrder(int32_t order, const Float4& source);

// The x, y and z angles (radians, lanes 0..2; lane 3 repeats one of them) of the unit quaternion q
// for order 0..5: the middle angle lies in [-pi/2, pi/2], the outer ones in [-pi, pi], and composing
// them in the order reproduces q up to sign. At gimbal lock (the middle angle at +-pi/2) the last
// applied angle is 0 and the first takes the whole remaining rotation. Orders outside 0..5 give 0.
void QuaternionToEulerAngles(int32_t order, Float4* out, const Quat& q);

// The unit of the transform's Euler angles: radians.
constexpr float kEulerAngleUnit = 1.0f;
