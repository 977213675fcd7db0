#include "objects/transforms/transform_euler_angles.h"

#include <cmath>

#include "foundation/math/rotation.h"
#include "objects/transforms/transform.h"

namespace {

// Axes of each order in application order, and whether they run cyclically (x, y, z).
constexpr int kOrderAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
constexpr double kOrderParity[6] = {1, -1, 1, -1, 1, -1};
// Below this squared cosine of the middle angle the outer two axes coincide (gimbal lock).
constexpr double kGimbalLockCosineSquared = 1e-14;
// Largest component difference of two rotations that a read-back of the angles can leave.
constexpr float kEulerRoundTripTolerance = 2e-6f;

struct QuatD {
  double v[3];
  double w;
};

QuatD Multiply(const QuatD& a, const QuatD& b) {
  return {{a.w * b.v[0] + a.v[0] * b.w + a.v[1] * b.v[2] - a.v[2] * b.v[1],
           a.w * b.v[1] + a.v[1] * b.w + a.v[2] * b.v[0] - a.v[0] * b.v[2],
           a.w * b.v[2] + a.v[2] * b.w + a.v[0] * b.v[1] - a.v[1] * b.v[0]},
          a.w * b.w - a.v[0] * b.v[0] - a.v[1] * b.v[1] - a.v[2] * b.v[2]};
}

QuatD Conjugate(const QuatD& q) { return {{-q.v[0], -q.v[1], -q.v[2]}, q.w}; }

QuatD AxisRotation(int axis, double angle) {
  QuatD q{{0, 0, 0}, std::cos(angle / 2)};
  q.v[axis] = std::sin(angle / 2);
  return q;
}

// The angle of a rotation about axis alone, in [-pi, pi].
double AngleAbout(int axis, QuatD q) {
  if (q.w < 0) q = {{-q.v[0], -q.v[1], -q.v[2]}, -q.w};
  return 2 * std::atan2(q.v[axis], q.w);
}

// Entry (row, column) of the rotation matrix of q (column vectors).
double MatrixEntry(const QuatD& q, int row, int column) {
  const double x = q.v[0], y = q.v[1], z = q.v[2], w = q.w;
  const double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                          {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                          {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
  return m[row][column];
}

}  // namespace

Float4 SwizzleByRotationOrder(int32_t order, const Float4& source) {
  const float lanes[4] = {source.x, source.y, source.z, source.w};
  static constexpr int kLanes[6][4] = {{0, 1, 2, 3}, {0, 2, 1, 0}, {2, 0, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 0, 2}};
  if (order < 0 || order > 5) return source;
  const int* pick = kLanes[order];
  return {lanes[pick[0]], lanes[pick[1]], lanes[pick[2]], lanes[pick[3]]};
}

void QuaternionToEulerAngles(int32_t order, Float4* out, const Quat& rotation) {
  if (order < 0 || order > 5) {
    *out = {0, 0, 0, 0};
    return;
  }
  const int first = kOrderAxes[order][0];
  const int middle = kOrderAxes[order][1];
  const int last = kOrderAxes[order][2];
  const double parity = kOrderParity[order];
  QuatD q{{rotation.x, rotation.y, rotation.z}, rotation.w};
  const double length = std::sqrt(q.v[0] * q.v[0] + q.v[1] * q.v[1] + q.v[2] * q.v[2] + q.w * q.w);
  if (length > 0) q = {{q.v[0] / length, q.v[1] / length, q.v[2] / length}, q.w / length};

  // The composition is R(last) R(middle) R(first): the sine of the middle angle is an entry of the
  // last row, and the rest of that row gives its cosine and the first angle.
  const double sine = -parity * MatrixEntry(q, last, first);
  const double lastMiddle = parity * MatrixEntry(q, last, middle);
  const double lastLast = MatrixEntry(q, last, last);
  const double cosineSquared = lastMiddle * lastMiddle + lastLast * lastLast;
  const double middleAngle = std::atan2(sine, std::sqrt(cosineSquared));
  double firstAngle;
  double lastAngle;
  if (cosineSquared < kGimbalLockCosineSquared) {
    // The outer axes coincide: the last angle is 0 and the first takes the remaining rotation.
    lastAngle = 0;
    firstAngle = AngleAbout(first, Multiply(Conjugate(AxisRotation(middle, middleAngle)), q));
  } else {
    firstAngle = std::atan2(lastMiddle, lastLast);
    // The last angle from what remains, so that the composition reproduces q as closely as the
    // first two angles allow.
    const QuatD firstTwo = Multiply(AxisRotation(middle, middleAngle), AxisRotation(first, firstAngle));
    lastAngle = AngleAbout(last, Multiply(q, Conjugate(firstTwo)));
  }
  const Float4 applied = {static_cast<float>(firstAngle), static_cast<float>(middleAngle),
                          static_cast<float>(lastAngle), static_cast<float>(firstAngle)};
  *out = SwizzleByRotationOrder(order, applied);
}

bool TransformHierarchy::SetLocalEulerAngles(TransformHierarchy* h, int32_t index, const Float3& angles,
                                             int32_t order) {
  if (order < 0 || order > 5) return false;
  const Quat rotation = EulerToQuaternion(angles, static_cast<RotationOrder>(order));
  // Angles read back from the current rotation give it again up to rounding; that is no change.
  const Quat& current = h->poses[index].rotation;
  const float sign =
      current.x * rotation.x + current.y * rotation.y + current.z * rotation.z + current.w * rotation.w < 0 ? -1.0f : 1.0f;
  const float difference = std::fmax(std::fmax(std::fabs(current.x - sign * rotation.x), std::fabs(current.y - sign * rotation.y)),
                                     std::fmax(std::fabs(current.z - sign * rotation.z), std::fabs(current.w - sign * rotation.w)));
  if (difference <= kEulerRoundTripTolerance) return false;
  return SetLocalRotation(h, index, rotation);
}

Float3 TransformComponent::GetLocalEulerAngles(int32_t order) const {
  Float4 angles;
  QuaternionToEulerAngles(order, &angles, GetLocalRotation());
  return {angles.x * kEulerAngleUnit, angles.y * kEulerAngleUnit, angles.z * kEulerAngleUnit};
}

void TransformComponent::SetLocalEulerAngles(const Float3& angles, int32_t order) {
  const Float3 radians = {angles.x / kEulerAngleUnit, angles.y / kEulerAngleUnit, angles.z / kEulerAngleUnit};
  if (!HasHierarchy()) {
    if (order >= 0 && order <= 5) localRotation_ = EulerToQuaternion(radians, static_cast<RotationOrder>(order));
    return;
  }
  if (TransformHierarchy::SetLocalEulerAngles(hierarchy_, nodeIndex_, radians, order)) {
    NotifyChanged(kTransformChangedRotation);
  }
}
