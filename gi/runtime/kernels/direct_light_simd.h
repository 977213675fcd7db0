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
  // Four entries (a, b, 0, 0) transposed into a = (a0..a3) and b = (b0..b3); byte offsets stay in
  // registers.
  const __m128i offset = _mm_slli_epi32(index, 4);
  const char* base = reinterpret_cast<const char*>(table.entries);
  const __m128 e0 = _mm_load_ps(reinterpret_cast<const float*>(base + _mm_cvtsi128_si32(offset)));
  const __m128 e1 = _mm_load_ps(reinterpret_cast<const float*>(base + _mm_cvtsi128_si32(_mm_shuffle_epi32(offset, 1))));
  const __m128 e2 = _mm_load_ps(reinterpret_cast<const float*>(base + _mm_cvtsi128_si32(_mm_shuffle_epi32(offset, 2))));
  const __m128 e3 = _mm_load_ps(reinterpret_cast<const float*>(base + _mm_cvtsi128_si32(_mm_shuffle_epi32(offset, 3))));
  const __m128 low = _mm_unpacklo_ps(e0, e1);
  const __m128 high = _mm_unpacklo_ps(e2, e3);
  const __m128 a = _mm_movelh_ps(low, high);
  const __m128 b = _mm_movehl_ps(high, low);
  return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), fraction));
}
