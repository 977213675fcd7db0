// Software decoding of the block-compressed formats DXT1, DXT3, DXT5, BC4, BC5, BC6H (unsigned) and
// BC7, for pixel reads of compressed textures and for devices that lack a format. Input blocks are in
// row-major order, ceil(width / 4) to a block row, block rows packed; every block writes all 16 of
// its pixels, so destinations hold whole blocks. Pure functions: no state, no locks.
#pragma once

#include <cstdint>

#include "graphics/pixel_formats/color_types.h"
#include "graphics/pixel_formats/texture_format.h"

// One 8-byte DXT colour block (two RGB565 endpoints and 2-bit indices): four colours when colour 0
// is greater, else three and transparent black.
void DecodeDXTColorBlock(const uint8_t* block, ColorRGBA32 out[16]);
// One 8-byte interpolated block (two 8-bit endpoints and 3-bit indices): the 16 selected values.
void DecodeAlphaBlock(const uint8_t* block, uint8_t out[16]);
// The pieces of the two: a colour block's four colours, an interpolated block's eight values and its
// 48 index bits (pixel k at bits 3k).
void DecodeDXTColorPalette(const uint8_t* block, ColorRGBA32 palette[4]);
void DecodeAlphaPalette(const uint8_t* block, uint8_t values[8]);
uint64_t AlphaIndexBits(const uint8_t* block);
// One 16-byte BC7 block; the reserved mode gives (0, 0, 0, 0) and a malformed block (0, 0, 0, 1).
void DecodeBC7Block(const uint8_t* block, ColorRGBAf out[16]);
// One 16-byte BC6H block of the unsigned variant; reserved modes and malformed blocks give
// (0, 0, 0, 1).
void DecodeBC6HBlock(const uint8_t* block, ColorRGBAf out[16]);

// Decodes ceil(width / 4) x ceil(height / 4) blocks into destination, destinationPitch pixels to a
// row. Output pixels are ColorRGBA32, except for BC6H with outputFormat 20 (ColorRGBAf) or 17 (four
// halves). False, with nothing written, for any format but 10, 11, 12, 24, 25, 26 and 27.
bool DecompressBlockImage(TextureFormat format, TextureFormat outputFormat, int32_t width, int32_t height,
                          const uint8_t* blocks, int32_t destinationPitch, void* destination);

// The block-aligned rectangle around (x, y, w, h) of a width x height block image, decoded into a
// buffer under memory tag 1 that the caller frees: RGBA32 pixels, or ColorRGBAf for BC6H.
struct DecodedBlockRegion {
  uint8_t* buffer = nullptr;
  int32_t blockSize = 0;
  int32_t decodedWidth = 0;
  bool isFloat = false;
  int32_t decodedHeight = 0;
};
// Null buffer (reported) for a format that is not software-decodable, a rectangle outside the
// image or a buffer that cannot be had.
DecodedBlockRegion DecodeBlockRegion(int32_t height, int32_t width, const uint8_t* blocks, TextureFormat format,
                                     int32_t x, int32_t y, int32_t w, int32_t h);
