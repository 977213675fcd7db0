// Four-lane float helpers shared by the particle kernels (SSE2 only).
#pragma once

#include <emmintrin.h>

#include "particles/particle_constants.h"

namespace particle_lanes {

inline __m128 Set(float v) { return _mm_set1_ps(v); }
inline __m128 Mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
inline __m128 Add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
inline __m128 Sub(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
inline __m128 Select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
inline __m128 SignBit() { return _mm_set1_ps(-0.0f); }
inline __m128 Abs(__m128 v) { return _mm_andnot_ps(SignBit(), v); }
// Round to the nearest whole number, ties to even (the default rounding of cvtps2dq).
inline __m128 RoundNearest(__m128 v) { return _mm_cvtepi32_ps(_mm_cvtps_epi32(v)); }
// 1 / x from the estimate and two Newton steps; where that is not a number, the estimate.
inline __m128 RefinedReciprocal(__m128 x) {
  const __m128 estimate = _mm_rcp_ps(x);
  const __m128 two = _mm_set1_ps(2.0f);
  __m128 r = _mm_mul_ps(estimate, _mm_sub_ps(two, _mm_mul_ps(x, estimate)));
  r = _mm_mul_ps(r, _mm_sub_ps(two, _mm_mul_ps(x, r)));
  const __m128 ordered = _mm_cmpord_ps(r, r);
  return _mm_or_ps(_mm_and_ps(ordered, r), _mm_andnot_ps(ordered, estimate));
}

// 1 / sqrt(w): the estimate, capped so that w = 0 stays finite, and one Newton step.
inline __m128 RefinedInverseSqrt(__m128 w) {
  const __m128 y = _mm_min_ps(_mm_mul_ps(_mm_rsqrt_ps(w), _mm_set1_ps(kRsqrtScale)), _mm_set1_ps(kRsqrtCap));
  const __m128 half = _mm_set1_ps(0.5f);
  return _mm_mul_ps(y, _mm_sub_ps(_mm_set1_ps(1.5f), _mm_mul_ps(_mm_mul_ps(half, w), _mm_mul_ps(y, y))));
}

}  // namespace particle_lanes
