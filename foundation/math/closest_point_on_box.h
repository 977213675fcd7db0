// The point of an axis-aligned box (centre and half sizes) nearest to a point, and the squared
// distance to it.
#pragma once

#include "foundation/math/vector_math.h"

struct CentreExtentBox {
  Float3 centre;
  Float3 extents;  // half sizes, not negative
};

void ClosestPointOnBox(const Float3& point, const CentreExtentBox& box, Float3& closest, float& squaredDistance);
