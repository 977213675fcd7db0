// The four-lane float vector of the animation runtime (SSE2), the storage form of its vectors and
// the quaternion arithmetic every blend shares. Quaternions are (x, y, z, w); a · b is the Hamilton
// product (b applied first). Normalising uses the reciprocal-square-root estimate of the squared
// length, clamped from above so that a zero quaternion stays zero, refined by one Newton step.
#pragma once

#include <emmintrin.h>

#include <cstdint>

// A vector as records store it: four floats, 16-byte aligned.
struct alignas(16) Vector4f {
  float x;
  float y;
  float z;
  float w;
};
static_assert(sizeof(Vector4f) == 16);

struct SimdFloat4 {
  __m128 v;
};

inline SimdFloat4 Load(const Vector4f& value) { return {_mm_load_ps(&value.x)}; }
inline void Store(Vector4f& destination, SimdFloat4 value) { _mm_store_ps(&destination.x, value.v); }
inline SimdFloat4 Splat(float value) { return {_mm_set1_ps(value)}; }
inline SimdFloat4 MakeFloat4(float x, float y, float z, float w) { return {_mm_setr_ps(x, y, z, w)}; }
inline SimdFloat4 Zero4() { return {_mm_setzero_ps()}; }

inline SimdFloat4 operator+(SimdFloat4 a, SimdFloat4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline SimdFloat4 operator-(SimdFloat4 a, SimdFloat4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline SimdFloat4 operator*(SimdFloat4 a, SimdFloat4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline SimdFloat4 Max4(SimdFloat4 a, SimdFloat4 b) { return {_mm_max_ps(a.v, b.v)}; }
inline SimdFloat4 Min4(SimdFloat4 a, SimdFloat4 b) { return {_mm_min_ps(a.v, b.v)}; }

// Lane masks: all bits set in a selected lane.
inline SimdFloat4 LaneMask(bool x, bool y, bool z, bool w) {
  return {_mm_castsi128_ps(_mm_setr_epi32(x ? -1 : 0, y ? -1 : 0, z ? -1 : 0, w ? -1 : 0))};
}
// Lanes of a where mask is set, else of b.
inline SimdFloat4 Select(SimdFloat4 mask, SimdFloat4 a, SimdFloat4 b) {
  return {_mm_or_ps(_mm_and_ps(mask.v, a.v), _mm_andnot_ps(mask.v, b.v))};
}
inline SimdFloat4 Xor4(SimdFloat4 a, SimdFloat4 b) { return {_mm_xor_ps(a.v, b.v)}; }
inline SimdFloat4 And4(SimdFloat4 a, SimdFloat4 b) { return {_mm_and_ps(a.v, b.v)}; }
inline SimdFloat4 SignMask4() { return {_mm_set1_ps(-0.0f)}; }

template <int X, int Y, int Z, int W>
inline SimdFloat4 Swizzle(SimdFloat4 a) {
  return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(W, Z, Y, X))};
}
// The four-lane dot product in every lane.
inline SimdFloat4 Dot4(SimdFloat4 a, SimdFloat4 b) {
  __m128 p = _mm_mul_ps(a.v, b.v);
  __m128 s = _mm_add_ps(p, _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 3, 0, 1)));
  return {_mm_add_ps(s, _mm_shuffle_ps(s, s, _MM_SHUFFLE(1, 0, 3, 2)))};
}
// The three-lane dot product (x, y, z) in every lane.
inline SimdFloat4 Dot3(SimdFloat4 a, SimdFloat4 b) {
  SimdFloat4 p = And4(a * b, LaneMask(true, true, true, false));
  return Dot4(p, MakeFloat4(1, 1, 1, 1));
}
inline float FirstLane(SimdFloat4 a) { return _mm_cvtss_f32(a.v); }

// q with all four lanes negated when its dot product with r is negative: the sign bit of the dot
// product goes to every lane.
inline SimdFloat4 AlignSign(SimdFloat4 q, SimdFloat4 r) { return Xor4(q, And4(Dot4(q, r), SignMask4())); }

// The clamp on the reciprocal square root: far above any estimate for a quaternion of sensible
// length, and finite, so that zero times it stays zero.
constexpr float kRsqrtClamp = 1e18f;
// 1 / sqrt(x) per lane: the estimate clamped and refined by one Newton step.
inline SimdFloat4 ReciprocalSqrt(SimdFloat4 x) {
  __m128 estimate = _mm_min_ps(_mm_rsqrt_ps(x.v), _mm_set1_ps(kRsqrtClamp));
  __m128 half = _mm_mul_ps(_mm_set1_ps(0.5f), estimate);
  __m128 correction = _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(_mm_mul_ps(x.v, estimate), estimate));
  return {_mm_mul_ps(half, correction)};
}
inline SimdFloat4 NormalizeQuaternion(SimdFloat4 q) { return q * ReciprocalSqrt(Dot4(q, q)); }
// The lane-wise reciprocal: the estimate refined by one Newton step, the estimate kept in lanes
// where the refinement is NaN.
inline SimdFloat4 Reciprocal(SimdFloat4 x) {
  __m128 estimate = _mm_rcp_ps(x.v);
  __m128 refined = _mm_mul_ps(estimate, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(x.v, estimate)));
  __m128 isNan = _mm_cmpunord_ps(refined, refined);
  return {_mm_or_ps(_mm_and_ps(isNan, estimate), _mm_andnot_ps(isNan, refined))};
}

// The same with two Newton steps, for results that must hold full single precision.
inline SimdFloat4 ReciprocalTwiceRefined(SimdFloat4 x) {
  __m128 estimate = _mm_rcp_ps(x.v);
  __m128 two = _mm_set1_ps(2.0f);
  __m128 once = _mm_mul_ps(estimate, _mm_sub_ps(two, _mm_mul_ps(x.v, estimate)));
  __m128 refined = _mm_mul_ps(once, _mm_sub_ps(two, _mm_mul_ps(x.v, once)));
  __m128 isNan = _mm_cmpunord_ps(refined, refined);
  return {_mm_or_ps(_mm_and_ps(isNan, estimate), _mm_andnot_ps(isNan, refined))};
}

inline SimdFloat4 Conjugate(SimdFloat4 q) { return Xor4(q, And4(SignMask4(), LaneMask(true, true, true, false))); }
// The Hamilton product a · b.
inline SimdFloat4 QuaternionMultiply(SimdFloat4 a, SimdFloat4 b) {
  const SimdFloat4 aw = Swizzle<3, 3, 3, 3>(a);
  const SimdFloat4 ax = Swizzle<0, 0, 0, 0>(a);
  const SimdFloat4 ay = Swizzle<1, 1, 1, 1>(a);
  const SimdFloat4 az = Swizzle<2, 2, 2, 2>(a);
  // x = aw bx + ax bw + ay bz - az by
  // y = aw by - ax bz + ay bw + az bx
  // z = aw bz + ax by - ay bx + az bw
  // w = aw bw - ax bx - ay by - az bz
  SimdFloat4 r = aw * b;
  r = r + Xor4(ax * Swizzle<3, 2, 1, 0>(b), And4(SignMask4(), LaneMask(false, true, false, true)));
  r = r + Xor4(ay * Swizzle<2, 3, 0, 1>(b), And4(SignMask4(), LaneMask(false, false, true, true)));
  r = r + Xor4(az * Swizzle<1, 0, 3, 2>(b), And4(SignMask4(), LaneMask(true, false, false, true)));
  return r;
}

// Quaternions of squared length up to this normalise to the identity.
constexpr float kNormalizeMinimumSquaredLength = 1e-12f;
// q over its length; the identity for a quaternion too short to have a direction.
inline SimdFloat4 NormalizeQuat4(SimdFloat4 q) {
  const SimdFloat4 squared = Dot4(q, q);
  const SimdFloat4 usable = {_mm_cmpgt_ps(squared.v, _mm_set1_ps(kNormalizeMinimumSquaredLength))};
  return Select(usable, {_mm_div_ps(q.v, _mm_sqrt_ps(squared.v))}, MakeFloat4(0, 0, 0, 1));
}
// The product a · b of the two quaternions, each conjugated first when asked, renormalised through
// the clamped reciprocal square root with one Newton step.
inline SimdFloat4 QuatMulNormalized(SimdFloat4 a, bool conjugateA, SimdFloat4 b, bool conjugateB) {
  return NormalizeQuaternion(QuaternionMultiply(conjugateA ? Conjugate(a) : a, conjugateB ? Conjugate(b) : b));
}

inline Vector4f ToVector(SimdFloat4 a) {
  Vector4f out;
  Store(out, a);
  return out;
}
