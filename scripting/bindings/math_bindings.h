// What the maths binding block adds to the engine's maths: the plain matrix record scripts pass,
// the normalised quaternion blend, the axis-angle quaternion, the noise mapping scripts see, and
// the hand bodies of the rows that are more than one call.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"

struct Ray;

// The small length under which a vector or quaternion counts as zero, and the identity test's
// tolerance.
constexpr float kBindingMathEpsilon = 1e-5f;
// The noise of about [-1, 1] is mapped to about [0, 1]: (n + offset) / scale.
constexpr float kScriptNoiseOffset = 1.0f;
constexpr float kScriptNoiseScale = 2.0f;

// A managed Matrix44: sixteen floats, column-major, aligned only as a float.
struct ManagedMatrix44 {
  float m[16];
};
inline Matrix44 FromManagedMatrix(const ManagedMatrix44& managed) {
  Matrix44 matrix;
  std::memcpy(matrix.m, managed.m, sizeof matrix.m);
  return matrix;
}
inline void StoreManagedMatrix(ManagedMatrix44* out, const Matrix44& matrix) {
  std::memcpy(out->m, matrix.m, sizeof out->m);
}

// b turned to a's side when their dot product is negative, a + (b - a) x t, divided by its length.
Quat BlendQuaternionsNormalised(const Quat& a, const Quat& b, float t);
// (axis x sin(radians / 2) / |axis|, cos(radians / 2)); the identity for a (nearly) zero axis.
Quat QuaternionFromAxisAngle(const Float3& axis, float radians);
// q normalised; the identity when it is (nearly) zero.
Quat NormaliseQuaternionOrIdentity(const Quat& q);
float ScriptGradientNoise2D(float x, float y);

void Body_Quat_LookRotation(const Float3& forward, const Float3& up, Quat* result);
void Body_Quat_LookRotationSafe(const Float3& forward, const Float3& up, Quat* result);
void Body_Quat_ToEuler(const Quat& q, Float3* degrees);
void Body_Quat_ToAxisAngle(const Quat& q, Float3* axis, float* degrees);
bool Body_Matrix44_Invert(const ManagedMatrix44& m, ManagedMatrix44* result);
bool Body_Matrix44_InvertInto(const ManagedMatrix44& m, ManagedMatrix44* result);
bool Body_AABB_IntersectRay(const Ray& ray, const AABB& box, float* distance);
void Body_AABB_ClosestPoint(const AABB& box, const Float3& point, Float3* result);
