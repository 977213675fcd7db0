#include "render/geometry/outlines/collinear_vertices.h"

#include <cmath>

bool IsPointNearSegment(const OutlineVertex& point, const OutlineVertex& a, const OutlineVertex& b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float lengthSquared = dx * dx + dy * dy;
  const float t = (point.x - a.x) * dx + (point.y - a.y) * dy;
  float fx, fy;
  if (t <= 0) {
    fx = a.x;
    fy = a.y;
  } else if (t >= lengthSquared) {
    fx = b.x;
    fy = b.y;
  } else {
    fx = a.x + dx * (t / lengthSquared);
    fy = a.y + dy * (t / lengthSquared);
  }
  const float ex = point.x - fx, ey = point.y - fy;
  return std::sqrt(ex * ex + ey * ey) <= kCollinearEpsilon;
}

void RemoveCollinearVertices(std::vector<OutlineVertex>& v,
                             bool (*predicate)(const OutlineVertex&, const OutlineVertex&, const OutlineVertex&)) {
  // Erasing in place one by one would be quadratic on long straight runs: keep a compacted prefix
  // instead; each middle vertex is still tested against the last kept vertex and its successor.
  if (v.size() >= 3) {
    size_t kept = 1;  // v[0 .. kept) is the list so far; v[kept - 1] plays "q"
    for (size_t next = 1; next < v.size(); ++next) {
      if (next + 1 < v.size() && predicate(v[next], v[kept - 1], v[next + 1])) continue;
      v[kept++] = v[next];
    }
    v.resize(kept);
  }
  if (v.size() >= 3 && predicate(v.front(), v.back(), v[1])) v.erase(v.begin());
  if (v.size() >= 3 && predicate(v.back(), v[v.size() - 2], v.front())) v.pop_back();
}
