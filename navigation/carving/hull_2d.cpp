#include "navigation/carving/hull_2d.h"

#include <algorithm>

namespace {

// Positive when o -> a -> p turns left (x right, z up).
float Turn(const HullPoint2D& o, const HullPoint2D& a, const HullPoint2D& p) {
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
  const int32_t lower = n;
  for (int32_t i = count - 2; i >= 0; --i) {
    while (n >= lower + 1 && Turn(out[n - 2], out[n - 1], points[i]) <= 0.0f) --n;
    out[n++] = points[i];
  }
  // The last point repeats the first.
  return n > 1 ? n - 1 : n;
}
