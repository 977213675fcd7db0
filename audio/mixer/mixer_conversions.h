// The mixer's fast conversions and their constants: decibels to a linear gain, the meters'
// sample-rate dependent factors and the suspension threshold of a mixer asset. Each is a power of a
// base, formed without the math library: log2 of the base from its exponent bits plus a quadratic of
// its mantissa, times the exponent, clamped below; then 2^y from its integer part placed in the
// exponent bits times a quadratic of what is left. The bases are 2, so their logarithm is exact and
// only the final power carries an error (below 3e-4 relative).
#pragma once

#include <cstdint>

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

inline uint32_t Bits(float value) { return __builtin_bit_cast(uint32_t, value); }
inline float FromBits(uint32_t bits) { return __builtin_bit_cast(float, bits); }

// log2(x) for x > 0: the unbiased exponent plus x' (a + b x') of the mantissa 1 + x' in [1, 2); the
// quadratic is exact at both ends, so powers of two come out exact.
inline float FastLog2(float x) {
  const uint32_t bits = Bits(x);
  const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF) - 127;
  const float m = FromBits((bits & 0x007FFFFFu) | 0x3F800000u) - 1.0f;
  return static_cast<float>(exponent) + m * (1.3465735903f - 0.3465735903f * m);
}

// 2^y, y clamped to [-126, 127]: y = k / 2 + f with k the nearest integer to 2y and |f| <= 1/4;
// 2^(k / 2) is 2^(k >> 1) in the exponent bits times sqrt(2) for an odd k, and 2^f a quadratic
// through 1 at f = 0, so that factors close to 1 (per-frame decays) stay close (relative error
// below 2.4e-4).
inline float FastExp2(float y) {
  y = y < -126.0f ? -126.0f : y;
  y = y > 127.0f ? 127.0f : y;
  constexpr float kRoundingShift = 12582912.0f;  // 1.5 * 2^23
  const float shifted = 2.0f * y + kRoundingShift;
  const int32_t k = static_cast<int32_t>(Bits(shifted) - Bits(kRoundingShift));
  const float f = y - 0.5f * (shifted - kRoundingShift);
  const int32_t whole = k >> 1;
  const float half = (k & 1) != 0 ? 1.4142135624f : 1.0f;
  const float scale = FromBits(static_cast<uint32_t>(whole + 127) << 23);
  return scale * half * (1.0f + f * (0.6957f + f * 0.24025f));
}

// base^exponent for base > 0, the product clamped below so that tiny results stay normal.
inline float FastPower(float base, float exponent) {
  float y = FastLog2(base) * exponent;
  y = y < -126.0f ? -126.0f : y;
  return FastExp2(y);
}

}  // namespace mixer_detail

// 0 at or below the silence floor, else 10^(decibels / 20) on the fast power.
inline float DecibelsToLinear(float decibels) {
  if (!(decibels > kMixerSilenceFloorDecibels)) return 0.0f;
  return mixer_detail::FastPower(kMixerDecibelBase, decibels * kMixerDecibelScale);
}
