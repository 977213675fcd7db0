// The layer's vector, quaternion and pose records (floats, quaternion x, y, z, w), with the few
// operations the physics code needs on them.
#pragma once

#include <cmath>

struct PxVec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  PxVec3() = default;
  constexpr PxVec3(float xValue, float yValue, float zValue) : x(xValue), y(yValue), z(zValue) {}
  PxVec3 operator+(const PxVec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  PxVec3 operator-(const PxVec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  PxVec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  bool operator==(const PxVec3& o) const { return x == o.x && y == o.y && z == o.z; }
  float magnitude() const { return std::sqrt(x * x + y * y + z * z); }
};

struct PxQuat {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;
  PxQuat() = default;
  constexpr PxQuat(float xValue, float yValue, float zValue, float wValue) : x(xValue), y(yValue), z(zValue), w(wValue) {}
};

struct PxTransform {
  PxVec3 p;
  PxQuat q;
  PxTransform() = default;
  explicit PxTransform(const PxVec3& position) : p(position) {}
  PxTransform(const PxVec3& position, const PxQuat& rotation) : p(position), q(rotation) {}
};
