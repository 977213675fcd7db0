// The image engine: half-float rules, byte-family blits, fills and flips, and the floating-point
// family. Expected pixels come from plain loops or hand-worked values, never from the engine.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/math/gradient.h"
#include "foundation/tests/report_capture.h"
#include "graphics/pixel_formats/float_image_conversion.h"
#include "graphics/pixel_formats/half_float_conversion.h"
#include "graphics/pixel_formats/image_operations.h"

namespace {

// Small images are filled with known bytes, run through the blit, fill, flip and scale functions,
// and compared byte by byte or within float tolerance. Each image owns its buffer for the length
// of a scope: the constructor allocates it and the destructor frees it, so a test needs no cleanup
// of its own. Blit mode 0 is used for conversion without scaling, 1 for point sampling and 2 for
// bilinear. The half-float tests pin down the rounding and truncating conversions that the later
// float tests lean on.
struct Owned {
  ImageView view;
  Owned(int32_t width, int32_t height, TextureFormat format) { EXPECT_TRUE(view.Allocate(width, height, format)); }
  ~Owned() { view.Free(); }
  uint8_t* At(int32_t x, int32_t y) { return view.Row(y) + x * GetBytesPerPixel(view.format); }
};

// Comparing bits instead of values lets equal NaNs match and tells 0.0 from -0.0, which the float
// == operator does not.
uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// The seed is passed by value, so the same seed and shape give the same bytes again. Whole rows of
// rowBytes are filled, including any padding. The top byte is used because the low bits of a
// generator modulo a power of two repeat after short periods.
void FillNoise(ImageView& view, uint32_t seed) {
  for (int32_t y = 0; y < view.height; ++y) {
    for (int32_t i = 0; i < view.rowBytes; ++i) {
      seed = seed * 1664525u + 1013904223u;
      view.Row(y)[i] = static_cast<uint8_t>(seed >> 24);
    }
  }
}

TEST(HalfFloat, RoundingConversionGivesExactBits) {
  InitHalfTables();
  struct Case {
    float value;
    uint16_t half;
  };
  // 65504 is the largest finite half and 2^-24 the smallest above zero; 2^-26 is too small and
  // becomes zero. Negative zero loses its sign. Halves just above 1 are 2^-10 apart, so 1 + 2^-11
  // lies midway between 0x3C00 and 0x3C01.
  const Case cases[] = {{1.0f, 0x3C00},          {65504.0f, 0x7BFF},           {-0.0f, 0x0000},
                        {std::ldexp(1.0f, -24), 0x0001}, {std::ldexp(1.0f, -26), 0x0000},
                        {-2.0f, 0xC000},         {1.0f + std::ldexp(1.0f, -11), 0x3C01}};  // a tie rounds up
  for (const Case& c : cases) EXPECT_EQ(FloatToHalfRounded(c.value), c.half) << c.value;
  // The truncating conversion keeps the lower neighbour of the tie.
  EXPECT_EQ(FloatToHalf(1.0f + std::ldexp(1.0f, -11)), 0x3C00);

  // Exception flags are sticky, so they are cleared first; otherwise an overflow from earlier
  // arithmetic would fail the check below.
  std::feclearexcept(FE_ALL_EXCEPT);
  EXPECT_EQ(FloatToHalfRounded(65504.0f), 0x7BFF);
  EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW));
  // 65520 lies midway between 65504 and 65536, the next step that a half cannot hold, so it rounds
  // up to infinity (0x7C00) and must raise the overflow flag.
  EXPECT_EQ(FloatToHalfRounded(65520.0f), 0x7C00);
  EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW));
  std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(HalfFloat, TablesAndRoundTrips) {
  EXPECT_EQ(HalfToFloatFromTable(0x0001), std::ldexp(1.0f, -24));
  EXPECT_EQ(Bits(HalfToFloatFromTable(0x7E00)), 0x7FC00000u);  // quiet NaN, mantissa 0x400000
  // The index is the float's sign and exponent bits: 1.0 has the biased exponent 127, and adding
  // 256 sets the sign bit, which gives the half for -1.
  EXPECT_EQ(FloatToHalfBaseTable()[127], 0x3C00);
  EXPECT_EQ(FloatToHalfBaseTable()[127 + 256], 0xBC00);
  EXPECT_EQ(FloatToHalfBaseTable()[142], 0);
  for (uint32_t h = 0; h < 65536; ++h) {
    const float f = HalfToFloatFromTable(static_cast<uint16_t>(h));
    // Bits are compared because a NaN never equals itself, and NaN patterns are among the 65536
    // inputs.
    ASSERT_EQ(Bits(f), Bits(HalfToFloat(static_cast<uint16_t>(h)))) << h;
    if (std::isnan(f)) continue;
    // Each half that is not a NaN, infinities included, must come back unchanged, except that
    // 0x8000 (negative zero) returns as 0.
    ASSERT_EQ(FloatToHalfRounded(f), h == 0x8000 ? 0 : h) << h;
  }
}

TEST(ImageBlitBytes, EqualFormatAndSizeCopiesBytesInEveryMode) {
  for (TextureFormat format : {kPixelFormatRGB565, kPixelFormatRGB24, kPixelFormatARGB32, kPixelFormatRGBAHalf}) {
    for (int32_t mode = 0; mode < 3; ++mode) {
      Owned source(5, 3, format), destination(5, 3, format);
      FillNoise(source.view, 7u + static_cast<uint32_t>(mode));
      ImageBlit(source.view, destination.view, mode);
      for (int32_t y = 0; y < 3; ++y) {
        // Only the five pixels of the row are compared, so the result does not depend on padding
        // bytes.
        EXPECT_EQ(std::memcmp(source.view.Row(y), destination.view.Row(y), 5 * GetBytesPerPixel(format)), 0)
            << format << " mode " << mode;
      }
    }
  }
}

// The images share a 4 x 2 area. Source rows 2 and 3 have no destination, and destination columns
// 4 to 7 have no source and must keep their bytes.
TEST(ImageBlitBytes, ModeZeroConvertsOnlyTheOverlap) {
  Owned source(4, 4, kPixelFormatRGBA32), destination(8, 2, kPixelFormatARGB32);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      uint8_t* p = source.At(x, y);
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 7;
      p[3] = 200;
    }
  }
  std::memset(destination.view.pixels, 0xEE, static_cast<size_t>(destination.view.rowBytes) * 2);
  ImageBlit(source.view, destination.view, 0);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      const uint8_t* p = destination.At(x, y);
      if (x < 4) {
        // ARGB32 stores alpha first, so source bytes {x, y, 7, 200} are expected as {200, x, y,
        // 7}.
        const uint8_t expected[4] = {200, static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7};
        EXPECT_EQ(std::memcmp(p, expected, 4), 0) << x << "," << y;
      } else {
        EXPECT_EQ(p[0], 0xEE) << x << "," << y;
      }
    }
  }
}

TEST(ImageBlitBytes, BilinearSamplePositions) {
  // One row of one-byte pixels: 4 -> 2 samples 0.5 and 2.5; 2 -> 4 lands the ends on the ends.
  Owned four(4, 1, kPixelFormatAlpha8), two(2, 1, kPixelFormatAlpha8);
  const uint8_t values[4] = {0, 100, 200, 250};
  std::memcpy(four.view.pixels, values, 4);
  ImageBlit(four.view, two.view, 2);
  // A position halfway between two pixels weighs each by 128 of 256: (0 + 12800) >> 8 = 50 here,
  // and 225 for the second pixel.
  EXPECT_EQ(two.view.pixels[0], (0 * 128 + 100 * 128) >> 8);
  EXPECT_EQ(two.view.pixels[1], (200 * 128 + 250 * 128) >> 8);

  const uint8_t ends[2] = {10, 250};
  std::memcpy(two.view.pixels, ends, 2);
  // Enlarging spreads the samples from the first source pixel to the last, so the outer results
  // are exact and the inner ones must lie strictly between 10 and 250.
  ImageBlit(two.view, four.view, 2);
  EXPECT_EQ(four.view.pixels[0], 10);
  EXPECT_EQ(four.view.pixels[3], 250);
  EXPECT_GT(four.view.pixels[1], 10);
  EXPECT_LT(four.view.pixels[2], 250);

  // Between formats the rows go through the working format; the two-row cache converts each row
  // once and gives the same image as a plain loop over converted rows.
  Owned wide(9, 7, kPixelFormatRGB565), out(4, 3, kPixelFormatARGB32), reference(4, 3, kPixelFormatARGB32);
  FillNoise(wide.view, 3);
  ImageBlit(wide.view, out.view, 2);
  Owned wideArgb(9, 7, kPixelFormatARGB32);
  // Mode 0 at equal size converts the whole image first. The resize after it then runs within one
  // format, so the two-step result must equal the direct one byte for byte.
  ImageBlit(wide.view, wideArgb.view, 0);
  ImageBlit(wideArgb.view, reference.view, 2);
  for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(out.view.Row(y), reference.view.Row(y), 16), 0) << y;
}

TEST(ImageBlitBytes, PointSamplingPicksCentresOfSourceSpans) {
  Owned source(6, 3, kPixelFormatRGB24), destination(4, 2, kPixelFormatRGB24);
  FillNoise(source.view, 11);
  ImageBlit(source.view, destination.view, 1);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      // Positions are 16.16 fixed point and start half a step in. For 6 -> 4 the step is 1.5, so
      // the samples fall at 0.75, 2.25, 3.75 and 5.25 and pick columns 0, 2, 3 and 5. Rows go 3 ->
      // 2 with the same step and pick 0 and 2.
      const uint32_t stepX = (6u << 16) / 4, stepY = (3u << 16) / 2;
      const int32_t sx = static_cast<int32_t>((stepX / 2 + x * stepX) >> 16);
      const int32_t sy = static_cast<int32_t>((stepY / 2 + y * stepY) >> 16);
      EXPECT_EQ(std::memcmp(destination.At(x, y), source.At(sx, sy), 3), 0) << x << "," << y;
    }
  }
}

TEST(ImageBlitBytes, BlitAtSkipsColumnsFillMasksAndFlipKeepsMiddle) {
  Owned source(4, 2, kPixelFormatAlpha8), destination(4, 2, kPixelFormatAlpha8);
  const uint8_t values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::memcpy(source.view.pixels, values, 8);
  std::memset(destination.view.pixels, 0, 8);
  // A negative x places the source's left edge outside the destination: columns 0 and 1 are
  // dropped and column 2 lands at 0. The uncovered right half keeps its zeros.
  ImageBlitAt(source.view, destination.view, -2, 0);
  const uint8_t expected[8] = {3, 4, 0, 0, 7, 8, 0, 0};
  EXPECT_EQ(std::memcmp(destination.view.pixels, expected, 8), 0);

  Owned argb(3, 2, kPixelFormatARGB32);
  FillNoise(argb.view, 5);
  std::vector<uint8_t> before(argb.view.pixels, argb.view.pixels + 24);
  // Mask 2 writes alpha alone, which is byte 0 of each ARGB pixel; the colour bytes must still
  // hold the noise.
  ASSERT_TRUE(ImageFill(argb.view, ColorRGBA32{1, 2, 3, 99}, 2));
  for (int32_t i = 0; i < 24; ++i) EXPECT_EQ(argb.view.pixels[i], i % 4 == 0 ? 99 : before[i]) << i;
  // Mask 1 writes colour alone, so the alpha of 0 passed here must not replace the 99 stored by
  // the previous fill.
  ASSERT_TRUE(ImageFill(argb.view, ColorRGBA32{1, 2, 3, 0}, 1));
  EXPECT_EQ(argb.view.pixels[0], 99);
  EXPECT_EQ(argb.view.pixels[1], 1);
  EXPECT_EQ(argb.view.pixels[3], 3);
  // Narrow channels take the colour's top bits.
  Owned narrow(1, 1, kPixelFormatRGB565);
  ASSERT_TRUE(ImageFill(narrow.view, ColorRGBA32{0xFF, 0x80, 0x08, 0}, 1));
  uint16_t word;
  std::memcpy(&word, narrow.view.pixels, 2);
  // Red 0xFF >> 3 is 0x1F, green 0x80 >> 2 is 0x20 and blue 0x08 >> 3 is 1.
  EXPECT_EQ(word, (0x1F << 11) | (0x20 << 5) | 0x01);
  ReportCapture reports;
  Owned floats(1, 1, kPixelFormatRGBAFloat);
  std::memset(floats.view.pixels, 0x5A, 16);
  // A float format is refused with one report, and the 0x5A bytes stay as they were.
  EXPECT_FALSE(ImageFill(floats.view, ColorRGBA32{1, 2, 3, 4}, 3));
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(floats.view.pixels[0], 0x5A);

  Owned odd(2, 3, kPixelFormatRGBA4444);
  FillNoise(odd.view, 9);
  std::vector<uint8_t> rows(odd.view.pixels, odd.view.pixels + 12);
  ImageFlipVertical(odd.view);
  // Rows are 4 bytes, so rows[8] is the old last row. With an odd height the first and last rows
  // swap and the middle one stays.
  EXPECT_EQ(std::memcmp(odd.view.Row(0), &rows[8], 4), 0);
  EXPECT_EQ(std::memcmp(odd.view.Row(1), &rows[4], 4), 0);
  EXPECT_EQ(std::memcmp(odd.view.Row(2), &rows[0], 4), 0);
}

TEST(ImageBlitBytes, ConvertersWidenByReplicationAndNarrowByDroppingBits) {
  struct Case {
    TextureFormat format;
    uint16_t word;
    uint8_t argb[4];
  };
  // The expected bytes are in ARGB order whatever the source layout. A 4-bit value is repeated in
  // both halves of the byte, so 0x1 becomes 0x11, and 5-6-5 has no alpha and gets 255.
  const Case cases[] = {
      {kPixelFormatRGB565, 0x001F, {255, 0, 0, 255}},
      {kPixelFormatRGB565, 0x8410, {255, 132, 130, 132}},  // 16 -> (16 x 33) >> 2, 32 -> 130
      {kPixelFormatARGB4444, 0x1234, {0x11, 0x22, 0x33, 0x44}},
      {kPixelFormatRGBA4444, 0x1234, {0x44, 0x11, 0x22, 0x33}},
  };
  for (const Case& c : cases) {
    Owned source(1, 1, c.format), widened(1, 1, kPixelFormatARGB32), back(1, 1, c.format);
    std::memcpy(source.view.pixels, &c.word, 2);
    ImageBlit(source.view, widened.view, 0);
    EXPECT_EQ(std::memcmp(widened.view.pixels, c.argb, 4), 0) << c.format << " " << c.word;
    // Replication puts the original bits at the top of each byte, so dropping the low bits
    // restores the exact word: 132 >> 3 is 16 again.
    ImageBlit(widened.view, back.view, 0);
    EXPECT_EQ(std::memcmp(back.view.pixels, &c.word, 2), 0) << c.format;
  }
  // A long row (the wide path) against a plain loop over every 5-6-5 value.
  Owned row(65536, 1, kPixelFormatRGB565), wide(65536, 1, kPixelFormatARGB32);
  for (uint32_t v = 0; v < 65536; ++v) {
    const uint16_t word = static_cast<uint16_t>(v);
    std::memcpy(row.At(static_cast<int32_t>(v), 0), &word, 2);
  }
  ImageBlit(row.view, wide.view, 0);
  for (uint32_t v = 0; v < 65536; ++v) {
    const uint8_t* p = wide.At(static_cast<int32_t>(v), 0);
    const uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
    ASSERT_EQ(p[0], 255);
    // Multiplying by 33 and shifting right by 2 equals (r << 3) | (r >> 2) for five bits: 31 gives
    // 1023 >> 2 = 255.
    ASSERT_EQ(p[1], (r * 33) >> 2) << v;
    ASSERT_EQ(p[2], (g << 2) | (g >> 4)) << v;
    ASSERT_EQ(p[3], (b * 33) >> 2) << v;
  }
  // Through format 5 between two other layouts; alpha 8 widens to white with its alpha.
  Owned bgra(1, 1, kPixelFormatBGRA32), abgr(1, 1, kPixelFormatABGR32), alpha(1, 1, kPixelFormatAlpha8);
  const uint8_t bgraBytes[4] = {1, 2, 3, 4};
  std::memcpy(bgra.view.pixels, bgraBytes, 4);
  ImageBlit(bgra.view, abgr.view, 0);
  // The source bytes mean blue 1, green 2, red 3 and alpha 4, so alpha moves to the front and the
  // colours keep their order.
  const uint8_t abgrBytes[4] = {4, 1, 2, 3};
  EXPECT_EQ(std::memcmp(abgr.view.pixels, abgrBytes, 4), 0);
  alpha.view.pixels[0] = 77;
  Owned argb(1, 1, kPixelFormatARGB32);
  ImageBlit(alpha.view, argb.view, 0);
  const uint8_t alphaBytes[4] = {77, 255, 255, 255};
  EXPECT_EQ(std::memcmp(argb.view.pixels, alphaBytes, 4), 0);
}

TEST(ImageBlitFloat, ChannelsMapByNameAndBytesClampAndRound) {
  Owned r(1, 1, kPixelFormatRFloat), half(1, 1, kPixelFormatRGBAHalf);
  const float quarter = 0.25f;
  std::memcpy(r.view.pixels, &quarter, 4);
  ImageBlit(r.view, half.view, 0);
  uint16_t h[4];
  std::memcpy(h, half.view.pixels, 8);
  // 0.25 is 0x3400 as a half. Channels that the one-channel source does not have are filled with
  // 1.0 (0x3C00), not zero.
  EXPECT_EQ(h[0], 0x3400);
  EXPECT_EQ(h[1], 0x3C00);
  EXPECT_EQ(h[2], 0x3C00);
  EXPECT_EQ(h[3], 0x3C00);

  Owned rgba(1, 1, kPixelFormatRGBAFloat), bytes(1, 1, kPixelFormatARGB32);
  const float values[4] = {1.5f, -0.2f, 0.5f, 1.0f};
  std::memcpy(rgba.view.pixels, values, 16);
  ImageBlit(rgba.view, bytes.view, 0);
  // Alpha comes first. Red 1.5 clamps to 255, green -0.2 clamps to 0, and blue 0.5 x 255 = 127.5
  // rounds up to 128.
  const uint8_t expected[4] = {255, 255, 0, 128};
  EXPECT_EQ(std::memcmp(bytes.view.pixels, expected, 4), 0);
  // The other four-float layout keeps alpha first.
  Owned argbFloat(1, 1, kPixelFormatARGBFloat);
  ImageBlit(rgba.view, argbFloat.view, 0);
  float out[4];
  std::memcpy(out, argbFloat.view.pixels, 16);
  EXPECT_EQ(out[0], 1.0f);
  // Between float formats there is no clamping, so 1.5 survives.
  EXPECT_EQ(out[1], 1.5f);
  // Bytes into halves go through value / 255.
  Owned rgb24(1, 1, kPixelFormatRGB24), rg(1, 1, kPixelFormatRGHalf);
  const uint8_t rgb[3] = {255, 0, 51};
  std::memcpy(rgb24.view.pixels, rgb, 3);
  ImageBlit(rgb24.view, rg.view, 0);
  // The two-channel destination has only 4 bytes per pixel; red 255 becomes 1.0, green stays 0 and
  // blue is dropped.
  std::memcpy(h, rg.view.pixels, 4);
  EXPECT_EQ(h[0], 0x3C00);
  EXPECT_EQ(h[1], 0x0000);
}

TEST(ImageBlitFloat, PointResizeIsBilinearAndMatchesAPlainLoop) {
  Owned source(5, 4, kPixelFormatRGFloat), point(3, 7, kPixelFormatRGFloat), bilinear(3, 7, kPixelFormatRGFloat);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 5; ++x) {
      // The first channel is quadratic in x, so interpolating between the wrong pair of columns
      // gives a different value.
      const float v[2] = {static_cast<float>(x * x + y), static_cast<float>(3 * y - x)};
      std::memcpy(source.At(x, y), v, 8);
    }
  }
  ImageBlit(source.view, point.view, 1);
  ImageBlit(source.view, bilinear.view, 2);
  for (int32_t y = 0; y < 7; ++y) EXPECT_EQ(std::memcmp(point.view.Row(y), bilinear.view.Row(y), 24), 0);
  // Reference: 5 -> 3 columns centre-aligned, 4 -> 7 rows end-aligned.
  const uint32_t stepX = (5u << 16) / 3, startX = stepX / 2 - 0x8000;
  // Adding 5 rounds the division by 6 up. Here 196608 / 6 is exactly 32768, so rows are sampled
  // every 0.5 and the seventh falls on source row 3.
  const uint32_t stepY = ((4u << 16) - 0x10000 + 5) / 6;
  const auto at = [&](int32_t x, int32_t y, int k) {
    float v[2];
    // The last output row sits exactly on source row 3 and still asks for row 4 with weight zero;
    // clamping keeps that read inside the image.
    std::memcpy(v, source.At(std::min(x, 4), std::min(y, 3)), 8);
    return v[k];
  };
  for (int32_t y = 0; y < 7; ++y) {
    const uint32_t py = y * stepY;
    const float w = static_cast<float>(py & 0xFFFF) / 65536.0f;
    for (int32_t x = 0; x < 3; ++x) {
      const uint32_t px = startX + x * stepX;
      const float fx = static_cast<float>(px & 0xFFFF) / 65536.0f;
      const int32_t i = static_cast<int32_t>(px >> 16), j = static_cast<int32_t>(py >> 16);
      for (int k = 0; k < 2; ++k) {
        const float top = at(i, j, k) * (1 - fx) + at(i + 1, j, k) * fx;
        const float bottom = at(i, j + 1, k) * (1 - fx) + at(i + 1, j + 1, k) * fx;
        float got[2];
        std::memcpy(got, bilinear.At(x, y), 8);
        EXPECT_FLOAT_EQ(got[k], (1 - w) * top + w * bottom) << x << "," << y << "," << k;
      }
    }
  }
  // Different float formats cannot be resized into each other.
  ReportCapture reports;
  Owned other(3, 7, kPixelFormatRFloat);
  std::memset(other.view.pixels, 0x11, static_cast<size_t>(other.view.rowBytes) * 7);
  // The scaler is called directly with a two-channel source and a one-channel destination. It must
  // report once and leave the destination bytes alone.
  ScaleFloatImage(source.view, other.view);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(other.view.pixels[0], 0x11);
}

TEST(ImageBlitFloat, HalfRowsStoreWithTheTruncatingRule) {
  // Two halves whose mean needs rounding: 1 and the next half above 1 average to a tie.
  Owned source(2, 1, kPixelFormatRHalf), destination(1, 1, kPixelFormatRHalf);
  // The mean is 1 + 2^-11, the same tie as in the rounding test. Storing with truncation gives
  // 0x3C00, whereas the rounding conversion would give 0x3C01.
  const uint16_t values[2] = {0x3C00, 0x3C01};
  std::memcpy(source.view.pixels, values, 4);
  ImageBlit(source.view, destination.view, 2);
  uint16_t result;
  std::memcpy(&result, destination.view.pixels, 2);
  EXPECT_EQ(result, FloatToHalf((1.0f + HalfToFloat(0x3C01)) * 0.5f));
  EXPECT_EQ(result, 0x3C00);
}

}  // namespace
