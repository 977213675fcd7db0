#include "foundation/math/closest_point_on_box.h"

namespace {
// One axis: d is clamped to [-extent, extent] and the excess squared is added, in double precision
// and kept as float after each axis, so that results match those the physics side computes.
void ClampAxis(float point, float centre, float extent, float& d, float& squaredDistance) {
  d = static_cast<float>(static_cast<double>(point) - static_cast<double>(centre));
  if (d < -extent) {
    double excess = static_cast<double>(d) + extent;
    squaredDistance = static_cast<float>(squaredDistance + excess * excess);
    d = -extent;
  } else if (d > extent) {
    double excess = static_cast<double>(d) - extent;
    squaredDistance = static_cast<float>(squaredDistance + excess * excess);
    d = extent;
  }
}
}  // namespace

void ClosestPointOnBox(const Float3& point, const CentreExtentBox& box, Float3& closest, float& squaredDistance) {
  float sum = 0.0f;
  Float3 d;
  ClampAxis(point.x, box.centre.x, box.extents.x, d.x, sum);
  ClampAxis(point.y, box.centre.y, box.extents.y, d.y, sum);
  ClampAxis(point.z, box.centre.z, box.extents.z, d.z, sum);
  if (sum == 0.0f) {
    closest = point;
    squaredDistance = 0.0f;
    return;
  }
  closest = box.centre + d;
  squaredDistance = sum;
}
