// Bounds maths: box transforms, containment and overlap of boxes and spheres, plane-set (frustum)
// tests in scalar and four-wide form, and ray, segment and triangle intersections. Pure functions of
// their inputs: nothing allocates, locks or keeps state. The culling of the render pipeline calls the
// plane tests for every renderer and light of every view.
//
// A box is outside a plane when r + s < 0 with s = ((nx*cx + d) + ny*cy) + nz*cz and
// r = ex*|nx| + ey*|ny| + ez*|nz|; both forms sum in that order, so they agree at r + s = 0, where the
// box is not outside.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "render/geometry/bounds/bounds_types.h"

// ---- Box transforms -------------------------------------------------------------------------------

// center' = M x center; extent'(r) = sum over c of |M(r,c) * extent(c)|.
AABB TransformAABB(const AABB& box, const Matrix44& matrix);
// The box of the eight transformed corners.
AABB TransformAABBByCorners(const AABB& box, const Matrix44& matrix);
MinMaxBox TransformMinMaxAABB(const MinMaxBox& box, const Matrix44& matrix);
AABB TransformAABBByPositionRotation(const AABB& box, const Float3& position, const Quat& rotation);
AABB InverseTransformAABBByPositionRotation(const AABB& box, const Float3& position, const Quat& rotation);
// The box of count points after the matrix (used as they are when it is the identity). No points:
// centre 0 and an infinite extent.
AABB CalculatePointsAABB(const Matrix44& matrix, const Float3* points, int32_t count);

// ---- Containment, distance and overlap ------------------------------------------------------------

// Equal faces count as inside.
// Entry point for callers outside the engine: nothing in game calls it.
bool IsAABBInside(const AABB& inner, const AABB& outer);
// 0 inside or on the box; four lanes wide, branch-free.
float SqrDistancePointAABB(const Float3& point, const AABB& box);
// A sphere that only touches the box does not intersect it.
bool IntersectSphereAABB(const AABB& box, const Sphere& sphere);
// Strict: boxes that only touch do not intersect.
bool IntersectAABBAABB(const AABB& a, const AABB& b);
// Inclusive: touching boxes intersect.
// Entry point for callers outside the engine: nothing in game calls it.
bool IntersectAABBAABBInclusive(const AABB& a, const AABB& b);
bool IntersectMinMaxBoxes(const MinMaxBox& a, const MinMaxBox& b);
// On overlap out is the shared region (flat for boxes that touch); untouched otherwise.
// Entry point for callers outside the engine: nothing in game calls it.
bool IntersectMinMaxBoxesRegion(const MinMaxBox& a, const MinMaxBox& b, MinMaxBox* out);
// A world-space sphere against a box in the local space of matrix. transformKind: bit 1 set for a
// non-uniform scale or shear, else non-zero for a uniform scale, 0 without scale.
bool IntersectSphereTransformedAABB(const AABB& localBox, const Matrix44& matrix, uint32_t transformKind,
                                    const Sphere& sphere);

// ---- Plane sets -----------------------------------------------------------------------------------

bool IntersectAABBFrustum(const AABB& box, const Plane planes[6]);
// count <= 0: true.
bool IntersectAABBPlanes(const AABB& box, const Plane* planes, int32_t count);
// The planes whose bit is set (bits 0 to 30), in increasing order; mask 0: true.
bool IntersectAABBPlanesMasked(const AABB& box, const Plane* planes, uint32_t mask);
// At most 31 planes.
// Entry point for callers outside the engine: nothing in game calls it.
bool IntersectAABBPlaneList(const Plane* planes, int32_t count, const AABB& box);
// ceil(count / 4) blocks, padding lanes repeating the last plane; returns the padded plane count.
int32_t TransposePlanesToBlocks(const Plane* planes, int32_t count, PlaneBlock* blocks);
bool IntersectAABBPlaneBlocks(const AABB& box, const PlaneBlock* blocks, int32_t count);
// A sphere touching a plane from outside is not outside.
bool IntersectSpherePlaneBlocks(const Sphere& sphere, const PlaneBlock* blocks, int32_t count);
// The distance behind the nearest plane that has the point behind it (a positive number), or 0.
float MinDistanceBehindPlanes(const Float3& point, const Plane* planes, int32_t count);

// ---- Rays, segments and triangles -----------------------------------------------------------------

// A hit at the origin (t = 0) is no hit; t is not written for a parallel ray.
// Entry point for callers outside the engine: nothing in game calls it.
bool IntersectRayPlane(const Ray& ray, const Plane& plane, float* t);
// Both end points count.
bool IntersectSegmentPlane(const Float3& a, const Float3& b, const Plane& plane, Float3* point);
// Two-sided; edges, vertices and t = 0 count as hits.
bool IntersectRayTriangle(const Ray& ray, const Float3& a, const Float3& b, const Float3& c, float* t);
bool IntersectRayTriangle(const Ray& ray, const Float3& a, const Float3& b, const Float3& c);
// The slab test; tNear is negative when the origin lies inside.
bool IntersectRayAABB(const Ray& ray, const AABB& box, float* tNear, float* tFar);
bool IntersectRayAABB(const Ray& ray, const AABB& box, float* tNear);
// On success the point where the ray leaves the box.
bool IntersectRayMinMaxBox(const Float3& origin, const Float3& direction, const MinMaxBox& box, Float3* point);
float TriangleArea(const Float3& a, const Float3& b, const Float3& c);
