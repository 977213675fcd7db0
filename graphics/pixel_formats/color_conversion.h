// Scalar colour helpers the image code and the texture classes share: clamping and 8-bit
// quantisation of unit floats, rounding, and (from foundation/math/color_space.h) the standard sRGB transfer curves.
#pragma once

#include <cstdint>

#include "foundation/math/color_space.h"
#include "foundation/math/unit_float.h"
#include "graphics/pixel_formats/color_types.h"

// floor(value + 0.5).
int32_t RoundHalfUp(float value);
// Red, green and blue decoded from sRGB; alpha is not a colour and stays.
ColorRGBAf GammaToLinearColor(const ColorRGBAf& color);
