/*
 * Normalises, orthogonalises, turns and blends vectors, with a defined result where a length or
 * cross product gets too small to divide by. Turning and blending split a vector into length and
 * unit direction, treat the two separately and multiply them again at the end. Cosines near 1 and
 * -1 take their own branches, because the cross product gives no usable axis there.
 */
#include "foundation/math/vector_operations.h"

#include <cmath>

#include "foundation/math/matrix33.h"

namespace {
constexpr float kOrthogonalThreshold = 0.70710678f;  // |z| above 1/sqrt(2): build from y and z
constexpr float kParallelCosine = 0.999999f;
constexpr float kOppositeCosine = -0.999999f;
constexpr float kHalfTurn = 3.14159265358979f;

float Zeroed(float c) { return std::fabs(c) <= kVectorEpsilon ? 0.0f : c; }

Float3 Rotate(const Float3& v, const Float3& axis, float angle) {
  Matrix33 rotation;
  rotation.SetAxisAngle(axis, angle);
  return rotation.MultiplyVector3(v);
}

// The unit vector of v, or the fall-back when v is not longer than the epsilon.
Float3 UnitOr(const Float3& v, const Float3& fallback) {
  float length = v.Magnitude();
  return length > kVectorEpsilon ? v * (1.0f / length) : fallback;
}

// Lands exactly on the target rather than overshooting: 2 towards 5 by 2 gives 4, then 5.
float MoveScalarTowards(float current, float target, float maxDelta) {
  if (std::fabs(target - current) <= maxDelta) return target;
  return current + (target > current ? maxDelta : -maxDelta);
}
}  // namespace

Float3 NormalizeVectorSafe(const Float3& v, float& inverseLength) {
  // Components up to the epsilon count as zero, so a very short vector takes the (0, 1, 0) path
  // below.
  float c[3] = {Zeroed(v.x), Zeroed(v.y), Zeroed(v.z)};
  int largest = 0;
  for (int i = 1; i < 3; ++i) {
    if (std::fabs(c[i]) > std::fabs(c[largest])) largest = i;
  }
  float l = std::fabs(c[largest]);
  if (l == 0.0f) {
    inverseLength = 0.0f;
    return {0.0f, 1.0f, 0.0f};
  }
  // Dividing by the largest component keeps both ratios within [-1, 1], so their squares cannot
  // overflow. For (3, 4, 0): l = 4, the ratios are 0 and 0.75, scale is 0.8, the inverse length
  // 0.2 and the result (0.6, 0.8, 0).
  float a = c[(largest + 1) % 3] / l;
  float b = c[(largest + 2) % 3] / l;
  float scale = 1.0f / std::sqrt(1.0f + a * a + b * b);
  inverseLength = scale / l;
  return {c[0] / l * scale, c[1] / l * scale, c[2] / l * scale};
}

Float3 FindOrthogonalVector(const Float3& v) {
  // For a unit vector the chosen pair of components has a length of at least about 0.707, far from
  // zero. (0, 0, 1) gives (0, -1, 0) and (1, 0, 0) gives (0, 1, 0).
  if (std::fabs(v.z) > kOrthogonalThreshold) return UnitOr({0.0f, -v.z, v.y}, {1.0f, 0.0f, 0.0f});
  return UnitOr({-v.y, v.x, 0.0f}, {0.0f, 0.0f, 1.0f});
}

void OrthoNormalizeVectors(Float3& a, Float3& b) {
  a = UnitOr(a, {1.0f, 0.0f, 0.0f});
  // The projection is right only because a is already unit length: a = (1, 0, 0) and b = (3, 4, 0)
  // leave (0, 4, 0).
  Float3 rest = b - a * Dot(a, b);
  float length = rest.Magnitude();
  b = length > kVectorEpsilon ? rest * (1.0f / length) : FindOrthogonalVector(a);
}

void OrthoNormalizeVectors3(Float3& a, Float3& b, Float3& c) {
  OrthoNormalizeVectors(a, b);
  Float3 rest = c - a * Dot(a, c) - b * Dot(b, c);
  float length = rest.Magnitude();
  c = length > kVectorEpsilon ? rest * (1.0f / length) : Cross(a, b);
}

Float3 MoveVectorTowards(const Float3& current, const Float3& target, float maxDistance) {
  Float3 delta = target - current;
  float distance = delta.Magnitude();
  // The epsilon test keeps the division below away from a zero distance.
  if (distance <= maxDistance || distance <= kVectorEpsilon) return target;
  return current + delta * (maxDistance / distance);
}

Float3 RotateVectorTowards(const Float3& current, const Float3& target, float maxRadians, float maxMagnitudeDelta) {
  float currentLength = current.Magnitude();
  float targetLength = target.Magnitude();
  if (currentLength <= kVectorEpsilon || targetLength <= kVectorEpsilon) {
    return MoveVectorTowards(current, target, maxMagnitudeDelta);
  }
  Float3 from = current * (1.0f / currentLength);
  Float3 to = target * (1.0f / targetLength);
  float cosine = Dot(from, to);
  float length = MoveScalarTowards(currentLength, targetLength, maxMagnitudeDelta);
  // Nearly parallel vectors have no reliable axis, so the step is a straight move limited by the
  // magnitude delta alone.
  if (cosine > kParallelCosine) return MoveVectorTowards(current, target, maxMagnitudeDelta);
  Float3 axis = cosine < kOppositeCosine ? FindOrthogonalVector(from) : Normalize(Cross(from, to));
  // Only the lower end needs a clamp against rounding, since cosines near 1 have returned above.
  float angle = std::acos(cosine < -1.0f ? -1.0f : cosine);
  Float3 direction = angle <= maxRadians ? to : Rotate(from, axis, maxRadians);
  return direction * length;
}

Float3 InterpolateDirections(const Float3& a, const Float3& b, float t) {
  float lengthA = a.Magnitude();
  float lengthB = b.Magnitude();
  if (lengthA < kVectorEpsilon || lengthB < kVectorEpsilon) return a * (1.0f - t) + b * t;
  // Lengths blend linearly while the direction turns at an even rate; t is not clamped.
  float length = lengthA * (1.0f - t) + lengthB * t;
  Float3 from = a * (1.0f / lengthA);
  Float3 to = b * (1.0f / lengthB);
  float cosine = Dot(from, to);
  Float3 direction;
  if (cosine > kParallelCosine) {
    direction = UnitOr(from * (1.0f - t) + to * t, from);
  } else if (cosine < kOppositeCosine) {
    direction = Rotate(from, FindOrthogonalVector(from), t * kHalfTurn);
  } else {
    // No clamp is needed for acos: both ends of its range went to the branches above.
    direction = Rotate(from, Normalize(Cross(from, to)), t * std::acos(cosine));
  }
  return direction * length;
}
