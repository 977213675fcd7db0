// The texel reader: one stored texel of a packed output format back to a linear colour of four
// floats. The inverse of PackTexelValue and PackTexel within one quantisation step of the format.
#pragma once
#include <emmintrin.h>

#include <cstdint>

#include "gi/runtime/kernels/texel_formats.h"

// Formats 0 (four halves: all four lanes), 2, 4, 5 and 6 (alpha 0) give true and write all four
// floats of out with one aligned 16-byte store; out is 16-byte aligned. The 4-byte formats read
// the low 32 bits of the texel. redFirst: any nonzero value puts red in byte 0 (formats 2 and 6).
// Formats 1, 3 and above 6 give one severity-16 report and false, and leave out untouched. Format 0
// uses the processor's half conversion (F16C) where it has one, else four SSE2 lanes: both exact,
// also under flush-to-zero and denormals-are-zero.
inline bool UnpackTexel(uint32_t format, int32_t redFirst, uint64_t texel, float* out);

// The reader of each format 0 to 6 (the refusal for 1 and 3), chosen for the processor before main
// and not changed after. Inline, so that a call in a texel loop is one indirect call.
using GiTexelUnpacker = bool (*)(int32_t redFirst, uint64_t texel, float* out);
extern const GiTexelUnpacker* gGiTexelUnpackers;

inline bool UnpackTexel(uint32_t format, int32_t redFirst, uint64_t texel, float* out) {
  return gGiTexelUnpackers[format < 7 ? format : 1](redFirst, texel, out);
}

// The reader's decodes of formats 4 and 5 as values (red, green, blue, 0), for kernels that decode
// texels in a loop without the indirect call; the reader's entries for those formats are these.
// An unsigned small float of bias 15 with mantissaBits bits; exponent 31 is an ordinary exponent.
inline float GiSmallFloat(uint32_t field, int mantissaBits) {
  const uint32_t mantissa = field & ((1u << mantissaBits) - 1);
  const uint32_t exponent = field >> mantissaBits;
  // Subnormal (and zero): mantissa x 2^(-14 - n), exact through the integer conversion.
  if (exponent == 0) return static_cast<float>(mantissa) * gi_texel_detail::BitsFloat((113u - mantissaBits) << 23);
  return gi_texel_detail::BitsFloat((exponent + 112) << 23 | mantissa << (23 - mantissaBits));
}
inline __m128 GiDecodeR11G11B10Float(uint32_t word) {
  return _mm_setr_ps(GiSmallFloat(word & 0x7FF, 6), GiSmallFloat(word >> 11 & 0x7FF, 6), GiSmallFloat(word >> 22, 5),
                     0.0f);
}
inline __m128 GiDecodeRgb9E5(uint32_t word) {
  const __m128 scale = _mm_set1_ps(gi_texel_detail::BitsFloat(((word >> 27) + 103) << 23));  // 2^(E - 24)
  const __m128i mantissas = _mm_setr_epi32(int32_t(word & 0x1FF), int32_t(word >> 9 & 0x1FF), int32_t(word >> 18 & 0x1FF), 0);
  return _mm_mul_ps(_mm_cvtepi32_ps(mantissas), scale);
}
