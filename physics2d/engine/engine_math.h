// The 2D engine's value types and the vector arithmetic on the foundation's Float2: rotations,
// transforms, boxes, mass records, ray records and the 2x2 matrix. All in 32-bit floats.
#pragma once

#include <cmath>

#include "foundation/math/small_value_types.h"
#include "physics2d/engine/engine_constants.h"

inline Float2 operator+(const Float2& a, const Float2& b) { return {a.x + b.x, a.y + b.y}; }
inline Float2 operator-(const Float2& a, const Float2& b) { return {a.x - b.x, a.y - b.y}; }
inline Float2 operator-(const Float2& a) { return {-a.x, -a.y}; }
inline Float2 operator*(float s, const Float2& a) { return {s * a.x, s * a.y}; }
inline Float2& operator+=(Float2& a, const Float2& b) {
  a.x += b.x;
  a.y += b.y;
  return a;
}
inline Float2& operator-=(Float2& a, const Float2& b) {
  a.x -= b.x;
  a.y -= b.y;
  return a;
}
inline bool operator==(const Float2& a, const Float2& b) { return a.x == b.x && a.y == b.y; }

inline float Dot2D(const Float2& a, const Float2& b) { return a.x * b.x + a.y * b.y; }
inline float Cross2D(const Float2& a, const Float2& b) { return a.x * b.y - a.y * b.x; }
// cross(w, r) for a scalar spin w.
inline Float2 CrossSpin2D(float w, const Float2& r) { return {-w * r.y, w * r.x}; }
inline float LengthSquared2D(const Float2& a) { return a.x * a.x + a.y * a.y; }
inline float Length2D(const Float2& a) { return std::sqrt(a.x * a.x + a.y * a.y); }
inline Float2 Min2D(const Float2& a, const Float2& b) { return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y}; }
inline Float2 Max2D(const Float2& a, const Float2& b) { return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y}; }
// The unit vector, or the vector unchanged when its length is below NormaliseEpsilon.
inline Float2 NormalizeOrKeep2D(const Float2& a) {
  float length = Length2D(a);
  if (length < NormaliseEpsilon) return a;
  float inverse = 1.0f / length;
  return {a.x * inverse, a.y * inverse};
}

// Sine and cosine of an angle.
struct Rotation2D {
  float s;
  float c;

  // An angle of zero (static ground, unturned bodies and casts) skips the library call: the sine
  // of +0 or -0 is that zero and its cosine 1, exactly.
  static Rotation2D FromAngle(float angle) {
    if (angle == 0.0f) return {angle, 1.0f};
    return {std::sin(angle), std::cos(angle)};
  }
  Float2 Apply(const Float2& v) const { return {c * v.x - s * v.y, s * v.x + c * v.y}; }
  Float2 ApplyInverse(const Float2& v) const { return {c * v.x + s * v.y, -s * v.x + c * v.y}; }
};

struct Transform2D {
  Float2 position;
  Rotation2D rotation;

  static Transform2D Identity() { return {{0.0f, 0.0f}, {0.0f, 1.0f}}; }
  Float2 Apply(const Float2& local) const { return position + rotation.Apply(local); }
  Float2 ApplyInverse(const Float2& world) const { return rotation.ApplyInverse(world - position); }
};

// The rotation that takes b's frame into a's: R_a^T * R_b.
inline Rotation2D RelativeRotation2D(const Rotation2D& a, const Rotation2D& b) {
  return {a.c * b.s - a.s * b.c, a.c * b.c + a.s * b.s};
}
// b's frame expressed in a's frame: points of b's frame map into a's frame.
inline Transform2D RelativeTransform2D(const Transform2D& a, const Transform2D& b) {
  return {a.rotation.ApplyInverse(b.position - a.position), RelativeRotation2D(a.rotation, b.rotation)};
}

struct Bounds2D {
  Float2 lower;
  Float2 upper;

  Float2 Centre() const { return 0.5f * (lower + upper); }
  Float2 HalfExtents() const { return 0.5f * (upper - lower); }
  // The box's perimeter, the cost measure of the bounds tree.
  float Perimeter() const { return 2.0f * ((upper.x - lower.x) + (upper.y - lower.y)); }
  bool Contains(const Bounds2D& b) const {
    return lower.x <= b.lower.x && lower.y <= b.lower.y && b.upper.x <= upper.x && b.upper.y <= upper.y;
  }
};

inline Bounds2D UnionBounds2D(const Bounds2D& a, const Bounds2D& b) {
  return {Min2D(a.lower, b.lower), Max2D(a.upper, b.upper)};
}
// Touching boxes overlap.
// The four tests are combined without branching between them: a tree walk runs this on every node
// it reaches, and which of the four fails is all but random there.
inline bool BoundsOverlap2D(const Bounds2D& a, const Bounds2D& b) {
  const int apart = static_cast<int>(b.lower.x - a.upper.x > 0.0f) | static_cast<int>(b.lower.y - a.upper.y > 0.0f) |
                    static_cast<int>(a.lower.x - b.upper.x > 0.0f) | static_cast<int>(a.lower.y - b.upper.y > 0.0f);
  return apart == 0;
}

// Mass for a density, centre in shape coordinates, inertia about the shape origin, area.
struct MassRecord2D {
  float mass;
  Float2 centre;
  float inertia;
  float area;
};

struct RayInput2D {
  Float2 start;
  Float2 end;
  float maxFraction;
};

struct RayHit2D {
  Float2 normal;
  float fraction;
};

// Two columns.
struct Matrix22 {
  Float2 col1;
  Float2 col2;
};
