// The constants of the GI texel encodings, shared by the encoders and the reader, which must undo
// exactly what the encoders do. Colours are linear; IntensityChroma and Rgbm8 hold values in 0..1.
#pragma once

#include <cstdint>

// Added before truncation to round to nearest (R11G11B10Float, Rgb9E5).
constexpr float kGiRoundBias = 0.5f;
// One byte's full scale, and its unit.
constexpr float kGiByteScale = 255.0f;
constexpr float kGiUnitPerByte = 1.0f / 255.0f;

// IntensityChroma: below this sum the chroma is unknown and both ratios take the default (a grey);
// ratios are r / sum and b / sum in units of 1/255; the 16-bit code is the sum in units of 1/65535.
constexpr float kChromaMinSum = 1.0e-5f;
constexpr float kChromaRatioFull = 255.0f;
constexpr float kChromaDefaultRatio = 85.0f;
constexpr float kChromaCodeScale = 65535.0f;
constexpr float kChromaIntensityScale = 1.0f / 65535.0f;

// Rgb9E5: the largest value the format holds (511/512 x 2^16).
constexpr float kSharedExpMax = 65408.0f;

// Rgbm8: the multiplier is the peak rounded up to a multiple of 1/255; colour bytes are
// channel / multiplier x 255. The floor keeps the multiplier of black at 1/255. The reader's scale
// undoes both byte scales: channel = colour byte x multiplier byte / 255^2.
constexpr float kMultiplierFloor = 1.0e-6f;
constexpr float kMultiplierScale = 1.0f / (255.0f * 255.0f);
// Offset of the branch-free ceiling: ceil(m) = -(round(offset - 2m) >> 1).
constexpr float kGiCeilingOffset = -0.5f;

// Half4, on the float's magnitude bits x: x + addend - rebias rounds the 13 dropped mantissa bits
// half up and moves the exponent bias from 127 to 15. Below the subnormal limit (2^-14) the
// magnitude x 2^24 is rounded to nearest even; from the overflow limit (65520, where rounding
// passes 65504) on the result is infinity.
constexpr int32_t kHalfRoundingAddend = 0x1000;
constexpr int32_t kHalfExponentRebias = 0x38000000;
constexpr int32_t kHalfSubnormalLimit = 0x38800000 + kHalfRoundingAddend - kHalfExponentRebias;
constexpr int32_t kHalfOverflowLimit = 0x477FF000 + kHalfRoundingAddend - kHalfExponentRebias;
constexpr int32_t kHalfOverflowPattern = 0x7C000000;
constexpr float kHalfSubnormalScale = 16777216.0f;  // 2^24
