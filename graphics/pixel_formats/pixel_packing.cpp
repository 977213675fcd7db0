/*
 * Converts single pixels between their stored form and either 8-bit or float colour. Packing and
 * unpacking each come as a pair of functions that hand over to each other: the 8-bit one passes
 * half and float formats to the float one, and the float one passes byte formats to the 8-bit one.
 * ConvertPixel chains an unpack and a pack through one of the two colour types. No state is kept
 * between calls, and the pointers need no alignment because words and floats go through memcpy.
 */
#include "graphics/pixel_formats/pixel_packing.h"

#include <cstring>

#include "foundation/math/gradient.h"
#include "foundation/reporting/report.h"
#include "graphics/pixel_formats/color_conversion.h"

namespace {

uint16_t ReadWord(const uint8_t* p) {
  uint16_t value;
  std::memcpy(&value, p, 2);
  return value;
}
void WriteWord(uint8_t* p, uint16_t value) { std::memcpy(p, &value, 2); }
void WriteFloats(uint8_t* p, const float* values, int count) { std::memcpy(p, values, static_cast<size_t>(count) * 4); }
// Converts and stores the first count values as consecutive 2-byte halves.
void WriteHalves(uint8_t* p, const float* values, int count) {
  for (int i = 0; i < count; ++i) WriteWord(p + 2 * i, FloatToHalf(values[i]));
}

// A unit float to n bits, rounded: trunc(clamp(f, 0, 1) x (2^n - 1) + 0.5).
uint32_t ToBits(float value, uint32_t maximum) {
  // For 0.5 and a maximum of 31 this is 15.5 + 0.5 = 16.
  return static_cast<uint32_t>(SaturateFloat(value) * static_cast<float>(maximum) + 0.5f);
}
// Repeats the top bits in the low ones so that the full range is reached: 31 gives 248 | 7 = 255
// and 16 gives 128 | 4 = 132. The argument must not exceed 31.
uint8_t Expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
// The same for six bits: 63 gives 252 | 3 = 255 and 32 gives 128 | 2 = 130.
uint8_t Expand6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

bool IsHalfOrFloat(TextureFormat format) { return IsHalfFloatFormat(format) || IsFloatFormat(format); }

void ReportUnsupported(const char* operation, TextureFormat format) {
  ENGINE_ERROR("%s does not support texture format %d", operation, format);
}

}  // namespace

// Has to agree with the switches below. A half or float format accepted here also needs its own
// case in PackPixelFromColor, or the two packers would call each other without end; the two
// unpackers depend on CanUnpackPixelFormat in the same way.
bool CanPackPixelFormat(TextureFormat format) {
  return (format >= 1 && format <= 8) || (format >= 13 && format <= 20) || format == kPixelFormatRGBFloat ||
         format == kPixelFormatABGR32;
}
// ABGR32 has a case for packing but none for unpacking, so it can only be a destination.
bool CanUnpackPixelFormat(TextureFormat format) { return CanPackPixelFormat(format) && format != kPixelFormatABGR32; }

bool PackPixelFromRGBA32(uint8_t* d, ColorRGBA32 c, TextureFormat format) {
  if (IsHalfOrFloat(format)) {
    if (!CanPackPixelFormat(format)) return ReportUnsupported("Pixel packing", format), false;
    const float scale = 1.0f / 255.0f;
    return PackPixelFromColor(d, ColorRGBAf{c.r * scale, c.g * scale, c.b * scale, c.a * scale}, format);
  }
  switch (format) {
    // Only alpha survives; unpacking gives white with that alpha.
    case kPixelFormatAlpha8: d[0] = c.a; return true;
    case kPixelFormatARGB4444:
      // Keeps the top four bits of each byte without rounding: 28 >> 4 is 1, while the float
      // packer turns 28 / 255 into 2.
      WriteWord(d, static_cast<uint16_t>((c.a >> 4) << 12 | (c.r >> 4) << 8 | (c.g >> 4) << 4 | (c.b >> 4)));
      return true;
    case kPixelFormatRGB24: d[0] = c.r; d[1] = c.g; d[2] = c.b; return true;
    case kPixelFormatRGBA32: d[0] = c.r; d[1] = c.g; d[2] = c.b; d[3] = c.a; return true;
    case kPixelFormatARGB32: d[0] = c.a; d[1] = c.r; d[2] = c.g; d[3] = c.b; return true;
    case kPixelFormatRGB565:
      WriteWord(d, static_cast<uint16_t>((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3)));
      return true;
    case kPixelFormatBGR24: d[0] = c.b; d[1] = c.g; d[2] = c.r; return true;
    case kPixelFormatRGBA4444:
      WriteWord(d, static_cast<uint16_t>((c.r >> 4) << 12 | (c.g >> 4) << 8 | (c.b >> 4) << 4 | (c.a >> 4)));
      return true;
    case kPixelFormatBGRA32: d[0] = c.b; d[1] = c.g; d[2] = c.r; d[3] = c.a; return true;
    case kPixelFormatABGR32: d[0] = c.a; d[1] = c.b; d[2] = c.g; d[3] = c.r; return true;
    default: ReportUnsupported("Pixel packing", format); return false;
  }
}

bool PackPixelFromColor(uint8_t* d, const ColorRGBAf& c, TextureFormat format) {
  // The channels in memory order. The writers store a prefix of one of these arrays, so a count of
  // 1, 2 or 3 on rgba keeps r, rg or rgb.
  const float argb[4] = {c.a, c.r, c.g, c.b};
  const float rgba[4] = {c.r, c.g, c.b, c.a};
  switch (format) {
    case kPixelFormatARGB4444:
      // The 16-bit formats are quantized straight from float, since a detour through bytes would
      // round first and then truncate.
      WriteWord(d, static_cast<uint16_t>(ToBits(c.a, 15) << 12 | ToBits(c.r, 15) << 8 | ToBits(c.g, 15) << 4 |
                                         ToBits(c.b, 15)));
      return true;
    case kPixelFormatRGB565:
      WriteWord(d, static_cast<uint16_t>(ToBits(c.r, 31) << 11 | ToBits(c.g, 63) << 5 | ToBits(c.b, 31)));
      return true;
    case kPixelFormatRGBA4444:
      WriteWord(d, static_cast<uint16_t>(ToBits(c.r, 15) << 12 | ToBits(c.g, 15) << 8 | ToBits(c.b, 15) << 4 |
                                         ToBits(c.a, 15)));
      return true;
    case kPixelFormatARGBFloat: WriteFloats(d, argb, 4); return true;
    case kPixelFormatRHalf: WriteHalves(d, rgba, 1); return true;
    case kPixelFormatRGHalf: WriteHalves(d, rgba, 2); return true;
    case kPixelFormatRGBAHalf: WriteHalves(d, rgba, 4); return true;
    case kPixelFormatRFloat: WriteFloats(d, rgba, 1); return true;
    case kPixelFormatRGFloat: WriteFloats(d, rgba, 2); return true;
    case kPixelFormatRGBAFloat: WriteFloats(d, rgba, 4); return true;
    case kPixelFormatRGBFloat: WriteFloats(d, rgba, 3); return true;
    default:
      // Half and float formats that can be packed have returned above, so the call below does not
      // come back here.
      if (!CanPackPixelFormat(format)) return ReportUnsupported("Pixel packing", format), false;
      // The byte formats: each channel rounded to a byte, then placed.
      return PackPixelFromRGBA32(
          d, ColorRGBA32{QuantizeUnitFloat(c.r), QuantizeUnitFloat(c.g), QuantizeUnitFloat(c.b), QuantizeUnitFloat(c.a)},
          format);
  }
}

// Channels the format does not store come out as 1, and out is assigned only on success. Half and
// float values are passed on without clamping.
bool UnpackPixelToColor(const uint8_t* s, TextureFormat format, ColorRGBAf& out) {
  float v[4];
  switch (format) {
    case kPixelFormatARGBFloat:
      std::memcpy(v, s, 16);
      // Alpha is the first float in memory, so it moves from index 0 to the end.
      out = {v[1], v[2], v[3], v[0]};
      return true;
    case kPixelFormatRHalf: out = {HalfToFloat(ReadWord(s)), 1, 1, 1}; return true;
    case kPixelFormatRGHalf: out = {HalfToFloat(ReadWord(s)), HalfToFloat(ReadWord(s + 2)), 1, 1}; return true;
    case kPixelFormatRGBAHalf:
      out = {HalfToFloat(ReadWord(s)), HalfToFloat(ReadWord(s + 2)), HalfToFloat(ReadWord(s + 4)),
             HalfToFloat(ReadWord(s + 6))};
      return true;
    case kPixelFormatRFloat: std::memcpy(v, s, 4); out = {v[0], 1, 1, 1}; return true;
    case kPixelFormatRGFloat: std::memcpy(v, s, 8); out = {v[0], v[1], 1, 1}; return true;
    case kPixelFormatRGBAFloat: std::memcpy(v, s, 16); out = {v[0], v[1], v[2], v[3]}; return true;
    case kPixelFormatRGBFloat: std::memcpy(v, s, 12); out = {v[0], v[1], v[2], 1}; return true;
    default: {
      if (!CanUnpackPixelFormat(format)) return ReportUnsupported("Pixel unpacking", format), false;
      ColorRGBA32 bytes;
      // The result needs no test: the check above admits only formats that UnpackPixelToRGBA32 has
      // a case for once the half and float ones are handled.
      UnpackPixelToRGBA32(s, format, bytes);
      const float scale = 1.0f / 255.0f;
      out = {bytes.r * scale, bytes.g * scale, bytes.b * scale, bytes.a * scale};
      return true;
    }
  }
}

bool UnpackPixelToRGBA32(const uint8_t* s, TextureFormat format, ColorRGBA32& out) {
  if (IsHalfOrFloat(format)) {
    ColorRGBAf color;
    if (!UnpackPixelToColor(s, format, color)) return false;
    out = {QuantizeUnitFloat(color.r), QuantizeUnitFloat(color.g), QuantizeUnitFloat(color.b), QuantizeUnitFloat(color.a)};
    return true;
  }
  switch (format) {
    case kPixelFormatAlpha8: out = {255, 255, 255, s[0]}; return true;
    case kPixelFormatARGB4444: {
      const uint16_t w = ReadWord(s);
      // Multiplying by 17 spreads 0..15 over 0..255, so 8 becomes 136 and 15 becomes 255. Packing
      // shifts right by 4 and gets the same four bits back, as 136 >> 4 = 8. The top field needs
      // no mask because the word has only 16 bits.
      out = {static_cast<uint8_t>(((w >> 8) & 0xF) * 17), static_cast<uint8_t>(((w >> 4) & 0xF) * 17),
             static_cast<uint8_t>((w & 0xF) * 17), static_cast<uint8_t>((w >> 12) * 17)};
      return true;
    }
    case kPixelFormatRGB24: out = {s[0], s[1], s[2], 255}; return true;
    case kPixelFormatRGBA32: out = {s[0], s[1], s[2], s[3]}; return true;
    case kPixelFormatARGB32: out = {s[1], s[2], s[3], s[0]}; return true;
    case kPixelFormatRGB565: {
      const uint16_t w = ReadWord(s);
      out = {Expand5(w >> 11), Expand6((w >> 5) & 0x3F), Expand5(w & 0x1F), 255};
      return true;
    }
    case kPixelFormatBGR24: out = {s[2], s[1], s[0], 255}; return true;
    case kPixelFormatRGBA4444: {
      const uint16_t w = ReadWord(s);
      out = {static_cast<uint8_t>((w >> 12) * 17), static_cast<uint8_t>(((w >> 8) & 0xF) * 17),
             static_cast<uint8_t>(((w >> 4) & 0xF) * 17), static_cast<uint8_t>((w & 0xF) * 17)};
      return true;
    }
    case kPixelFormatBGRA32: out = {s[2], s[1], s[0], s[3]}; return true;
    default: ReportUnsupported("Pixel unpacking", format); return false;
  }
}

void ConvertPixel(const uint8_t* source, TextureFormat sourceFormat, uint8_t* destination,
                  TextureFormat destinationFormat) {
  // One half or float side is enough to choose float colour, which keeps values outside 0..1
  // between two such formats and spares a byte rounding before a 16-bit destination.
  if (IsHalfOrFloat(sourceFormat) || IsHalfOrFloat(destinationFormat)) {
    ColorRGBAf color;
    // A failed unpack skips the pack, so the destination keeps its bytes.
    if (UnpackPixelToColor(source, sourceFormat, color)) PackPixelFromColor(destination, color, destinationFormat);
  } else {
    ColorRGBA32 color;
    if (UnpackPixelToRGBA32(source, sourceFormat, color)) PackPixelFromRGBA32(destination, color, destinationFormat);
  }
}
