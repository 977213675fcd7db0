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

// Classifications. Every function accepts any number; numbers not listed answer false.
// Valid texture formats: 1-36 and 41-61 (1000 is not one).
bool IsValidTextureFormat(TextureFormat format);
// Formats whose pixels an image view holds: 1-8, 13-21, 23 and 1000; everything else is opaque bytes.
bool IsPixelFormat(TextureFormat format);
// 10-12, 24-36, 41-59.
bool IsCompressedTextureFormat(TextureFormat format);
// Entry point for callers outside the engine: nothing in game calls it.
bool IsBC4OrBC5Format(TextureFormat format);    // 26, 27
// Entry point for callers outside the engine: nothing in game calls it.
bool IsBC6HOrBC7Format(TextureFormat format);   // 24, 25
bool IsCrunchedFormat(TextureFormat format);    // 28, 29
// Entry point for callers outside the engine: nothing in game calls it.
bool IsATCFormat(TextureFormat format);         // 35, 36
bool IsAltBlockTextureFormat(TextureFormat format);  // 60, 61
// The block formats the software decoder handles: 10-12, 24-27.
bool IsSoftwareDecodableFormat(TextureFormat format);
bool IsHalfFloatFormat(TextureFormat format);   // 15-17
bool IsFloatFormat(TextureFormat format);       // 6, 18-20, 23
// 6, 15-20, 23, 24: scaled with the high-range filter.
bool IsHighRangeTextureFormat(TextureFormat format);
bool TextureFormatHasAlpha(TextureFormat format);

// Bytes of one pixel (0 for block formats and unknown numbers) and of a row of width pixels. The
// row is 32-bit arithmetic: callers that allocate check width x bytes in 64 bits first.
int32_t GetBytesPerPixel(TextureFormat format);
int32_t GetRowBytes(int32_t width, TextureFormat format);
// The block footprint that texture sizes are padded to (4 for the 4x4 block formats, else 1).
int32_t GetTextureFormatBlockSize(TextureFormat format);
// The multiple that decoded image sizes are rounded to (PVRTC 16 or 8, the alternative block
// formats 8, the 4x4 block formats 4, else 1).
int32_t GetTextureSizeGranularity(TextureFormat format);

// Predicates on render-target format numbers (not texture formats).
bool IsDepthRenderTargetFormat(int32_t renderTargetFormat);
bool IsHalfFilterRenderTargetFormat(int32_t renderTargetFormat);   // filtering needs half-float filtering
bool IsFloatFilterRenderTargetFormat(int32_t renderTargetFormat);  // filtering needs float filtering

// Size rules. These are stored-data rules (mip chains in files follow them), so the quirks are
// deliberate: the 4-bit-per-pixel ETC-like formats are not rounded to whole blocks, the 8-bit ones
// keep 29 bits, PVRTC has minimum sizes. All 32-bit arithmetic; 0 for a width or height <= 0.
uint32_t CalculateImageSize(int32_t width, int32_t height, TextureFormat format);
// Levels of a full chain: 1 + the highest set bit of the largest size (0 when all three are 0).
int32_t CalculateMipCount(int32_t width, int32_t height, int32_t depth);
uint32_t CalculateMipLevelSize(int32_t width, int32_t height, TextureFormat format, int32_t level);
// Levels 0 to levelCount - 1, each max(size >> level, 1); 0 for an empty size or levelCount < 1.
uint32_t CalculateMipChainSize(int32_t width, int32_t height, TextureFormat format, int32_t levelCount);
uint32_t CalculateFullMipChainSize(int32_t width, int32_t height, TextureFormat format);

// Copies the block rows of a compressed image into a larger one (padding, atlases); with zeroFill
// the rest of each destination block row and the block rows below are zeroed.
void CopyCompressedRows(TextureFormat format, const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
                        uint8_t* destination, int32_t destinationWidth, int32_t destinationHeight, bool zeroFill);
// Widens DXT1 blocks to DXT5 blocks with an opaque alpha block (a three-colour block's transparent
// colour becomes opaque black). Returns the destination block-row pitch in bytes.
int32_t ExpandDXT1ToDXT5Blocks(const uint8_t* source, int32_t width, int32_t height, uint8_t* destination,
                               int32_t destinationWidth);
