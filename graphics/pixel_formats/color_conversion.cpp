/*
 * Rounds with floor, so -2.5 becomes -2, and decodes sRGB colours without touching alpha.
 */
#include "graphics/pixel_formats/color_conversion.h"

#include <cmath>

int32_t RoundHalfUp(float value) { return static_cast<int32_t>(std::floor(value + 0.5f)); }

ColorRGBAf GammaToLinearColor(const ColorRGBAf& color) {
  return {SrgbToLinear(color.r), SrgbToLinear(color.g), SrgbToLinear(color.b), color.a};
}
