// Unit floats: the clamp to [0, 1] and the rounded 8-bit quantisation that pixel code and vertex
// conversion share.
#pragma once

#include <cstdint>

// The value clamped to [0, 1]; NaN gives 0.
inline float SaturateFloat(float value) { return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; }

// The value clamped to [0, 1], times 255, plus 0.5, truncated: a unit float to a byte, rounded.
inline uint8_t QuantizeUnitFloat(float value) { return static_cast<uint8_t>(SaturateFloat(value) * 255.0f + 0.5f); }
