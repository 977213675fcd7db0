/*
 * Reduces points in the x/z plane to a convex outline, thins it, pushes it outward and turns edges
 * into vertical planes. The steps share no state and work in buffers the caller sizes. What ties
 * them together is the winding: the hull comes out clockwise, and the offset and the planes both
 * take (-dz, dx) of an edge as outward, so a counterclockwise outline would shrink and its planes
 * would face inward.
 */
#include "navigation/carving/hull_2d.h"

#include <algorithm>
#include <cmath>

#include "navigation/carving/carving_constants.h"

namespace {

// Positive when o -> a -> p turns left (x right, z up).
float Turn(const HullPoint2D& o, const HullPoint2D& a, const HullPoint2D& p) {
  // For o (0,0), a (0,1), p (1,1) this is 1 * 1 - 1 * 0 = 1: a clockwise turn is positive, and
  // zero means the three points are collinear.
  return (a.z - o.z) * (p.x - o.x) - (p.z - o.z) * (a.x - o.x);
}

}  // namespace

bool ComparePoints2D(const HullPoint2D& a, const HullPoint2D& b) { return b.x > a.x || (b.x == a.x && b.z > a.z); }

int32_t ConvexHull2D(HullPoint2D* out, HullPoint2D* points, int32_t count) {
  if (count <= 0) return 0;
  std::sort(points, points + count, ComparePoints2D);
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    while (n >= 2 && Turn(out[n - 2], out[n - 1], points[i]) <= 0.0f) --n;
    out[n++] = points[i];
  }
  // The first pass ran from the smallest x to the largest along the upper side; this one returns
  // along the lower side, starting at count - 2 because the last point is already in out. The
  // lower + 1 bound keeps that shared point from being popped. The corners of a unit square give 3
  // points, then 2 more with (0,0) repeated, so 5 are written and 4 returned.
  const int32_t lower = n;
  for (int32_t i = count - 2; i >= 0; --i) {
    while (n >= lower + 1 && Turn(out[n - 2], out[n - 1], points[i]) <= 0.0f) --n;
    out[n++] = points[i];
  }
  // The last point repeats the first.
  return n > 1 ? n - 1 : n;
}

namespace {

float LengthSq2D(float x, float z) { return x * x + z * z; }

// Unit direction from a to b, or the fallback when the two points do not stand apart.
HullPoint2D Direction2D(const HullPoint2D& a, const HullPoint2D& b) {
  const float dx = b.x - a.x, dz = b.z - a.z;
  const float length = std::sqrt(LengthSq2D(dx, dz));
  if (length <= kHullTolerance2D) return kHullFallbackDirection2D;
  return {dx / length, dz / length};
}

HullPlane EdgePlane(float x0, float z0, float x1, float z1, float y0) {
  const float dx = x1 - x0, dz = z1 - z0;
  const float length = std::sqrt(LengthSq2D(dx, dz));
  HullPlane plane{kCarvingDefaultNormal.x, kCarvingDefaultNormal.y, kCarvingDefaultNormal.z, 0.0f};
  if (length > kCarvingDirectionTolerance) {
    plane.nx = -dz / length;
    plane.ny = 0.0f;
    plane.nz = dx / length;
  }
  // A zero normal makes d zero too, so every point is at distance 0 from a degenerate edge's
  // plane.
  plane.d = -(plane.nx * x0 + plane.ny * y0 + plane.nz * z0);
  return plane;
}

}  // namespace

int32_t SimplifyPolygon2D(HullPoint2D* points, int32_t count, float tolerance) {
  const float toleranceSq = tolerance * tolerance;
  int32_t i = 0;
  while (i < count && count > 2) {
    const HullPoint2D& prev = points[i == 0 ? count - 1 : i - 1];
    const HullPoint2D& next = points[i + 1 == count ? 0 : i + 1];
    const HullPoint2D& p = points[i];
    const float sx = next.x - prev.x, sz = next.z - prev.z;
    const float lengthSq = LengthSq2D(sx, sz);
    float t = 0.0f;
    // When both neighbours coincide, t stays 0 and the distance is measured to that single point
    // instead of dividing by zero.
    if (lengthSq > 0.0f) t = std::clamp(((p.x - prev.x) * sx + (p.z - prev.z) * sz) / lengthSq, 0.0f, 1.0f);
    const float distanceSq = LengthSq2D(prev.x + t * sx - p.x, prev.z + t * sz - p.z);
    if (distanceSq < toleranceSq) {
      std::copy(points + i + 1, points + count, points + i);
      // i stays put, and points already passed are not tested again although their neighbour has
      // changed.
      --count;
    } else {
      ++i;
    }
  }
  return count;
}

// out must not overlap points: a bevel writes two points per corner, which would overwrite corners
// still to be read.
int32_t OffsetConvexPolygon2D(HullPoint2D* out, const HullPoint2D* points, int32_t count, float distance) {
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    const HullPoint2D& v = points[i];
    const HullPoint2D d0 = Direction2D(points[i == 0 ? count - 1 : i - 1], v);
    const HullPoint2D d1 = Direction2D(v, points[i + 1 == count ? 0 : i + 1]);
    const HullPoint2D na = {-d0.z, d0.x}, nb = {-d1.z, d1.x};
    const float c = d0.x * d1.x + d0.z * d1.z;
    if (c < kCarvingCornerThreshold) {
      // Each bevel point lies on the offset line of its own edge, pushed along that edge away from
      // the corner, so the outline stays convex.
      const float k = std::fabs(c) * kCarvingBevelSlope + kCarvingBevelBase;
      out[n++] = {v.x + k * distance * d0.x + distance * na.x, v.z + k * distance * d0.z + distance * na.z};
      out[n++] = {v.x - k * distance * d1.x + distance * nb.x, v.z - k * distance * d1.z + distance * nb.z};
    } else {
      HullPoint2D m = {(na.x + nb.x) * kCarvingCentreFactor, (na.z + nb.z) * kCarvingCentreFactor};
      const float lengthSq = LengthSq2D(m.x, m.z);
      // For unit directions |m|^2 is (1 + c) / 2, at least 0.5 in this branch. Directions (0,1)
      // then (1,0) give m = (-0.5, 0.5), which scales to (-1, 1): one full distance out from both
      // edges.
      if (lengthSq > kCarvingSmallTolerance) m = {m.x * (kCarvingUnit / lengthSq), m.z * (kCarvingUnit / lengthSq)};
      out[n++] = {v.x + distance * m.x, v.z + distance * m.z};
    }
  }
  return n;
}

void EdgePlanesOfOutline2D(HullPlane* out, const HullPoint2D* points, int32_t count, float height) {
  for (int32_t k = 0; k < count; ++k) {
    const HullPoint2D& a = points[k];
    const HullPoint2D& b = points[k + 1 == count ? 0 : k + 1];
    out[k] = EdgePlane(a.x, a.z, b.x, b.z, height);
  }
}

// Only x and z shape the planes; the height passed along is multiplied by a zero ny, so a sloping
// polygon gets the same planes as a flat one.
void EdgePlanesOfPolygon(HullPlane* out, const float* points, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    const float* a = points + 3 * k;
    const float* b = points + 3 * (k + 1 == count ? 0 : k + 1);
    out[k] = EdgePlane(a[0], a[2], b[0], b[2], a[1]);
  }
}
