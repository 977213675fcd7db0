// One pixel of any pixel format to and from 8-bit and float colour. Formats 9-12, 21, 22 and every
// non-pixel number are not supported (and 1000 only for packing): the call reports an error, leaves
// its destination untouched and answers false.
#pragma once

#include <cstdint>

#include "graphics/pixel_formats/color_types.h"
#include "graphics/pixel_formats/texture_format.h"

bool PackPixelFromRGBA32(uint8_t* destination, ColorRGBA32 rgba, TextureFormat format);
bool PackPixelFromColor(uint8_t* destination, const ColorRGBAf& color, TextureFormat format);
bool UnpackPixelToRGBA32(const uint8_t* source, TextureFormat format, ColorRGBA32& out);
bool UnpackPixelToColor(const uint8_t* source, TextureFormat format, ColorRGBAf& out);

// Whether the packers and unpackers take a format (no report).
bool CanPackPixelFormat(TextureFormat format);
bool CanUnpackPixelFormat(TextureFormat format);

// Converts one pixel between two supported formats, through float colour when either side is a half
// or float format and through ColorRGBA32 otherwise. The caller checks the formats.
void ConvertPixel(const uint8_t* source, TextureFormat sourceFormat, uint8_t* destination,
                  TextureFormat destinationFormat);
