/*
 * Converts channels between sRGB and linear light, leaving alpha unchanged, and rounds floats to
 * the nearest integer.
 */
#include "render/textures/image/color_conversion.h"

#include <cmath>

// Ties go towards positive infinity: 2.5 gives 3 and -2.5 gives -2.
int32_t RoundHalfUp(float value) { return static_cast<int32_t>(std::floor(value + 0.5f)); }

float SrgbToLinear(float value) {
  if (value <= 0.04045f) return value / 12.92f;
  return std::pow((value + 0.055f) / 1.055f, 2.4f);
}

float LinearToSrgb(float value) {
  if (value <= 0.0f) return 0.0f;
  if (value <= 0.0031308f) return value * 12.92f;
  return 1.055f * std::pow(value, 1.0f / 2.4f) - 0.055f;
}

ColorRGBAf GammaToLinearColor(const ColorRGBAf& color) {
  return {SrgbToLinear(color.r), SrgbToLinear(color.g), SrgbToLinear(color.b), color.a};
}
