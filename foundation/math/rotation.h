// Rotation builders on top of the matrix and quaternion types: Euler angles in six rotation
// orders (both ways, with gimbal-lock handling), look rotations from a forward and an up vector,
// and the rotation that turns one direction into another. Angles are in radians.
#pragma once

#include <cstdint>

#include "foundation/math/matrix33.h"
#include "foundation/math/quaternion.h"
#include "foundation/math/vector_math.h"

// The order in which the three axis rotations are applied to a vector: first, second, third.
enum RotationOrder : int32_t {
  kRotationOrderXYZ = 0,  // qz x qy x qx
  kRotationOrderXZY = 1,  // qy x qz x qx
  kRotationOrderYZX = 2,  // qx x qz x qy
  kRotationOrderYXZ = 3,  // qz x qx x qy
  kRotationOrderZXY = 4,  // qy x qx x qz (the order of EulerToRotationMatrix3x3)
  kRotationOrderZYX = 5,  // qx x qy x qz
};
constexpr int32_t kRotationOrderCount = 6;

// asin of value clamped to [-1, 1], times factor.
float SafeAsinScaled(float factor, float value);

// The rotation of Euler angles (x, y, z) composed in the given order. An order outside 0..5 is
// reported and gives the identity.
Quat EulerToQuaternion(const Float3& angles, RotationOrder order);
// The Euler angles of a unit quaternion for the given order; EulerToQuaternion of the result gives
// back q up to sign. At gimbal lock the angle applied first is 0 and the one applied last takes the
// whole remaining rotation. An order outside 0..5 is reported and gives (0, 0, 0).
Float3 QuaternionToEuler(const Quat& q, RotationOrder order);

// The rotation matrix that turns the unit vector from into the unit vector to.
void QuaternionFromToRotation(const Float3& from, const Float3& to, Matrix33& out);
Quat FromToRotationQuaternion(const Float3& from, const Float3& to);
// As FromToRotationQuaternion for vectors of any length; the identity when either is (nearly) zero.
// entry point for callers outside the engine with unnormalised vectors: nothing in game calls it.
Quat FromToRotationQuaternionSafe(const Float3& from, const Float3& to);

// Columns x, y, forward of a rotation looking along forward with up as the hint for y. False with
// the identity in out when forward or up x forward is (nearly) zero; false with out untouched when
// the result is not orthonormal.
bool BuildLookRotationMatrix(const Float3& forward, const Float3& up, Matrix33& out);
// The same as a quaternion; false and out untouched when the matrix failed.
bool LookRotationToQuaternion(const Float3& forward, const Float3& up, Quat& out);
