// The four-lane steps every direct-light kernel and the light tables share: the refined reciprocal
// square root and the distance-attenuation lookup. Inline: they sit in the kernels' inner loops.
#pragma once
#include <emmintrin.h>

#include <cstdint>

#include "gi/runtime/kernels/texel_constants.h"
#include "gi/runtime/lights/gi_light_records.h"

// 1/sqrt(x) from the hardware estimate and one Newton-Raphson step. x is kept above the smallest
// normal float so that a sample at the light gives a finite (large) value.
inline __m128 GiRsqrtRefined(__m128 x) {
  x = _mm_max_ps(x, _mm_set1_ps(1.0e-30f));
  const __m128 y = _mm_rsqrt_ps(x);
  const __m128 xyy = _mm_mul_ps(_mm_mul_ps(x, y), y);
  return _mm_mul_ps(y, _mm_sub_ps(_mm_set1_ps(kGiRsqrtThreeHalves), _mm_mul_ps(_mm_set1_ps(kGiRsqrtHalf), xyy)));
}

// Per lane: x = max(epsilon, to - from) x scale; t = clamp(K2 / (x^2 + K1), 0, K3); the table's
// entry trunc(t) interpolated by the fraction.
inline __m128 GiFalloffLookup4(const GiFalloffTable& table, __m128 from, __m128 to) {
  const __m128 scale = _mm_load_ps(table.entries[kGiFalloffEntries - 1]);
  const __m128 x = _mm_mul_ps(_mm_max_ps(_mm_set1_ps(kGiFalloffEpsilon), _mm_sub_ps(to, from)), scale);
  __m128 t = _mm_div_ps(_mm_set1_ps(kGiFalloffK2), _mm_add_ps(_mm_mul_ps(x, x), _mm_set1_ps(kGiFalloffK1)));
  t = _mm_min_ps(_mm_max_ps(t, _mm_setzero_ps()), _mm_set1_ps(kGiFalloffK3));
  const __m128i index = _mm_cvttps_epi32(t);
  const __m128 fraction = _mm_sub_ps(t, _mm_cvtepi32_ps(index));
  alignas(16) int32_t i[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
  const float* e0 = table.entries[i[0]];
  const float* e1 = table.entries[i[1]];
  const float* e2 = table.entries[i[2]];
  const float* e3 = table.entries[i[3]];
  const __m128 a = _mm_setr_ps(e0[0], e1[0], e2[0], e3[0]);
  const __m128 b = _mm_setr_ps(e0[1], e1[1], e2[1], e3[1]);
  return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), fraction));
}
