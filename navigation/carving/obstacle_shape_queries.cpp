/*
 * Slices boxes and capsules by the height band from lo to hi and measures the slice in x/z: how
 * deep an agent's circle sits in it and where its walls run. A box is cut to a point set, wrapped
 * in a convex hull and handed to the circle test or the wall builder. A capsule becomes a circle
 * or a thickened segment, and the depth follows from a point distance. No state is kept between
 * calls, and outDepth stays 0 on a miss.
 */
#include "navigation/carving/obstacle_shape_queries.h"

#include <cmath>

#include "render/geometry/outlines/polygon_path_list.h"

namespace {

HullPoint2D Along(const float* e0, const float* e1, float t) {
  return {e1[0] * t + e0[0] * (1.0f - t), e1[2] * t + e0[2] * (1.0f - t)};
}

float Clamp01f(float t) { return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t); }

// hull needs 13 entries: the band yields at most 12 points and ConvexHull2D gets one spare.
int32_t BoxBandHull(const float* corners, int32_t cornerCount, float lo, float hi, HullPoint2D* hull) {
  HullPoint2D outline[12];
  const int32_t n = BoxBandOutline(corners, cornerCount, lo, hi, outline);
  return ConvexHull2D(hull, outline, n);
}

}  // namespace

// Sums how far each box axis reaches along a world axis; absolute values keep opposite signs from
// cancelling. A box with extents 1 turned 45 degrees reaches 0.707 + 0.707 = 1.414.
void BoxBoundsExtents(const float* extents, const float* axis0, const float* axis1, const float* axis2, float* out) {
  for (int k = 0; k < 3; ++k)
    out[k] = extents[0] * std::fabs(axis0[k]) + extents[1] * std::fabs(axis1[k]) + extents[2] * std::fabs(axis2[k]);
}

// The segment runs h either way from the centre and excludes the round ends. Extents (1, 3, 0.5)
// give r = 1 and 3 - 1 = 2 for h; a shape no taller than it is wide, such as (2, 1, 1), becomes a
// sphere with h = 0.
void CapsuleProfile(const float* extents, float* outRadius, float* outHalfSegment) {
  const float r = extents[2] > extents[0] ? extents[2] : extents[0];
  const float h = extents[1] - r;
  *outRadius = r;
  *outHalfSegment = h > kHullK0 ? h : 0.0f;
}

void CapsuleBoundsExtents(const float* extents, const float* /*axis0*/, const float* axis1, const float* /*axis2*/,
                          float* out) {
  float r, h;
  CapsuleProfile(extents, &r, &h);
  for (int k = 0; k < 3; ++k) out[k] = h * std::fabs(axis1[k]) + r;
}

CapsuleSection CapsuleBandSection(const float* centre, const float* extents, const float* axisIn, float lo,
                                  float hi) {
  CapsuleSection section{0, {0.0f, 0.0f}, {0.0f, 0.0f}, 0.0f};
  float r, h;
  CapsuleProfile(extents, &r, &h);
  float axis[3] = {axisIn[0], axisIn[1], axisIn[2]};
  // Turning the axis upwards makes e0 the lower end, which the cases below depend on.
  if (axis[1] < 0.0f)
    for (float& v : axis) v = -v;
  const float a = axis[1];
  float e0[3], e1[3];
  for (int k = 0; k < 3; ++k) {
    e0[k] = centre[k] - axis[k] * h;
    e1[k] = centre[k] + axis[k] * h;
  }
  const float y0 = e0[1], y1 = e1[1], span = y1 - y0;
  const float g = (kShapeUnit - a) * r;
  // The band lies below the segment, so the lower round end is the first to reach it. A sphere of
  // radius 5 cut 3 below its centre leaves a circle of radius 4.
  if (y0 > hi) {
    const float d = y0 - hi;
    if (r < d) return section;
    section.Radius = std::sqrt(r * r - d * d);
    section.First = {e0[0], e0[2]};
    if (a > kShapeVerticalThreshold) {
      section.Kind = 1;
      return section;
    }
    // If the upper end's sphere also reaches hi, the segment runs to that end; otherwise it stops
    // part of the way up.
    section.Second = r > y1 - hi ? HullPoint2D{e1[0], e1[2]} : Along(e0, e1, Clamp01f((g + d) / span));
    section.Kind = 2;
    return section;
  }
  if (lo > y1) {
    const float d = lo - y1;
    if (r < d) return section;
    section.Radius = std::sqrt(r * r - d * d);
    section.First = {e1[0], e1[2]};
    if (a > kShapeVerticalThreshold) {
      section.Kind = 1;
      return section;
    }
    section.Second = r > lo - y0 ? HullPoint2D{e0[0], e0[2]} : Along(e0, e1, Clamp01f((lo - y0 - g) / span));
    section.Kind = 2;
    return section;
  }
  section.Radius = r;
  // An end beyond the band is pulled in to it, less the allowance g for the lean. With y0 = 0, y1
  // = 4, lo = 1, hi = 3 and g = 0.2, t is 0.2 and 0.8. The divisions run only when an end lies
  // beyond the band, and span is then above zero.
  section.First = lo > y0 ? Along(e0, e1, Clamp01f((lo - y0 - g) / span)) : HullPoint2D{e0[0], e0[2]};
  section.Second = hi < y1 ? Along(e0, e1, Clamp01f((g + hi - y0) / span)) : HullPoint2D{e1[0], e1[2]};
  section.Kind = 2;
  return section;
}

bool CapsuleSeparation(const float* centre, const float* extents, const float* axis, const float* agentPosition,
                       float agentRadius, float lo, float hi, float* outDepth) {
  *outDepth = 0.0f;
  const CapsuleSection section = CapsuleBandSection(centre, extents, axis, lo, hi);
  if (section.Kind == 0) return false;
  const HullPoint2D p{agentPosition[0], agentPosition[2]};
  if (section.Kind == 1) {
    const float d = std::hypot(p.x - section.First.x, p.z - section.First.z) - section.Radius - agentRadius;
    // A gap up to the tolerance still counts as contact here, so the depth can be slightly
    // negative; the segment case has no such slack.
    if (d > kShapeSmallTolerance) return false;
    *outDepth = -d;
    return true;
  }
  const float d = DistancePointSegment2D(Float2{p.x, p.z}, Float2{section.First.x, section.First.z},
                                         Float2{section.Second.x, section.Second.z}) -
                  section.Radius - agentRadius;
  if (d > 0.0f) return false;
  *outDepth = -d;
  return true;
}

int32_t BoxBandOutline(const float* corners, int32_t cornerCount, float lo, float hi, HullPoint2D* out) {
  if (cornerCount != 8) return 0;
  int32_t n = 0;
  for (int32_t i = 0; i < 8; ++i) {
    const float y = corners[i * 3 + 1];
    if (lo < y && y < hi) out[n++] = {corners[i * 3], corners[i * 3 + 2]};
  }
  for (const auto& edge : kBoxEdgeCorners) {
    const float* c0 = corners + edge[0] * 3;
    const float* c1 = corners + edge[1] * 3;
    const float* high = c0[1] >= c1[1] ? c0 : c1;
    const float* low = high == c0 ? c1 : c0;
    // An edge from height 0 to 4 with lo = 1 and hi = 3 gives points at t = 0.75 and 0.25. A level
    // edge fails the strict tests, so the divisor is above zero.
    if (low[1] < hi && hi < high[1] && n < 12) out[n++] = Along(low, high, (hi - low[1]) / (high[1] - low[1]));
    if (low[1] < lo && lo < high[1] && n < 12) out[n++] = Along(low, high, (lo - low[1]) / (high[1] - low[1]));
  }
  return n;
}

bool BoxSeparation(const float* corners, int32_t cornerCount, const float* agentPosition, float agentRadius,
                   float lo, float hi, float* outDepth) {
  *outDepth = 0.0f;
  HullPoint2D hull[13];
  const int32_t n = BoxBandHull(corners, cornerCount, lo, hi, hull);
  if (n <= 2) return false;
  return CircleDepthInConvexPolygon2D(hull, n, HullPoint2D{agentPosition[0], agentPosition[2]}, agentRadius,
                                      outDepth);
}

int32_t BoxBandWalls(const float* corners, int32_t cornerCount, float lo, float hi, float offset,
                     float (*outWalls)[4], HullPoint2D* outOutline) {
  HullPoint2D hull[13];
  const int32_t n = BoxBandHull(corners, cornerCount, lo, hi, hull);
  if (n < 3) return 0;
  for (int32_t i = 0; i < n; ++i) {
    const HullPoint2D& prev = hull[i == 0 ? n - 1 : i - 1];
    const HullPoint2D& cur = hull[i];
    const float dx = cur.x - prev.x, dz = cur.z - prev.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    // In the winding that CircleDepthInConvexPolygon2D expects, this normal points outwards, so a
    // positive offset widens the slice. Each wall moves alone, which leaves gaps between
    // neighbouring walls at the corners.
    const HullPoint2D normal = length > kHullTolerance2D ? HullPoint2D{-dz / length, dx / length}
                                                         : kHullFallbackDirection2D;
    outWalls[i][0] = prev.x + normal.x * offset;
    outWalls[i][1] = prev.z + normal.z * offset;
    outWalls[i][2] = cur.x + normal.x * offset;
    outWalls[i][3] = cur.z + normal.z * offset;
    outOutline[i == 0 ? n - 1 : i - 1] = prev;
  }
  return n;
}

HullPoint2D PolygonCentroid2D(const HullPoint2D* points, int32_t count) {
  HullPoint2D c{0.0f, 0.0f};
  if (count <= 0) return c;
  for (int32_t i = 0; i < count; ++i) {
    c.x += points[i].x;
    c.z += points[i].z;
  }
  c.x /= static_cast<float>(count);
  c.z /= static_cast<float>(count);
  return c;
}

bool CircleDepthInConvexPolygon2D(const HullPoint2D* polygon, int32_t count, HullPoint2D p, float radius,
                                  float* outDepth) {
  *outDepth = 0.0f;
  if (count <= 0) return false;
  const HullPoint2D c = PolygonCentroid2D(polygon, count);
  const float px = p.x - c.x, pz = p.z - c.z;
  int32_t found = -1;
  for (int32_t i = 0; i < count && found < 0; ++i) {
    const HullPoint2D& ve = polygon[i == 0 ? count - 1 : i - 1];
    const HullPoint2D& vi = polygon[i];
    const float crossE = (ve.x - c.x) * pz - (ve.z - c.z) * px;
    const float crossI = (vi.x - c.x) * pz - (vi.z - c.z) * px;
    // True when p lies in the wedge between the spokes from the centroid to ve and vi. The slack
    // on one side keeps rounding from dropping a point on a spoke between two wedges.
    if (crossE <= kShapeSmallTolerance && crossI >= 0.0f) found = i;
  }
  if (found < 0) return false;
  const HullPoint2D& e = polygon[found == 0 ? count - 1 : found - 1];
  const HullPoint2D& v = polygon[found];
  const float ex = v.x - e.x, ez = v.z - e.z;
  const float lengthSq = ex * ex + ez * ez;
  HullPoint2D closest = e;
  if (lengthSq > 0.0f) {
    const float t = ((p.x - e.x) * ex + (p.z - e.z) * ez) / lengthSq;
    if (t >= 1.0f)
      closest = v;
    else if (t > 0.0f)
      closest = {e.x + ex * t, e.z + ez * t};
  }
  const float dist = std::hypot(p.x - closest.x, p.z - closest.z);
  const float side = (p.z - e.z) * (v.x - e.x) - (v.z - e.z) * (p.x - e.x);
  // A negative side is inside: the circle must travel to the edge and its radius further, such as
  // 2 + 0.5 = 2.5. Outside, radius 0.5 at distance 0.3 overlaps by 0.2, and exact touching is no
  // overlap.
  if (side < 0.0f) {
    *outDepth = dist + radius;
    return true;
  }
  if (dist * dist >= radius * radius) return false;
  *outDepth = radius - dist;
  return true;
}
