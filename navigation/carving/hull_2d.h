// The 2D convex hull of obstacle outlines (the x/z plane) and the tolerances that the outline code of
// carving and of the crowd's obstacle shapes share.
#pragma once

#include <cstdint>

struct HullPoint2D {
  float x;
  float z;
};

// Roles: the half-segment threshold of a cylinder profile (a half height that exceeds the radius by
// no more than this is a sphere); the height given to 2D points in plane offsets; the vertical slack
// of carved piece boxes.
inline constexpr float kHullK0 = 1.0e-3f;
// An edge of a 2D outline no longer than this cannot be normalised and takes the fallback direction.
inline constexpr float kHullTolerance2D = 1.0e-5f;
// The direction used where an outline edge has no length.
inline constexpr HullPoint2D kHullFallbackDirection2D = {1.0f, 0.0f};

// a before b when b.x > a.x, or b.x = a.x and b.z > a.z.
bool ComparePoints2D(const HullPoint2D& a, const HullPoint2D& b);

// Monotone chain. Writes at most count + 1 points into out (room for count + 1 required) and returns
// how many; collinear and coincident points are dropped. The outline runs clockwise with x right and z
// up (the navigation polygons' winding), so (-dz, dx) of each edge points outward. points is sorted in
// place.
int32_t ConvexHull2D(HullPoint2D* out, HullPoint2D* points, int32_t count);
