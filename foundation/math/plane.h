// Plane: a normal and a distance, 16 bytes. The signed distance of a point p is Dot(normal, p) +
// distance; a point at a signed distance of at least 0 lies inside (on the normal's side).
#pragma once

#include "foundation/math/vector_math.h"

struct Plane {
  Float3 normal;
  float distance;

  float DistanceTo(const Float3& point) const { return Dot(normal, point) + distance; }
};
static_assert(sizeof(Plane) == 16);
