// Whole block images and block-aligned regions, over the per-block decoders.
#include <cstring>

#include "foundation/math/gradient.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/pixel_formats/block_decoding.h"

namespace {

// Expands compressed blocks into rows of ordinary pixels, for a whole image or for the
// block-aligned rectangle around a region. DecompressBlockImage checks its arguments, then sends
// DXT1 and DXT5 a block row at a time straight to the destination, and the other formats through a
// 16-pixel scratch block that is copied out row by row. DecodeBlockRegion allocates a buffer and
// calls DecompressBlockImage once per block row, since the rows of a region need not be adjacent
// in the source. No state is kept between calls.
constexpr MemoryTag kMemoryTagDecodedRegion = kMemoryTagThreadTemp;

uint8_t ToByte(float value) {
  // The comparisons are written so that NaN fails the first and becomes 0. The 0.5 added below
  // rounds, so an input of 0.5 gives 128.
  const float clamped = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
  return static_cast<uint8_t>(clamped * 255.0f + 0.5f);
}

// Decodes one block into 16 pixels of the output kind (4, 8 or 16 bytes each), row-major.
void DecodeBlock(TextureFormat format, TextureFormat outputFormat, const uint8_t* block, uint8_t* pixels) {
  ColorRGBA32* rgba = reinterpret_cast<ColorRGBA32*>(pixels);
  switch (format) {
    case kPixelFormatDXT1:
      DecodeDXTColorBlock(block, rgba);
      break;
    case kPixelFormatDXT3:
      DecodeDXTColorBlock(block + 8, rgba);
      // Runs after the colour decode because it replaces the alpha written there. Two pixels share
      // a byte, the even one in the low four bits, and x 17 spreads 0-15 over 0-255.
      for (int i = 0; i < 16; ++i) rgba[i].a = static_cast<uint8_t>(((block[i / 2] >> (4 * (i & 1))) & 0xF) * 17);
      break;
    case kPixelFormatDXT5: {
      uint8_t alpha[16];
      DecodeDXTColorBlock(block + 8, rgba);
      DecodeAlphaBlock(block, alpha);
      for (int i = 0; i < 16; ++i) rgba[i].a = alpha[i];
      break;
    }
    case kPixelFormatBC4: {
      uint8_t red[16];
      DecodeAlphaBlock(block, red);
      for (int i = 0; i < 16; ++i) rgba[i] = {red[i], 0, 0, 0};
      break;
    }
    case kPixelFormatBC5: {
      uint8_t red[16], green[16];
      DecodeAlphaBlock(block, red);
      DecodeAlphaBlock(block + 8, green);
      for (int i = 0; i < 16; ++i) rgba[i] = {red[i], green[i], 0, 0};
      break;
    }
    case kPixelFormatBC7: {
      ColorRGBAf colors[16];
      DecodeBC7Block(block, colors);
      for (int i = 0; i < 16; ++i) rgba[i] = {ToByte(colors[i].r), ToByte(colors[i].g), ToByte(colors[i].b), ToByte(colors[i].a)};
      break;
    }
    case kPixelFormatBC6H: {
      ColorRGBAf colors[16];
      DecodeBC6HBlock(block, colors);
      // The three branches must match OutputPixelBytes, which sets the caller's stride. The byte
      // branch clamps, so values above 1 are lost.
      if (outputFormat == kPixelFormatRGBAFloat) {
        std::memcpy(pixels, colors, sizeof colors);
      } else if (outputFormat == kPixelFormatRGBAHalf) {
        for (int i = 0; i < 16; ++i) {
          const uint16_t halves[4] = {FloatToHalf(colors[i].r), FloatToHalf(colors[i].g), FloatToHalf(colors[i].b),
                                      FloatToHalf(colors[i].a)};
          std::memcpy(pixels + 8 * i, halves, 8);
        }
      } else {
        for (int i = 0; i < 16; ++i) rgba[i] = {ToByte(colors[i].r), ToByte(colors[i].g), ToByte(colors[i].b), ToByte(colors[i].a)};
      }
      break;
    }
    default:
      break;
  }
}

size_t OutputPixelBytes(TextureFormat format, TextureFormat outputFormat) {
  if (format != kPixelFormatBC6H) return 4;
  return outputFormat == kPixelFormatRGBAFloat ? 16 : (outputFormat == kPixelFormatRGBAHalf ? 8 : 4);
}

// DXT1 and DXT5 straight into the destination rows: the common formats, without the per-block
// staging of the others.
void DecodeDxtBlockRow(TextureFormat format, const uint8_t* blocks, int32_t blocksPerRow, uint8_t* out,
                       size_t rowBytes) {
  const size_t blockBytes = format == kPixelFormatDXT1 ? 8 : 16;
  for (int32_t bx = 0; bx < blocksPerRow; ++bx, blocks += blockBytes) {
    const uint8_t* color = format == kPixelFormatDXT1 ? blocks : blocks + 8;
    ColorRGBA32 palette[4];
    DecodeDXTColorPalette(color, palette);
    uint32_t words[4];
    // The palette is handled as four 32-bit words, so that a pixel is copied whole.
    std::memcpy(words, palette, sizeof words);
    uint8_t* corner = out + static_cast<size_t>(bx) * 16;
    if (format == kPixelFormatDXT1) {
      for (int row = 0; row < 4; ++row) {
        // Byte 4 + row holds the row's four indices, leftmost pixel in the lowest bits: 0xE4
        // selects entries 0, 1, 2, 3.
        const uint32_t indices = color[4 + row];
        const uint32_t pixels[4] = {words[indices & 3], words[(indices >> 2) & 3], words[(indices >> 4) & 3],
                                    words[indices >> 6]};
        std::memcpy(corner + row * rowBytes, pixels, 16);
      }
    } else {
      uint8_t alpha[8];
      DecodeAlphaPalette(blocks, alpha);
      uint64_t alphaBits = AlphaIndexBits(blocks);
      // A row uses four 3-bit alpha indices, hence the shift of 12.
      for (int row = 0; row < 4; ++row, alphaBits >>= 12) {
        const uint32_t indices = color[4 + row];
        uint32_t pixels[4];
        for (int column = 0; column < 4; ++column) {
          // Keeps the three colour bytes and puts the interpolated alpha in the top byte, which is
          // the last byte of a pixel on a little-endian machine.
          pixels[column] = (words[(indices >> (2 * column)) & 3] & 0x00FFFFFFu) |
                           static_cast<uint32_t>(alpha[(alphaBits >> (3 * column)) & 7]) << 24;
        }
        std::memcpy(corner + row * rowBytes, pixels, 16);
      }
    }
  }
}

}  // namespace

bool DecompressBlockImage(TextureFormat format, TextureFormat outputFormat, int32_t width, int32_t height,
                          const uint8_t* blocks, int32_t destinationPitch, void* destination) {
  if (!IsSoftwareDecodableFormat(format)) return false;
  // An empty image succeeds before the pointers are looked at, so null is accepted with it.
  if (width <= 0 || height <= 0) return true;
  // The pitch is in pixels and has to cover whole blocks: a width of 5 needs at least 8.
  if (blocks == nullptr || destination == nullptr || destinationPitch < (width + 3) / 4 * 4) return false;
  const size_t blockBytes = format == kPixelFormatDXT1 || format == kPixelFormatBC4 ? 8 : 16;
  const size_t pixelBytes = OutputPixelBytes(format, outputFormat);
  const size_t rowBytes = static_cast<size_t>(destinationPitch) * pixelBytes;
  const int32_t blocksPerRow = (width + 3) / 4;
  const int32_t blockRows = (height + 3) / 4;
  // Room for 16 pixels at the widest output, 16 bytes each.
  alignas(16) uint8_t decoded[16 * 16];
  uint8_t* out = static_cast<uint8_t*>(destination);
  if (format == kPixelFormatDXT1 || format == kPixelFormatDXT5) {
    for (int32_t by = 0; by < blockRows; ++by, blocks += blockBytes * static_cast<size_t>(blocksPerRow)) {
      DecodeDxtBlockRow(format, blocks, blocksPerRow, out + static_cast<size_t>(by) * 4 * rowBytes, rowBytes);
    }
    return true;
  }
  for (int32_t by = 0; by < blockRows; ++by) {
    for (int32_t bx = 0; bx < blocksPerRow; ++bx, blocks += blockBytes) {
      DecodeBlock(format, outputFormat, blocks, decoded);
      for (int32_t row = 0; row < 4; ++row) {
        std::memcpy(out + (static_cast<size_t>(by) * 4 + row) * rowBytes + static_cast<size_t>(bx) * 4 * pixelBytes,
                    decoded + row * 4 * pixelBytes, 4 * pixelBytes);
      }
    }
  }
  return true;
}

DecodedBlockRegion DecodeBlockRegion(int32_t height, int32_t width, const uint8_t* blocks, TextureFormat format,
                                     int32_t x, int32_t y, int32_t w, int32_t h) {
  DecodedBlockRegion result;
  if (!IsSoftwareDecodableFormat(format) || blocks == nullptr) {
    ENGINE_ERROR("Texture format %d cannot be decoded on the CPU", format);
    return result;
  }
  // The sums are made in 64 bits so that a large x + w cannot wrap and pass the test.
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || static_cast<int64_t>(x) + w > width ||
      static_cast<int64_t>(y) + h > height) {
    ENGINE_ERROR("The rectangle (%d, %d, %d, %d) is outside the %d x %d image", x, y, w, h, width, height);
    return result;
  }
  const int32_t blockSize = GetTextureFormatBlockSize(format);
  // Rounds the corner down and the far edge up: with blocks of 4, x = 6 and w = 5 give cornerX 4
  // and decodedWidth 8, that is columns 4 to 11.
  const int32_t cornerX = x - x % blockSize;
  const int32_t cornerY = y - y % blockSize;
  const int32_t decodedWidth = (x + w - cornerX + blockSize - 1) / blockSize * blockSize;
  const int32_t decodedHeight = (y + h - cornerY + blockSize - 1) / blockSize * blockSize;
  const bool isFloat = format == kPixelFormatBC6H;
  const TextureFormat outputFormat = isFloat ? kPixelFormatRGBAFloat : kPixelFormatRGBA32;
  const size_t pixelBytes = isFloat ? 16 : 4;
  const uint64_t bytes = static_cast<uint64_t>(decodedWidth) * static_cast<uint64_t>(decodedHeight) * pixelBytes;
  if (bytes > UINT32_MAX) {
    ENGINE_ERROR("A decoded region of %d x %d pixels is too large", decodedWidth, decodedHeight);
    return result;
  }
  uint8_t* buffer = static_cast<uint8_t*>(
      AllocateTagged(static_cast<size_t>(bytes), 1, kMemoryTagDecodedRegion, 0, __FILE__, __LINE__));
  if (buffer == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Cannot allocate %llu bytes for a decoded region", static_cast<unsigned long long>(bytes));
    return result;
  }
  const uint32_t columnOffset = CalculateImageSize(cornerX, 4, format);
  // A block row takes at least one whole block, even for an image narrower than 4 pixels.
  const int32_t rowWidth = width > 4 ? width : 4;
  for (int32_t k = 0; k * blockSize < decodedHeight; ++k) {
    const int32_t sourceRow = cornerY + 4 * k;
    const uint8_t* source = blocks + CalculateImageSize(rowWidth, sourceRow, format) + columnOffset;
    // One block row per call, because DecompressBlockImage expects packed block rows and the
    // source may continue with blocks outside the region.
    DecompressBlockImage(format, outputFormat, decodedWidth, 4, source, decodedWidth,
                         buffer + static_cast<size_t>(k) * 4 * static_cast<size_t>(decodedWidth) * pixelBytes);
  }
  // Filled in last, so the early returns above leave the default null buffer. From here the caller
  // owns it.
  result.buffer = buffer;
  result.blockSize = blockSize;
  result.decodedWidth = decodedWidth;
  result.decodedHeight = decodedHeight;
  result.isFloat = isFloat;
  return result;
}
