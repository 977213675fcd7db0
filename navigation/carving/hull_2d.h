// The 2D outline operations of obstacles (the x/z plane): convex hull, simplification, offset and the
// vertical planes of an outline's edges, with the tolerances that carving and the crowd's obstacle
// shapes share.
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

// A plane n.p + d; positive distances are outside.
struct HullPlane {
  float nx;
  float ny;
  float nz;
  float d;
};

// Removes, in place, each point closer than tolerance to the segment joining its neighbours (walking
// once, re-testing the point that moves into a removed one's place) while more than 2 remain;
// returns the new count.
int32_t SimplifyPolygon2D(HullPoint2D* points, int32_t count, float tolerance);

// Moves every edge of a clockwise convex outline out by distance: a corner becomes one point on the
// bisector, or two bevel points when it turns by more than a right angle. out holds 2 * count
// points; returns how many were written.
int32_t OffsetConvexPolygon2D(HullPoint2D* out, const HullPoint2D* points, int32_t count, float distance);

// The vertical plane of each edge k -> k + 1 (wrapping) of a clockwise outline, outward normal,
// through the point at (x_k, height, z_k); an edge too short to normalise gets the default normal
// (zero), which puts nothing outside. out holds count planes.
void EdgePlanesOfOutline2D(HullPlane* out, const HullPoint2D* points, int32_t count, float height);
// The same for a polygon of count points of 3 floats, through each edge's first point.
void EdgePlanesOfPolygon(HullPlane* out, const float* points, int32_t count);
