#include "physics2d/engine/circle_sweep_impact.h"

#include <cmath>
#include <limits>

#include "physics2d/engine/engine_constants.h"
#include "physics2d/engine/shapes.h"

namespace {

// Double precision: a long sweep's quadratic loses its digits to cancellation in single precision
// long before the iterative search stops being accurate.
struct Vec {
  double x, y;
};

Vec Sub(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y}; }
double Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y; }

constexpr double kNever = std::numeric_limits<double>::infinity();

// The sweep in the outline's frame: the centre at p + t d.
struct Path {
  Vec p;
  Vec d;
};

// The first time at which the path comes within reach of the point c, or kNever.
double CornerEntry(const Path& path, const Vec& c, double reach) {
  const Vec m = Sub(path.p, c);
  const double b = Dot(m, path.d);
  if (b >= 0.0) return kNever;  // moving away from the point
  const double a = Dot(path.d, path.d);
  const double discriminant = b * b - a * (Dot(m, m) - reach * reach);
  if (discriminant < 0.0) return kNever;
  // The smaller root, in the form that does not cancel for b < 0.
  return (Dot(m, m) - reach * reach) / (-b + std::sqrt(discriminant));
}

// One side of the outline grown by reach: the line through origin with the unit outward normal,
// moved out by reach. The straight part of the grown outline runs along the side from corner
// `first` to corner `second` (edge = second - first); a side without a straight part (a segment's
// end) has both corners at its point.
struct Side {
  Vec origin;
  Vec normal;
  Vec first;
  Vec second;
};

enum class Entry { kMiss, kNear, kAt };

// The path clipped against the sides' half-planes grown by reach (the outline grown with sharp
// corners, which holds the rounded one): the time it enters, and the side it enters through. The
// rounded outline is entered there when the entry point lies along the side's straight part, else at
// the corner circle beyond that part's end or not at all: the path is then in the wedge between the
// two sides' lines and the circle, which it leaves only through the circle or back out. kNear when
// the start lies no farther than clearance outside every grown half-plane: its distance from the
// outline, which is at least its farthest distance outside one side, may then be within
// reach + clearance.
Entry ClipEntry(const Path& path, const Side* sides, int32_t count, double reach, double clearance, double limit,
                double* time) {
  double enter = -kNever, leave = kNever, farthest = -kNever;
  int32_t through = 0;
  bool missed = false;
  for (int32_t i = 0; i < count; ++i) {
    const Side& side = sides[i];
    const double gap = Dot(side.normal, Sub(path.p, side.origin)) - reach;  // > 0 outside
    const double approach = Dot(side.normal, path.d);
    if (gap > farthest) farthest = gap;
    if (approach < 0.0) {
      const double t = gap / -approach;
      if (t > enter) {
        enter = t;
        through = i;
      }
    } else if (gap > 0.0) {
      missed = true;  // outside this side's half-plane and not coming in
    } else if (approach > 0.0) {
      const double t = -gap / approach;
      if (t < leave) leave = t;
    }
  }
  if (!(farthest > clearance)) return Entry::kNear;
  if (missed || enter > leave || enter > limit) return Entry::kMiss;
  const Side& side = sides[through];
  const Vec edge = Sub(side.second, side.first);
  const double length2 = Dot(edge, edge);
  const Vec at = {path.p.x + enter * path.d.x - side.first.x, path.p.y + enter * path.d.y - side.first.y};
  const double along = Dot(at, edge);
  if (length2 > 0.0 && along >= 0.0 && along <= length2) {
    *time = enter;
    return Entry::kAt;
  }
  const double corner = CornerEntry(path, along < 0.0 || !(length2 > 0.0) ? side.first : side.second, reach);
  if (!(corner <= limit)) return Entry::kMiss;
  *time = corner;
  return Entry::kAt;
}

// The path against the outline grown by reach (a point's circle when there are no sides).
Entry GrownEntry(const Path& path, const Vec& point, const Side* sides, int32_t sideCount, double reach,
                 double clearance, double limit, double* time) {
  if (sideCount > 0) return ClipEntry(path, sides, sideCount, reach, clearance, limit, time);
  const Vec m = Sub(path.p, point);
  if (!(Dot(m, m) > (reach + clearance) * (reach + clearance))) return Entry::kNear;
  const double t = CornerEntry(path, point, reach);
  if (!(t <= limit)) return Entry::kMiss;
  *time = t;
  return Entry::kAt;
}

}  // namespace

bool ComputeCircleSweepImpact(ImpactResult2D* result, const Float2& start, const Float2& end, float circleRadius,
                              const DistanceOutline2D& outline, const Float2* sideNormals,
                              const Transform2D& outlineTransform, float maxFraction) {
  const int32_t count = outline.count;
  if (count < 1 || count > kPolygonMaxVertices2D || (count > 2 && sideNormals == nullptr)) return false;
  // The iterative search's target and band, so that both methods stop at the same distance.
  float target = circleRadius + outline.radius - kImpactTargetMargin2D;
  if (target < LinearTolerance) target = LinearTolerance;

  // Everything in the outline's frame, where its points are as stored.
  const Float2 localStart = outlineTransform.ApplyInverse(start);
  const Float2 localEnd = outlineTransform.ApplyInverse(end);
  const Path path = {{localStart.x, localStart.y},
                     {static_cast<double>(localEnd.x) - localStart.x, static_cast<double>(localEnd.y) - localStart.y}};
  Vec points[kPolygonMaxVertices2D];
  for (int32_t i = 0; i < count; ++i) points[i] = {outline.points[i].x, outline.points[i].y};

  // The sides: a polygon's own; a segment's two faces and two ends, which make the box that holds
  // the grown segment; none for a point or a segment of no length (a point as well).
  Side sides[kPolygonMaxVertices2D];
  int32_t sideCount = 0;
  if (count == 2) {
    const Vec edge = Sub(points[1], points[0]);
    const double length = std::sqrt(Dot(edge, edge));
    if (length > 0.0) {
      const Vec along = {edge.x / length, edge.y / length};
      const Vec across = {along.y, -along.x};
      sides[0] = {points[0], across, points[0], points[1]};
      sides[1] = {points[1], along, points[1], points[1]};
      sides[2] = {points[1], {-across.x, -across.y}, points[1], points[0]};
      sides[3] = {points[0], {-along.x, -along.y}, points[0], points[0]};
      sideCount = 4;
    }
  } else if (count > 2) {
    for (int32_t i = 0; i < count; ++i) {
      const Vec& next = points[i + 1 < count ? i + 1 : 0];
      sides[i] = {points[i], {sideNormals[i].x, sideNormals[i].y}, points[i], next};
    }
    sideCount = count;
  }

  const double limit = maxFraction;
  const double reach = target;
  const double bandWidth = kImpactAdvanceTolerance2D;
  double time = 0.0;
  // Most candidates are touched: the target first, the band (a path that only grazes it) after.
  Entry entry = GrownEntry(path, points[0], sides, sideCount, reach, bandWidth, limit, &time);
  if (entry == Entry::kMiss) {
    entry = GrownEntry(path, points[0], sides, sideCount, reach + bandWidth, 0.0, limit, &time);
  }
  if (entry == Entry::kNear) return false;
  if (entry == Entry::kMiss) {
    result->state = kImpactSeparated2D;
    result->fraction = maxFraction;
    return true;
  }
  result->state = kImpactTouching2D;
  result->fraction = static_cast<float>(time);
  return true;
}
