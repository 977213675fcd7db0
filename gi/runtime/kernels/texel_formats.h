// The GI runtime's output texel encodings: one colour of four floats stored as one texel of a
// destination array. Half4 texels take 8 bytes, the others 4; all words are little-endian. Inline:
// the kernels call them once per texel.
#pragma once

#include <emmintrin.h>
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "foundation/system/cpu_features.h"
#include "gi/runtime/kernels/texel_constants.h"

enum class GiTexelFormat : int32_t {
  Half4 = 0,            // four IEEE binary16 values r, g, b, a
  IntensityChroma = 2,  // 16-bit intensity and the red and blue shares of it
  R11G11B10Float = 4,   // unsigned small floats, no sign bits
  Rgb9E5 = 5,           // three 9-bit mantissas and a shared exponent
  Rgbm8 = 6,            // three colour bytes and a multiplier byte
};

struct GiTexelColor {
  float r;
  float g;
  float b;
  float a;
};

// Four halves (r, g, b, a in the low to high 16 bits) to four floats, exactly; infinities and NaNs
// carry over. Subnormal halves take an integer-to-float path, so no denormal float is ever formed
// and the result is the same under flush-to-zero and denormals-are-zero.
inline __m128 GiHalvesToFloats(uint64_t halves) {
  const __m128i h = _mm_unpacklo_epi16(_mm_cvtsi64_si128(static_cast<long long>(halves)), _mm_setzero_si128());
  const __m128i magnitude = _mm_and_si128(h, _mm_set1_epi32(0x7FFF));
  const __m128i rebias = _mm_set1_epi32(0x38000000);  // exponent bias 15 -> 127
  __m128i bits = _mm_add_epi32(_mm_slli_epi32(magnitude, 13), rebias);
  // Exponent 31 (infinity, NaN) takes the re-bias a second time, which gives exponent 255.
  const __m128i special = _mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x7BFF));
  bits = _mm_add_epi32(bits, _mm_and_si128(special, rebias));
  const __m128i subnormal = _mm_cmplt_epi32(magnitude, _mm_set1_epi32(0x0400));
  const __m128 small = _mm_mul_ps(_mm_cvtepi32_ps(magnitude), _mm_set1_ps(5.9604644775390625e-8f));  // 2^-24
  const __m128 value = _mm_or_ps(_mm_and_ps(_mm_castsi128_ps(subnormal), small),
                                 _mm_andnot_ps(_mm_castsi128_ps(subnormal), _mm_castsi128_ps(bits)));
  const __m128i sign = _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x8000)), 16);
  return _mm_or_ps(value, _mm_castsi128_ps(sign));
}

// The byte-order flag: 1 red first, 0 blue first.
inline bool IsValidRgbaOrder(int32_t value) { return value == 0 || value == 1; }

namespace gi_texel_detail {

inline __m128 Load(const GiTexelColor& colour) { return _mm_loadu_ps(&colour.r); }

// Lanes where mask is set take a, the others b.
inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

inline uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline float BitsFloat(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Truncation toward zero with the processor's defined answer for values out of range.
inline int32_t Truncate(float value) { return _mm_cvttss_si32(_mm_set_ss(value)); }

inline void StoreWord(void* destination, uint32_t index, uint32_t word) {
  std::memcpy(static_cast<uint8_t*>(destination) + size_t{index} * 4, &word, sizeof word);
}

}  // namespace gi_texel_detail

inline uint64_t PackHalf4(const GiTexelColor& colour) {
  const __m128i bits = _mm_castps_si128(gi_texel_detail::Load(colour));
  const __m128i sign = _mm_and_si128(bits, _mm_set1_epi32(static_cast<int32_t>(0x80000000u)));
  const __m128i magnitude = _mm_xor_si128(bits, sign);
  const __m128i x = _mm_add_epi32(magnitude, _mm_set1_epi32(kHalfRoundingAddend - kHalfExponentRebias));
  const __m128i subnormal = _mm_cmplt_epi32(x, _mm_set1_epi32(kHalfSubnormalLimit));
  // Normal and overflow lanes: the overflow pattern is the overflow limit shifted like a normal
  // value, so the choice is a minimum. Positive integers order as the floats of their bits; lanes
  // where x is negative or a denormal pattern are subnormal and replaced below.
  const __m128i limited = _mm_castps_si128(_mm_min_ps(_mm_castsi128_ps(x), _mm_castsi128_ps(_mm_set1_epi32(kHalfOverflowLimit))));
  static_assert(kHalfOverflowLimit << 3 == kHalfOverflowPattern, "overflow is the limit, shifted");
  const __m128i normal = _mm_slli_epi32(limited, 3);
  const __m128i small = _mm_slli_epi32(
      _mm_cvtps_epi32(_mm_mul_ps(_mm_castsi128_ps(magnitude), _mm_set1_ps(kHalfSubnormalScale))), 16);
  // NaN stays a NaN: quiet, with the top ten bits of its payload (what the processor's conversion
  // gives), where the minimum above would turn it into infinity.
  const __m128i nan = _mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x7F800000));
  const __m128i quiet = _mm_or_si128(_mm_and_si128(_mm_slli_epi32(magnitude, 3), _mm_set1_epi32(0x03FF0000)),
                                     _mm_set1_epi32(0x7E000000));
  const __m128i finite = gi_texel_detail::Select(subnormal, small, normal);
  const __m128i result = _mm_or_si128(gi_texel_detail::Select(nan, quiet, finite), sign);
  // The halves are the upper 16 bits; shifted down with the sign so that the pack keeps them.
  const __m128i halves = _mm_packs_epi32(_mm_srai_epi32(result, 16), _mm_setzero_si128());
  uint64_t texel;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&texel), halves);
  return texel;
}

// PackHalf4 of two colours at once (lanes 0-3 the first, 4-7 the second), AVX2: the same
// operations lane for lane. The first texel in the low 64 bits, the second in the next.
__attribute__((target("avx2"))) inline __m128i PackHalf4Pair(__m256 colours) {
  const __m256i bits = _mm256_castps_si256(colours);
  const __m256i sign = _mm256_and_si256(bits, _mm256_set1_epi32(static_cast<int32_t>(0x80000000u)));
  const __m256i magnitude = _mm256_xor_si256(bits, sign);
  const __m256i x = _mm256_add_epi32(magnitude, _mm256_set1_epi32(kHalfRoundingAddend - kHalfExponentRebias));
  const __m256i subnormal = _mm256_cmpgt_epi32(_mm256_set1_epi32(kHalfSubnormalLimit), x);
  const __m256i limited = _mm256_castps_si256(
      _mm256_min_ps(_mm256_castsi256_ps(x), _mm256_castsi256_ps(_mm256_set1_epi32(kHalfOverflowLimit))));
  const __m256i normal = _mm256_slli_epi32(limited, 3);
  const __m256i small = _mm256_slli_epi32(
      _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_castsi256_ps(magnitude), _mm256_set1_ps(kHalfSubnormalScale))), 16);
  const __m256i nan = _mm256_cmpgt_epi32(magnitude, _mm256_set1_epi32(0x7F800000));
  const __m256i quiet = _mm256_or_si256(
      _mm256_and_si256(_mm256_slli_epi32(magnitude, 3), _mm256_set1_epi32(0x03FF0000)), _mm256_set1_epi32(0x7E000000));
  const __m256i finite = _mm256_blendv_epi8(normal, small, subnormal);
  const __m256i result = _mm256_or_si256(_mm256_blendv_epi8(finite, quiet, nan), sign);
  // Per 128-bit half: the texel's four halves in its low 64 bits; the two brought together.
  const __m256i halves = _mm256_packs_epi32(_mm256_srai_epi32(result, 16), _mm256_setzero_si256());
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(halves, _MM_SHUFFLE(3, 1, 2, 0)));
}

// PackHalf4 through the processor's conversion, bit for bit the same: normal lanes are rounded half
// up first and their dropped bits cleared, so the conversion has nothing left to round (from 65520
// on that leaves 65536 or more, which converts to infinity); subnormal lanes and NaNs go in as they
// are, where its round-to-nearest-even and NaN payload are already those of the form above. The
// rounding mode is given in the instruction, so the control register plays no part.
__attribute__((target("f16c"))) inline uint64_t PackHalf4F16c(const GiTexelColor& colour) {
  const __m128i bits = _mm_castps_si128(gi_texel_detail::Load(colour));
  const __m128i sign = _mm_and_si128(bits, _mm_set1_epi32(static_cast<int32_t>(0x80000000u)));
  const __m128i magnitude = _mm_xor_si128(bits, sign);
  const __m128i rounded = _mm_and_si128(_mm_add_epi32(magnitude, _mm_set1_epi32(kHalfRoundingAddend)),
                                        _mm_set1_epi32(~(2 * kHalfRoundingAddend - 1)));
  const __m128i asGiven = _mm_or_si128(
      _mm_cmplt_epi32(magnitude, _mm_set1_epi32(kHalfSubnormalLimit - kHalfRoundingAddend + kHalfExponentRebias)),
      _mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x7F800000)));
  const __m128i value = _mm_or_si128(gi_texel_detail::Select(asGiven, magnitude, rounded), sign);
  const __m128i halves = _mm_cvtps_ph(_mm_castsi128_ps(value), _MM_FROUND_TO_NEAREST_INT);
  uint64_t texel;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&texel), halves);
  return texel;
}

// Whether the processor converts floats to halves itself (detected once, before main). The
// conversion is a VEX-encoded instruction, so it also needs the system to keep the AVX state.
inline bool GiHasHalfConversion() {
  const CpuFeatureFlags& flags = GetCpuFeatureFlags();
  return flags.f16c != 0 && flags.avx != 0;
}

namespace gi_texel_detail {

__attribute__((target("f16c"))) inline void PackHalf4RowF16c(const GiTexelColor* colours, uint32_t count, uint8_t* out) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t texel = PackHalf4F16c(colours[i]);
    std::memcpy(out + size_t{i} * 8, &texel, sizeof texel);
  }
}

}  // namespace gi_texel_detail

// Stores count colours as Half4 texels first..first+count-1 of destination; the form is chosen once
// per call, so a kernel packing a row pays the processor check once.
inline void PackHalf4Row(const GiTexelColor* colours, uint32_t count, uint32_t first, void* destination) {
  uint8_t* out = static_cast<uint8_t*>(destination) + size_t{first} * 8;
  if (GiHasHalfConversion()) {
    gi_texel_detail::PackHalf4RowF16c(colours, count, out);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t texel = PackHalf4(colours[i]);
    std::memcpy(out + size_t{i} * 8, &texel, sizeof texel);
  }
}

inline uint32_t PackIntensityChroma(const GiTexelColor& colour, int32_t rgbaOrder) {
  const float sum = (colour.g + colour.r) + colour.b;
  float red = kChromaDefaultRatio;
  float blue = kChromaDefaultRatio;
  if (sum >= kChromaMinSum) {
    const float scale = kChromaRatioFull / sum;
    red = colour.r * scale;
    blue = colour.b * scale;
  }
  float intensity = sum * kChromaCodeScale;
  if (intensity > kChromaCodeScale) intensity = kChromaCodeScale;
  const uint32_t code = static_cast<uint32_t>(gi_texel_detail::Truncate(intensity));
  const uint32_t high = (code >> 8) & 0xFF;
  const uint32_t low = code & 0xFF;
  const uint32_t redByte = static_cast<uint32_t>(gi_texel_detail::Truncate(red)) & 0xFF;
  const uint32_t blueByte = static_cast<uint32_t>(gi_texel_detail::Truncate(blue)) & 0xFF;
  if (rgbaOrder != 0) return high | redByte << 8 | blueByte << 16 | low << 24;
  return blueByte | redByte << 8 | high << 16 | low << 24;
}

inline uint32_t PackR11G11B10Float(const GiTexelColor& colour) {
  const __m128i bits = _mm_castps_si128(gi_texel_detail::Load(colour));
  const __m128i negative = _mm_srai_epi32(bits, 31);
  const __m128i magnitude = _mm_and_si128(bits, _mm_set1_epi32(0x7FFFFFFF));
  const __m128i subnormal = _mm_cmplt_epi32(magnitude, _mm_set1_epi32(0x38800000));
  // Rebias 127 -> 15, less half of the bits shifted out (round half up); the field then ends at 31.
  const __m128i rebased = _mm_sub_epi32(magnitude, _mm_setr_epi32(0x37FF0000, 0x37FF0000, 0x37FE0000, 0));
  const __m128i overflow = _mm_cmpgt_epi32(rebased, _mm_set1_epi32(0x0FFFFFFF));
  const __m128i normal = _mm_slli_epi32(rebased, 4);
  const __m128 scaled = _mm_add_ps(_mm_mul_ps(_mm_castsi128_ps(magnitude), _mm_setr_ps(1048576.0f, 1048576.0f, 524288.0f, 0.0f)),
                                   _mm_set1_ps(kGiRoundBias));
  // Truncated first, then moved to the top of the lane (exact: the codes are below 2^7).
  const __m128i small = _mm_cvttps_epi32(
      _mm_mul_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(scaled)), _mm_setr_ps(2097152.0f, 2097152.0f, 4194304.0f, 0.0f)));
  __m128i lanes = gi_texel_detail::Select(overflow, _mm_set1_epi32(-1), normal);
  lanes = gi_texel_detail::Select(subnormal, small, lanes);
  lanes = _mm_andnot_si128(negative, lanes);
  alignas(16) uint32_t field[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(field), lanes);
  return (field[0] >> 21) | (field[1] >> 21) << 11 | (field[2] >> 22) << 22;
}

// PackR11G11B10Float of two colours at once (lanes 0-3 the first, 4-7 the second), AVX2: the same
// operations lane for lane. The first texel's word in the low 32 bits, the second's above.
__attribute__((target("avx2"))) inline uint64_t PackR11G11B10FloatPair(__m256 colours) {
  const __m256i bits = _mm256_castps_si256(colours);
  const __m256i negative = _mm256_srai_epi32(bits, 31);
  const __m256i magnitude = _mm256_and_si256(bits, _mm256_set1_epi32(0x7FFFFFFF));
  const __m256i subnormal = _mm256_cmpgt_epi32(_mm256_set1_epi32(0x38800000), magnitude);
  const __m256i rebased = _mm256_sub_epi32(
      magnitude, _mm256_setr_epi32(0x37FF0000, 0x37FF0000, 0x37FE0000, 0, 0x37FF0000, 0x37FF0000, 0x37FE0000, 0));
  const __m256i overflow = _mm256_cmpgt_epi32(rebased, _mm256_set1_epi32(0x0FFFFFFF));
  const __m256i normal = _mm256_slli_epi32(rebased, 4);
  const __m256 scaled = _mm256_add_ps(
      _mm256_mul_ps(_mm256_castsi256_ps(magnitude),
                    _mm256_setr_ps(1048576.0f, 1048576.0f, 524288.0f, 0.0f, 1048576.0f, 1048576.0f, 524288.0f, 0.0f)),
      _mm256_set1_ps(kGiRoundBias));
  const __m256i small = _mm256_cvttps_epi32(
      _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvttps_epi32(scaled)),
                    _mm256_setr_ps(2097152.0f, 2097152.0f, 4194304.0f, 0.0f, 2097152.0f, 2097152.0f, 4194304.0f, 0.0f)));
  __m256i lanes = _mm256_blendv_epi8(normal, _mm256_set1_epi32(-1), overflow);
  lanes = _mm256_blendv_epi8(lanes, small, subnormal);
  lanes = _mm256_andnot_si256(negative, lanes);
  // Per lane the field moved to its place (lane 3 of each texel gives nothing), then summed per texel.
  const __m256i placed = _mm256_sllv_epi32(_mm256_srlv_epi32(lanes, _mm256_setr_epi32(21, 21, 22, 32, 21, 21, 22, 32)),
                                           _mm256_setr_epi32(0, 11, 22, 0, 0, 11, 22, 0));
  // The three fields of a texel do not overlap, so their sum is their union.
  __m256i words = _mm256_or_si256(placed, _mm256_shuffle_epi32(placed, _MM_SHUFFLE(2, 3, 0, 1)));
  words = _mm256_or_si256(words, _mm256_shuffle_epi32(words, _MM_SHUFFLE(1, 0, 3, 2)));
  return static_cast<uint32_t>(_mm256_cvtsi256_si32(words)) |
         uint64_t{static_cast<uint32_t>(_mm256_extract_epi32(words, 4))} << 32;
}

inline uint32_t PackRgb9E5(const GiTexelColor& colour) {
  float channel[3] = {colour.r, colour.g, colour.b};
  for (float& c : channel) {
    if (c != c) {
      c = kSharedExpMax;
    } else if (c < 0.0f) {
      c = 0.0f;
    } else if (c > kSharedExpMax) {
      c = kSharedExpMax;
    }
  }
  float peak = channel[0] > channel[1] ? channel[0] : channel[1];
  if (channel[2] > peak) peak = channel[2];
  int32_t exponent = static_cast<int32_t>((gi_texel_detail::FloatBits(peak) >> 23) & 0xFF) - 126;
  if (exponent < -15) exponent = -15;
  const float scale = gi_texel_detail::BitsFloat(static_cast<uint32_t>(136 - exponent) << 23);
  uint32_t mantissa[3];
  for (int i = 0; i < 3; ++i) mantissa[i] = static_cast<uint32_t>(gi_texel_detail::Truncate(channel[i] * scale + kGiRoundBias));
  if (mantissa[0] >= 512 || mantissa[1] >= 512 || mantissa[2] >= 512) {
    ++exponent;
    for (uint32_t& m : mantissa) m >>= 1;
  }
  return static_cast<uint32_t>(exponent + 15) << 27 | (mantissa[2] & 0x1FF) << 18 | (mantissa[1] & 0x1FF) << 9 |
         (mantissa[0] & 0x1FF);
}

// PackRgb9E5 with the three channels in lanes and no branch on the data: the same clamps (a NaN
// to the maximum, below zero to zero), the same peak and exponent, and the same float products and
// truncations, so the same word.
inline uint32_t PackRgb9E5Lanes(const GiTexelColor& colour) {
  const __m128 value = _mm_and_ps(gi_texel_detail::Load(colour), _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)));
  const __m128 maximum = _mm_set1_ps(kSharedExpMax);
  // max(c, 0) then min(., max): a NaN comes out 0 there and is replaced by the maximum.
  const __m128 nan = _mm_cmpunord_ps(value, value);
  const __m128 limited = _mm_min_ps(_mm_max_ps(value, _mm_setzero_ps()), maximum);
  const __m128 channel = _mm_or_ps(_mm_and_ps(nan, maximum), _mm_andnot_ps(nan, limited));
  // peak = g < r ? r : g, then b > peak ? b : peak (max(a, b) is a > b ? a : b).
  const __m128 peak01 = _mm_max_ss(channel, _mm_shuffle_ps(channel, channel, _MM_SHUFFLE(1, 1, 1, 1)));
  const __m128 peak = _mm_max_ss(_mm_shuffle_ps(channel, channel, _MM_SHUFFLE(2, 2, 2, 2)), peak01);
  int32_t exponent = static_cast<int32_t>((gi_texel_detail::FloatBits(_mm_cvtss_f32(peak)) >> 23) & 0xFF) - 126;
  exponent = exponent < -15 ? -15 : exponent;
  const float scale = gi_texel_detail::BitsFloat(static_cast<uint32_t>(136 - exponent) << 23);
  const __m128i codes =
      _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(channel, _mm_set1_ps(scale)), _mm_set1_ps(kGiRoundBias)));
  alignas(16) uint32_t mantissa[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(mantissa), codes);
  const uint32_t carry = (mantissa[0] >= 512) | (mantissa[1] >= 512) | (mantissa[2] >= 512);
  return static_cast<uint32_t>(exponent + static_cast<int32_t>(carry) + 15) << 27 |
         ((mantissa[2] >> carry) & 0x1FF) << 18 | ((mantissa[1] >> carry) & 0x1FF) << 9 | ((mantissa[0] >> carry) & 0x1FF);
}

inline uint32_t PackRgbm8(const GiTexelColor& colour, int32_t rgbaOrder) {
  const __m128 value = gi_texel_detail::Load(colour);
  // max(r, g, b, floor) in every lane.
  __m128 peak = _mm_max_ps(_mm_shuffle_ps(value, value, _MM_SHUFFLE(0, 0, 0, 0)),
                           _mm_shuffle_ps(value, value, _MM_SHUFFLE(1, 1, 1, 1)));
  peak = _mm_max_ps(peak, _mm_shuffle_ps(value, value, _MM_SHUFFLE(2, 2, 2, 2)));
  peak = _mm_max_ps(peak, _mm_set1_ps(kMultiplierFloor));
  const __m128 m = _mm_mul_ps(peak, _mm_set1_ps(kGiByteScale));
  // ceil(m) = -floor(-m), floor(y) = round(2y - 0.5) >> 1.
  const __m128i floorOfNegative = _mm_srai_epi32(
      _mm_cvtps_epi32(_mm_sub_ps(_mm_set1_ps(kGiCeilingOffset), _mm_add_ps(m, m))), 1);
  const __m128 ceiling = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_setzero_si128(), floorOfNegative));
  const __m128 z = _mm_mul_ps(ceiling, _mm_set1_ps(kGiUnitPerByte));
  __m128 reciprocal = _mm_rcp_ps(z);
  reciprocal = _mm_sub_ps(_mm_add_ps(reciprocal, reciprocal), _mm_mul_ps(_mm_mul_ps(reciprocal, z), reciprocal));
  __m128 lanes = _mm_mul_ps(_mm_mul_ps(value, _mm_set1_ps(kGiByteScale)), reciprocal);
  // Lane 3 becomes the multiplier byte.
  const __m128 multiplier = _mm_mul_ps(z, _mm_set1_ps(kGiByteScale));
  lanes = _mm_shuffle_ps(lanes, _mm_shuffle_ps(lanes, multiplier, _MM_SHUFFLE(3, 3, 2, 2)), _MM_SHUFFLE(2, 0, 1, 0));
  if (rgbaOrder != 1) lanes = _mm_shuffle_ps(lanes, lanes, _MM_SHUFFLE(3, 0, 1, 2));
  const __m128i words = _mm_cvtps_epi32(lanes);
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(words, words), _mm_setzero_si128());
  return static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
}

// Stores texel index of destination in format; formats 1, 3 and above 6 store nothing. IntensityChroma
// is red-first for any non-zero order, Rgbm8 only for 1. Touches nothing but the one texel.
inline void PackTexel(const GiTexelColor& colour, GiTexelFormat format, uint32_t index, void* destination, int32_t rgbaOrder) {
  switch (format) {
    case GiTexelFormat::Half4: {
      const uint64_t texel = PackHalf4(colour);
      std::memcpy(static_cast<uint8_t*>(destination) + size_t{index} * 8, &texel, sizeof texel);
      return;
    }
    case GiTexelFormat::IntensityChroma:
      gi_texel_detail::StoreWord(destination, index, PackIntensityChroma(colour, rgbaOrder));
      return;
    case GiTexelFormat::R11G11B10Float:
      gi_texel_detail::StoreWord(destination, index, PackR11G11B10Float(colour));
      return;
    case GiTexelFormat::Rgb9E5:
      gi_texel_detail::StoreWord(destination, index, PackRgb9E5(colour));
      return;
    case GiTexelFormat::Rgbm8:
      gi_texel_detail::StoreWord(destination, index, PackRgbm8(colour, rgbaOrder));
      return;
  }
}
