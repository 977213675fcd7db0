// Pixel reads and writes on raw image data.
#include "graphics/pixel_formats/pixel_access.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/math/gradient.h"
#include "foundation/math/unit_float.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/pixel_formats/block_decoding.h"
#include "graphics/pixel_formats/image_view.h"
#include "graphics/pixel_formats/pixel_packing.h"

namespace {

// Opaque white, the answer of the single-pixel and bilinear reads when a format cannot be read.
constexpr ColorRGBAf kUnreadableColor = {1.0f, 1.0f, 1.0f, 1.0f};

// Assumes tightly packed rows as GetRowBytes gives them, not the row stride of a view. x and y
// must already lie inside the image; nothing is checked here.
const uint8_t* PixelAddress(const uint8_t* pixels, int32_t width, TextureFormat format, int32_t x, int32_t y) {
  return pixels + static_cast<int64_t>(y) * GetRowBytes(width, format) +
         static_cast<int64_t>(x) * GetBytesPerPixel(format);
}

void ReportUndecodable(TextureFormat format) {
  ENGINE_ERROR("Pixels of texture format %d cannot be read on the CPU", format);
}

ColorRGBAf ToColor(ColorRGBA32 c) {
  const float scale = 1.0f / 255.0f;
  return {c.r * scale, c.g * scale, c.b * scale, c.a * scale};
}

ColorRGBA32 ToRGBA32(const ColorRGBAf& c) {
  return {QuantizeUnitFloat(c.r), QuantizeUnitFloat(c.g), QuantizeUnitFloat(c.b), QuantizeUnitFloat(c.a)};
}

// The rectangle check shared by the region reads and writes; names the offending value (the last
// one when several apply).
bool CheckRegion(int32_t width, int32_t height, int32_t x, int32_t y, int32_t w, int32_t h) {
  char message[256];
  message[0] = '\0';
  if (x < 0) std::snprintf(message, sizeof message, "The region's x (%d) is negative", x);
  if (y < 0) std::snprintf(message, sizeof message, "The region's y (%d) is negative", y);
  // Added in 64 bits, so a large x plus a width cannot wrap round to a small or negative number
  // and pass.
  if (static_cast<int64_t>(x) + w > width)
    std::snprintf(message, sizeof message, "The region's x (%d) plus width (%d) exceeds the image width (%d)", x, w,
                  width);
  if (static_cast<int64_t>(y) + h > height)
    std::snprintf(message, sizeof message, "The region's y (%d) plus height (%d) exceeds the image height (%d)", y,
                  h, height);
  if (message[0] == '\0') return true;
  ENGINE_ERROR("%s", message);
  return false;
}

// One pixel of the formats the region reads take, as the caller's colour kind.
bool ReadRegionPixel(const uint8_t* s, TextureFormat format, ColorRGBAf& out) {
  switch (format) {
    case kPixelFormatRGB565: {
      // Little-endian word with red in the top five bits: bytes 0x00, 0xF8 give 0xF800, so red is
      // 31 / 31 = 1 and the others are 0. The format has no alpha and reads as opaque.
      const uint16_t word = static_cast<uint16_t>(s[0] | s[1] << 8);
      out = {(word >> 11) / 31.0f, ((word >> 5) & 0x3F) / 63.0f, (word & 0x1F) / 31.0f, 1.0f};
      return true;
    }
    case kPixelFormatAlpha8:
    case kPixelFormatRGB24:
    case kPixelFormatRGBA32:
    case kPixelFormatARGB32:
    case kPixelFormatBGRA32:
    case kPixelFormatRGBAHalf:
    case kPixelFormatRGBAFloat:
      return UnpackPixelToColor(s, format, out);
    default:
      return false;
  }
}

// The byte-colour counterpart; it accepts the same formats as the overload above. Keep the two
// lists alike, or GetPixelRegion and GetPixelRegion32 will differ in what they can read.
bool ReadRegionPixel(const uint8_t* s, TextureFormat format, ColorRGBA32& out) {
  switch (format) {
    case kPixelFormatAlpha8:
    case kPixelFormatRGB24:
    case kPixelFormatRGBA32:
    case kPixelFormatARGB32:
    case kPixelFormatBGRA32:
    case kPixelFormatRGB565:
    case kPixelFormatRGBAHalf:
    case kPixelFormatRGBAFloat:
      return UnpackPixelToRGBA32(s, format, out);
    default:
      return false;
  }
}

// A decoded pixel is four floats or four bytes, as isFloat says. The overloads let ReadRegion stay
// one template: each converts only when the decoded kind differs from the caller's.
void FromDecoded(const uint8_t* pixel, bool isFloat, ColorRGBAf& out) {
  if (isFloat) {
    std::memcpy(&out, pixel, sizeof out);
  } else {
    ColorRGBA32 c;
    std::memcpy(&c, pixel, sizeof c);
    out = ToColor(c);
  }
}

void FromDecoded(const uint8_t* pixel, bool isFloat, ColorRGBA32& out) {
  if (isFloat) {
    ColorRGBAf c;
    std::memcpy(&c, pixel, sizeof c);
    out = ToRGBA32(c);
  } else {
    std::memcpy(&out, pixel, sizeof out);
  }
}

template <typename Color>
bool ReadRegion(const uint8_t* pixels, int32_t width, int32_t height, TextureFormat format, int32_t x, int32_t y,
                int32_t w, int32_t h, Color* colors) {
  // Checked before CheckRegion, which does not look for zero or negative sizes.
  if (w < 1 || h < 1) {
    ENGINE_ERROR("A pixel region of %d x %d is empty", w, h);
    return false;
  }
  if (!CheckRegion(width, height, x, y, w, h)) return false;
  if (IsSoftwareDecodableFormat(format)) {
    const DecodedBlockRegion region = DecodeBlockRegion(height, width, pixels, format, x, y, w, h);
    if (region.buffer == nullptr) return false;
    const size_t pixelBytes = region.isFloat ? 16 : 4;
    // The decoded buffer starts at the edge of the block that contains the region's corner, so the
    // offset inside that block is added: with blocks of 4, x = 6 starts at column 2.
    const int32_t column = x % region.blockSize;
    const int32_t row = y % region.blockSize;
    for (int32_t i = 0; i < h; ++i) {
      // Steps by the decoded width, which covers whole blocks and can be larger than w.
      const uint8_t* source =
          region.buffer + (static_cast<size_t>(row + i) * region.decodedWidth + column) * pixelBytes;
      for (int32_t j = 0; j < w; ++j) FromDecoded(source + j * pixelBytes, region.isFloat, colors[i * w + j]);
    }
    // The decoder's buffer belongs to this function once it is returned, and colors holds copies
    // by now.
    FreeTagged(region.buffer, kMemoryTagThreadTemp);
    return true;
  }
  // Tries the format on one zeroed pixel, 16 bytes being the largest size on the list. An
  // unreadable format is thus reported once and before any of the caller's colours are written,
  // and the loop below can ignore the result.
  Color probe;
  const uint8_t zero[16] = {};
  if (IsCompressedTextureFormat(format) || !ReadRegionPixel(zero, format, probe)) {
    ReportUndecodable(format);
    return false;
  }
  for (int32_t i = 0; i < h; ++i)
    for (int32_t j = 0; j < w; ++j)
      ReadRegionPixel(PixelAddress(pixels, width, format, x + j, y + i), format, colors[static_cast<int64_t>(i) * w + j]);
  return true;
}

// Not the same list as the region reads: BGRA32 can be read but not written, while the one- and
// two-channel half and float formats can be written but not read.
bool IsRegionWriteFormat(TextureFormat format) {
  switch (format) {
    case kPixelFormatAlpha8:
    case kPixelFormatRGB24:
    case kPixelFormatRGBA32:
    case kPixelFormatARGB32:
    case kPixelFormatRGB565:
    case kPixelFormatRHalf:
    case kPixelFormatRGHalf:
    case kPixelFormatRGBAHalf:
    case kPixelFormatRFloat:
    case kPixelFormatRGFloat:
    case kPixelFormatRGBAFloat:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Brings a coordinate into 0 to size - 1, or 0 when the size is not positive. For a size of 8,
// clamping turns 10 into 7 and -3 into 0; repeating turns 9 into 1 and -1 into 7.
int32_t MapPixelCoordinate(int32_t coordinate, int32_t size, bool clamp) {
  if (clamp) {
    if (coordinate < 0 || size < 1) return 0;
    return coordinate > size - 1 ? size - 1 : coordinate;
  }
  if (size <= 0) return 0;
  if (coordinate >= 0 && coordinate < size) return coordinate;
  const int32_t remainder = coordinate % size;
  // The remainder takes the sign of the coordinate in C++, so -1 % 8 is -1 and needs the size
  // added to become 7.
  return remainder < 0 ? remainder + size : remainder;
}

void ImageView::SetPixelColor(int32_t x, int32_t y, bool clamp, const ColorRGBAf& color) {
  if (pixels == nullptr) return;
  x = MapPixelCoordinate(x, width, clamp);
  y = MapPixelCoordinate(y, height, clamp);
  // Uses the view's own row stride, so it also works on sub-rectangles and padded rows, where
  // PixelAddress would miss the pixel.
  PackPixelFromColor(pixels + static_cast<int64_t>(y) * rowBytes + static_cast<int64_t>(x) * GetBytesPerPixel(format),
                     color, format);
}

ColorRGBAf GetPixelColor(const uint8_t* pixels, int32_t width, int32_t height, TextureFormat format, bool clamp,
                         int32_t x, int32_t y) {
  // Mapped before the format is looked at, so the region read below gets a position inside the
  // image.
  x = MapPixelCoordinate(x, width, clamp);
  y = MapPixelCoordinate(y, height, clamp);
  if (IsCompressedTextureFormat(format)) {
    if (!IsSoftwareDecodableFormat(format)) {
      ReportUndecodable(format);
      return kUnreadableColor;
    }
    ColorRGBAf color = kUnreadableColor;
    // The result can be ignored: a failed region read writes no colour, and white remains.
    GetPixelRegion(pixels, width, height, format, x, y, 1, 1, &color);
    return color;
  }
  ColorRGBAf color = kUnreadableColor;
  UnpackPixelToColor(PixelAddress(pixels, width, format, x, y), format, color);
  return color;
}

// Pixel values sit at whole coordinates, with no half-pixel shift: at width 4, u = 0.5 gives
// exactly pixel 2, and u = 0.625 gives 2.5, half of pixel 2 and half of pixel 3. At u = 1 the left
// neighbour is 4, which becomes 3 when clamping and 0 when repeating.
ColorRGBAf GetPixelBilinear(const uint8_t* pixels, int32_t width, int32_t height, TextureFormat format, bool clamp,
                            float u, float v) {
  const float sx = u * static_cast<float>(width);
  const float sy = v * static_cast<float>(height);
  const float fx = std::floor(sx);
  const float fy = std::floor(sy);
  const float tx = sx - fx;
  const float ty = sy - fy;
  // Coordinates far outside the int range are mapped as the nearest representable ones.
  const auto toInt = [](float f) {
    // The negated comparison is also true for NaN, which therefore takes this value instead of
    // reaching an undefined cast.
    if (!(f > -2147483520.0f)) return INT32_MIN + 1;
    // One below the maximum, so that the x0 + 1 and y0 + 1 further down cannot overflow.
    if (!(f < 2147483520.0f)) return INT32_MAX - 1;
    return static_cast<int32_t>(f);
  };
  const int32_t x0 = toInt(fx);
  const int32_t y0 = toInt(fy);
  ColorRGBAf c[4] = {kUnreadableColor, kUnreadableColor, kUnreadableColor, kUnreadableColor};
  const bool inside = x0 >= 0 && x0 + 1 < width && y0 >= 0 && y0 + 1 < height;
  if (IsCompressedTextureFormat(format)) {
    if (!IsSoftwareDecodableFormat(format)) {
      ReportUndecodable(format);
      return kUnreadableColor;
    }
    if (inside) {
      // One decode serves all four neighbours when they lie inside the image. The region is filled
      // row by row, which matches the order used elsewhere: bit 0 of k steps in x, bit 1 in y.
      GetPixelRegion(pixels, width, height, format, x0, y0, 2, 2, c);
    } else {
      // At an edge the neighbours may map to distant pixels, such as the last and the first column
      // when repeating, so each is fetched and mapped separately.
      for (int32_t k = 0; k < 4; ++k) c[k] = GetPixelColor(pixels, width, height, format, clamp, x0 + (k & 1), y0 + (k >> 1));
    }
  } else {
    for (int32_t k = 0; k < 4; ++k) {
      const int32_t px = MapPixelCoordinate(x0 + (k & 1), width, clamp);
      const int32_t py = MapPixelCoordinate(y0 + (k >> 1), height, clamp);
      UnpackPixelToColor(PixelAddress(pixels, width, format, px, py), format, c[k]);
    }
  }
  const auto mix = [](float a, float b, float t) { return a * (1.0f - t) + b * t; };
  const auto lerp = [&](const ColorRGBAf& a, const ColorRGBAf& b, float t) {
    return ColorRGBAf{mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t), mix(a.a, b.a, t)};
  };
  // Blends along x in the upper and lower index pairs first, then between the two results along y.
  return lerp(lerp(c[0], c[1], tx), lerp(c[2], c[3], tx), ty);
}

// All checks come before the first write, so a false result leaves the image untouched. Colours
// are read row by row, w to a row; surplus ones are ignored.
bool SetPixelRegion(uint8_t* pixels, int32_t width, int32_t height, TextureFormat format, int32_t x, int32_t y,
                    int32_t w, int32_t h, int64_t colorCount, const ColorRGBAf* colors) {
  if (IsCompressedTextureFormat(format)) {
    ENGINE_ERROR("Pixels cannot be written to compressed texture format %d", format);
    return false;
  }
  if (w < 1 || h < 1) {
    ENGINE_ERROR("A pixel region of %d x %d is empty", w, h);
    return false;
  }
  // Multiplied in 64 bits, so a huge region cannot wrap to a small count and slip past the
  // comparison.
  const int64_t needed = static_cast<int64_t>(w) * h;
  if (colorCount < needed || colors == nullptr) {
    ENGINE_ERROR("%lld colours are too few for a region of %d x %d", static_cast<long long>(colorCount), w, h);
    return false;
  }
  if (!CheckRegion(width, height, x, y, w, h)) return false;
  if (!IsRegionWriteFormat(format)) {
    ENGINE_ERROR("Pixels cannot be written to texture format %d", format);
    return false;
  }
  const int32_t pixelBytes = GetBytesPerPixel(format);
  const int64_t rowBytes = GetRowBytes(width, format);
  for (int32_t i = 0; i < h; ++i) {
    uint8_t* row = pixels + (y + i) * rowBytes + static_cast<int64_t>(x) * pixelBytes;
    for (int32_t j = 0; j < w; ++j) PackPixelFromColor(row + static_cast<int64_t>(j) * pixelBytes, colors[static_cast<int64_t>(i) * w + j], format);
  }
  return true;
}

bool GetPixelRegion(const uint8_t* pixels, int32_t width, int32_t height, TextureFormat format, int32_t x,
                    int32_t y, int32_t w, int32_t h, ColorRGBAf* colors) {
  return ReadRegion(pixels, width, height, format, x, y, w, h, colors);
}

bool GetPixelRegion32(const uint8_t* pixels, int32_t width, int32_t height, TextureFormat format, int32_t x,
                      int32_t y, int32_t w, int32_t h, ColorRGBA32* colors) {
  return ReadRegion(pixels, width, height, format, x, y, w, h, colors);
}
