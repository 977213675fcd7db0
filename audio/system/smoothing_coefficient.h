// The per-sample coefficient that brings a one-pole envelope to within (1 - a) of its target after b
// samples: 1 - (1 - a)^(1 / b), on fast polynomial forms of the base-2 logarithm and exponent (the
// exponent bits split off, one short polynomial each). One body serves a single pair and four pairs
// at once (the batch form the mixer's envelopes use); every choice is a select, never a branch.
#pragma once

#include <cstddef>
#include <cstdint>

namespace smoothing_detail {

using FloatLanes = float __attribute__((vector_size(16)));
using IntLanes = int32_t __attribute__((vector_size(16)));
using UintLanes = uint32_t __attribute__((vector_size(16)));

// Bits of sqrt(1/2): subtracting them splits a float into 2^e times a mantissa in [sqrt(1/2), sqrt(2)).
constexpr uint32_t kSqrtHalfBits = 0x3F3504F3u;
// Adding and subtracting 1.5 * 2^23 rounds a float below 2^22 to the nearest integer.
constexpr float kRoundingShift = 12582912.0f;

inline uint32_t Bits(float value) { return __builtin_bit_cast(uint32_t, value); }
inline UintLanes Bits(FloatLanes value) { return __builtin_bit_cast(UintLanes, value); }
inline float FromBits(uint32_t bits) { return __builtin_bit_cast(float, bits); }
inline FloatLanes FromBits(UintLanes bits) { return __builtin_bit_cast(FloatLanes, bits); }
inline float ToFloat(int32_t value) { return static_cast<float>(value); }
inline FloatLanes ToFloat(IntLanes value) { return __builtin_convertvector(value, FloatLanes); }
inline int32_t ToSigned(uint32_t value) { return static_cast<int32_t>(value); }
inline IntLanes ToSigned(UintLanes value) { return __builtin_convertvector(value, IntLanes); }
inline uint32_t ToUnsigned(int32_t value) { return static_cast<uint32_t>(value); }
inline UintLanes ToUnsigned(IntLanes value) { return __builtin_convertvector(value, UintLanes); }

// log2(1 + x) / x on [sqrt(1/2) - 1, sqrt(2) - 1]: a degree-5 fit at Chebyshev nodes, relative error
// of x times it below 9e-6.
template <class F>
[[gnu::always_inline]] inline F Log2OnePlusOverX(F x) {
  return 1.4427003860f +
         x * (-0.7211957574f + x * (0.4799255729f + x * (-0.3669257760f + x * (0.3168981969f + x * -0.2022892684f))));
}

// (2^f - 1) / f on [-1/2, 1/2]: a degree-3 fit, relative error of f times it below 1.7e-5.
template <class F>
[[gnu::always_inline]] inline F Exp2MinusOneOverF(F f) {
  return 0.6931367517f + f * (0.2402253002f + f * (0.0558382832f + f * 0.0096567106f));
}

// log2(1 - a) for a < 1: the exponent of 1 - a plus x P(x) of its mantissa; when 1 - a lies near 1
// the mantissa's offset x is -a itself, so a small a keeps its digits.
template <class F>
[[gnu::always_inline]] inline F Log2OneMinus(F a) {
  const auto bits = Bits(1.0f - a);
  const auto exponent = ToSigned(bits - kSqrtHalfBits) >> 23;
  const F mantissa = FromBits(bits - (ToUnsigned(exponent) << 23));
  const F x = exponent == 0 ? -a : mantissa - 1.0f;
  return ToFloat(exponent) + x * Log2OnePlusOverX(x);
}

// 2^y - 1 = 2^k (2^f - 1) + (2^k - 1) with k the nearest integer and |f| <= 1/2: one polynomial for
// every y, and a tiny result (k = 0) keeps its digits.
template <class F>
[[gnu::always_inline]] inline F Exp2MinusOne(F y) {
  y = y < -126.0f ? F{} - 126.0f : y;
  y = y > 127.0f ? F{} + 127.0f : y;
  const F shifted = y + kRoundingShift;
  const F whole = shifted - kRoundingShift;
  const auto k = ToSigned(Bits(shifted) - Bits(kRoundingShift));
  const F f = y - whole;
  const F scale = FromBits(ToUnsigned(k + 127) << 23);
  return scale * (f * Exp2MinusOneOverF(f)) + (scale - 1.0f);
}

template <class F>
[[gnu::always_inline]] inline F Coefficient(F a, F b) {
  const auto valid = (b > 0.0f) & (a < 1.0f);
  const F safeA = valid ? a : F{} + 0.5f;
  const F safeB = valid ? b : F{} + 1.0f;
  const F coefficient = -Exp2MinusOne(Log2OneMinus(safeA) / safeB);
  return valid ? coefficient : F{} + 1.0f;
}

}  // namespace smoothing_detail

// 1 when b <= 0 (and when 1 - a is not positive: the envelope jumps at once).
inline float ComputeSmoothingCoefficient(float a, float b) { return smoothing_detail::Coefficient(a, b); }

// The same for count pairs, four at a time.
inline void ComputeSmoothingCoefficients(const float* a, const float* b, float* out, size_t count) {
  using smoothing_detail::FloatLanes;
  constexpr size_t kLanes = sizeof(FloatLanes) / sizeof(float);
  size_t i = 0;
  // Two vectors a step: their independent chains fill each other's latencies.
  for (; i + 2 * kLanes <= count; i += 2 * kLanes) {
    FloatLanes va0, vb0, va1, vb1;
    __builtin_memcpy(&va0, a + i, sizeof va0);
    __builtin_memcpy(&vb0, b + i, sizeof vb0);
    __builtin_memcpy(&va1, a + i + kLanes, sizeof va1);
    __builtin_memcpy(&vb1, b + i + kLanes, sizeof vb1);
    const FloatLanes result0 = smoothing_detail::Coefficient(va0, vb0);
    const FloatLanes result1 = smoothing_detail::Coefficient(va1, vb1);
    __builtin_memcpy(out + i, &result0, sizeof result0);
    __builtin_memcpy(out + i + kLanes, &result1, sizeof result1);
  }
  for (; i + kLanes <= count; i += kLanes) {
    FloatLanes va, vb;
    __builtin_memcpy(&va, a + i, sizeof va);
    __builtin_memcpy(&vb, b + i, sizeof vb);
    const FloatLanes result = smoothing_detail::Coefficient(va, vb);
    __builtin_memcpy(out + i, &result, sizeof result);
  }
  for (; i < count; ++i) out[i] = ComputeSmoothingCoefficient(a[i], b[i]);
}
