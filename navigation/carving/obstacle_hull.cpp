/*
 * Builds the convex plane set with which a box or cylinder obstacle cuts a tile. The builders
 * sample the shape as points relative to the tile centre and pass them to BuildHullPlanes, which
 * flattens them to x/z, widens their convex outline and turns its edges into vertical side planes.
 * The cap planes come last, from the extent of the same points along the shape's up direction. A
 * point is outside when its distance to some plane is positive.
 */
#include "navigation/carving/obstacle_hull.h"

#include <cmath>

#include "navigation/carving/carving_constants.h"
#include "navigation/carving/obstacle_shape_queries.h"

namespace {

constexpr int32_t kBoxPointCount = 8;
constexpr int32_t kCylinderPointCount = kCarvingCylinderSteps * 4 + 2;

Float3 NormalisedOrDefault(const Float3& v) {
  const float length = v.Magnitude();
  return length > kCarvingDirectionTolerance ? v * (1.0f / length) : kCarvingDefaultNormal;
}

// The shape's up direction: its axes weighted by how far up each leans and by the shape's width
// across it, so that a flat box lying on its side still counts as upright.
Float3 ShapeUpAxis(const CarvingShape& shape) {
  const Float3* axes[3] = {&shape.axis0, &shape.axis1, &shape.axis2};
  const Float3& e = shape.extents;
  const float widths[3] = {std::fmax(e.y, e.z), std::fmax(e.x, e.z), std::fmax(e.x, e.y)};
  Float3 up = kCarvingDefaultNormal;
  // An axis and its opposite add the same vector, so it does not matter which way the axes point.
  // Extents (0.1, 2, 0.1) give the weights 2, 0.1 and 2.
  for (int i = 0; i < 3; ++i) up = up + (axes[i]->y * widths[i]) * *axes[i];
  up = NormalisedOrDefault(up);
  const Float3 d = up - kCarvingDefaultNormal;
  // Covers a sum too short to normalise: it came back as the default normal and becomes world up.
  if (Dot(d, d) <= kCarvingDirectionTolerance * kCarvingDirectionTolerance) up = kCarvingWorldUp;
  return up;
}

bool PushPlane(ObstacleHull& hull, const Float3& n, float d) { return hull.Push(HullPlane{n.x, n.y, n.z, d}); }

}  // namespace

void BoxHullPoints(const CarvingShape& shape, const Float3& centre, Float3* out) {
  const Float3 o = shape.centre - centre;
  for (int32_t i = 0; i < kBoxPointCount; ++i) {
    // i = 5 has bits 0 and 2 set: plus on axis0 and axis2, minus on axis1.
    const float s0 = (i & 1) != 0 ? 1.0f : -1.0f, s1 = (i & 2) != 0 ? 1.0f : -1.0f;
    const float s2 = (i & 4) != 0 ? 1.0f : -1.0f;
    out[i] = o + (s0 * shape.extents.x) * shape.axis0 + (s1 * shape.extents.y) * shape.axis1 +
             (s2 * shape.extents.z) * shape.axis2;
  }
}

void CylinderHullPoints(const CarvingShape& shape, const Float3& centre, Float3* out) {
  const float extents[3] = {shape.extents.x, shape.extents.y, shape.extents.z};
  float r = 0.0f, h = 0.0f;
  CapsuleProfile(extents, &r, &h);
  const float cosA = std::cos(kCarvingCylinderHalfAngle);
  // Points at distance r would let the straight edges between them cut inside the round side;
  // dividing by the cosine moves them outwards.
  const float R = r / cosA;
  const float m = r * kCarvingCylinderCapFactor / cosA;
  const Float3 o = shape.centre - centre;
  const Float3& up = shape.axis1;
  int32_t n = 0;
  for (int32_t i = 0; i < kCarvingCylinderSteps; ++i) {
    const float theta = static_cast<float>(i) * kCarvingCylinderAngleStep;
    const Float3 dir = std::cos(theta) * shape.axis0 + std::sin(theta) * shape.axis2;
    out[n++] = o + R * dir - h * up;
    out[n++] = o + R * dir + h * up;
    out[n++] = o + m * dir - (m + h) * up;
    out[n++] = o + m * dir + (m + h) * up;
  }
  out[n++] = o - (R + h) * up;
  out[n++] = o + (R + h) * up;
}

bool BuildBoxHull(const CarvingShape& shape, const Float3& centre, float heightMargin, float radiusMargin,
                  ObstacleHull& hull) {
  Float3 points[kBoxPointCount];
  BoxHullPoints(shape, centre, points);
  return BuildHullPlanes(hull, shape, centre, heightMargin, radiusMargin, points, kBoxPointCount);
}

bool BuildCylinderHull(ObstacleHull& hull, const CarvingShape& shape, const Float3& centre, float heightMargin,
                       float radiusMargin) {
  Float3 points[kCylinderPointCount];
  CylinderHullPoints(shape, centre, points);
  return BuildHullPlanes(hull, shape, centre, heightMargin, radiusMargin, points, kCylinderPointCount);
}

bool BuildHullPlanes(ObstacleHull& hull, const CarvingShape& shape, const Float3& centre, float heightMargin,
                     float radiusMargin, const Float3* points, int32_t count) {
  hull.Clear();
  if (count <= 0) return false;
  // One block: the projected points, the hull (count + 1) and the offset outline (twice the hull);
  // on the stack for the builders' own 8 and 34 points.
  constexpr int32_t kStackPoints = 64;
  // Room for 64 + 65 + 130 entries; larger counts use a heap block with the same layout.
  HullPoint2D stack[kStackPoints + (kStackPoints + 1) + 2 * (kStackPoints + 1)];
  CarvingArray<HullPoint2D> scratch;
  if (count > kStackPoints && !scratch.Resize(count + (count + 1) + 2 * (count + 1))) return false;
  HullPoint2D* projected = count > kStackPoints ? scratch.data : stack;
  HullPoint2D* outline = projected + count;
  HullPoint2D* grown = outline + count + 1;
  for (int32_t i = 0; i < count; ++i) projected[i] = {points[i].x, points[i].z};
  int32_t n = ConvexHull2D(outline, projected, count);
  n = SimplifyPolygon2D(outline, n, radiusMargin * kCarvingSimplifyFactor);
  n = n >= 3 ? OffsetConvexPolygon2D(grown, outline, n, radiusMargin) : 0;
  // The extra 4 entries are for the caps, so the PushPlane results below can be ignored. The
  // hull's size is still 0 here, so a failure leaves it empty.
  if (n < 3 || !hull.Reserve(n + 4)) {
    scratch.Free();
    return false;
  }
  hull.size = n;
  EdgePlanesOfOutline2D(hull.data, grown, n, kCarvingK0);
  scratch.Free();

  const Float3 up = ShapeUpAxis(shape);
  float lo = kCarvingLarge, hi = kCarvingLowBound;
  for (int32_t i = 0; i < count; ++i) {
    const float u = Dot(up, points[i]);
    lo = std::fmin(lo, u);
    hi = std::fmax(hi, u);
  }
  // With lo = -1 and a margin of 0.5, d is -1.5: a point at -1.2 along up gets -0.3 and is inside,
  // one at -2 gets 0.5 and is outside.
  PushPlane(hull, -up, lo - heightMargin);
  PushPlane(hull, up, -hi);
  // On a leaning shape the slanted caps meet the vertical sides above and below the shape itself;
  // the level caps stop the hull at the shape's bounds, lowered by the margin at the bottom.
  if (std::fabs(Dot(kCarvingWorldUp, up)) <= kCarvingCosTilt) {
    const Float3 bottom = (shape.boundsMin - centre) - heightMargin * kCarvingWorldUp;
    const Float3 top = shape.boundsMax - centre;
    PushPlane(hull, -kCarvingWorldUp, Dot(kCarvingWorldUp, bottom));
    PushPlane(hull, kCarvingWorldUp, -Dot(kCarvingWorldUp, top));
  }
  return true;
}
