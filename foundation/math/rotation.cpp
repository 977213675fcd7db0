// Euler angles, from-to and look rotations.
#include "foundation/math/rotation.h"

#include <algorithm>
#include <cmath>

#include "foundation/reporting/report.h"

namespace {

// |s| at or above this counts as gimbal lock (the middle angle within about 0.08 degrees of a right
// angle). Single-precision products of a unit quaternion resolve s only to a few parts in 10^7;
// closer to one half the outer-angle formulas would divide rounding noise by rounding noise.
constexpr float kGimbalLockThreshold = 0.4999995f;
// from . to above this: no rotation; below the negative: a half turn.
constexpr float kFromToParallelThreshold = 0.999999f;
// Squared length under which from x (1, 0, 0) is too short to be the half-turn axis.
constexpr float kFromToAxisEpsilon = 1e-6f;
// Vectors shorter than this have no direction.
constexpr float kFromToSafeEpsilon = 1e-6f;
constexpr float kLookRotationEpsilon = 1e-6f;
// Allowed deviation of |y|^2 from 1 in a look rotation.
constexpr float kLookOrthonormalEpsilon = 1e-4f;

bool IsValidOrder(RotationOrder order) { return order >= 0 && order < kRotationOrderCount; }

// Products and squares of the quaternion's components, each rounded to single precision.
struct EulerTerms {
  float a, b, c, d, e, f;  // wx, wy, wz, xy, xz, yz
  float sx, sy, sz, sw;
};

using AngleFunction = float (*)(const EulerTerms&);

float Zero(const EulerTerms&) { return 0.0f; }

struct OrderAngles {
  AngleFunction middleTerm;  // s
  AngleFunction regular[3];  // x, y, z
  AngleFunction locked[3];   // x, y, z at gimbal lock: first applied 0, last applied takes the rest
};

// One row per rotation order: the middle-angle term, the outer angles, and their gimbal-lock forms.
const OrderAngles kOrderAngles[kRotationOrderCount] = {
    // X, Y, Z
    {[](const EulerTerms& t) { return t.e - t.b; },
     {[](const EulerTerms& t) { return std::atan2(2.0f * (t.f + t.a), t.sw - t.sx - t.sy + t.sz); },
      [](const EulerTerms& t) { return SafeAsinScaled(-1.0f, 2.0f * (t.e - t.b)); },
      [](const EulerTerms& t) { return std::atan2(2.0f * (t.c + t.d), t.sw + t.sx - t.sy - t.sz); }},
     {Zero, [](const EulerTerms& t) { return SafeAsinScaled(-1.0f, 2.0f * (t.e - t.b)); },
      [](const EulerTerms& t) {
        return std::atan2((t.b + t.e) * (t.f + t.a) + (t.a - t.f) * (t.e - t.b),
                          (t.a - t.f) * (t.f + t.a) - (t.b + t.e) * (t.e - t.b));
      }}},
    // X, Z, Y
    {[](const EulerTerms& t) { return t.c + t.d; },
     {[](const EulerTerms& t) { return std::atan2(2.0f * (t.a - t.f), t.sw - t.sx + t.sy - t.sz); },
      [](const EulerTerms& t) { return std::atan2(2.0f * (t.b - t.e), t.sw + t.sx - t.sy - t.sz); },
      [](const EulerTerms& t) { return SafeAsinScaled(1.0f, 2.0f * (t.c + t.d)); }},
     {Zero,
      [](const EulerTerms& t) {
        return std::atan2((t.d - t.c) * (t.a - t.f) + (t.f + t.a) * (t.c + t.d),
                          (t.f + t.a) * (t.a - t.f) - (t.d - t.c) * (t.c + t.d));
      },
      [](const EulerTerms& t) { return SafeAsinScaled(1.0f, 2.0f * (t.c + t.d)); }}},
    // Y, Z, X
    {[](const EulerTerms& t) { return t.d - t.c; },
     {[](const EulerTerms& t) { return std::atan2(2.0f * (t.f + t.a), t.sw - t.sx + t.sy - t.sz); },
      [](const EulerTerms& t) { return std::atan2(2.0f * (t.b + t.e), t.sw + t.sx - t.sy - t.sz); },
      [](const EulerTerms& t) { return SafeAsinScaled(-1.0f, 2.0f * (t.d - t.c)); }},
     {[](const EulerTerms& t) {
        return std::atan2((t.c + t.d) * (t.b + t.e) + (t.b - t.e) * (t.d - t.c),
                          (t.b - t.e) * (t.b + t.e) - (t.c + t.d) * (t.d - t.c));
      },
      Zero, [](const EulerTerms& t) { return SafeAsinScaled(-1.0f, 2.0f * (t.d - t.c)); }}},
    // Y, X, Z
    {[](const EulerTerms& t) { return t.f + t.a; },
     {[](const EulerTerms& t) { return SafeAsinScaled(1.0f, 2.0f * (t.f + t.a)); },
      [](const EulerTerms& t) { return std::atan2(2.0f * (t.b - t.e), t.sw - t.sx - t.sy + t.sz); },
      [](const EulerTerms& t) { return std::atan2(2.0f * (t.c - t.d), t.sw - t.sx + t.sy - t.sz); }},
     {[](const EulerTerms& t) { return SafeAsinScaled(1.0f, 2.0f * (t.f + t.a)); }, Zero,
      [](const EulerTerms& t) {
        return std::atan2((t.f - t.a) * (t.b - t.e) + (t.b + t.e) * (t.f + t.a),
                          (t.b + t.e) * (t.b - t.e) - (t.f - t.a) * (t.f + t.a));
      }}},
    // Z, X, Y
    {[](const EulerTerms& t) { return t.f - t.a; },
     {[](const EulerTerms& t) { return SafeAsinScaled(-1.0f, 2.0f * (t.f - t.a)); },
      [](const EulerTerms& t) { return std::atan2(2.0f * (t.b + t.e), t.sw - t.sx - t.sy + t.sz); },
      [](const EulerTerms& t) { return std::atan2(2.0f * (t.c + t.d), t.sw - t.sx + t.sy - t.sz); }},
     {[](const EulerTerms& t) { return SafeAsinScaled(-1.0f, 2.0f * (t.f - t.a)); },
      [](const EulerTerms& t) {
        return std::atan2((t.d - t.c) * (t.a - t.f) + (t.f + t.a) * (t.c + t.d),
                          (t.f + t.a) * (t.a - t.f) - (t.d - t.c) * (t.c + t.d));
      },
      Zero}},
    // Z, Y, X
    {[](const EulerTerms& t) { return t.b + t.e; },
     {[](const EulerTerms& t) { return std::atan2(2.0f * (t.a - t.f), t.sw - t.sx - t.sy + t.sz); },
      [](const EulerTerms& t) { return SafeAsinScaled(1.0f, 2.0f * (t.b + t.e)); },
      [](const EulerTerms& t) { return std::atan2(2.0f * (t.c - t.d), t.sw + t.sx - t.sy - t.sz); }},
     {[](const EulerTerms& t) {
        return std::atan2((t.e - t.b) * (t.c - t.d) + (t.c + t.d) * (t.b + t.e),
                          (t.c + t.d) * (t.c - t.d) - (t.e - t.b) * (t.b + t.e));
      },
      [](const EulerTerms& t) { return SafeAsinScaled(1.0f, 2.0f * (t.b + t.e)); }, Zero}},
};

Quat AxisQuaternion(int axis, float angle) {
  const float s = std::sin(angle * 0.5f);
  Quat q = {0.0f, 0.0f, 0.0f, std::cos(angle * 0.5f)};
  (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = s;
  return q;
}

}  // namespace

float SafeAsinScaled(float factor, float value) { return factor * std::asin(std::clamp(value, -1.0f, 1.0f)); }

Quat EulerToQuaternion(const Float3& angles, RotationOrder order) {
  if (!IsValidOrder(order)) {
    ENGINE_ERROR("EulerToQuaternion: invalid rotation order %d", static_cast<int>(order));
    return kQuatIdentity;
  }
  const Quat qx = AxisQuaternion(0, angles.x);
  const Quat qy = AxisQuaternion(1, angles.y);
  const Quat qz = AxisQuaternion(2, angles.z);
  switch (order) {
    case kRotationOrderXYZ: return qz * qy * qx;
    case kRotationOrderXZY: return qy * qz * qx;
    case kRotationOrderYZX: return qx * qz * qy;
    case kRotationOrderYXZ: return qz * qx * qy;
    case kRotationOrderZXY: return qy * qx * qz;
    case kRotationOrderZYX: return qx * qy * qz;
  }
  return kQuatIdentity;
}

Float3 QuaternionToEuler(const Quat& q, RotationOrder order) {
  if (!IsValidOrder(order)) {
    ENGINE_ERROR("QuaternionToEuler: invalid rotation order %d", static_cast<int>(order));
    return {0.0f, 0.0f, 0.0f};
  }
  EulerTerms t;
  t.a = q.w * q.x;
  t.b = q.w * q.y;
  t.c = q.w * q.z;
  t.d = q.x * q.y;
  t.e = q.x * q.z;
  t.f = q.y * q.z;
  t.sx = q.x * q.x;
  t.sy = q.y * q.y;
  t.sz = q.z * q.z;
  t.sw = q.w * q.w;
  const OrderAngles& angles = kOrderAngles[order];
  const bool locked = std::fabs(angles.middleTerm(t)) >= kGimbalLockThreshold;
  const AngleFunction* functions = locked ? angles.locked : angles.regular;
  return {functions[0](t), functions[1](t), functions[2](t)};
}

void QuaternionFromToRotation(const Float3& from, const Float3& to, Matrix33& out) {
  const float e = Dot(from, to);
  if (e > kFromToParallelThreshold) {
    out.SetIdentity();
    return;
  }
  if (e < -kFromToParallelThreshold) {
    // Half turn about an axis perpendicular to from: 2 u u^T - I.
    Float3 axis = Cross(from, {1.0f, 0.0f, 0.0f});
    if (axis.SqrMagnitude() < kFromToAxisEpsilon) axis = Cross(from, {0.0f, 1.0f, 0.0f});
    const Float3 u = Normalize(axis);
    const float c[3] = {u.x, u.y, u.z};
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 3; ++column) {
        out.Get(row, column) = 2.0f * c[row] * c[column] - (row == column ? 1.0f : 0.0f);
      }
    }
    return;
  }
  const Float3 v = Cross(from, to);
  const float h = (1.0f - e) / Dot(v, v);
  const float hvx = h * v.x, hvz = h * v.z;
  const float hvxy = hvx * v.y, hvxz = hvx * v.z, hvyz = hvz * v.y;
  out.Get(0, 0) = e + hvx * v.x;
  out.Get(0, 1) = hvxy - v.z;
  out.Get(0, 2) = hvxz + v.y;
  out.Get(1, 0) = hvxy + v.z;
  out.Get(1, 1) = e + h * v.y * v.y;
  out.Get(1, 2) = hvyz - v.x;
  out.Get(2, 0) = hvxz - v.y;
  out.Get(2, 1) = hvyz + v.x;
  out.Get(2, 2) = e + hvz * v.z;
}

Quat FromToRotationQuaternion(const Float3& from, const Float3& to) {
  Matrix33 rotation;
  QuaternionFromToRotation(from, to, rotation);
  Quat q;
  Matrix3x3ToQuaternion(rotation, q);
  return q;
}

Quat FromToRotationQuaternionSafe(const Float3& from, const Float3& to) {
  const float fromLength = from.Magnitude();
  const float toLength = to.Magnitude();
  if (!(fromLength >= kFromToSafeEpsilon) || !(toLength >= kFromToSafeEpsilon)) return kQuatIdentity;
  return FromToRotationQuaternion(from * (1.0f / fromLength), to * (1.0f / toLength));
}

bool BuildLookRotationMatrix(const Float3& forward, const Float3& up, Matrix33& out) {
  const float forwardLength = forward.Magnitude();
  if (forwardLength < kLookRotationEpsilon) {
    out.SetIdentity();
    return false;
  }
  // The side axis from the unnormalised forward vector has the same direction, so its length does
  // not wait for the forward vector's: both square roots run side by side (per-frame billboards
  // build one of these per quad).
  const Float3 side = Cross(up, forward);
  const float sideLength = side.Magnitude();
  const Float3 f = forward * (1.0f / forwardLength);
  if (sideLength < kLookRotationEpsilon * forwardLength) {
    out.SetIdentity();
    return false;
  }
  const Float3 x = side * (1.0f / sideLength);
  const Float3 y = Cross(f, x);
  // Written so that NaN (from infinite input) also fails.
  if (!(std::fabs(y.SqrMagnitude() - 1.0f) <= kLookOrthonormalEpsilon)) return false;
  const Float3* columns[3] = {&x, &y, &f};
  for (int column = 0; column < 3; ++column) {
    out.Get(0, column) = columns[column]->x;
    out.Get(1, column) = columns[column]->y;
    out.Get(2, column) = columns[column]->z;
  }
  return true;
}

bool LookRotationToQuaternion(const Float3& forward, const Float3& up, Quat& out) {
  Matrix33 rotation;
  if (!BuildLookRotationMatrix(forward, up, rotation)) return false;
  Matrix3x3ToQuaternion(rotation, out);
  return true;
}
