/*
 * Shapes are first moved into world space by their pose, then measured by a closed formula for
 * discs or by clipping and a triangle fan for outlines. Where nothing lies below the line the
 * result is the default part with area 0, whose centroid means nothing, so callers must test the
 * area first. The functions keep no state between calls.
 */
#include "physics2d/effects/submerged_area_2d.h"

#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979323846f;

}  // namespace

SubmergedPart2D SubmergedDisc2D(const Float2& centre, float radius, float surface) {
  SubmergedPart2D part;
  if (!(radius > 0.0f)) return part;
  // t: the line's height above the centre.
  const float t = surface - centre.y;
  // This exit and the next leave t strictly between -radius and radius, where the square root and
  // acos below are defined.
  if (t <= -radius) return part;
  if (t >= radius) {
    part.area = kPi * radius * radius;
    part.centroid = centre;
    return part;
  }
  const float r2 = radius * radius;
  const float halfChord = std::sqrt(r2 - t * t);
  // At t = 0 and radius 1 this is half the disc, about 1.571; the moment is then -0.667, putting
  // the centroid 0.424 below the centre.
  part.area = r2 * (kPi - std::acos(t / radius)) + t * halfChord;
  // Rounding can leave a thin sliver without area, and the centroid divides by it.
  if (part.area <= 0.0f) return SubmergedPart2D{};
  // The first moment of the part about the centre's height, over its area.
  const float moment = -(2.0f / 3.0f) * halfChord * halfChord * halfChord;
  part.centroid = Float2{centre.x, centre.y + moment / part.area};
  return part;
}

SubmergedPart2D SubmergedOutline2D(const Float2* points, int32_t count, float surface) {
  SubmergedPart2D part;
  if (count < 3) return part;
  // One clipping pass against the half plane y <= surface; a convex outline of n points gives at
  // most n + 1.
  Float2 clipped[kPolygonMaxVertices2D + 2];
  int32_t clippedCount = 0;
  for (int32_t i = 0; i < count && clippedCount < kPolygonMaxVertices2D + 2; ++i) {
    const Float2 a = points[i];
    const Float2 b = points[i + 1 == count ? 0 : i + 1];
    // A point on the line counts as below. The square (0, 0), (2, 0), (2, 2), (0, 2) cut at 1
    // keeps its lower two corners and gains (2, 1) and (0, 1).
    const bool aBelow = a.y <= surface;
    const bool bBelow = b.y <= surface;
    if (aBelow) clipped[clippedCount++] = a;
    if (aBelow != bBelow && clippedCount < kPolygonMaxVertices2D + 2) {
      // Exactly one end is below here, so the heights differ and the division is sound.
      const float f = (surface - a.y) / (b.y - a.y);
      clipped[clippedCount++] = Float2{a.x + f * (b.x - a.x), surface};
    }
  }
  if (clippedCount < 3) return part;
  // A triangle fan from the first point.
  const Float2 origin = clipped[0];
  float area = 0.0f;
  Float2 weighted{0.0f, 0.0f};
  for (int32_t i = 1; i + 1 < clippedCount; ++i) {
    const Float2 e1 = clipped[i] - origin;
    const Float2 e2 = clipped[i + 1] - origin;
    const float triangle = 0.5f * Cross2D(e1, e2);
    area += triangle;
    // A triangle's centroid lies (e1 + e2) / 3 from the origin point, weighted here by its area.
    weighted += (triangle / 3.0f) * (e1 + e2);
  }
  // Clockwise points give a negative sum and therefore count as nothing submerged.
  if (area <= 0.0f) return part;
  part.area = area;
  part.centroid = origin + (1.0f / area) * weighted;
  return part;
}

SubmergedPart2D SubmergedShape2D(const Shape2D& shape, const Transform2D& pose, float surface) {
  switch (shape.type) {
    case kShapeCircle2D: {
      const auto& circle = static_cast<const CircleShape2D&>(shape);
      return SubmergedDisc2D(pose.Apply(circle.centre), circle.radius, surface);
    }
    case kShapePolygon2D: {
      const auto& polygon = static_cast<const PolygonShape2D&>(shape);
      Float2 world[kPolygonMaxVertices2D];
      for (int32_t i = 0; i < polygon.vertexCount; ++i) world[i] = pose.Apply(polygon.vertices[i]);
      return SubmergedOutline2D(world, polygon.vertexCount, surface);
    }
    case kShapeCapsule2D: {
      const auto& capsule = static_cast<const CapsuleShape2D&>(shape);
      const Float2 p1 = pose.Apply(capsule.point1);
      const Float2 p2 = pose.Apply(capsule.point2);
      const Float2 along = p2 - p1;
      const float length = Length2D(along);
      // Coinciding end points give no direction to widen along, so the capsule is measured as a
      // disc.
      if (length <= 0.0f) return SubmergedDisc2D(p1, capsule.radius, surface);
      const Float2 side = (capsule.radius / length) * Float2{-along.y, along.x};
      // Counter-clockwise, as the outline needs: (0, 0) to (4, 0) with radius 1 gives (0, -1), (4,
      // -1), (4, 1), (0, 1).
      const Float2 corners[4] = {p1 - side, p2 - side, p2 + side, p1 + side};
      return SubmergedOutline2D(corners, 4, surface);
    }
    default:
      return SubmergedPart2D{};
  }
}
