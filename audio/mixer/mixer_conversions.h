// The mixer's fast conversions and their constants: decibels to a linear gain, the meters'
// sample-rate dependent factors and the suspension threshold of a mixer asset. Each is a power of a
// base, formed without the math library: log2 of the base from its exponent bits plus a quadratic of
// its mantissa, times the exponent, clamped below; then 2^y from its integer part placed in the
// exponent bits times a quadratic of what is left. The bases are 2, so their logarithm is exact and
// only the final power carries an error (below 3e-4 relative).
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/system/smoothing_coefficient.h"

// Decibel values at or below this are silence (gain 0).
constexpr float kMixerSilenceFloorDecibels = -100.0f;
// DecibelsToLinear(x) = kMixerDecibelBase^(x * kMixerDecibelScale) = 10^(x / 20).
constexpr float kMixerDecibelBase = 2.0f;
constexpr float kMixerDecibelScale = 0.16609640474436813f;  // log2(10) / 20

// The meters (MixerGroupState::InitForSampleRate): the mean square covers 99 % of a step in 300 ms,
// a peak releases 99 % in 1.5 s, and a held value decays by 20 dB a second after its two seconds.
constexpr float kMixerMeterFraction = 0.99f;
constexpr float kMixerMeterTime = 0.3f;
constexpr float kMixerReleaseFraction = 0.99f;
constexpr float kMixerReleaseTime = 1.5f;
constexpr float kMixerHoldDecayExponent = -3.3219280948873623f;  // 2^-3.32 = 0.1 a second
constexpr float kMixerHoldSeconds = 2.0f;

// The suspension threshold of a mixer asset: suspendThreshold is in decibels of the level envelope
// (a mean of squared peaks, so a power): kSuspendBase^(suspendThreshold * kSuspendScale) =
// 10^(suspendThreshold / 10).
constexpr float kDefaultSuspendThreshold = -80.0f;
constexpr float kSuspendBase = 2.0f;
constexpr float kSuspendScale = 0.33219280948873623f;  // log2(10) / 10

// The curve kind 4 jumps to its target once the position passes this.
constexpr double kMixerJumpEpsilon = 1e-6;

namespace mixer_detail {

constexpr uint32_t Bits(float value) { return __builtin_bit_cast(uint32_t, value); }
constexpr float FromBits(uint32_t bits) { return __builtin_bit_cast(float, bits); }

// log2(x) for x > 0: the unbiased exponent plus x' (a + b x') of the mantissa 1 + x' in [1, 2); the
// quadratic is exact at both ends, so powers of two come out exact.
constexpr float FastLog2(float x) {
  const uint32_t bits = Bits(x);
  const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF) - 127;
  const float m = FromBits((bits & 0x007FFFFFu) | 0x3F800000u) - 1.0f;
  return static_cast<float>(exponent) + m * (1.3465735903f - 0.3465735903f * m);
}

// 2^y, y clamped to [-126, 127]: y = k / 2 + f with k the nearest integer to 2y and |f| <= 1/4;
// 2^(k / 2) is 2^(k >> 1) in the exponent bits times sqrt(2) for an odd k, and 2^f a quadratic
// through 1 at f = 0, so that factors close to 1 (per-frame decays) stay close (relative error
// below 2.4e-4). One body serves a float and four lanes; every choice is a select.
template <class F>
[[gnu::always_inline]] inline F FastExp2Lanes(F y) {
  using smoothing_detail::Bits;
  using smoothing_detail::FromBits;
  using smoothing_detail::ToFloat;
  using smoothing_detail::ToSigned;
  using smoothing_detail::ToUnsigned;
  y = y > -126.0f ? y : F{} - 126.0f;
  y = y < 127.0f ? y : F{} + 127.0f;
  constexpr float kRoundingShift = 12582912.0f;  // 1.5 * 2^23
  const F shifted = 2.0f * y + kRoundingShift;
  const auto k = ToSigned(Bits(shifted) - Bits(kRoundingShift));
  const F f = y - 0.5f * (shifted - kRoundingShift);
  const auto whole = k >> 1;
  const F half = 1.0f + ToFloat(k & 1) * 0.4142135624f;
  const F scale = FromBits(ToUnsigned(whole + 127) << 23);
  return scale * half * (1.0f + f * (0.6957f + f * 0.24025f));
}
inline float FastExp2(float y) { return FastExp2Lanes(y); }

// base^exponent for base > 0, the product clamped below so that tiny results stay normal.
inline float FastPower(float base, float exponent) {
  return FastExp2(FastLog2(base) * exponent);
}


template <class F>
[[gnu::always_inline]] inline F DecibelsToLinearLanes(F decibels) {
  constexpr float kScale = FastLog2(kMixerDecibelBase) * kMixerDecibelScale;
  const F gain = FastExp2Lanes(decibels * kScale);
  return decibels > kMixerSilenceFloorDecibels ? gain : F{};
}

}  // namespace mixer_detail

// 0 at or below the silence floor (a NaN too), else 10^(decibels / 20) on the fast power, the
// base's logarithm taken when compiling.
inline float DecibelsToLinear(float decibels) { return mixer_detail::DecibelsToLinearLanes(decibels); }

// The same for count values, four at a time (two vectors a step, so that their chains overlap).
inline void DecibelsToLinear(const float* decibels, float* out, size_t count) {
  using smoothing_detail::FloatLanes;
  constexpr size_t kLanes = sizeof(FloatLanes) / sizeof(float);
  size_t i = 0;
  for (; i + 2 * kLanes <= count; i += 2 * kLanes) {
    FloatLanes a, b;
    __builtin_memcpy(&a, decibels + i, sizeof a);
    __builtin_memcpy(&b, decibels + i + kLanes, sizeof b);
    const FloatLanes ra = mixer_detail::DecibelsToLinearLanes(a);
    const FloatLanes rb = mixer_detail::DecibelsToLinearLanes(b);
    __builtin_memcpy(out + i, &ra, sizeof ra);
    __builtin_memcpy(out + i + kLanes, &rb, sizeof rb);
  }
  for (; i < count; ++i) out[i] = DecibelsToLinear(decibels[i]);
}
