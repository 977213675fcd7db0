/*
 * Checks a read rectangle and turns rows read back from the GPU into an engine image. The
 * conversion takes the pixel size from the image's format, rejects pairs it cannot convert, then
 * walks the source rows from the top while writing image rows from the bottom up. Each pixel goes
 * through an 8-bit or a float writer that puts the channels in the image's order. Nothing is kept
 * between calls.
 */
#include "graphics/device/dxgi_readback.h"

#include <algorithm>
#include <cstring>

#include "foundation/math/gradient.h"
#include "foundation/reporting/report.h"

bool CheckReadRectangle(int32_t x, int32_t y, int32_t width, int32_t height, int32_t targetWidth,
                        int32_t targetHeight) {
  // The sums are 64-bit because x 2147483647 with width 1 would overflow 32 bits and could pass
  // for a small value. An empty rectangle is accepted, even right at the far edge.
  if (x >= 0 && y >= 0 && width >= 0 && height >= 0 && int64_t{x} + width <= targetWidth &&
      int64_t{y} + height <= targetHeight) {
    return true;
  }
  ENGINE_ERROR("Reading pixels: the rectangle (%d, %d, %d x %d) lies outside the target (0, 0, %d x %d)", x, y, width,
               height, targetWidth, targetHeight);
  return false;
}

namespace {

// Only bytes 0 and 2 trade places for B, G, R, A data; green and alpha sit at the same position in
// both orders. The 24-bit format drops alpha.
void WriteEightBitPixel(uint8_t* out, const uint8_t* in, TextureFormat format, bool bgra) {
  const uint8_t r = in[bgra ? 2 : 0];
  const uint8_t g = in[1];
  const uint8_t b = in[bgra ? 0 : 2];
  const uint8_t a = in[3];
  switch (format) {
    case kPixelFormatRGB24:
      out[0] = r, out[1] = g, out[2] = b;
      break;
    case kPixelFormatRGBA32:
      out[0] = r, out[1] = g, out[2] = b, out[3] = a;
      break;
    case kPixelFormatARGB32:
      out[0] = a, out[1] = r, out[2] = g, out[3] = b;
      break;
    default:
      break;
  }
}

// Takes R, G, B, A floats. The values go out through memcpy, so the destination needs no float
// alignment.
void WriteFloatPixel(uint8_t* out, const float rgba[4], TextureFormat format) {
  if (format == kPixelFormatARGBFloat) {
    const float argb[4] = {rgba[3], rgba[0], rgba[1], rgba[2]};
    memcpy(out, argb, sizeof argb);
  } else if (format == kPixelFormatRGBAFloat) {
    memcpy(out, rgba, 4 * sizeof(float));
  } else if (format == kPixelFormatRGBAHalf) {
    uint16_t halves[4];
    for (int c = 0; c < 4; ++c) halves[c] = FloatToHalf(rgba[c]);
    memcpy(out, halves, sizeof halves);
  }
}

// Doubles as the list of supported formats: 0 makes the conversion return without writing. The
// sizes also separate the kinds, as the 8-bit formats take 3 or 4 bytes and the float ones 8 or
// 16.
int32_t PixelBytes(TextureFormat format) {
  switch (format) {
    case kPixelFormatRGB24:
      return 3;
    case kPixelFormatRGBA32:
    case kPixelFormatARGB32:
      return 4;
    case kPixelFormatRGBAHalf:
      return 8;
    case kPixelFormatARGBFloat:
    case kPixelFormatRGBAFloat:
      return 16;
    default:
      return 0;
  }
}

}  // namespace

void ConvertReadbackRows(ImageView& image, int32_t width, int32_t height, int32_t dx, int32_t dy, const uint8_t* data,
                         uint32_t rowPitch, bool eightBit, bool bgra, bool half) {
  const int32_t bytes = PixelBytes(image.format);
  if (bytes == 0 || !image.HasPixels() || dx < 0 || dy < 0) return;
  const bool floatImage = bytes >= 8;
  if (eightBit == floatImage) return;  // no conversion between 8-bit and float data
  // Only what lies inside the image is written.
  const int32_t columns = static_cast<int32_t>(std::min<int64_t>(width, int64_t{image.width} - dx));
  for (int32_t i = 0; i < height; ++i) {
    // With dy 10 and height 4, source row 0 lands in image row 13 and source row 3 in row 10. Rows
    // outside the image are skipped singly, so the rest still arrive.
    const int64_t row = int64_t{dy} + height - 1 - i;
    if (row < 0 || row >= image.height || columns <= 0) continue;
    // The pitch is the byte distance between source rows and may exceed the pixels' own size, so
    // it must not be replaced by width times pixel size.
    const uint8_t* in = data + static_cast<size_t>(i) * rowPitch;
    uint8_t* out = image.Row(static_cast<int32_t>(row)) + static_cast<int64_t>(dx) * bytes;
    for (int32_t x = 0; x < columns; ++x, out += bytes) {
      if (eightBit) {
        WriteEightBitPixel(out, in + x * 4, image.format, bgra);
        continue;
      }
      float rgba[4];
      if (half) {
        uint16_t halves[4];
        memcpy(halves, in + x * 8, sizeof halves);
        // Half data for a half image is copied bit for bit, skipping the trip through 32-bit
        // floats.
        if (image.format == kPixelFormatRGBAHalf) {
          memcpy(out, halves, sizeof halves);
          continue;
        }
        for (int c = 0; c < 4; ++c) rgba[c] = HalfToFloat(halves[c]);
      } else {
        memcpy(rgba, in + x * 16, sizeof rgba);
      }
      WriteFloatPixel(out, rgba, image.format);
    }
  }
}
