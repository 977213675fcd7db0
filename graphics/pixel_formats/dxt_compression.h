// RGBA32 pixels to DXT1 (8-byte) or DXT5 (16-byte) blocks, row-major, ceil(width / 4) to a block
// row. Edge blocks repeat the image's last columns and rows to fill their 4x4 footprint.
#pragma once

#include <cstdint>

#include "graphics/pixel_formats/color_types.h"

// Nothing for a width or height <= 0. The dither request is passed to the encoder, whose current
// version ignores it.
void CompressImageToDXT(int32_t width, int32_t height, const ColorRGBA32* pixels, uint8_t* destination,
                        bool withAlpha, bool dither);
