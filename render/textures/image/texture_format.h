// Pixel-format numbers. Every image, texture, upload and conversion carries one, and the same numbers
// are stored in serialised texture data, so they are part of the file format: never renumber them.
#pragma once

#include <cstdint>

// A signed 32-bit number; 0 is "no format", 37 to 40 are unused and 1000 is produced only by the
// pixel packer (it is not a valid texture format).
using TextureFormat = int32_t;

enum : TextureFormat {
  kPixelFormatNone = 0,
  kPixelFormatAlpha8 = 1,          // 1 byte: alpha (read as white with that alpha)
  kPixelFormatARGB4444 = 2,        // 16-bit word: A bits 12-15, R 8-11, G 4-7, B 0-3
  kPixelFormatRGB24 = 3,           // bytes R, G, B
  kPixelFormatRGBA32 = 4,          // bytes R, G, B, A: the image code's working format
  kPixelFormatARGB32 = 5,          // bytes A, R, G, B
  kPixelFormatARGBFloat = 6,       // floats A, R, G, B
  kPixelFormatRGB565 = 7,          // 16-bit word: R bits 11-15, G 5-10, B 0-4
  kPixelFormatBGR24 = 8,           // bytes B, G, R
  kPixelFormatR16 = 9,             // one unsigned 16-bit normalised channel
  kPixelFormatDXT1 = 10,           // 8 bytes per 4x4 block
  kPixelFormatDXT3 = 11,           // 16 bytes per 4x4 block
  kPixelFormatDXT5 = 12,           // 16 bytes per 4x4 block
  kPixelFormatRGBA4444 = 13,       // 16-bit word: R bits 12-15, G 8-11, B 4-7, A 0-3
  kPixelFormatBGRA32 = 14,         // bytes B, G, R, A
  kPixelFormatRHalf = 15,
  kPixelFormatRGHalf = 16,
  kPixelFormatRGBAHalf = 17,
  kPixelFormatRFloat = 18,
  kPixelFormatRGFloat = 19,
  kPixelFormatRGBAFloat = 20,
  kPixelFormatPackedGRGB = 21,     // 4:2:2, each pixel pair stored G, R, G, B
  kPixelFormatReserved22 = 22,     // valid, but nothing converts it
  kPixelFormatRGBFloat = 23,
  kPixelFormatBC6H = 24,           // unsigned half-float variant, 16 bytes per 4x4 block
  kPixelFormatBC7 = 25,            // 16 bytes per 4x4 block
  kPixelFormatBC4 = 26,            // one channel, 8 bytes per 4x4 block
  kPixelFormatBC5 = 27,            // two channels, 16 bytes per 4x4 block
  kPixelFormatDXT1Crunched = 28,   // variable-length stream of DXT data
  kPixelFormatDXT5Crunched = 29,
  kPixelFormatPVRTC2RGB = 30,      // 2 bits per pixel
  kPixelFormatPVRTC2RGBA = 31,
  kPixelFormatPVRTC4RGB = 32,      // 4 bits per pixel
  kPixelFormatPVRTC4RGBA = 33,
  kPixelFormatETC1RGB = 34,
  kPixelFormatATCRGB = 35,
  kPixelFormatATCRGBA = 36,
  kPixelFormatEACR11 = 41,
  kPixelFormatEACR11Signed = 42,
  kPixelFormatEACRG11 = 43,
  kPixelFormatEACRG11Signed = 44,
  kPixelFormatETC2RGB = 45,
  kPixelFormatETC2RGBA1 = 46,      // punch-through alpha
  kPixelFormatETC2RGBA8 = 47,
  kPixelFormatASTCRGB4x4 = 48,     // ASTC: 16-byte blocks of the named footprint
  kPixelFormatASTCRGB5x5 = 49,
  kPixelFormatASTCRGB6x6 = 50,
  kPixelFormatASTCRGB8x8 = 51,
  kPixelFormatASTCRGB10x10 = 52,
  kPixelFormatASTCRGB12x12 = 53,
  kPixelFormatASTCRGBA4x4 = 54,
  kPixelFormatASTCRGBA5x5 = 55,
  kPixelFormatASTCRGBA6x6 = 56,
  kPixelFormatASTCRGBA8x8 = 57,
  kPixelFormatASTCRGBA10x10 = 58,
  kPixelFormatASTCRGBA12x12 = 59,
  kPixelFormatAltBlockRGB4 = 60,   // 4 bits per pixel, minimum 4x4, size granularity 8
  kPixelFormatAltBlockRGBA8 = 61,  // 8 bits per pixel, minimum 4x4, size granularity 8
  kPixelFormatABGR32 = 1000,       // bytes A, B, G, R
};

// One past the highest texture format number below the packer-only extra.
constexpr TextureFormat kTextureFormatLimit = 62;
