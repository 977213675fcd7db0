// The small value types of the math library: Float3, Float4 and Quat, plain records of 32-bit
// floats, with the few element-wise operations the matrix and rotation code builds on.
#pragma once

#include <cmath>

struct Float3 {
  float x;
  float y;
  float z;

  float Magnitude() const { return std::sqrt(x * x + y * y + z * z); }
  float SqrMagnitude() const { return x * x + y * y + z * z; }
};

struct Float4 {
  float x;
  float y;
  float z;
  float w;
};

// A rotation is a unit quaternion; w is the scalar part.
struct Quat {
  float x;
  float y;
  float z;
  float w;
};

inline Float3 operator+(const Float3& a, const Float3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Float3 operator-(const Float3& a, const Float3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Float3 operator-(const Float3& a) { return {-a.x, -a.y, -a.z}; }
inline Float3 operator*(const Float3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Float3 operator*(float s, const Float3& a) { return {a.x * s, a.y * s, a.z * s}; }

inline float Dot(const Float3& a, const Float3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Float3 Cross(const Float3& a, const Float3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// v divided by its length; the caller guarantees a non-zero length.
inline Float3 Normalize(const Float3& v) { return v * (1.0f / v.Magnitude()); }
