// Small builders and geometry checks shared by the outline tests.
#pragma once

#include <cmath>
#include <utility>
#include <vector>

#include "render/geometry/outlines/outline.h"

// The sign is stored as given and not derived from the point order, so callers must pass points
// that wind to match it. The saved copy is taken last, so both vertex lists start out equal.
inline Outline MakeOutline(const std::vector<std::pair<float, float>>& points, int32_t sign, int32_t imageWidth = 1000,
                           int32_t imageHeight = 1000) {
  Outline o;
  for (const auto& p : points) {
    OutlineVertex v{};
    v.x = p.first;
    v.y = p.second;
    o.vertices.push_back(v);
  }
  o.sign = sign;
  SetOutlineGridSize(o, imageWidth, imageHeight);
  o.savedVertices = o.vertices;
  return o;
}

// Signed area of the loop, with the last vertex joined to the first. The points (0,0), (4,0),
// (4,4), (0,4) give 32 / 2 = 16, and the reverse order gives -16.
inline double ShoelaceArea(const std::vector<OutlineVertex>& v) {
  double twice = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    const OutlineVertex& a = v[i];
    const OutlineVertex& b = v[(i + 1) % v.size()];
    twice += double{a.x} * b.y - double{b.x} * a.y;
  }
  return twice / 2;
}

inline double DistanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
  // A zero-length segment keeps t at 0, which avoids dividing by zero and measures to a.
  double t = l2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / l2 : 0;
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return std::hypot(ax + t * dx - px, ay + t * dy - py);
}

// Inside (non-zero winding) or within tolerance of the boundary.
inline bool InsideOrOn(const std::vector<OutlineVertex>& polygon, double px, double py, double tolerance) {
  int winding = 0;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const OutlineVertex& a = polygon[i];
    const OutlineVertex& b = polygon[(i + 1) % polygon.size()];
    if (DistanceToSegment(px, py, a.x, a.y, b.x, b.y) <= tolerance) return true;
    const double cross = (double{b.x} - a.x) * (py - a.y) - (px - a.x) * (double{b.y} - a.y);
    // One end of an edge counts as on the line and the other does not, so a crossing at a shared
    // vertex is not counted twice and horizontal edges add nothing.
    if (a.y <= py) {
      if (b.y > py && cross > 0) ++winding;
    } else if (b.y <= py && cross < 0) {
      --winding;
    }
  }
  return winding != 0;
}
