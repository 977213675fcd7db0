/*
 * Implements the quaternion, matrix, box and noise operations that scripts call, mostly by
 * wrapping the engine's math functions. What it adds is the handling of degenerate input: lengths
 * at or below kBindingMathEpsilon lead to the identity rotation or a default axis instead of a
 * division by zero. Results are built in locals and written to the caller's record at the end.
 */
#include "scripting/bindings/math_bindings.h"

#include <cmath>

#include "foundation/math/closest_point_on_box.h"
#include "foundation/math/gradient_noise.h"
#include "foundation/math/matrix33.h"
#include "foundation/math/quaternion.h"
#include "foundation/math/rotation.h"
#include "foundation/reporting/report.h"
#include "render/geometry/bounds/bounds_math.h"
#include "scripting/bindings/binding_frame.h"

namespace {
constexpr Quat kIdentityQuat{0.0f, 0.0f, 0.0f, 1.0f};
// The axis an angle of (nearly) 0 answers with.
constexpr Float3 kDefaultRotationAxis{1.0f, 0.0f, 0.0f};
}  // namespace

Quat BlendQuaternionsNormalised(const Quat& a, const Quat& b, float t) {
  // A quaternion and its negative are the same rotation, so b is flipped when it lies on the far
  // side, which makes the blend take the shorter way. For a = (0,0,0,1) and b = (0,0,0,-1) the dot
  // is -1, b flips onto a, and every t gives a.
  const Quat to = QuaternionDot(a, b) < 0.0f ? -b : b;
  const Quat blend = a + (to - a) * t;
  const float length = std::sqrt(QuaternionDot(blend, blend));
  // A blend is shorter than its unit inputs, so it is scaled back to length 1. The test also fails
  // for a NaN length, which then gives the identity.
  return length > kBindingMathEpsilon ? blend * (1.0f / length) : kIdentityQuat;
}

Quat QuaternionFromAxisAngle(const Float3& axis, float radians) {
  const float length = axis.Magnitude();
  if (!(length > kBindingMathEpsilon)) return kIdentityQuat;
  // Dividing by the length here normalises the axis in the same step: axis (0,2,0) with an angle
  // of pi has length 2, so s is 0.5 and y comes out as 1.
  const float s = std::sin(radians * 0.5f) / length;
  return Quat{axis.x * s, axis.y * s, axis.z * s, std::cos(radians * 0.5f)};
}

Quat NormaliseQuaternionOrIdentity(const Quat& q) {
  const float length = std::sqrt(QuaternionDot(q, q));
  return length > kBindingMathEpsilon ? q * (1.0f / length) : kIdentityQuat;
}

float ScriptGradientNoise2D(float x, float y) {
  return (GradientNoise2D(x, y) + kScriptNoiseOffset) / kScriptNoiseScale;
}

void Body_Quat_LookRotation(const Float3& forward, const Float3& up, Quat* result) {
  Quat q = kIdentityQuat;
  // The success flag is ignored; q starts as the identity, so that is the answer wherever the
  // conversion leaves q unwritten.
  LookRotationToQuaternion(forward, up, q);
  *result = q;
}

void Body_Quat_LookRotationSafe(const Float3& forward, const Float3& up, Quat* result) {
  Quat q = kIdentityQuat;
  if (!LookRotationToQuaternion(forward, up, q)) {
    // A usable forward here means that the pair with up failed, for example because they are
    // parallel. The turn from +Z onto forward then replaces it, and up is ignored.
    if (forward.Magnitude() > kBindingMathEpsilon) {
      Matrix33 turn;
      QuaternionFromToRotation(Float3{0.0f, 0.0f, 1.0f}, Normalize(forward), turn);
      Matrix3x3ToQuaternion(turn, q);
    } else {
      ReportMessage("Look rotation with a zero forward vector: the identity is used", 0, __FILE__, __LINE__,
                    kReportLog, 0, 0, 0);
      // Set again because the failed conversion may already have written to q.
      q = kIdentityQuat;
    }
  }
  *result = q;
}

void Body_Quat_ToEuler(const Quat& q, Float3* degrees) {
  *degrees = QuaternionToEuler(NormaliseQuaternionOrIdentity(q), kRotationOrderZXY) * kBindingDegreesPerRadian;
}

void Body_Quat_ToAxisAngle(const Quat& q, Float3* axis, float* degrees) {
  const Quat n = NormaliseQuaternionOrIdentity(q);
  // Rounding can leave w slightly outside -1..1, where acos would return NaN.
  const float angle = 2.0f * std::acos(std::fmin(1.0f, std::fmax(-1.0f, n.w)));
  if (std::fabs(angle) <= kBindingMathEpsilon) {
    *axis = kDefaultRotationAxis;
  } else {
    // The divisor is the sine of half the angle, sqrt(1 - w*w). It can be 0 even here: w = -1
    // gives an angle of 2 pi, which passes the test above, so the floor prevents a division by
    // zero.
    const float s = 1.0f / std::sqrt(std::fmax(1.0f - n.w * n.w, kBindingMathEpsilon * kBindingMathEpsilon));
    *axis = Float3{n.x * s, n.y * s, n.z * s};
  }
  *degrees = angle * kBindingDegreesPerRadian;
}

// A copy inverted in place, written out whatever the result (a singular matrix leaves the copy as
// the inversion left it).
bool Body_Matrix44_Invert(const ManagedMatrix44& m, ManagedMatrix44* result) {
  Matrix44 copy = FromManagedMatrix(m);
  const bool inverted = InvertMatrixFull(copy, copy);
  StoreManagedMatrix(result, copy);
  return inverted;
}

bool Body_Matrix44_InvertInto(const ManagedMatrix44& m, ManagedMatrix44* result) {
  const Matrix44 in = FromManagedMatrix(m);
  // Starts from the caller's matrix, so whatever a failed inversion leaves unwritten keeps the
  // caller's values when it is stored back.
  Matrix44 out = FromManagedMatrix(*result);
  const bool inverted = InvertMatrixFull(in, out);
  StoreManagedMatrix(result, out);
  return inverted;
}

bool Body_AABB_IntersectRay(const Ray& ray, const AABB& box, float* distance) {
  // The distance is written on a miss too, so it starts at 0 and means something only when the
  // result is true.
  float entry = 0.0f;
  const bool hit = IntersectRayAABB(ray, box, &entry);
  *distance = entry;
  return hit;
}

void Body_AABB_ClosestPoint(const AABB& box, const Float3& point, Float3* result) {
  Float3 closest;
  // The helper also returns the squared distance, which is not passed on.
  float squared = 0.0f;
  ClosestPointOnBox(point, CentreExtentBox{box.center, box.extent}, closest, squared);
  *result = closest;
}
