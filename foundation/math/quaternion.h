// Quaternion operations: products, conversions to and from rotation matrices, spherical
// interpolation and the angle between two rotations. Rotations are unit quaternions (x, y, z, w).
#pragma once

#include <cmath>

#include "foundation/math/matrix33.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/vector_math.h"

constexpr Quat kQuatIdentity = {0.0f, 0.0f, 0.0f, 1.0f};

// Hamilton product: the rotation b followed by the rotation a.
inline Quat operator*(const Quat& a, const Quat& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
inline Quat operator+(const Quat& a, const Quat& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline Quat operator-(const Quat& a, const Quat& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
inline Quat operator-(const Quat& q) { return {-q.x, -q.y, -q.z, -q.w}; }
inline Quat operator*(const Quat& q, float s) { return {q.x * s, q.y * s, q.z * s, q.w * s}; }
inline Quat operator*(float s, const Quat& q) { return q * s; }

inline float QuaternionDot(const Quat& a, const Quat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline Quat QuaternionConjugate(const Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }
inline Quat QuaternionNormalize(const Quat& q) { return q * (1.0f / std::sqrt(QuaternionDot(q, q))); }
// v rotated by the unit quaternion q.
inline Float3 QuaternionRotateVector(const Quat& q, const Float3& v) {
  const Float3 u = {q.x, q.y, q.z};
  const Float3 t = 2.0f * Cross(u, v);
  return v + q.w * t + Cross(u, t);
}

// The rotation matrix of a unit quaternion: 9 floats, or the upper 3x3 of a 4x4 whose other elements
// are those of the identity.
void QuaternionToMatrix3x3(const Quat& q, Matrix33& out);
void QuaternionToMatrix(const Quat& q, Matrix44& out);
// The normalised quaternion of a rotation matrix (the upper 3x3 of a 4x4 for the second form).
void Matrix3x3ToQuaternion(const Matrix33& m, Quat& out);
void MatrixToQuaternion(const Matrix44& m, Quat& out);

// Spherical interpolation along the shorter arc; nearly equal rotations are blended linearly.
Quat QuaternionSlerp(const Quat& a, const Quat& b, float t);
// The angle in radians of the rotation between a and b.
float QuaternionAngleBetween(const Quat& a, const Quat& b);
