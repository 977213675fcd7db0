#include "gi/runtime/kernels/texel_formats.h"

#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "foundation/math/gradient.h"
#include "gi/runtime/platform/gi_platform.h"

namespace {

uint32_t PackWord(GiTexelColor colour, int format, int32_t order) {
  uint32_t word = 0;
  PackTexel(colour, static_cast<GiTexelFormat>(format), 0, &word, order);
  return word;
}

TEST(PackTexel, KnownWords) {
  const GiTexelColor grey{1.0f, 1.0f, 1.0f, 0.3f};
  EXPECT_EQ(PackWord(grey, 4, 0), 0x781E03C0u);
  EXPECT_EQ(PackWord(grey, 5, 0), 0x84020100u);
  uint8_t half[8];
  PackTexel({1.0f, -2.0f, 0.0f, -0.0f}, GiTexelFormat::Half4, 0, half, 0);
  const uint8_t expected[8] = {0x00, 0x3C, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x80};
  EXPECT_EQ(std::memcmp(half, expected, 8), 0);
  const float inf = std::numeric_limits<float>::infinity();
  // R11G11B10Float: negatives store 0, huge values and infinity all ones, alpha has no effect.
  EXPECT_EQ(PackWord({-1.0f, -0.0f, 2.0f, 9.0f}, 4, 0), PackWord({0.0f, 0.0f, 2.0f, 0.0f}, 4, 0));
  EXPECT_EQ(PackWord({-1.0f, -0.0f, 0.0f, 0.0f}, 4, 0), 0u);
  EXPECT_EQ(PackWord({inf, 1.0e30f, inf, 0.0f}, 4, 0), 0xFFFFFFFFu);
  EXPECT_EQ(PackWord({std::ldexp(1.0f, -20), 0.0f, std::ldexp(1.0f, -19), 0.0f}, 4, 0), 1u | 1u << 22);
  // Rgb9E5: black is 0; a peak that rounds to 512 is renormalised once; NaN and huge values clamp.
  EXPECT_EQ(PackWord({0.0f, 0.0f, 0.0f, 0.0f}, 5, 0), 0u);
  EXPECT_EQ(PackWord({0.9995f, 0.5f, 0.0f, 0.0f}, 5, 0), 16u << 27 | 128u << 9 | 256u);
  EXPECT_EQ(PackWord({std::nanf(""), 1.0e9f, -3.0f, 0.0f}, 5, 0), 31u << 27 | 511u << 9 | 511u);
  // IntensityChroma of black: default ratios, no intensity; above 1 the intensity saturates.
  EXPECT_EQ(PackWord({0.0f, 0.0f, 0.0f, 0.0f}, 2, 1), 0u | 85u << 8 | 85u << 16);
  EXPECT_EQ(PackWord({3.0f, 0.0f, 0.0f, 0.0f}, 2, 1), 0xFFu | 255u << 8 | 0xFFu << 24);
}

TEST(PackTexel, WritesExactlyOneTexelAndNothingForOtherFormats) {
  for (int format : {0, 1, 2, 3, 4, 5, 6, 7, 100, -1}) {
    uint8_t texels[32];
    std::memset(texels, 0xA5, sizeof texels);
    PackTexel({0.25f, 0.5f, 0.75f, 1.0f}, static_cast<GiTexelFormat>(format), 1, texels, 1);
    const int size = format == 0 ? 8 : 4;
    const bool encodes = format == 0 || format == 2 || format == 4 || format == 5 || format == 6;
    for (int i = 0; i < 32; ++i) {
      const bool inside = encodes && i >= size && i < 2 * size;
      if (!inside) {
        EXPECT_EQ(texels[i], 0xA5) << "format " << format << " byte " << i;
      }
    }
  }
}

TEST(PackTexel, OrdersOfIntensityChromaAndRgbm8DifferOnlyInBytes0And2) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int i = 0; i < 1000; ++i) {
    const GiTexelColor colour{unit(random), unit(random), unit(random), unit(random)};
    for (int format : {2, 6}) {
      const uint32_t redFirst = PackWord(colour, format, 1);
      const uint32_t blueFirst = PackWord(colour, format, 0);
      const uint32_t swapped = (blueFirst & 0xFF00FF00u) | (blueFirst >> 16 & 0xFF) | (blueFirst & 0xFF) << 16;
      EXPECT_EQ(redFirst, swapped) << format;
    }
    // Order flags: IntensityChroma takes any non-zero as red first, Rgbm8 only 1.
    EXPECT_EQ(PackWord(colour, 2, 5), PackWord(colour, 2, 1));
    EXPECT_EQ(PackWord(colour, 6, 5), PackWord(colour, 6, 0));
    // The multiplier byte is byte 3 in both orders: the peak rounded up to a step of 1/255.
    const float peak = std::max({colour.r, colour.g, colour.b});
    const uint32_t multiplier = static_cast<uint32_t>(std::ceil(peak * 255.0f));
    for (int32_t order : {0, 1}) {
      const uint32_t stored = PackWord(colour, 6, order) >> 24;
      EXPECT_NEAR(static_cast<double>(stored), multiplier, 1.0) << order;
    }
  }
}

// Decoders written from the stored layouts alone.
float DecodeSmallFloat(uint32_t field, int mantissaBits) {
  const uint32_t exponent = field >> mantissaBits;
  const uint32_t mantissa = field & ((1u << mantissaBits) - 1);
  if (exponent == 0) return std::ldexp(static_cast<float>(mantissa), -14 - mantissaBits);
  return std::ldexp(1.0f + static_cast<float>(mantissa) / static_cast<float>(1 << mantissaBits),
                    static_cast<int>(exponent) - 15);
}

// Half the spacing of a float with mantissaBits bits (exponent bias 15, subnormals below 2^-14) at x.
double HalfStep(double x, int mantissaBits) {
  int exponent = x > 0 ? static_cast<int>(std::floor(std::log2(x))) : -14;
  if (exponent < -14) exponent = -14;
  return 0.5 * std::ldexp(1.0, exponent - mantissaBits);
}

TEST(PackTexel, IndependentDecoderReadsEveryFormatBack) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_real_distribution<float> exponent(-16.0f, 15.0f);
  // The encoders compute in single precision: a value a hair below a rounding boundary may land on it.
  const double slack = 1.0e-4;
  for (int i = 0; i < 20000; ++i) {
    const GiTexelColor ldr{unit(random), unit(random), unit(random), unit(random)};
    const GiTexelColor hdr{std::exp2(exponent(random)), std::exp2(exponent(random)), std::exp2(exponent(random)),
                           -std::exp2(exponent(random))};
    const float hdrIn[4] = {hdr.r, hdr.g, hdr.b, hdr.a};
    const float ldrIn[3] = {ldr.r, ldr.g, ldr.b};

    uint16_t halves[4];
    PackTexel(hdr, GiTexelFormat::Half4, 0, halves, 0);
    for (int c = 0; c < 4; ++c) {
      EXPECT_LE(std::fabs(HalfToFloat(halves[c]) - hdrIn[c]), HalfStep(std::fabs(hdrIn[c]), 10) * (1 + slack));
    }

    const uint32_t small = PackWord(hdr, 4, 0);
    const float smallOut[3] = {DecodeSmallFloat(small & 0x7FF, 6), DecodeSmallFloat(small >> 11 & 0x7FF, 6),
                               DecodeSmallFloat(small >> 22, 5)};
    for (int c = 0; c < 3; ++c) {
      EXPECT_LE(std::fabs(smallOut[c] - hdrIn[c]), HalfStep(hdrIn[c], c == 2 ? 5 : 6) * (1 + slack)) << c;
    }

    const uint32_t shared = PackWord(hdr, 5, 0);
    const int sharedExponent = static_cast<int>(shared >> 27);
    const double unit9 = std::ldexp(1.0, sharedExponent - 24);
    // After the one renormalisation (the peak rounded up to 512 and every mantissa was halved, the
    // peak's to 256) the other channels' halving drops up to a quarter unit more.
    uint32_t peakMantissa = 0;
    for (int c = 0; c < 3; ++c) peakMantissa = std::max(peakMantissa, shared >> (9 * c) & 0x1FF);
    const double sharedTolerance = (peakMantissa == 256 ? 0.75 : 0.5) * unit9 * (1 + slack);
    for (int c = 0; c < 3; ++c) {
      const double value = static_cast<double>(shared >> (9 * c) & 0x1FF) * unit9;
      EXPECT_LE(std::fabs(value - hdrIn[c]), sharedTolerance) << c;
    }

    // Rgbm8: channel = colour byte x multiplier byte / 255^2; half a colour step at that multiplier.
    const uint32_t rgbm = PackWord(ldr, 6, 1);
    const double multiplier = static_cast<double>(rgbm >> 24) / 255.0;
    for (int c = 0; c < 3; ++c) {
      const double value = static_cast<double>(rgbm >> (8 * c) & 0xFF) * multiplier / 255.0;
      EXPECT_LE(std::fabs(value - ldrIn[c]), 0.5 * multiplier / 255.0 * (1 + slack) + 1e-7) << c;
    }

    // IntensityChroma truncates (its ratios and code drop the fraction): within one step each, green
    // (the rest) within the sum of the three.
    const uint32_t chroma = PackWord(ldr, 2, 1);
    const double sum = static_cast<double>(ldr.r) + ldr.g + ldr.b;
    const double intensity = static_cast<double>((chroma & 0xFF) << 8 | chroma >> 24) / 65535.0;
    const double red = static_cast<double>(chroma >> 8 & 0xFF) / 255.0 * intensity;
    const double blue = static_cast<double>(chroma >> 16 & 0xFF) / 255.0 * intensity;
    const double expectedIntensity = sum < 1.0 ? sum : 1.0;
    const double scale = sum < 1.0 ? 1.0 : 1.0 / sum;  // past 1 the colour keeps its shares
    const double stepI = 1.0 / 65535.0;
    const double stepRatio = intensity / 255.0;
    EXPECT_LE(std::fabs(intensity - expectedIntensity), stepI * (1 + slack));
    EXPECT_LE(std::fabs(red - ldr.r * scale), (stepRatio + stepI) * (1 + slack));
    EXPECT_LE(std::fabs(blue - ldr.b * scale), (stepRatio + stepI) * (1 + slack));
    EXPECT_LE(std::fabs((intensity - red - blue) - ldr.g * scale), (2 * stepRatio + 3 * stepI) * (1 + slack));
  }
}

// The processor's own conversion, rounding to nearest.
__attribute__((target("f16c"))) void HardwareHalves(const float in[4], uint16_t out[4]) {
  const __m128i halves = _mm_cvtps_ph(_mm_loadu_ps(in), _MM_FROUND_TO_NEAREST_INT);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), halves);
}

// Whether x lies exactly half way between two halves.
bool IsHalfTie(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const uint32_t field = bits >> 23 & 0xFF;
  if (field >= 113) return (bits & 0x1FFF) == 0x1000;
  const double units = std::ldexp(static_cast<double>(std::fabs(x)), 24);
  return units - std::floor(units) == 0.5;
}

TEST(PackTexel, Half4AgreesWithTheProcessorsConversionBitForBit) {
  if ((GiCpuFeatures() & kGiCpuF16c) == 0) GTEST_SKIP() << "no F16C on this processor";
  std::mt19937 random(3);
  std::uniform_int_distribution<uint32_t> bits;
  int compared = 0;
  while (compared < 1000000) {
    float in[4];
    for (float& value : in) {
      // Exponent fields 90..160 cover zeros, denormals, normals and overflow.
      uint32_t pattern = bits(random);
      pattern = (pattern & 0x807FFFFFu) | (90u + (pattern >> 23 & 0xFF) % 71) << 23;
      std::memcpy(&value, &pattern, sizeof value);
      if (IsHalfTie(value)) value = 0.0f;
    }
    uint16_t engine[4];
    uint16_t hardware[4];
    PackTexel({in[0], in[1], in[2], in[3]}, GiTexelFormat::Half4, 0, engine, 0);
    HardwareHalves(in, hardware);
    for (int c = 0; c < 4; ++c) {
      if (engine[c] != hardware[c]) {
        ADD_FAILURE() << std::hexfloat << in[c] << ": " << engine[c] << " against " << hardware[c];
        return;
      }
    }
    compared += 4;
  }
}

}  // namespace

namespace {

__attribute__((target("avx2"))) __m128i PackHalf4PairOf(const GiTexelColor& first, const GiTexelColor& second) {
  return PackHalf4Pair(_mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(&first.r)), _mm_loadu_ps(&second.r), 1));
}

// The processor form (and the two-colour AVX2 form) must give the same bits as the SSE2 form for every float, ties (where the two
// rounding rules differ), NaNs, overflow and the subnormal boundary included.
TEST(PackTexel, Half4ProcessorFormIsBitForBitTheSse2Form) {
  if (!GiHasHalfConversion()) GTEST_SKIP() << "no F16C on this processor";
  std::vector<uint32_t> patterns;
  // Every tie and its neighbours in each exponent, and a strided sweep of all patterns.
  for (uint32_t field = 0; field < 256; ++field) {
    for (uint32_t sign = 0; sign < 2; ++sign) {
      for (uint32_t mantissa : {0u, 1u, 0xFFFu, 0x1000u, 0x1001u, 0x3000u, 0x1FFFu, 0x7FF000u, 0x7FEFFFu, 0x7FFFFFu,
                                0x400000u, 0x3FF000u}) {
        patterns.push_back(sign << 31 | field << 23 | mantissa);
      }
    }
  }
  for (uint64_t p = 0; p <= 0xFFFFFFFFu; p += 65521) patterns.push_back(static_cast<uint32_t>(p));
  for (uint32_t m = 0x38700000u; m < 0x38900000u; m += 0x800) patterns.push_back(m);  // 2^-14 either side
  for (uint32_t m = 0x477F0000u; m < 0x47810000u; m += 0x800) patterns.push_back(m);  // 65504..65536
  while (patterns.size() % 8 != 0) patterns.push_back(0);
  const bool pairs = GiHasAvx2();
  for (size_t i = 0; i < patterns.size(); i += 4) {
    GiTexelColor colour;
    std::memcpy(&colour, &patterns[i], sizeof colour);
    const uint64_t sse2 = PackHalf4(colour);
    const uint64_t processor = PackHalf4F16c(colour);
    if (sse2 != processor) {
      ADD_FAILURE() << std::hex << patterns[i] << " " << patterns[i + 1] << " " << patterns[i + 2] << " "
                    << patterns[i + 3] << ": " << sse2 << " against " << processor;
      return;
    }
    // The two-colour form (AVX2): this colour first, the next one second.
    if (!pairs || i % 8 != 0) continue;
    GiTexelColor next;
    std::memcpy(&next, &patterns[i + 4], sizeof next);
    uint64_t both[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(both), PackHalf4PairOf(colour, next));
    if (both[0] != sse2 || both[1] != PackHalf4(next)) {
      ADD_FAILURE() << std::hex << "pair at " << patterns[i] << ": " << both[0] << " " << both[1];
      return;
    }
  }
}

// Channels of every kind for the encoders' other forms: NaNs, infinities, negatives, zeros of both
// signs, values that carry into the next exponent and a sweep of patterns.
std::vector<float> EdgeChannels() {
  std::vector<float> values = {0.0f, -0.0f, 1.0f, -1.0f, 65408.0f, 65409.0f, 1.0e30f, std::nanf(""),
                               std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::denorm_min(), 1.0e-20f};
  for (int e = -20; e <= 16; ++e) {
    for (float m : {0.99805f, 0.99902f, 0.99951f, 0.999999f, 1.0f, 0.5f, 0.75f}) values.push_back(std::ldexp(m, e));
  }
  for (uint64_t p = 0; p <= 0xFFFFFFFFu; p += 1048573) {
    float v;
    const uint32_t bits = static_cast<uint32_t>(p);
    std::memcpy(&v, &bits, sizeof v);
    values.push_back(v);
  }
  return values;
}

__attribute__((target("avx2"))) uint64_t R11G11B10PairOf(const GiTexelColor& first, const GiTexelColor& second) {
  return PackR11G11B10FloatPair(
      _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(&first.r)), _mm_loadu_ps(&second.r), 1));
}

// The lane form of the shared-exponent encoder and the two-colour form of the packed-float one (AVX2)
// give the scalar forms' words.
TEST(PackTexel, Rgb9E5AndR11G11B10OtherFormsAreBitForBitTheScalarForms) {
  const std::vector<float> values = EdgeChannels();
  const bool pairs = GiHasAvx2();
  std::mt19937 random(9);
  std::uniform_int_distribution<size_t> pick(0, values.size() - 1);
  auto colour = [&] {
    return GiTexelColor{values[pick(random)], values[pick(random)], values[pick(random)], values[pick(random)]};
  };
  for (int i = 0; i < 200000; ++i) {
    const GiTexelColor first = colour(), second = colour();
    const uint32_t scalar = PackRgb9E5(first), lanes = PackRgb9E5Lanes(first);
    if (scalar != lanes) {
      ADD_FAILURE() << std::hexfloat << first.r << " " << first.g << " " << first.b << ": " << std::hex << scalar
                    << " against " << lanes;
      return;
    }
    if (!pairs) continue;
    const uint64_t both = R11G11B10PairOf(first, second);
    if (uint32_t(both) != PackR11G11B10Float(first) || uint32_t(both >> 32) != PackR11G11B10Float(second)) {
      ADD_FAILURE() << std::hexfloat << first.r << " " << first.g << " " << first.b << " / " << second.r << " "
                    << second.g << " " << second.b << ": " << std::hex << both;
      return;
    }
  }
}

// The row form stores each colour at its own texel, whichever form it chose.
TEST(PackTexel, Half4RowMatchesTexelByTexel) {
  std::vector<GiTexelColor> colours;
  for (int i = 0; i < 37; ++i) {
    const float v = std::ldexp(1.0f + 0.0001220703125f * static_cast<float>(i), i - 20);  // ties among them
    colours.push_back({v, -v, v * 3.0f, std::nanf("")});
  }
  std::vector<uint64_t> row(40, 0xAAAAAAAAAAAAAAAAull);
  PackHalf4Row(colours.data(), static_cast<uint32_t>(colours.size()), 2, row.data());
  EXPECT_EQ(row[0], 0xAAAAAAAAAAAAAAAAull);
  EXPECT_EQ(row[1], 0xAAAAAAAAAAAAAAAAull);
  EXPECT_EQ(row[39], 0xAAAAAAAAAAAAAAAAull);
  for (size_t i = 0; i < colours.size(); ++i) EXPECT_EQ(row[i + 2], PackHalf4(colours[i])) << i;
}

}  // namespace
