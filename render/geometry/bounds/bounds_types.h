// The shapes of the bounds maths beside the centre/extent box: a box as minimum and maximum, a plane,
// four planes side by side for the four-wide tests, a sphere and a ray; and the tolerances the tests
// share. Every comparison of the tests is as strict or inclusive as its function's comment says.
#pragma once

#include <limits>

#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"

constexpr float kFloatInfinity = std::numeric_limits<float>::infinity();

struct MinMaxBox {
  Float3 min;
  Float3 max;
};

// The empty box that accumulation starts from: min at +infinity, max at -infinity.
inline MinMaxBox EmptyMinMaxBox() {
  return {{kFloatInfinity, kFloatInfinity, kFloatInfinity}, {-kFloatInfinity, -kFloatInfinity, -kFloatInfinity}};
}
// A value replaces the minimum only when the minimum is greater, the maximum only when it is greater.
inline void EncapsulatePoint(MinMaxBox& box, const Float3& p) {
  if (box.min.x > p.x) box.min.x = p.x;
  if (box.min.y > p.y) box.min.y = p.y;
  if (box.min.z > p.z) box.min.z = p.z;
  if (p.x > box.max.x) box.max.x = p.x;
  if (p.y > box.max.y) box.max.y = p.y;
  if (p.z > box.max.z) box.max.z = p.z;
}
inline AABB ToAABB(const MinMaxBox& box) {
  return {(box.max + box.min) * 0.5f, (box.max - box.min) * 0.5f};
}

// A point p lies inside (or on) the plane when Dot(normal, p) + distance >= 0.
struct Plane {
  Float3 normal;
  float distance;
};
static_assert(sizeof(Plane) == 16);

// Four planes in rows: lane i of each row is plane i of the block.
struct alignas(16) PlaneBlock {
  float nx[4];
  float ny[4];
  float nz[4];
  float d[4];
};

struct alignas(16) Sphere {
  Float3 center;
  float radius;
};
static_assert(sizeof(Sphere) == 16);

// The direction need not be unit length; ray parameters are in units of its length.
struct Ray {
  Float3 origin;
  Float3 direction;
};

// A clip denominator within this of 0 counts as parallel.
constexpr float kSlabParallelEpsilon = 1e-6f;
// The smallest determinant or plane denominator the ray, segment and triangle tests accept.
constexpr float kIntersectEpsilon = 1e-6f;
// The identity tolerance of CalculatePointsAABB and the shortest axis the transformed-box sphere
// test still normalises.
constexpr float kMatrixEpsilon = 1e-5f;
// The largest absolute cosine between box axes that still counts as orthogonal.
constexpr float kOrthogonalityEpsilon = 1e-4f;
// The largest ray parameter the min/max box clip considers.
constexpr float kClipParameterLimit = 1e30f;
// A projected point with |w| at most this is not divided: it becomes the origin.
constexpr float kProjectEpsilon = 1e-7f;
