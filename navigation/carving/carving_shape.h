// CarvingShape: what an obstacle hands the carving of the tiles it overlaps, in world space: a
// cylinder (radius in x and z, half height in y, about axis1) or a box (half sizes along its axes).
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"

enum CarvingShapeKind : int32_t { kCarvingShapeCylinder = 0, kCarvingShapeBox = 1 };

struct CarvingShape {
  int32_t kind;
  Float3 centre;
  Float3 extents;
  Float3 axis0;
  Float3 axis1;
  Float3 axis2;
  Float3 boundsMin;
  Float3 boundsMax;
};
