// In-place decodings of packed pixel encodings: two-channel normal maps and RGBM colour.
#pragma once

#include <cstdint>

#include "graphics/pixel_formats/texture_format.h"

// For every 4-byte pixel (b0, b1, b2, b3): x from b3 and y from b1 in -1..1, z = sqrt(1 - x^2 - y^2)
// (0 for a negative radicand); the pixel becomes (b3, b1, z as a truncated byte, 255).
void DecodeNormalMapXYPixels(uint8_t* pixels, int64_t count);
// Colour stored with a multiplier in alpha: every channel becomes min(c x a x range / 510, 255) and
// alpha 255, for 32-bit pixels of a byte format with alpha (false, nothing changed, otherwise).
bool DecodeRGBMPixels(int32_t width, int32_t height, uint8_t* pixels, int32_t rowBytes, TextureFormat format,
                      int32_t range);
