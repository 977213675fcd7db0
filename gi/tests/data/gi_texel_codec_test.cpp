/*
 * Checks decoding and encoding of single texels against exact bit patterns, then against each
 * other. Tables of known words pin down both directions, including the formats that are refused
 * with one error report. An exhaustive loop compares the two half-to-float conversions with scalar
 * arithmetic under two floating-point modes. The parameterised test finally packs and unpacks
 * pseudo-random colours within a tolerance per format, and holds the value encoder to the same
 * bits as the encoder that writes to memory.
 */
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "gi/data/gi_texel_unpack.h"
#include "gi/data/gi_texel_value.h"
#include "gi/runtime/kernels/texel_formats.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// A value that no texel in these tests decodes to, so a lane still holding it was not written.
constexpr float kCanary = -1234.5f;

// Comparing bits rather than floats tells -0 from 0, which the == operator treats as equal.
uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

struct UnpackRow {
  const char* name;
  uint32_t format;
  int32_t redFirst;
  uint64_t texel;
  float expected[4];
};

// Format 2 by its rule, for the texel's channel bytes R, G, B, A.
UnpackRow IntensityChromaRow(const char* name, int32_t redFirst, uint32_t word, uint32_t r, uint32_t g, uint32_t b,
                             uint32_t a) {
  // R is the high byte and A the low byte of a 16-bit intensity: for R 0x40 and A 0x08 the code is
  // 64 x 256 + 8 = 16392.
  float intensity = static_cast<float>(r * 256 + a) * kChromaIntensityScale;
  if (intensity > 1.0f) intensity = 1.0f;
  const float share = intensity * kGiUnitPerByte;
  const float red = static_cast<float>(g) * share, blue = static_cast<float>(b) * share;
  // Green is what remains of the intensity after blue and red. The lanes are compared bit for bit,
  // so the grouping of these operations matters: another order could round differently.
  return {name, 2, redFirst, word, {red, intensity - (blue + red), blue, 0.0f}};
}

TEST(UnpackTexel, TableOfStoredTexels) {
  // 0x21 is the top byte of the rgbm rows' word 0x21030201; the bytes 3, 2 and 1 below it are each
  // scaled by this factor.
  const float m = static_cast<float>(0x21) * kMultiplierScale;
  const UnpackRow rows[] = {
      {"half ones", 0, 0, 0x3C003C003C003C00ull, {1.0f, 1.0f, 1.0f, 1.0f}},
      {"half inf, smallest subnormal, -0, alpha 2", 0, 1, 0x4000800000017C00ull,
       {kInf, std::ldexp(1.0f, -24), -0.0f, 2.0f}},
      {"small floats: word 0", 4, 0, 0, {0.0f, 0.0f, 0.0f, 0.0f}},
      {"small floats: red 0x3C0", 4, 0, 0x3C0, {1.0f, 0.0f, 0.0f, 0.0f}},
      {"small floats: red subnormal 1", 4, 0, 0x1, {std::ldexp(1.0f, -20), 0.0f, 0.0f, 0.0f}},
      {"small floats: blue subnormal 1", 4, 0, 1u << 22, {0.0f, 0.0f, std::ldexp(1.0f, -19), 0.0f}},
      {"small floats: exponent 31 is finite", 4, 0, 31u << 6, {65536.0f, 0.0f, 0.0f, 0.0f}},
      {"small floats: largest green", 4, 0, 0x7FFu << 11, {0.0f, 65536.0f * (1.0f + 63.0f / 64.0f), 0.0f, 0.0f}},
      {"small floats: high word ignored", 4, 0, 0xFFFFFFFF000003C0ull, {1.0f, 0.0f, 0.0f, 0.0f}},
      {"shared exponent 15, red 256", 5, 0, 15u << 27 | 256u, {0.5f, 0.0f, 0.0f, 0.0f}},
      {"shared exponent 0, blue 1", 5, 0, 1u << 18, {0.0f, 0.0f, std::ldexp(1.0f, -24), 0.0f}},
      {"rgbm: multiplier 0 is black", 6, 0, 0x00FFFFFF, {0.0f, 0.0f, 0.0f, 0.0f}},
      {"rgbm: blue first", 6, 0, 0x21030201, {3 * m, 2 * m, 1 * m, 0.0f}},
      {"rgbm: red first", 6, 1, 0x21030201, {1 * m, 2 * m, 3 * m, 0.0f}},
      {"rgbm: any nonzero flag is red first", 6, 7, 0x21030201, {1 * m, 2 * m, 3 * m, 0.0f}},
      IntensityChromaRow("chroma: ratios 0 put everything in green", 1, 0x00000080, 0x80, 0, 0, 0),
      IntensityChromaRow("chroma: red first", 1, 0x08102040, 0x40, 0x20, 0x10, 0x08),
      IntensityChromaRow("chroma: blue first swaps bytes 0 and 2", 0, 0x08102040, 0x10, 0x20, 0x40, 0x08),
      IntensityChromaRow("chroma: ratio sum past full scale gives negative green", 1, 0xFFFFFFFF, 0xFF, 0xFF, 0xFF,
                         0xFF),
  };
  for (const UnpackRow& row : rows) {
    // A fresh capture per row ties any report to the row that caused it.
    ScopedReportCapture reports;
    alignas(16) float out[4] = {kCanary, kCanary, kCanary, kCanary};
    EXPECT_TRUE(UnpackTexel(row.format, row.redFirst, row.texel, out)) << row.name;
    for (int c = 0; c < 4; ++c) EXPECT_EQ(Bits(out[c]), Bits(row.expected[c])) << row.name << " lane " << c;
    EXPECT_TRUE(ScopedReportCapture::Calls().empty()) << row.name;
  }
  // A NaN half stays a NaN.
  alignas(16) float out[4];
  // Kept out of the table because its bitwise comparison would demand one particular NaN payload.
  ASSERT_TRUE(UnpackTexel(0, 0, 0x7E00, out));
  EXPECT_TRUE(std::isnan(out[0]));
}

TEST(UnpackTexel, FormatsWithoutEncodingAreRefusedOnceAndLeaveTheOutput) {
  for (uint32_t format : {1u, 3u, 7u, 0x80000000u}) {
    ScopedReportCapture reports;
    // Prefilled so that a refused format can be shown to leave all four lanes alone, not merely to
    // return false.
    alignas(16) float out[4] = {kCanary, kCanary, kCanary, kCanary};
    EXPECT_FALSE(UnpackTexel(format, 0, 0x3C003C003C003C00ull, out)) << format;
    EXPECT_EQ(ScopedReportCapture::Calls().size(), 1u) << format;
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u) << format;
    for (float value : out) EXPECT_EQ(value, kCanary) << format;
  }
}

// Every half against a plain scalar conversion, with and without flushing of denormals: the
// subnormal halves must not go through denormal floats.
TEST(UnpackTexel, EveryHalfConvertsExactlyUnderEveryDenormalMode) {
  // The control register belongs to the whole thread, so it is saved here and must be restored on
  // every way out of the loop.
  const unsigned saved = _mm_getcsr();
  // 0x8040 sets flush-to-zero (bit 15) and denormals-are-zero (bit 6).
  for (unsigned mode : {saved, saved | 0x8040u}) {
    _mm_setcsr(mode);
    for (uint32_t h = 0; h < 0x10000; ++h) {
      const uint32_t exponent = h >> 10 & 0x1F, mantissa = h & 0x3FF;
      float expected;
      if (exponent == 0) {
        // A subnormal half is mantissa x 2^-24, at least 2^-24 when nonzero. That is a normal
        // float, so the flushing modes cannot disturb the expected value.
        expected = std::ldexp(static_cast<float>(mantissa), -24);
      } else if (exponent == 31) {
        expected = mantissa == 0 ? kInf : std::numeric_limits<float>::quiet_NaN();
      } else {
        // For 0x3C01 the exponent is 15 and the mantissa 1, giving (1 + 1/1024) x 2^0.
        expected = std::ldexp(1.0f + static_cast<float>(mantissa) / 1024.0f, static_cast<int>(exponent) - 15);
      }
      if ((h & 0x8000) != 0) expected = -expected;
      // The reader (the processor's conversion where it has one) and the four-lane SSE2 form.
      alignas(16) float out[4];
      // The shift by 32 places the half in the third lane and the shift by 48 below places it in
      // the fourth, hence out[2] and lanes[3] in the comparison.
      UnpackTexel(0, 0, uint64_t{h} << 32, out);
      alignas(16) float lanes[4];
      _mm_store_ps(lanes, GiHalvesToFloats(uint64_t{h} << 48));
      for (float value : {out[2], lanes[3]}) {
        // Any NaN is accepted for a NaN, whatever its sign or payload.
        const bool same = std::isnan(expected) ? std::isnan(value) : Bits(value) == Bits(expected);
        if (!same) {
          // FAIL returns from the test at once, so the mode has to be restored first or later
          // tests would run with flushing on.
          _mm_setcsr(saved);
          FAIL() << std::hex << "half " << h << " mode " << mode << ": " << value << " against " << expected;
        }
      }
    }
  }
  _mm_setcsr(saved);
}

// Narrows the 64-bit result for the formats whose texel fits in 32 bits.
uint32_t PackWord(GiTexelColor colour, uint32_t format, int32_t redFirst = 0) {
  return static_cast<uint32_t>(PackTexelValue(colour, format, redFirst));
}

TEST(PackTexelValue, KnownWords) {
  ScopedReportCapture reports;
  // Small floats: negatives (negative zero too) give 0; huge values and infinity saturate.
  EXPECT_EQ(PackWord({-1.0f, -0.0f, -1.0f, 0.0f}, 4), 0u);
  EXPECT_EQ(PackWord({1.0f, 0.0f, 0.0f, 0.0f}, 4), 0x3C0u);
  // Red and green have 6 mantissa bits and blue has 5, so 1.0 is 15 << 6 = 0x3C0 in the first two
  // fields and 15 << 5 = 0x1E0 in blue. The alpha of 5 leaves no trace.
  EXPECT_EQ(PackWord({1.0f, 1.0f, 1.0f, 5.0f}, 4), 0x781E03C0u);
  // Saturation gives exponent 31 with a full mantissa, which this format reads as its largest
  // finite value.
  EXPECT_EQ(PackWord({kInf, 1.0e30f, kInf, 0.0f}, 4), 2047u | 2047u << 11 | 1023u << 22);
  EXPECT_EQ(PackWord({1.0e30f, 0.0f, 1.0e30f, 0.0f}, 4), 2047u | 1023u << 22);
  // Subnormal codes round; a code of 64 lands on the smallest normal.
  EXPECT_EQ(PackWord({std::ldexp(1.0f, -20), 0.0f, std::ldexp(1.0f, -19), 0.0f}, 4), 1u | 1u << 22);
  // 63.75 rounds up to 64, whose bits read as exponent 1 and mantissa 0, or 2^-14.
  EXPECT_EQ(PackWord({std::ldexp(63.75f, -20), 0.0f, 0.0f, 0.0f}, 4), 1u << 6);
  // Shared exponent: (1, 1, 1), and a peak whose rounded mantissa reaches 512.
  EXPECT_EQ(PackWord({1.0f, 1.0f, 1.0f, 0.0f}, 5), 0x84020100u);
  // At exponent 15 the peak would be 0.9995 x 512 = 511.7, which rounds to 512 and overflows nine
  // bits. The exponent therefore moves to 16, where the peak rounds to 256 and 0.5 becomes 128.
  EXPECT_EQ(PackWord({0.9995f, 0.5f, 0.0f, 0.0f}, 5), 16u << 27 | 128u << 9 | 256u);
  // Format 0: overflow is infinity, NaN a quiet NaN, alpha the high half.
  for (float overflow : {65520.0f, 1.0e10f, kInf}) {
    // 65520 lies midway between 65504, the largest half, and 65536; the tie goes to infinity,
    // while 65519 below still rounds down to 0x7BFF.
    EXPECT_EQ(PackTexelValue({overflow, -overflow, 0.0f, 1.0f}, 0, 0), 0x3C000000FC007C00ull) << overflow;
  }
  EXPECT_EQ(PackTexelValue({65504.0f, 65519.0f, 0.0f, 0.0f}, 0, 0), 0x7BFF7BFFull);
  const uint64_t nan = PackTexelValue({std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 0.0f}, 0, 0);
  // The mask covers the exponent and the quiet bit, leaving the sign and the remaining payload
  // open.
  EXPECT_EQ(nan & 0x7E00, 0x7E00u);
  const uint64_t signalling = PackTexelValue({std::numeric_limits<float>::signaling_NaN(), 0.0f, 0.0f, 0.0f}, 0, 0);
  EXPECT_EQ(signalling & 0x7E00, 0x7E00u);
  // Rgbm8 places red first only for the flag 1; intensity-chroma for any nonzero flag.
  const GiTexelColor colour{0.25f, 0.5f, 0.75f, 0.0f};
  const uint32_t blueFirst = PackWord(colour, 6, 0);
  EXPECT_EQ(PackWord(colour, 6, 2), blueFirst);
  // The expected word keeps bytes 1 and 3 and exchanges bytes 0 and 2.
  EXPECT_EQ(PackWord(colour, 6, 1), (blueFirst & 0xFF00FF00u) | (blueFirst & 0xFF) << 16 | (blueFirst >> 16 & 0xFF));
  EXPECT_EQ(PackWord(colour, 2, 2), PackWord(colour, 2, 1));
  EXPECT_NE(PackWord(colour, 2, 0), PackWord(colour, 2, 1));
  EXPECT_TRUE(ScopedReportCapture::Calls().empty());
}

TEST(PackTexelValue, FormatsWithoutEncodingGiveZeroAndOneReport) {
  for (uint32_t format : {1u, 3u, 7u}) {
    ScopedReportCapture reports;
    EXPECT_EQ(PackTexelValue({1.0f, 1.0f, 1.0f, 1.0f}, format, 0), 0u) << format;
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u) << format;
    EXPECT_EQ(ScopedReportCapture::Calls().size(), 1u) << format;
  }
}

// The largest error one stored value may carry, per format, for a colour of non-negative channels.
float Step(uint32_t format, const GiTexelColor& c, int channel) {
  // Indexing from the address of r relies on the four channels lying next to each other in the
  // struct.
  const float value = (&c.r)[channel];
  const float peak = std::fmax(c.r, std::fmax(c.g, c.b));
  switch (format) {
    // Ten mantissa bits give a spacing of 2^-10 at 1.0; for tiny values the subnormal spacing of
    // 2^-24 takes over.
    case 0: return std::fmax(value * std::ldexp(1.0f, -10), std::ldexp(1.0f, -24));
    case 2: {
      // The ratios truncate in steps of sum / 255 (green carries both), the code in 1/65535.
      const float sum = c.r + c.g + c.b;
      // With a sum of 1 this allows 2/255 + 2/65535, about 0.0079.
      return 2.0f * sum / 255.0f + 2.0f / 65535.0f;
    }
    case 4: {
      const int bits = channel == 2 ? 5 : 6;
      // The floor is the subnormal spacing, 2^-20 for red and green and 2^-19 for blue.
      return std::fmax(value * std::ldexp(1.0f, -bits), std::ldexp(1.0f, -14 - bits));
    }
    // The brightest channel sets the exponent for all three, so a dark channel beside a bright one
    // carries the bright one's error: 2^-8 at a peak of 1.
    case 5: return std::fmax(peak * std::ldexp(1.0f, -8), std::ldexp(1.0f, -24));
    default: return (peak + 1.0f / 255.0f) / 255.0f * 1.001f;  // 6: one byte of the multiplier
  }
}

// One format per case: a million colours read back within one step, and for the formats the storing
// encoder shares, a million arbitrary floats encoded bit for bit as it encodes them.
class TexelRoundTrip : public testing::TestWithParam<uint32_t> {};

TEST_P(TexelRoundTrip, StaysWithinOneStepAndAgreesWithPackTexel) {
  const uint32_t format = GetParam();
  const bool shared = format != 6;
  // xorshift: cheap enough for a million colours under the sanitizers.
  uint32_t state = 0x9E3779B9u + format;
  // The seed is fixed per format, so a failure repeats on the next run; xorshift also needs a
  // nonzero state, since zero would stay zero.
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  const auto wide = [&next] {  // 2^-16 to 2^15, any mantissa
    const uint32_t r = next();
    // Exponent fields 111 to 141 keep values under 2^15, below the largest half of 65504, so no
    // channel saturates and the tolerance stays meaningful. The shift by 9 fills the 23 mantissa
    // bits.
    return gi_texel_detail::BitsFloat((111u + r % 31u) << 23 | (r >> 9));
  };
  // Dividing by 3 keeps the sum of three channels within 1; otherwise the intensity of format 2
  // would clamp and the colour could not read back.
  const auto unit = [&next] { return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f) / 3.0f; };
  const bool bounded = format == 2 || format == 6;  // these hold 0..1
  int failures = 0;
  // Stops soon after five failures so that a broken format does not flood the log.
  for (int i = 0; i < 1000000 && failures < 5; ++i) {
    GiTexelColor c;
    for (float* value : {&c.r, &c.g, &c.b, &c.a}) *value = bounded ? unit() : wide();
    const int32_t redFirst = static_cast<int32_t>(i & 1);
    alignas(16) float out[4];
    UnpackTexel(format, redFirst, PackTexelValue(c, format, redFirst), out);
    // Alpha is compared for format 0 alone, the other formats here reading it back as 0.
    for (int channel = 0; channel < (format == 0 ? 4 : 3); ++channel) {
      const float value = (&c.r)[channel];
      if (std::fabs(out[channel] - value) > Step(format, c, channel)) {
        ADD_FAILURE() << "channel " << channel << ": " << value << " read back as " << out[channel];
        ++failures;
      }
    }
    if (!shared) continue;
    // Signs, zeros, denormals, normals and overflow.
    float any[4];
    for (float& value : any) {
      const uint32_t pattern = next();
      // Keeps the random sign and mantissa but draws the exponent field from 90 to 160, that is
      // 2^-37 up to just under 2^34. This reaches underflow and overflow of the half format
      // without producing infinity or NaN.
      const uint32_t word = (pattern & 0x807FFFFFu) | (90u + (pattern >> 23 & 0xFF) % 71) << 23;
      std::memcpy(&value, &word, sizeof value);
    }
    const GiTexelColor arbitrary{any[0], any[1], any[2], any[3]};
    // Starts at zero because the comparison covers all 64 bits, including any the encoder leaves
    // alone for a narrower texel.
    uint64_t stored = 0;
    PackTexel(arbitrary, static_cast<GiTexelFormat>(format), 0, &stored, redFirst);
    if (PackTexelValue(arbitrary, format, redFirst) != stored) {
      ADD_FAILURE() << "differs from the storing encoder";
      ++failures;
    }
  }
}

// Each format becomes its own case, so a failure names the format; 1, 3 and 7 are absent because
// they have no encoding.
INSTANTIATE_TEST_SUITE_P(EveryFormat, TexelRoundTrip, testing::Values(0u, 2u, 4u, 5u, 6u));

}  // namespace
