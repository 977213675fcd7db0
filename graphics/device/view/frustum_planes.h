// Frustum planes of a clip matrix: six normalised planes, a point being inside a plane when
// normal . p + distance >= 0. The device keeps one set for its current matrices.
#pragma once

#include "foundation/math/matrix44.h"
#include "foundation/math/plane.h"
#include "foundation/math/vector_math.h"

enum FrustumPlaneIndex : int {
  kFrustumPlaneLeft = 0,
  kFrustumPlaneRight,
  kFrustumPlaneBottom,
  kFrustumPlaneTop,
  kFrustumPlaneNear,
  kFrustumPlaneFar,
  kFrustumPlaneCount
};

struct FrustumPlanes {
  Plane planes[kFrustumPlaneCount];
};

// From the row sums of the column-major clip matrix (left = row 3 + row 0, right = row 3 - row 0,
// bottom and top with row 1, near and far with row 2), each divided by its normal's length.
void ExtractFrustumPlanes(const Matrix44& clip, FrustumPlanes& out);
