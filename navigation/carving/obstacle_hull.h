// The convex volume an obstacle cuts out of a tile: its outline in x/z grown by the radius margin
// (side planes), capped at its top and at its bottom lowered by the height margin, with world-level
// caps as well when the shape leans far over. Coordinates are relative to the tile centre C.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"
#include "navigation/carving/carving_array.h"
#include "navigation/carving/carving_shape.h"
#include "navigation/carving/hull_2d.h"

// Planes in order: one side plane per grown outline edge, bottom, top, then (tilted shapes) the
// world-horizontal bottom and top. The builders empty it first, so one array serves every shape.
using ObstacleHull = CarvingArray<HullPlane>;

// The eight corners of a box shape relative to C (corner i: +extent on axis k when bit k is set).
void BoxHullPoints(const CarvingShape& shape, const Float3& centre, Float3* out);
// The 34 sample points of a cylinder shape relative to C: per direction two points on the side and
// two on the rounded ends, then the two tips.
void CylinderHullPoints(const CarvingShape& shape, const Float3& centre, Float3* out);

// The builders return false, leaving the hull empty, when the grown outline has fewer than 3 points
// (a shape with no extent in x or z) or memory runs out; the shape is then skipped.
bool BuildBoxHull(const CarvingShape& shape, const Float3& centre, float heightMargin, float radiusMargin,
                  ObstacleHull& hull);
bool BuildCylinderHull(ObstacleHull& hull, const CarvingShape& shape, const Float3& centre, float heightMargin,
                       float radiusMargin);
bool BuildHullPlanes(ObstacleHull& hull, const CarvingShape& shape, const Float3& centre, float heightMargin,
                     float radiusMargin, const Float3* points, int32_t count);
