// The shapes of the bounds maths beside the centre/extent box, the min/max box and the plane: four
// planes side by side for the four-wide tests, a sphere and a ray; and the tolerances the tests
// share. Every comparison of the tests is as strict or inclusive as its function's comment says.
#pragma once

#include <limits>

#include "foundation/math/min_max_box.h"
#include "foundation/math/plane.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"

constexpr float kFloatInfinity = std::numeric_limits<float>::infinity();

// The empty box that accumulation starts from: the minimum at +infinity, the maximum at -infinity.
inline MinMaxBox EmptyMinMaxBox() {
  return {{kFloatInfinity, kFloatInfinity, kFloatInfinity}, {-kFloatInfinity, -kFloatInfinity, -kFloatInfinity}};
}
inline AABB ToAABB(const MinMaxBox& box) {
  return {(box.maximum + box.minimum) * 0.5f, (box.maximum - box.minimum) * 0.5f};
}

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
