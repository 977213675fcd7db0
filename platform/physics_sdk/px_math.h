// The layer's vector, quaternion and pose records (floats, quaternion x, y, z, w), with the few
// operations the physics code needs on them.
#pragma once

#include <cmath>

// Composes and inverts rigid poses made of a position and a quaternion. A pose maps a point by
// turning it and then adding its position; pose product and inverse build on the quaternion's
// rotation, product and conjugate. Nothing here normalizes, so callers must keep quaternions at
// unit length.
struct PxVec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  PxVec3() = default;
  constexpr PxVec3(float xValue, float yValue, float zValue) : x(xValue), y(yValue), z(zValue) {}
  PxVec3 operator+(const PxVec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  PxVec3 operator-(const PxVec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  PxVec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  // Exact, without a tolerance; a vector holding a NaN is unequal even to itself.
  bool operator==(const PxVec3& o) const { return x == o.x && y == o.y && z == o.z; }
  float magnitude() const { return std::sqrt(x * x + y * y + z * z); }
  float dot(const PxVec3& o) const { return x * o.x + y * o.y + z * o.z; }
};

struct PxQuat {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;
  PxQuat() = default;
  constexpr PxQuat(float xValue, float yValue, float zValue, float wValue) : x(xValue), y(yValue), z(zValue), w(wValue) {}
  // Hamilton product: a * b turns by b first, then by a, so order matters.
  PxQuat operator*(const PxQuat& q) const {
    return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y + y * q.w + z * q.x - x * q.z,
            w * q.z + z * q.w + x * q.y - y * q.x, w * q.w - x * q.x - y * q.y - z * q.z};
  }
  PxQuat getConjugate() const { return {-x, -y, -z, w}; }
  // For a unit quaternion.
  PxVec3 rotate(const PxVec3& v) const {
    // With t = 2(u x v), the result is v + w t + u x t. A quarter turn about z, (0, 0, 0.707,
    // 0.707), gives (1, 0, 0) a t of (0, 1.414, 0) and the result (0, 1, 0).
    const PxVec3 u(x, y, z);
    const PxVec3 t(2.0f * (u.y * v.z - u.z * v.y), 2.0f * (u.z * v.x - u.x * v.z), 2.0f * (u.x * v.y - u.y * v.x));
    return v + t * w + PxVec3(u.y * t.z - u.z * t.y, u.z * t.x - u.x * t.z, u.x * t.y - u.y * t.x);
  }
  PxVec3 rotateInv(const PxVec3& v) const { return getConjugate().rotate(v); }
};

struct PxTransform {
  PxVec3 p;
  PxQuat q;
  PxTransform() = default;
  explicit PxTransform(const PxVec3& position) : p(position) {}
  PxTransform(const PxVec3& position, const PxQuat& rotation) : p(position), q(rotation) {}
  // Applies o first: (a * b).transform(v) matches a.transform(b.transform(v)) up to rounding.
  PxTransform operator*(const PxTransform& o) const { return {q.rotate(o.p) + p, q * o.q}; }
  PxVec3 transform(const PxVec3& v) const { return q.rotate(v) + p; }
  // Solves r = q v + p for v, hence -p turned back by q.
  PxTransform getInverse() const { return {q.rotateInv(PxVec3() - p), q.getConjugate()}; }
};
