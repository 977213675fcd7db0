// The GI runtime's output texel encodings: one colour of four floats stored as one texel of a
// destination array. Half4 texels take 8 bytes, the others 4; all words are little-endian.
#pragma once

#include <cstdint>

enum class GiTexelFormat : int32_t {
  Half4 = 0,            // four IEEE binary16 values r, g, b, a
  IntensityChroma = 2,  // 16-bit intensity and the red and blue shares of it
  R11G11B10Float = 4,   // unsigned small floats, no sign bits
  Rgb9E5 = 5,           // three 9-bit mantissas and a shared exponent
  Rgbm8 = 6,            // three colour bytes and a multiplier byte
};

struct GiTexelColor {
  float r;
  float g;
  float b;
  float a;
};

// The byte-order flag: 1 red first, 0 blue first.
inline bool IsValidRgbaOrder(int32_t value) { return value == 0 || value == 1; }

// Stores texel index of destination in format; formats 1, 3 and above 6 store nothing. IntensityChroma
// is red-first for any non-zero order, Rgbm8 only for 1. Touches nothing but the one texel.
void PackTexel(GiTexelColor colour, GiTexelFormat format, uint32_t index, void* destination, int32_t rgbaOrder);

// The single encodings, as words.
uint64_t PackHalf4(GiTexelColor colour);
uint32_t PackIntensityChroma(GiTexelColor colour, int32_t rgbaOrder);
uint32_t PackR11G11B10Float(GiTexelColor colour);
uint32_t PackRgb9E5(GiTexelColor colour);
uint32_t PackRgbm8(GiTexelColor colour, int32_t rgbaOrder);
