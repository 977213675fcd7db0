// The scalar texel encoder: one colour to one stored texel, returned as a value (format 0 uses all
// 64 bits, the others the low 32). Formats 0, 2, 4 and 5 are bit for bit the storing encoders'
// texels; Rgbm8 truncates its bytes where the storing encoder rounds and saturates, so its bytes
// may be one lower. Other formats give one severity-16 report and 0.
#pragma once
#include <cstdint>

#include "gi/runtime/kernels/texel_formats.h"

uint64_t PackTexelValue(const GiTexelColor& colour, uint32_t format, int32_t redFirst);
