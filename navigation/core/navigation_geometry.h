// The geometric primitives the navigation core shares. Free functions over float triples (x, y, z),
// y up; "2D" means the x/z plane. A segment from a to b is a + t * (b - a).
#pragma once

#include <cstdint>

struct NavigationPolygon;

// Twice the signed area of a, b, c in x/z; positive for the mesh's winding.
float TriangleArea2D(const float* a, const float* b, const float* c);
bool PointsCoincide(const float* a, const float* b);
float DistancePointSegmentSquared2D(const float* p, const float* a, const float* b, float& t);
float DistancePointSegmentSquared(const float* p, const float* a, const float* b, float& t);
void ClosestPointOnTriangle(const float* p, const float* a, const float* b, const float* c, float* closest);
bool ClosestHeightOnTriangle(const float* p, const float* a, const float* b, const float* c, float& height);
// verts holds n points of 3 floats. True for n <= 0; points on an edge are inside.
bool PointInPolygon2D(const float* p, const float* verts, int32_t n);
// Crossing-number inside test; distanceSq[j] and t[j] of edge j (vertex j to j + 1).
bool DistancePointPolygonEdges2D(const float* p, const float* verts, int32_t n, float* distanceSq, float* t);
// The polygon of a tile given by its tile's vertex array: p itself when inside in x/z, else the
// nearest point of its boundary.
void ClosestPointOnPolygon2D(const float* p, const float* tileVertices, const NavigationPolygon& polygon,
                             float* closest);
// Clips the segment p0..p1 against a convex polygon; segMin/segMax name the entering and leaving edge
// by its first vertex, -1 when the segment starts or ends inside.
bool IntersectSegmentPolygon2D(const float* p0, const float* p1, const float* verts, int32_t n, float& tmin,
                               float& tmax, int32_t& segMin, int32_t& segMax);
// Separating axes with NavigationEpsilon as margin: touching is not overlap.
bool PolygonsOverlap2D(const float* polygonA, int32_t countA, const float* polygonB, int32_t countB);
// Corner i = centre + a0 * (+-h0) + a1 * (+-h1) + a2 * (+-h2), + where bit k of i is set.
void OrientedBoxCorners(const float* centre, const float* halfSizes, const float* a0, const float* a1,
                        const float* a2, float* corners);
bool IsDegenerateTriangle(const float* a, const float* b, const float* c);
bool IsConvexPolygon2D(const float* points, int32_t n);
// The polygon of n points verts[indices[i]].
bool IsPolygonThin2D(const float* verts, const int32_t* indices, int32_t n, float thickness);
