// The small arithmetic style drawing and the caret share: offsets summed as floats, half-up
// rounding, per-channel colour products, 8-bit quantisation and rectangle intersection.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/math/unit_float.h"
#include "foundation/math/small_value_types.h"

namespace gui_style_math {

// Offsets come from stored styles: summed as floats so that no pair of them overflows.
inline float Sum(int32_t a, int32_t b) { return static_cast<float>(a) + static_cast<float>(b); }
inline float RoundHalfUp(float value) { return std::floor(value + 0.5f); }

inline FloatColor Multiply(const float a[4], const float b[4]) {
  return {a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3]};
}
inline FloatColor Multiply(const FloatColor& a, const FloatColor& b) {
  return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

inline Rgba8Color Quantize(const FloatColor& colour) {
  return Rgba8Color{QuantizeUnitFloat(colour.r), QuantizeUnitFloat(colour.g), QuantizeUnitFloat(colour.b),
                    QuantizeUnitFloat(colour.a)};
}

inline FloatRect Intersect(const FloatRect& a, const FloatRect& b) {
  float x0 = std::max(a.x, b.x);
  float y0 = std::max(a.y, b.y);
  float x1 = std::min(a.x + a.width, b.x + b.width);
  float y1 = std::min(a.y + a.height, b.y + b.height);
  return {x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f)};
}

}  // namespace gui_style_math
