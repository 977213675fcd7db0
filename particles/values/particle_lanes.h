// Four-lane float helpers shared by the particle kernels (SSE2 only).
#pragma once

#include <emmintrin.h>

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

}  // namespace particle_lanes
