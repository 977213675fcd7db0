/*
 * Answers containment, distance, clipping and overlap questions about points, segments, triangles
 * and polygons. The functions keep no state: coordinates come in as float arrays and results go
 * out through the caller's pointers and references. PointInPolygon2D and IntersectSegmentPolygon2D
 * judge the side of an edge by the sign of the cross product in TriangleArea2D, so they need
 * convex polygons in the mesh's winding, while the crossing test of DistancePointPolygonEdges2D
 * does not. Distances stay squared, so callers compare them with squared radii.
 */
#include "navigation/core/navigation_geometry.h"

#include "navigation/core/navigation_constants.h"
#include "navigation/core/navigation_tile_format.h"

namespace {

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void Sub3(float* out, const float* a, const float* b) {
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
  out[2] = a[2] - b[2];
}
// out = a + d * s
void Mad3(float* out, const float* a, const float* d, float s) {
  // Each component is read before it is written, so out may be the same array as a;
  // OrientedBoxCorners adds its three axes in place that way.
  out[0] = a[0] + d[0] * s;
  out[1] = a[1] + d[1] * s;
  out[2] = a[2] + d[2] * s;
}
void Copy3(float* out, const float* a) {
  out[0] = a[0];
  out[1] = a[1];
  out[2] = a[2];
}
float Clamp01(float t) { return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t); }

}  // namespace

// Swapping two points flips the sign, and points in one line give 0. With a = (0, 0), b = (0, 1)
// and c = (1, 0) in (x, z) the result is 1 * 1 - 0 * 0 = 1.
float TriangleArea2D(const float* a, const float* b, const float* c) {
  return (c[0] - a[0]) * (b[2] - a[2]) - (b[0] - a[0]) * (c[2] - a[2]);
}

bool PointsCoincide(const float* a, const float* b) {
  float d[3];
  Sub3(d, b, a);
  return Dot3(d, d) < CoincideDistanceSq;
}

// Projects p onto the line and clamps t to the segment; a zero-length segment gives t = 0 and the
// distance to a. For p = (3, 4), a = (0, 0), b = (2, 0) in (x, z), t = 6 / 4 is clamped to 1 and
// the result is 1 + 16 = 17.
float DistancePointSegmentSquared2D(const float* p, const float* a, const float* b, float& t) {
  const float dx = b[0] - a[0], dz = b[2] - a[2];
  const float qx = p[0] - a[0], qz = p[2] - a[2];
  const float length = dx * dx + dz * dz;
  if (length == 0.0f) {
    t = 0.0f;
    return qx * qx + qz * qz;
  }
  t = Clamp01((qx * dx + qz * dz) / length);
  const float ex = t * dx - qx, ez = t * dz - qz;
  return ex * ex + ez * ez;
}

float DistancePointSegmentSquared(const float* p, const float* a, const float* b, float& t) {
  float d[3], q[3];
  Sub3(d, b, a);
  Sub3(q, p, a);
  const float length = Dot3(d, d);
  if (length == 0.0f) {
    t = 0.0f;
    return Dot3(q, q);
  }
  t = Clamp01(Dot3(q, d) / length);
  float e[3] = {t * d[0] - q[0], t * d[1] - q[1], t * d[2] - q[2]};
  return Dot3(e, e);
}

// Finds which feature of the triangle is nearest by testing the corners and edges in turn, each
// region returning at once. Only a point whose projection lies inside the triangle reaches the
// last lines, where va, vb and vc, divided by their sum, are the weights of a, b and c.
void ClosestPointOnTriangle(const float* p, const float* a, const float* b, const float* c, float* closest) {
  float ab[3], ac[3], ap[3];
  Sub3(ab, b, a);
  Sub3(ac, c, a);
  Sub3(ap, p, a);
  const float d1 = Dot3(ab, ap), d2 = Dot3(ac, ap);
  if (d1 <= 0.0f && d2 <= 0.0f) return Copy3(closest, a);
  float bp[3];
  Sub3(bp, p, b);
  const float d3 = Dot3(ab, bp), d4 = Dot3(ac, bp);
  if (d3 >= 0.0f && d4 <= d3) return Copy3(closest, b);
  const float vc = d1 * d4 - d3 * d2;
  // d1 - d3 equals the squared length of ab, so the quotient is the parameter of the projection
  // along ab.
  if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return Mad3(closest, a, ab, d1 / (d1 - d3));
  float cp[3];
  Sub3(cp, p, c);
  const float d5 = Dot3(ab, cp), d6 = Dot3(ac, cp);
  if (d6 >= 0.0f && d5 <= d6) return Copy3(closest, c);
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return Mad3(closest, a, ac, d2 / (d2 - d6));
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) {
    float bc[3];
    Sub3(bc, c, b);
    return Mad3(closest, b, bc, (d4 - d3) / ((d4 - d3) + (d5 - d6)));
  }
  const float k = 1.0f / (va + vb + vc);
  for (int axis = 0; axis < 3; ++axis) closest[axis] = a[axis] + ab[axis] * vb * k + ac[axis] * vc * k;
}

// Solves for the weights u of c and v of b in x/z and blends the heights with them; height stays
// untouched on false. With heights a = 0, b = 4, c = 2 and weights u = 0.5, v = 0.25 the height is
// 0.5 * 2 + 0.25 * 4 = 2.
bool ClosestHeightOnTriangle(const float* p, const float* a, const float* b, const float* c, float& height) {
  const float e0x = c[0] - a[0], e0z = c[2] - a[2];
  const float e1x = b[0] - a[0], e1z = b[2] - a[2];
  const float e2x = p[0] - a[0], e2z = p[2] - a[2];
  const float d00 = e0x * e0x + e0z * e0z, d01 = e0x * e1x + e0z * e1z, d02 = e0x * e2x + e0z * e2z;
  const float d11 = e1x * e1x + e1z * e1z, d12 = e1x * e2x + e1z * e2z;
  const float denominator = d11 * d00 - d01 * d01;
  // A triangle without area in x/z holds no height above any point.
  if (denominator == 0.0f) return false;
  const float u = (d11 * d02 - d12 * d01) / denominator;
  const float v = (d00 * d12 - d02 * d01) / denominator;
  if (u >= BarycentricMin && v >= BarycentricMin && u + v <= BarycentricMax) {
    height = a[1] + u * (c[1] - a[1]) + v * (b[1] - a[1]);
    return true;
  }
  return false;
}

bool PointInPolygon2D(const float* p, const float* verts, int32_t n) {
  if (n <= 0) return true;
  for (int32_t i = 0, j = n - 1; i < n; j = i++) {
    const float* vi = verts + 3 * i;
    const float* vj = verts + 3 * j;
    // True when p lies on the outer side of the edge from vj to vi; one such edge is enough to
    // reject p in a convex polygon.
    if ((vi[0] - vj[0]) * (p[2] - vj[2]) > (vi[2] - vj[2]) * (p[0] - vj[0])) return false;
  }
  return true;
}

bool DistancePointPolygonEdges2D(const float* p, const float* verts, int32_t n, float* distanceSq, float* t) {
  bool inside = false;
  for (int32_t i = 0, j = n - 1; i < n; j = i++) {
    const float* vi = verts + 3 * i;
    const float* vj = verts + 3 * j;
    // The first half holds only when the edge's ends lie on different sides of p's z, so the
    // division never meets a horizontal edge. An end exactly at that z counts as not above, which
    // keeps a crossing through a shared vertex from being counted twice.
    if (((vi[2] > p[2]) != (vj[2] > p[2])) && (p[0] < (vj[0] - vi[0]) * (p[2] - vi[2]) / (vj[2] - vi[2]) + vi[0]))
      inside = !inside;
    distanceSq[j] = DistancePointSegmentSquared2D(p, vj, vi, t[j]);
  }
  return inside;
}

void ClosestPointOnPolygon2D(const float* p, const float* tileVertices, const NavigationPolygon& polygon,
                             float* closest) {
  float verts[3 * kNavigationMaxPolygonVertices];
  float distanceSq[kNavigationMaxPolygonVertices];
  float t[kNavigationMaxPolygonVertices];
  // A vertex count beyond the local arrays is treated as an empty polygon, and p comes back
  // unchanged.
  const int32_t n = polygon.VertexCount <= kNavigationMaxPolygonVertices ? polygon.VertexCount : 0;
  if (n == 0) return Copy3(closest, p);
  for (int32_t i = 0; i < n; ++i) Copy3(verts + 3 * i, tileVertices + 3 * polygon.Vertices[i]);
  if (DistancePointPolygonEdges2D(p, verts, n, distanceSq, t)) return Copy3(closest, p);
  int32_t best = 0;
  for (int32_t i = 1; i < n; ++i)
    if (distanceSq[i] < distanceSq[best]) best = i;
  const float* va = verts + 3 * best;
  const float* vb = verts + 3 * ((best + 1) % n);
  for (int axis = 0; axis < 3; ++axis) closest[axis] = va[axis] + (vb[axis] - va[axis]) * t[best];
}

// Narrows tmin..tmax edge by edge. num tells how far p0 lies inside an edge and den how fast that
// shrinks along the segment, so den < 0 means entering and den > 0 leaving. For the square (0,0),
// (0,1), (1,1), (1,0) in (x, z) and a segment from (-1, 0.5) to (3, 0.5), edge 0 gives -1 / -4 =
// 0.25 and edge 2 gives 2 / 4 = 0.5. After false the outputs hold only the edges seen so far.
bool IntersectSegmentPolygon2D(const float* p0, const float* p1, const float* verts, int32_t n, float& tmin,
                               float& tmax, int32_t& segMin, int32_t& segMax) {
  tmin = 0.0f;
  tmax = 1.0f;
  segMin = segMax = -1;
  const float dirX = p1[0] - p0[0], dirZ = p1[2] - p0[2];
  for (int32_t i = 0, j = n - 1; i < n; j = i++) {
    const float* vi = verts + 3 * i;
    const float* vj = verts + 3 * j;
    const float ex = vi[0] - vj[0], ez = vi[2] - vj[2];
    const float den = dirZ * ex - ez * dirX;
    const float num = ez * (p0[0] - vj[0]) - (p0[2] - vj[2]) * ex;
    if (den < ParallelEpsilon && den > -ParallelEpsilon) {
      if (num < 0.0f) return false;
      continue;
    }
    const float t = num / den;
    if (den < 0.0f) {
      if (t > tmin) {
        tmin = t;
        segMin = j;
        if (tmin > tmax) return false;
      }
    } else if (t < tmax) {
      tmax = t;
      segMax = j;
      if (tmax < tmin) return false;
    }
  }
  return true;
}

namespace {

void ProjectPolygon(const float* axis, const float* polygon, int32_t count, float& low, float& high) {
  low = high = axis[0] * polygon[0] + axis[2] * polygon[2];
  for (int32_t i = 1; i < count; ++i) {
    const float d = axis[0] * polygon[3 * i] + axis[2] * polygon[3 * i + 2];
    if (d < low) low = d;
    if (d > high) high = d;
  }
}

// Whether one of the edges of "edges" separates the two polygons.
bool HasSeparatingEdge(const float* edges, int32_t edgeCount, const float* polygonA, int32_t countA,
                       const float* polygonB, int32_t countB) {
  for (int32_t i = 0, j = edgeCount - 1; i < edgeCount; j = i++) {
    const float* vi = edges + 3 * i;
    const float* vj = edges + 3 * j;
    // The axis is perpendicular to the edge but not normalised, so the margin shrinks with edge
    // length: along an edge 2 units long, an overlap up to about 0.00005 units deep still counts
    // as separated.
    const float axis[3] = {vi[2] - vj[2], 0.0f, -(vi[0] - vj[0])};
    float minA, maxA, minB, maxB;
    ProjectPolygon(axis, polygonA, countA, minA, maxA);
    ProjectPolygon(axis, polygonB, countB, minB, maxB);
    if (minA + NavigationEpsilon > maxB || minB > maxA - NavigationEpsilon) return true;
  }
  return false;
}

}  // namespace

bool PolygonsOverlap2D(const float* polygonA, int32_t countA, const float* polygonB, int32_t countB) {
  if (countA <= 0 || countB <= 0) return false;
  if (HasSeparatingEdge(polygonA, countA, polygonA, countA, polygonB, countB)) return false;
  return !HasSeparatingEdge(polygonB, countB, polygonA, countA, polygonB, countB);
}

void OrientedBoxCorners(const float* centre, const float* halfSizes, const float* a0, const float* a1,
                        const float* a2, float* corners) {
  const float* axes[3] = {a0, a1, a2};
  for (int32_t i = 0; i < 8; ++i) {
    float* corner = corners + 3 * i;
    Copy3(corner, centre);
    for (int32_t k = 0; k < 3; ++k) Mad3(corner, corner, axes[k], (i >> k) & 1 ? halfSizes[k] : -halfSizes[k]);
  }
}

// Tests the 3D cross product for exactly zero, so an upright triangle is not degenerate here
// although ClosestHeightOnTriangle finds no area in it.
bool IsDegenerateTriangle(const float* a, const float* b, const float* c) {
  float u[3], v[3];
  Sub3(u, b, a);
  Sub3(v, c, a);
  const float cross[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  return Dot3(cross, cross) == 0.0f;
}

bool IsConvexPolygon2D(const float* points, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const float* previous = points + 3 * (i == 0 ? n - 1 : i - 1);
    const float* next = points + 3 * (i + 1 == n ? 0 : i + 1);
    // Rejects corners that bend the wrong way and nearly straight ones alike, so collinear points
    // or reversed winding fail.
    if (TriangleArea2D(previous, points + 3 * i, next) <= BorderTolerance) return false;
  }
  return true;
}

bool IsPolygonThin2D(const float* verts, const int32_t* indices, int32_t n, float thickness) {
  if (n <= 2) return true;
  const float* first = verts + 3 * indices[0];
  float sum = 0.0f;
  for (int32_t i = 2; i < n; ++i) sum += TriangleArea2D(first, verts + 3 * indices[i - 1], verts + 3 * indices[i]);
  float largest = 0.0f;
  for (int32_t i = 1; i < n; ++i) {
    float d[3];
    Sub3(d, verts + 3 * indices[i], first);
    const float distance = Dot3(d, d);
    if (distance > largest) largest = distance;
  }
  // Must come before the squared comparison, which would lose the sign of a reversed polygon.
  if (sum <= 0.0f) return true;
  const float scaled = thickness * ThinPolygonFactor;
  // Compares twice the area with half the thickness times the longest distance from the first
  // vertex, squared to avoid a root. With thickness 1, a flat 10 by 0.2 rectangle is thin, as 4 *
  // 4 = 16 is below 0.25 * 100.04.
  return sum * sum <= scaled * scaled * largest;
}
