// The 8-bit colour form the gather and cube-map kernels share: colour channels stored as square
// roots (more bytes for dark values), alpha linear.
#pragma once
#include <emmintrin.h>

#include <cstdint>

#include "gi/data/gi_data_constants.h"

// (r^2, g^2, b^2, a) of the bytes in units of 1/255.
inline __m128 GiDecodeRgba8Squared(const uint8_t bytes[4]) {
  const __m128i wide = _mm_unpacklo_epi16(
      _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24)),
                        _mm_setzero_si128()),
      _mm_setzero_si128());
  const __m128 c = _mm_mul_ps(_mm_cvtepi32_ps(wide), _mm_set1_ps(kGiUnitPerByte));
  const __m128 squared = _mm_mul_ps(c, c);
  const __m128 alphaLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
  return _mm_or_ps(_mm_andnot_ps(alphaLane, squared), _mm_and_ps(alphaLane, c));
}

// The inverse: negative lanes as 0, roots of the colour, bytes rounded to nearest and at most 255.
inline void GiEncodeRgba8Sqrt(__m128 colour, uint8_t out[4]) {
  const __m128 v = _mm_max_ps(colour, _mm_setzero_ps());
  const __m128 alphaLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
  const __m128 t = _mm_or_ps(_mm_andnot_ps(alphaLane, _mm_sqrt_ps(v)), _mm_and_ps(alphaLane, v));
  const __m128 scaled = _mm_min_ps(_mm_add_ps(_mm_mul_ps(t, _mm_set1_ps(kGiByteScale)), _mm_set1_ps(kGiRoundBias)),
                                   _mm_set1_ps(kGiByteMax));
  const __m128i lanes = _mm_cvttps_epi32(scaled);
  const uint32_t packed = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(lanes, lanes), lanes)));
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(packed >> (8 * i));
}
