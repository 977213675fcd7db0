// Single pixels, bilinear samples and rectangles of raw image data (pixels, width, height, format,
// rows GetRowBytes(width, format) apart, row 0 first in memory), as float or 8-bit colours. Reads of
// the software-decodable block formats decode the blocks around the pixels into a temporary buffer;
// other compressed formats are refused with a report. Calling thread only; temporaries are tag 1.
#pragma once

#include <cstdint>

#include "graphics/pixel_formats/color_types.h"
#include "graphics/pixel_formats/texture_format.h"

// A coordinate outside 0..size - 1 mapped by clamping (clamp true; any coordinate when size < 1
// gives 0) or by its mathematical remainder modulo the size (repeat; 0 when size is 0).
int32_t MapPixelCoordinate(int32_t coordinate, int32_t size, bool clamp);

// The pixel at the mapped (x, y); (1, 1, 1, 1), reported, for an undecodable compressed format.
ColorRGBAf GetPixelColor(const uint8_t* pixels, int32_t width, int32_t height, TextureFormat format, bool clamp,
                         int32_t x, int32_t y);
// Bilinear sample without a half-pixel offset: u = 0 is exactly column 0.
ColorRGBAf GetPixelBilinear(const uint8_t* pixels, int32_t width, int32_t height, TextureFormat format, bool clamp,
                            float u, float v);

// colors[i * w + j] is pixel (x + j, y + i). False, reported, with nothing written, for a
// compressed or unsupported format, an empty rectangle, too few colours or a rectangle outside.
bool SetPixelRegion(uint8_t* pixels, int32_t width, int32_t height, TextureFormat format, int32_t x, int32_t y,
                    int32_t w, int32_t h, int64_t colorCount, const ColorRGBAf* colors);
bool GetPixelRegion(const uint8_t* pixels, int32_t width, int32_t height, TextureFormat format, int32_t x,
                    int32_t y, int32_t w, int32_t h, ColorRGBAf* colors);
bool GetPixelRegion32(const uint8_t* pixels, int32_t width, int32_t height, TextureFormat format, int32_t x,
                      int32_t y, int32_t w, int32_t h, ColorRGBA32* colors);
