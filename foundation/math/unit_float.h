// Unit floats: the clamp to [0, 1] and the rounded 8-bit quantisation that pixel code, vertex
// conversion and colour packing share.
#pragma once

#include <cmath>
#include <cstdint>

// The upper clamp and the rounding bias of QuantizeUnitFloat; flare texture layouts share them.
constexpr float kUnitFloatUpperClamp = 1.0f;
constexpr float kUnitFloatRoundingBias = 0.5f;

// The value clamped to [0, 1]; NaN gives 0.
inline float SaturateFloat(float value) {
  return value > 0.0f ? (value < kUnitFloatUpperClamp ? value : kUnitFloatUpperClamp) : 0.0f;
}

// The range scale of QuantizeUnitFloat: callers keep the result in an 8-bit channel.
constexpr float kUnitFloatQuantizeScale = 255.0f;

// The value clamped to [0, 1], times the range scale, plus 0.5, truncated: a unit float to a byte,
// rounded. NaN is tested for explicitly (converting it to an integer is undefined) and gives 0.
inline uint8_t QuantizeUnitFloat(float value) {
  if (std::isnan(value)) return 0;
  return static_cast<uint8_t>(SaturateFloat(value) * kUnitFloatQuantizeScale + kUnitFloatRoundingBias);
}
