// The sRGB transfer functions (IEC 61966-2-1) of one channel, in single precision with the
// arithmetic in double. Shared by the image code, the shader value sheet and the lighting code.
#pragma once

// Decoding: linear below 0.04045 (negative values included), the 2.4 power curve below 1, exactly 1
// at 1, and a plain power above 1 (and for NaN).
float SrgbToLinear(float value);
// Encoding: 0 at or below 0, linear up to 0.0031308, the 1/2.4 power curve below 1, exactly 1 at 1,
// and a plain power above 1 (and for NaN).
float LinearToSrgb(float value);
