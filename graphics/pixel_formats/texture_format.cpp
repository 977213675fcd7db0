/*
 * Answers questions about a pixel format from its number alone and works out how many bytes images
 * and mip chains take. The classifications are stateless range tests and switches, so calls need
 * no order. CalculateImageSize holds the size rule of each format; the level size clamps a shifted
 * size and asks it, and the chain sizes add up the levels. The two block copiers at the end do not
 * use those rules: they work in whole blocks with their own footprint and block-byte tables, so a
 * new block format has to be entered in both sets.
 */
#include "graphics/pixel_formats/texture_format.h"

#include <cstring>

namespace {

// Both ends are included. The ranges rely on the numeric order of the enum.
constexpr bool InRange(TextureFormat format, TextureFormat first, TextureFormat last) {
  return format >= first && format <= last;
}

// Rounds up: 5 pixels in blocks of 4 give (5 + 3) / 4 = 2. Callers pass values that came from
// non-negative int32_t, so the addition cannot wrap.
uint32_t CeilDiv(uint32_t value, uint32_t divisor) { return (value + divisor - 1) / divisor; }

// The block footprint of the block copy helpers: ASTC footprints, 4 for everything else.
uint32_t CopyFootprint(TextureFormat format) {
  switch (format) {
    case kPixelFormatASTCRGB5x5: case kPixelFormatASTCRGBA5x5: return 5;
    case kPixelFormatASTCRGB6x6: case kPixelFormatASTCRGBA6x6: return 6;
    case kPixelFormatASTCRGB8x8: case kPixelFormatASTCRGBA8x8: return 8;
    case kPixelFormatASTCRGB10x10: case kPixelFormatASTCRGBA10x10: return 10;
    case kPixelFormatASTCRGB12x12: case kPixelFormatASTCRGBA12x12: return 12;
    default: return 4;
  }
}

// Pairs with CopyFootprint: together they turn pixels into row bytes. A number that is not listed
// gets 16 without any check, so the caller must pass a block format.
uint32_t CopyBlockBytes(TextureFormat format) {
  switch (format) {
    case kPixelFormatDXT1: case kPixelFormatBC4: case kPixelFormatETC1RGB: case kPixelFormatATCRGB:
    case kPixelFormatEACR11: case kPixelFormatEACR11Signed: case kPixelFormatETC2RGB: case kPixelFormatETC2RGBA1:
      return 8;
    default:
      return 16;
  }
}

}  // namespace

bool IsValidTextureFormat(TextureFormat format) {
  return InRange(format, 1, 36) || InRange(format, 41, 59) || IsAltBlockTextureFormat(format);
}

// Format 9 is left out although it has two bytes per pixel, so a non-zero GetBytesPerPixel does
// not imply true here.
bool IsPixelFormat(TextureFormat format) {
  return InRange(format, 1, 8) || InRange(format, 13, 21) || format == kPixelFormatRGBFloat ||
         format == kPixelFormatABGR32;
}

// The alternative block formats 60 and 61 answer false; a caller that means every block format has
// to ask IsAltBlockTextureFormat as well.
bool IsCompressedTextureFormat(TextureFormat format) {
  return InRange(format, 10, 12) || InRange(format, 24, 36) || InRange(format, 41, 59);
}
bool IsBC4OrBC5Format(TextureFormat format) { return format == kPixelFormatBC4 || format == kPixelFormatBC5; }
bool IsBC6HOrBC7Format(TextureFormat format) { return format == kPixelFormatBC6H || format == kPixelFormatBC7; }
bool IsCrunchedFormat(TextureFormat format) {
  return format == kPixelFormatDXT1Crunched || format == kPixelFormatDXT5Crunched;
}
bool IsATCFormat(TextureFormat format) { return format == kPixelFormatATCRGB || format == kPixelFormatATCRGBA; }
bool IsAltBlockTextureFormat(TextureFormat format) {
  return format == kPixelFormatAltBlockRGB4 || format == kPixelFormatAltBlockRGBA8;
}
// The crunched formats stay outside: they are variable-length streams, not blocks at fixed
// offsets.
bool IsSoftwareDecodableFormat(TextureFormat format) { return InRange(format, 10, 12) || InRange(format, 24, 27); }
bool IsHalfFloatFormat(TextureFormat format) { return InRange(format, 15, 17); }
bool IsFloatFormat(TextureFormat format) {
  return format == kPixelFormatARGBFloat || InRange(format, 18, 20) || format == kPixelFormatRGBFloat;
}
bool IsHighRangeTextureFormat(TextureFormat format) {
  return format == kPixelFormatARGBFloat || InRange(format, 15, 20) || format == kPixelFormatRGBFloat ||
         format == kPixelFormatBC6H;
}

bool TextureFormatHasAlpha(TextureFormat format) {
  switch (format) {
    case 1: case 2: case 4: case 5: case 6: case 9: case 11: case 12: case 13: case 14: case 17: case 20:
    case 25: case 29: case 31: case 33: case 36: case 46: case 47: case 61:
      return true;
    default:
      // The ASTC RGBA footprints are the one contiguous run; everything else with alpha is listed
      // above, and unknown numbers end here as false.
      return InRange(format, 54, 59);
  }
}

int32_t GetBytesPerPixel(TextureFormat format) {
  switch (format) {
    case 1: return 1;
    case 2: case 7: case 9: case 13: case 15: case 21: return 2;
    case 3: case 8: return 3;
    case 4: case 5: case 14: case 16: case 18: case 1000: return 4;
    case 17: case 19: return 8;
    case 23: return 12;
    case 6: case 20: return 16;
    // The 0 also works as a signal: through GetRowBytes it makes CalculateImageSize return 0 for
    // formats without a size rule, such as the crunched ones.
    default: return 0;
  }
}

int32_t GetRowBytes(int32_t width, TextureFormat format) {
  // The product is taken unsigned because signed overflow would be undefined; a row that is too
  // wide wraps instead.
  return static_cast<int32_t>(static_cast<uint32_t>(width) * static_cast<uint32_t>(GetBytesPerPixel(format)));
}

// ASTC gets 1 here, even at 4x4, and so does PVRTC; the latter is rounded by
// GetTextureSizeGranularity instead.
int32_t GetTextureFormatBlockSize(TextureFormat format) {
  return InRange(format, 10, 12) || InRange(format, 24, 29) || InRange(format, 34, 36) || InRange(format, 41, 47) ? 4
                                                                                                                   : 1;
}

int32_t GetTextureSizeGranularity(TextureFormat format) {
  if (InRange(format, 30, 31)) return 16;
  if (InRange(format, 32, 33) || IsAltBlockTextureFormat(format)) return 8;
  if (InRange(format, 10, 12) || InRange(format, 24, 27) || InRange(format, 34, 36) || InRange(format, 41, 47)) return 4;
  return 1;
}

bool IsDepthRenderTargetFormat(int32_t format) { return format == 1 || format == 3; }
bool IsHalfFilterRenderTargetFormat(int32_t format) {
  return format == 1 || format == 2 || format == 3 || format == 13 || format == 15;
}
bool IsFloatFilterRenderTargetFormat(int32_t format) { return format == 11 || format == 12 || format == 14; }

uint32_t CalculateImageSize(int32_t width, int32_t height, TextureFormat format) {
  // Has to come before the casts: a width of -1 would otherwise turn into 4294967295.
  if (width <= 0 || height <= 0) return 0;
  const uint32_t w = static_cast<uint32_t>(width);
  const uint32_t h = static_cast<uint32_t>(height);
  const auto blocks = [&](uint32_t footprint, uint32_t bytes) { return CeilDiv(w, footprint) * CeilDiv(h, footprint) * bytes; };
  const auto atLeast = [](uint32_t value, uint32_t minimum) { return value > minimum ? value : minimum; };
  switch (format) {
    case 10: case 26: case 35:
      return blocks(4, 8);
    case 11: case 12: case 24: case 25: case 27: case 36: case 48: case 54:
      return blocks(4, 16);
    case 21:
      return w * h * 2;
    case 30: case 31:
      // The 2-bit formats count as at least 16 x 8 pixels: 1 x 1 becomes 256 bits, or 32 bytes.
      // Adding 7 rounds bits up to whole bytes.
      return (2 * atLeast(w, 16) * atLeast(h, 8) + 7) / 8;
    case 32: case 33:
      return (4 * atLeast(w, 8) * atLeast(h, 8) + 7) / 8;
    case 34: case 41: case 42: case 45: case 46: case 60:
      // Only the minimum is a whole block; larger sizes count single pixels. 5 x 5 is 100 bits, so
      // 13 bytes.
      return (4 * atLeast(w, 4) * atLeast(h, 4) + 7) / 8;
    case 43: case 44: case 47: case 61:
      // At one byte a pixel this equals multiplying by 8 bits and dividing by 8 again in 32 bits,
      // which loses the top three bits: 65536 x 16384 is 2^30 and gives 0.
      return (atLeast(w, 4) * atLeast(h, 4)) & 0x1FFFFFFFu;
    case 49: case 55: return blocks(5, 16);
    case 50: case 56: return blocks(6, 16);
    case 51: case 57: return blocks(8, 16);
    case 52: case 58: return blocks(10, 16);
    case 53: case 59: return blocks(12, 16);
    default:
      return h * static_cast<uint32_t>(GetRowBytes(width, format));
  }
}

int32_t CalculateMipCount(int32_t width, int32_t height, int32_t depth) {
  // Highest set bit by halving steps, the last nibble from a table (-1 for 0, so 0 x 0 x 0 has 0 levels).
  static constexpr int8_t kNibbleHighBit[16] = {-1, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};
  // For 300 the shift by 8 leaves 1 and adds 8; the table gives 0 for 1, so the result is 8. A
  // zero size gives -1 and loses to any real size.
  const auto highBit = [](uint32_t value) {
    int32_t bit = 0;
    if (value >> 16) { value >>= 16; bit += 16; }
    if (value >> 8) { value >>= 8; bit += 8; }
    if (value >> 4) { value >>= 4; bit += 4; }
    return bit + kNibbleHighBit[value];  // value is a non-zero nibble unless the size was 0
  };
  int32_t highest = highBit(static_cast<uint32_t>(width));
  const int32_t heightBit = highBit(static_cast<uint32_t>(height));
  const int32_t depthBit = highBit(static_cast<uint32_t>(depth));
  if (heightBit > highest) highest = heightBit;
  if (depthBit > highest) highest = depthBit;
  return highest + 1;
}

// Each size is raised to at least 1, so an empty image counts as 1 x 1 here rather than 0 bytes.
// The level must lie between 0 and 31 for the shift to be defined.
uint32_t CalculateMipLevelSize(int32_t width, int32_t height, TextureFormat format, int32_t level) {
  const int32_t w = width >> level;
  const int32_t h = height >> level;
  return CalculateImageSize(w > 1 ? w : 1, h > 1 ? h : 1, format);
}

uint32_t CalculateMipChainSize(int32_t width, int32_t height, TextureFormat format, int32_t levelCount) {
  // The empty test cannot be left to the level size, which would turn 0 into 1 and charge bytes
  // for every level.
  if (width <= 0 || height <= 0 || levelCount < 1) return 0;
  uint32_t total = 0;
  // Past 31 levels every level is 1 x 1; the shift must stay defined.
  for (int32_t level = 0; level < levelCount; ++level) {
    total += CalculateMipLevelSize(width, height, format, level < 31 ? level : 31);
  }
  return total;
}

uint32_t CalculateFullMipChainSize(int32_t width, int32_t height, TextureFormat format) {
  // Depth is passed as 1, so even 0 x 0 counts one level; the chain size still returns 0 for it.
  return CalculateMipChainSize(width, height, format, CalculateMipCount(width, height, 1));
}

// The destination must have at least as many blocks as the source both ways, since whole source
// rows are copied without clipping. The buffers must not overlap, because the copy is a memcpy.
void CopyCompressedRows(TextureFormat format, const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
                        uint8_t* destination, int32_t destinationWidth, int32_t destinationHeight, bool zeroFill) {
  if (sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0 || destinationHeight <= 0) return;
  const uint32_t footprint = CopyFootprint(format);
  const size_t blockBytes = CopyBlockBytes(format);
  const size_t sourceRowBytes = CeilDiv(static_cast<uint32_t>(sourceWidth), footprint) * blockBytes;
  const size_t destinationRowBytes = CeilDiv(static_cast<uint32_t>(destinationWidth), footprint) * blockBytes;
  const uint32_t rows = CeilDiv(static_cast<uint32_t>(sourceHeight), footprint);
  for (uint32_t row = 0; row < rows; ++row) {
    std::memcpy(destination, source, sourceRowBytes);
    // The comparison also protects the unsigned subtraction, which would wrap to a huge length if
    // the source row were longer.
    if (zeroFill && destinationRowBytes > sourceRowBytes) {
      std::memset(destination + sourceRowBytes, 0, destinationRowBytes - sourceRowBytes);
    }
    source += sourceRowBytes;
    destination += destinationRowBytes;
  }
  // By now the destination pointer stands behind the last copied row, so the fill starts there.
  // For 5 x 5 into 12 x 12 DXT5 that is one row of 48 bytes.
  const uint32_t destinationRows = CeilDiv(static_cast<uint32_t>(destinationHeight), footprint);
  if (zeroFill && destinationRows > rows) std::memset(destination, 0, (destinationRows - rows) * destinationRowBytes);
}

int32_t ExpandDXT1ToDXT5Blocks(const uint8_t* source, int32_t width, int32_t height, uint8_t* destination,
                               int32_t destinationWidth) {
  // Computed before the empty check, so the caller gets a pitch even when nothing is copied. A
  // destination width of 0 or less gives 0.
  const int32_t pitch = static_cast<int32_t>(CeilDiv(static_cast<uint32_t>(destinationWidth > 0 ? destinationWidth : 0), 4) * 16);
  if (width <= 0 || height <= 0) return pitch;
  const uint32_t blocksPerRow = CeilDiv(static_cast<uint32_t>(width), 4);
  const uint32_t rows = CeilDiv(static_cast<uint32_t>(height), 4);
  for (uint32_t row = 0; row < rows; ++row) {
    // The source is tightly packed while the output steps by the pitch, which leaves extra blocks
    // of a wider destination untouched.
    const uint8_t* in = source + static_cast<size_t>(row) * blocksPerRow * 8;
    uint8_t* out = destination + static_cast<size_t>(row) * static_cast<size_t>(pitch);
    for (uint32_t block = 0; block < blocksPerRow; ++block) {
      // The six index bytes matter as well: with equal endpoints index 6 means alpha 0 and index 7
      // means 255, and all bits set selects 7 everywhere.
      std::memset(out + block * 16, 0xFF, 8);  // both alpha endpoints 255: every pixel opaque
      std::memcpy(out + block * 16 + 8, in + block * 8, 8);
    }
  }
  return pitch;
}
