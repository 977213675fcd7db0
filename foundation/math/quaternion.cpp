// Quaternion conversions and interpolation.
#include "foundation/math/quaternion.h"

#include <algorithm>
#include <cmath>

namespace {

// Above this trace the w-first extraction is well conditioned.
constexpr float kTraceThreshold = 0.0f;
// Above this cosine the two rotations are too close for the slerp's division by sin(theta).
constexpr float kSlerpLinearThreshold = 0.9995f;

// The nine rotation elements as (row, column) of a callable element accessor.
template <typename Element>
void WriteRotation(const Quat& q, Element element) {
  // The diagonal formulas hold only for a unit q. A quarter turn about z (z = w = 0.7071) gives zz
  // = wz = 1, so column 0 becomes (0, 1, 0).
  const float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
  const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
  const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
  const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
  element(0, 0) = 1.0f - (yy + zz);
  element(1, 0) = xy + wz;
  element(2, 0) = xz - wy;
  element(0, 1) = xy - wz;
  element(1, 1) = 1.0f - (xx + zz);
  element(2, 1) = yz + wx;
  element(0, 2) = xz + wy;
  element(1, 2) = yz - wx;
  element(2, 2) = 1.0f - (xx + yy);
}

template <typename Element>
Quat RotationToQuaternion(Element m) {
  const float trace = m(0, 0) + m(1, 1) + m(2, 2);
  float q[4];  // x, y, z, w
  if (trace > kTraceThreshold) {
    // The trace is 4w^2 - 1, so s is 2w and above 1 here, which keeps the division well scaled.
    const float s = std::sqrt(trace + 1.0f);
    q[3] = s * 0.5f;
    const float k = 0.5f / s;
    q[0] = (m(2, 1) - m(1, 2)) * k;
    q[1] = (m(0, 2) - m(2, 0)) * k;
    q[2] = (m(1, 0) - m(0, 1)) * k;
  } else {
    // Otherwise start from the largest diagonal element, whose component is the largest of x, y
    // and z. A half turn about y has the diagonal (-1, 1, -1): i = 1, s = 2, y = 1.
    int i = 0;
    if (m(1, 1) > m(0, 0)) i = 1;
    if (m(2, 2) > m(i, i)) i = 2;
    // Cyclic successors of i; swapping j and k would flip the sign of w.
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    const float s = std::sqrt(m(i, i) - m(j, j) - m(k, k) + 1.0f);
    q[i] = s * 0.5f;
    const float f = 0.5f / s;
    q[3] = (m(k, j) - m(j, k)) * f;
    q[j] = (m(j, i) + m(i, j)) * f;
    q[k] = (m(k, i) + m(i, k)) * f;
  }
  return QuaternionNormalize({q[0], q[1], q[2], q[3]});
}

}  // namespace

void QuaternionToMatrix3x3(const Quat& q, Matrix33& out) {
  WriteRotation(q, [&out](int row, int column) -> float& { return out.Get(row, column); });
}

void QuaternionToMatrix(const Quat& q, Matrix44& out) {
  // WriteRotation touches only the upper 3x3, so the fourth row and column must be set first.
  out.SetIdentity();
  WriteRotation(q, [&out](int row, int column) -> float& { return out.Get(row, column); });
}

void Matrix3x3ToQuaternion(const Matrix33& m, Quat& out) {
  out = RotationToQuaternion([&m](int row, int column) { return m.Get(row, column); });
}

void MatrixToQuaternion(const Matrix44& m, Quat& out) {
  out = RotationToQuaternion([&m](int row, int column) { return m.Get(row, column); });
}

Quat QuaternionSlerp(const Quat& a, const Quat& b, float t) {
  float d = QuaternionDot(a, b);
  Quat end = b;
  // q and -q are the same rotation. Negating b turns a dot of -0.5 into 0.5, so theta is 60
  // degrees instead of 120.
  if (d < 0.0f) {
    end = -b;
    d = -d;
  }
  // A dot rounded above 1 also takes the linear path and never reaches acos.
  if (d < kSlerpLinearThreshold) {
    const float theta = std::acos(d);
    const float inverseSin = 1.0f / std::sin(theta);
    return (a * std::sin((1.0f - t) * theta) + end * std::sin(t * theta)) * inverseSin;
  }
  return QuaternionNormalize(a + (end - a) * t);
}

float QuaternionAngleBetween(const Quat& a, const Quat& b) {
  // The dot is the cosine of half the angle: 0.7071 gives 90 degrees. The clamp keeps rounding
  // above 1 from making acos return NaN.
  return 2.0f * std::acos(std::min(std::fabs(QuaternionDot(a, b)), 1.0f));
}
