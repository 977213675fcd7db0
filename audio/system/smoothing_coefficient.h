// The per-sample coefficient that brings a one-pole envelope to within (1 - a) of its target after b
// samples: 1 - (1 - a)^(1 / b), on fast polynomial forms of the base-2 logarithm and exponent. One
// body serves a single pair and four pairs at once (the batch form the mixer's envelopes use); every
// choice is a select, never a branch.
#pragma once

#include <cstddef>
#include <cstdint>

namespace smoothing_detail {

using FloatLanes = float __attribute__((vector_size(16)));
using IntLanes = int32_t __attribute__((vector_size(16)));
using UintLanes = uint32_t __attribute__((vector_size(16)));

constexpr float kTwoOverLn2 = 2.8853900817779268f;
constexpr float kLn2 = 0.6931471805599453f;
constexpr float kSqrt2 = 1.41421356237309505f;

inline uint32_t Bits(float value) { return __builtin_bit_cast(uint32_t, value); }
inline UintLanes Bits(FloatLanes value) { return __builtin_bit_cast(UintLanes, value); }
inline float FromBits(uint32_t bits) { return __builtin_bit_cast(float, bits); }
inline FloatLanes FromBits(UintLanes bits) { return __builtin_bit_cast(FloatLanes, bits); }
inline int32_t ToInt(float value) { return static_cast<int32_t>(value); }
inline IntLanes ToInt(FloatLanes value) { return __builtin_convertvector(value, IntLanes); }
inline float ToFloat(int32_t value) { return static_cast<float>(value); }
inline FloatLanes ToFloat(IntLanes value) { return __builtin_convertvector(value, FloatLanes); }
inline int32_t ToSigned(uint32_t value) { return static_cast<int32_t>(value); }
inline IntLanes ToSigned(UintLanes value) { return __builtin_convertvector(value, IntLanes); }
inline uint32_t ToUnsigned(int32_t value) { return static_cast<uint32_t>(value); }
inline UintLanes ToUnsigned(IntLanes value) { return __builtin_convertvector(value, UintLanes); }

// log2 of (1 + t) / (1 - t) for |t| <= 0.1716: the odd series of the inverse hyperbolic tangent,
// whose next term is below 1e-7 of the result.
template <class F>
F Log2FromT(F t) {
  const F t2 = t * t;
  return kTwoOverLn2 * t * (1.0f + t2 * (1.0f / 3.0f + t2 * (1.0f / 5.0f + t2 * (1.0f / 7.0f))));
}

// log2(1 - a) for a < 1 with 1 - a a normal float; for 1 - a near 1 the series argument comes from
// a itself, so a small a keeps its digits.
template <class F>
F Log2OneMinus(F a) {
  const auto bits = Bits(1.0f - a);
  const auto rawExponent = ToSigned((bits >> 23) & 0xFFu) - 127;
  const F mantissa = FromBits((bits & 0x007FFFFFu) | 0x3F800000u);
  const auto high = mantissa > kSqrt2;
  const F m = mantissa * (high ? F{} + 0.5f : F{} + 1.0f);
  const F exponent = ToFloat(rawExponent) + (high ? F{} + 1.0f : F{});
  const auto nearOne = (a > -0.41421356f) & (a <= 0.29289322f);
  const F t = (nearOne ? -a : m - 1.0f) / (nearOne ? 2.0f - a : m + 1.0f);
  return (nearOne ? F{} : exponent) + Log2FromT(t);
}

// 2^y - 1; near 0 from the series of e^z - 1, so a tiny result keeps its digits.
template <class F>
F Exp2MinusOne(F y) {
  y = y < -126.0f ? F{} - 126.0f : y;
  y = y > 127.0f ? F{} + 127.0f : y;
  const F z = y * kLn2;
  const F series = z * (1.0f + z * (0.5f + z * (1.0f / 6.0f + z * (1.0f / 24.0f + z * (1.0f / 120.0f)))));
  // Otherwise 2^floor(y) in the exponent bits times 2^fraction by its Taylor polynomial on [0, 1).
  auto whole = ToInt(y);
  F wholeFloat = ToFloat(whole);
  const auto below = y < wholeFloat;
  wholeFloat = wholeFloat - (below ? F{} + 1.0f : F{});
  whole = ToInt(wholeFloat);
  const F f = y - wholeFloat;
  const F p = 1.0f + f * (0.6931472f + f * (0.2402265f + f * (0.0555041f + f * (0.0096181f +
                                                                              f * (0.0013333f + f * 0.0001540f)))));
  const F general = p * FromBits(ToUnsigned(whole + 127) << 23) - 1.0f;
  return ((z > -0.125f) & (z < 0.125f)) ? series : general;
}

template <class F>
F Coefficient(F a, F b) {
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
  const size_t whole = count - count % kLanes;
  size_t i = 0;
  for (; i < whole; i += kLanes) {
    FloatLanes va, vb;
    __builtin_memcpy(&va, a + i, sizeof va);
    __builtin_memcpy(&vb, b + i, sizeof vb);
    const FloatLanes result = smoothing_detail::Coefficient(va, vb);
    __builtin_memcpy(out + i, &result, sizeof result);
  }
  for (; i < count; ++i) out[i] = ComputeSmoothingCoefficient(a[i], b[i]);
}
