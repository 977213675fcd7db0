/*
 * Turns the clip-space bounds -w <= x, y, z <= w into planes: w + x >= 0, for instance, is row 3
 * plus row 0 applied to the point.
 */
#include "graphics/device/view/frustum_planes.h"

#include <cmath>

namespace {
Plane RowPlane(const Matrix44& m, int row, float sign) {
  const float a = m.Get(3, 0) + sign * m.Get(row, 0);
  const float b = m.Get(3, 1) + sign * m.Get(row, 1);
  const float c = m.Get(3, 2) + sign * m.Get(row, 2);
  const float d = m.Get(3, 3) + sign * m.Get(row, 3);
  const float length = std::sqrt(a * a + b * b + c * c);
  // A zero normal gives an all-zero plane, which counts every point as inside, instead of a
  // division by zero.
  const float scale = length > 0.0f ? 1.0f / length : 0.0f;
  return {{a * scale, b * scale, c * scale}, d * scale};
}
}  // namespace

void ExtractFrustumPlanes(const Matrix44& clip, FrustumPlanes& out) {
  out.planes[kFrustumPlaneLeft] = RowPlane(clip, 0, 1.0f);
  out.planes[kFrustumPlaneRight] = RowPlane(clip, 0, -1.0f);
  out.planes[kFrustumPlaneBottom] = RowPlane(clip, 1, 1.0f);
  out.planes[kFrustumPlaneTop] = RowPlane(clip, 1, -1.0f);
  out.planes[kFrustumPlaneNear] = RowPlane(clip, 2, 1.0f);
  out.planes[kFrustumPlaneFar] = RowPlane(clip, 2, -1.0f);
}
