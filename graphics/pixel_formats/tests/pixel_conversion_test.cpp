// Per-pixel packing and unpacking, the layout descriptors, half floats and the in-place decodings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "foundation/math/gradient.h"
#include "foundation/tests/report_capture.h"
#include "graphics/pixel_formats/color_conversion.h"
#include "graphics/pixel_formats/pixel_decoding.h"
#include "graphics/pixel_formats/pixel_layout_descriptor.h"
#include "graphics/pixel_formats/pixel_packing.h"

namespace {

bool SameColor(const ColorRGBA32& a, const ColorRGBA32& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

TEST(PixelPacking, StoredBytesOfEveryByteFormat) {
  const ColorRGBA32 color{0x12, 0x34, 0x56, 0x78};
  struct Case {
    TextureFormat format;
    int bytes;
    uint8_t stored[4];
    ColorRGBA32 unpacked;  // what reading the stored pixel back gives
  };
  // The packer drops low bits and the unpacker repeats the high ones. For RGB565, 0x12 >> 3 = 2,
  // 0x34 >> 2 = 13 and 0x56 >> 3 = 10 make the word 0x11AA; reading back, 2 becomes 0x10, 13
  // becomes 0x34 and 10 becomes 0x52. Channels a format lacks read as 255.
  const Case cases[] = {
      {kPixelFormatAlpha8, 1, {0x78}, {255, 255, 255, 0x78}},
      {kPixelFormatARGB4444, 2, {0x35, 0x71}, {0x11, 0x33, 0x55, 0x77}},  // word 0x7135
      {kPixelFormatRGB24, 3, {0x12, 0x34, 0x56}, {0x12, 0x34, 0x56, 255}},
      {kPixelFormatRGBA32, 4, {0x12, 0x34, 0x56, 0x78}, color},
      {kPixelFormatARGB32, 4, {0x78, 0x12, 0x34, 0x56}, color},
      {kPixelFormatRGB565, 2, {0xAA, 0x11}, {0x10, 0x34, 0x52, 255}},  // word 0x11AA: 2, 13, 10
      {kPixelFormatBGR24, 3, {0x56, 0x34, 0x12}, {0x12, 0x34, 0x56, 255}},
      {kPixelFormatRGBA4444, 2, {0x57, 0x13}, {0x11, 0x33, 0x55, 0x77}},  // word 0x1357
      {kPixelFormatBGRA32, 4, {0x56, 0x34, 0x12, 0x78}, color},
  };
  for (const Case& c : cases) {
    // The filler shows whether a packer writes past its pixel: for formats under 4 bytes, the byte
    // right after the pixel must still be 0xEE.
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_TRUE(PackPixelFromRGBA32(out, color, c.format)) << c.format;
    EXPECT_EQ(std::memcmp(out, c.stored, static_cast<size_t>(c.bytes)), 0) << c.format;
    if (c.bytes < 4) {
      EXPECT_EQ(out[c.bytes], 0xEE) << c.format;
    }
    ColorRGBA32 back{};
    ASSERT_TRUE(UnpackPixelToRGBA32(out, c.format, back)) << c.format;
    EXPECT_TRUE(SameColor(back, c.unpacked)) << c.format;
  }
  // Kept out of the table because UnpackPixelToRGBA32 refuses this format, so there is no way back
  // to compare.
  uint8_t abgr[4];
  ASSERT_TRUE(PackPixelFromRGBA32(abgr, color, kPixelFormatABGR32));
  EXPECT_EQ(abgr[0], 0x78);
  EXPECT_EQ(abgr[1], 0x56);
  EXPECT_EQ(abgr[3], 0x12);
}

TEST(PixelPacking, FloatAndHalfFormats) {
  const ColorRGBAf color{0.25f, -2.0f, 7.5f, 0.5f};
  uint8_t pixel[16];
  ColorRGBAf back{};
  // Format 6 keeps A, R, G, B in memory and round-trips unclamped.
  ASSERT_TRUE(PackPixelFromColor(pixel, color, kPixelFormatARGBFloat));
  float stored[4];
  std::memcpy(stored, pixel, 16);
  EXPECT_EQ(stored[0], 0.5f);
  EXPECT_EQ(stored[1], 0.25f);
  ASSERT_TRUE(UnpackPixelToColor(pixel, kPixelFormatARGBFloat, back));
  EXPECT_EQ(back.r, 0.25f);
  EXPECT_EQ(back.g, -2.0f);
  EXPECT_EQ(back.b, 7.5f);
  EXPECT_EQ(back.a, 0.5f);
  // Channels the format lacks read as 1.
  ASSERT_TRUE(PackPixelFromColor(pixel, color, kPixelFormatRFloat));
  ASSERT_TRUE(UnpackPixelToColor(pixel, kPixelFormatRFloat, back));
  EXPECT_EQ(back.r, 0.25f);
  EXPECT_EQ(back.g, 1.0f);
  EXPECT_EQ(back.a, 1.0f);
  // 0.25 and -2 are exact in half precision, so plain equality holds after the round trip.
  ASSERT_TRUE(PackPixelFromColor(pixel, color, kPixelFormatRGHalf));
  ASSERT_TRUE(UnpackPixelToColor(pixel, kPixelFormatRGHalf, back));
  EXPECT_EQ(back.r, 0.25f);
  EXPECT_EQ(back.g, -2.0f);
  EXPECT_EQ(back.b, 1.0f);
  // Reading bytes from floats clamps and rounds.
  ColorRGBA32 bytes{};
  ASSERT_TRUE(PackPixelFromColor(pixel, color, kPixelFormatRGBAFloat));
  ASSERT_TRUE(UnpackPixelToRGBA32(pixel, kPixelFormatRGBAFloat, bytes));
  // 0.25 x 255 = 63.75 rounds to 64 and 0.5 x 255 = 127.5 to 128; -2 and 7.5 are clamped to 0 and
  // 255.
  EXPECT_TRUE(SameColor(bytes, ColorRGBA32{64, 0, 255, 128}));
  // Bytes into a float format are v / 255.
  ASSERT_TRUE(PackPixelFromRGBA32(pixel, ColorRGBA32{255, 0, 51, 255}, kPixelFormatRGBFloat));
  std::memcpy(stored, pixel, 12);
  EXPECT_FLOAT_EQ(stored[2], 0.2f);
  // The n-bit rules of the float packers.
  ASSERT_TRUE(PackPixelFromColor(pixel, ColorRGBAf{1.0f, 0.5f, 0.0f, 1.0f}, kPixelFormatRGB565));
  uint16_t word;
  std::memcpy(&word, pixel, 2);
  EXPECT_EQ(word, (31 << 11) | (32 << 5));
}

TEST(PixelPacking, RGB565ExtremesAndUnsupportedFormats) {
  ColorRGBA32 out{};
  const uint8_t white[2] = {0xFF, 0xFF};
  const uint8_t black[2] = {0, 0};
  ASSERT_TRUE(UnpackPixelToRGBA32(white, kPixelFormatRGB565, out));
  // Repeating the high bits takes 31 and 63 to a full 255; a bare shift would stop at 248 and 252.
  EXPECT_TRUE(SameColor(out, ColorRGBA32{255, 255, 255, 255}));
  ASSERT_TRUE(UnpackPixelToRGBA32(black, kPixelFormatRGB565, out));
  EXPECT_TRUE(SameColor(out, ColorRGBA32{0, 0, 0, 255}));

  ReportCapture reports;
  // The list also holds 0 and 77, so plain numbers outside the supported formats must be refused
  // like the named ones.
  const TextureFormat unsupported[] = {kPixelFormatR16, kPixelFormatDXT1, kPixelFormatPackedGRGB,
                                       kPixelFormatReserved22, 0, 77};
  for (TextureFormat format : unsupported) {
    uint8_t pixel[4] = {1, 2, 3, 4};
    // Cleared in each round so that the count below is per format: one report from each of the two
    // packers and one from the unpacker.
    reports.Clear();
    EXPECT_FALSE(PackPixelFromRGBA32(pixel, ColorRGBA32{9, 9, 9, 9}, format)) << format;
    EXPECT_FALSE(PackPixelFromColor(pixel, ColorRGBAf{}, format)) << format;
    ColorRGBA32 untouched{7, 7, 7, 7};
    EXPECT_FALSE(UnpackPixelToRGBA32(pixel, format, untouched)) << format;
    EXPECT_TRUE(SameColor(untouched, ColorRGBA32{7, 7, 7, 7}));
    EXPECT_EQ(pixel[0], 1);
    EXPECT_EQ(reports.Count(), 3u) << format;
  }
  reports.Clear();
  EXPECT_FALSE(UnpackPixelToRGBA32(white, kPixelFormatABGR32, out));  // the packer-only format
  EXPECT_EQ(reports.Count(), 1u);
}

TEST(HalfFloats, ExactConversionOfEveryClass) {
  struct Case {
    uint16_t half;
    float value;
  };
  // Besides ordinary values, the table has the largest finite half, the smallest and largest
  // subnormals, the smallest normal value and both infinities.
  const Case cases[] = {{0x0000, 0.0f},     {0x3C00, 1.0f},           {0xC000, -2.0f},
                        {0x7BFF, 65504.0f}, {0x0001, 5.9604645e-8f},  {0x03FF, 6.0975552e-5f},
                        {0x0400, 6.1035156e-5f}, {0x7C00, INFINITY}, {0xFC00, -INFINITY}};
  for (const Case& c : cases) EXPECT_EQ(HalfToFloat(c.half), c.value) << c.half;
  // Negative zero compares equal to zero, so only its sign bit can show that it was kept. NaN
  // equals nothing, itself included, and needs isnan.
  EXPECT_TRUE(std::signbit(HalfToFloat(0x8000)));
  EXPECT_TRUE(std::isnan(HalfToFloat(0x7E00)));
  // Every finite half survives the truncating conversion back.
  for (uint32_t bits = 0; bits < 0x10000; ++bits) {
    // An exponent of all ones marks infinities and NaNs. Everything else, subnormals and negative
    // zero included, must come back bit for bit.
    if ((bits & 0x7C00) == 0x7C00) continue;
    ASSERT_EQ(FloatToHalf(HalfToFloat(static_cast<uint16_t>(bits))), bits);
  }
}

TEST(ColorConversion, QuantisingAndTransferCurves) {
  EXPECT_EQ(QuantizeUnitFloat(-1.0f), 0);
  EXPECT_EQ(QuantizeUnitFloat(0.5f), 128);
  EXPECT_EQ(QuantizeUnitFloat(2.0f), 255);
  // NaN fails ordinary comparisons, and converting it to an integer is undefined in C++, so it
  // needs a defined result of its own.
  EXPECT_EQ(QuantizeUnitFloat(NAN), 0);
  EXPECT_EQ(SaturateFloat(1.5f), 1.0f);
  // Halves go towards positive infinity, so -0.5 gives 0 where std::round would give -1.
  EXPECT_EQ(RoundHalfUp(-0.5f), 0);
  EXPECT_EQ(RoundHalfUp(2.5f), 3);
  EXPECT_NEAR(SrgbToLinear(0.5f), 0.214041f, 1e-5f);
  EXPECT_NEAR(LinearToSrgb(0.214041f), 0.5f, 1e-5f);
  // Negative input is held at 0; a fractional power of a negative number would be NaN.
  EXPECT_EQ(LinearToSrgb(-0.5f), 0.0f);
  const ColorRGBAf linear = GammaToLinearColor(ColorRGBAf{1.0f, 0.0f, 0.5f, 0.5f});
  EXPECT_NEAR(linear.r, 1.0f, 1e-6f);
  // The curve applies to colour only, so alpha passes through unchanged.
  EXPECT_EQ(linear.a, 0.5f);
}

TEST(PixelLayouts, DescriptorsDescribeThePackedPixels) {
  // RGBA32 and R16 share one entry, recognised by its bytesPerPixel of 0. Code that uses a
  // descriptor has to check for that value first.
  EXPECT_EQ(&GetPixelLayoutDescriptor(kPixelFormatRGBA32), &GetPixelLayoutDescriptor(kPixelFormatR16));
  EXPECT_EQ(GetPixelLayoutDescriptor(kPixelFormatRGBA32).bytesPerPixel, 0);
  EXPECT_NE(&GetPixelLayoutDescriptor(kPixelFormatABGR32), &GetPixelLayoutDescriptor(kPixelFormatRGBA32));
  // Every byte and packed 16-bit format: the channel a descriptor names holds what the packer wrote.
  const TextureFormat formats[] = {kPixelFormatAlpha8, kPixelFormatARGB4444, kPixelFormatRGB24, kPixelFormatARGB32,
                                   kPixelFormatRGB565, kPixelFormatBGR24,    kPixelFormatRGBA4444, kPixelFormatBGRA32,
                                   kPixelFormatABGR32};
  const ColorRGBA32 color{0xF0, 0x80, 0x40, 0x20};
  for (TextureFormat format : formats) {
    const PixelLayoutDescriptor& layout = GetPixelLayoutDescriptor(format);
    // Zeroed so that the four bytes read below are defined for 1, 2 and 3 byte pixels as well.
    uint8_t pixel[4] = {};
    ASSERT_TRUE(PackPixelFromRGBA32(pixel, color, format));
    uint32_t value;
    // Shifts count from the pixel's first byte as the lowest one, so this comparison relies on a
    // little-endian machine.
    std::memcpy(&value, pixel, 4);
    EXPECT_EQ(layout.bytesPerPixel, GetBytesPerPixel(format)) << format;
    // The mask is applied after the shift, so it starts at bit 0 and its length is the channel's
    // width. A mask of 0x1F gives 5 bits, and a red of 0xF0 must then be stored as 0xF0 >> 3 = 30.
    // A zero mask means the format has no such channel.
    const auto channel = [&](uint8_t shift, uint32_t mask, uint8_t full) {
      if (mask == 0) return;
      int bits = 0;
      while ((mask >> bits) != 0) ++bits;
      EXPECT_EQ((value >> shift) & mask, static_cast<uint32_t>(full >> (8 - bits))) << format;
    };
    channel(layout.alphaShift, layout.alphaMask, color.a);
    // For a single-channel layout only the alpha fields are compared with the packed byte.
    if (!layout.singleChannel) {
      channel(layout.redShift, layout.redMask, color.r);
      channel(layout.greenShift, layout.greenMask, color.g);
      channel(layout.blueShift, layout.blueMask, color.b);
    }
  }
  // Alpha is the fourth 32-bit float, 3 x 32 = 96 bits in, beyond what the 32-bit check above
  // could read.
  EXPECT_EQ(GetPixelLayoutDescriptor(kPixelFormatRGBAFloat).alphaShift, 96);
}

TEST(PixelDecodings, NormalMapsAndRGBM) {
  struct Case {
    uint8_t in[4];
    uint8_t out[4];
  };
  // X is taken from alpha and Y from green; the incoming red and blue are ignored, as the 9s in
  // the last case show. Bytes map to -1..1 and Z is the root of 1 - x² - y², held at 0 when that
  // is negative: 255 and 255 give 1 - 1 - 1 = -1. X and Y are written back as stored, with alpha
  // 255.
  const Case cases[] = {{{0, 128, 0, 128}, {128, 128, 254, 255}},  // z x 255 just below 255, truncated
                        {{0, 255, 0, 255}, {255, 255, 0, 255}},    // negative radicand
                        {{9, 0, 9, 128}, {128, 0, 0, 255}}};
  for (const Case& c : cases) {
    uint8_t pixel[4];
    std::memcpy(pixel, c.in, 4);
    DecodeNormalMapXYPixels(pixel, 1);
    EXPECT_EQ(std::memcmp(pixel, c.out, 4), 0) << int(pixel[0]) << " " << int(pixel[1]) << " " << int(pixel[2]);
  }
  // ARGB32 with range 5: alpha 102 keeps a channel, alpha 255 multiplies it by 2.5 (capped at 255).
  uint8_t pixels[2][4] = {{102, 200, 40, 0}, {255, 100, 40, 3}};
  ASSERT_TRUE(DecodeRGBMPixels(2, 1, &pixels[0][0], 8, kPixelFormatARGB32, 5));
  const uint8_t expected[2][4] = {{255, 200, 40, 0}, {255, 250, 100, 7}};
  EXPECT_EQ(std::memcmp(pixels, expected, 8), 0);
  // RGB24 has no alpha to hold the multiplier, so the decoding is refused.
  EXPECT_FALSE(DecodeRGBMPixels(2, 1, &pixels[0][0], 8, kPixelFormatRGB24, 5));
}

}  // namespace
