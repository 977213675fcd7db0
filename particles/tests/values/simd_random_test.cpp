/*
 * Checks the four-lane generator against a scalar model that is itself pinned to fixed outputs.
 * Both sides start from the same seeds and must then advance in step, one scalar draw per lane for
 * each vector draw, or the comparisons drift apart. Apart from two rounded decimals, results are
 * compared for exact equality, because the same integer steps and an exact scaling leave no
 * rounding to allow for.
 */
#include "particles/values/simd_random.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// A plain xorshift128 generator seeded by the scalar rule: each word the previous one times
// 1812433253 plus 1.
struct ScalarXorshift {
  // Seed 0 gives x = 0 but y = 1, so the state never starts as four zeros, which xorshift could
  // not leave.
  uint32_t x, y, z, w;
  explicit ScalarXorshift(uint32_t seed) {
    x = seed;
    y = x * 1812433253u + 1u;
    z = y * 1812433253u + 1u;
    w = z * 1812433253u + 1u;
  }
  // Only x and w enter the new word; y and z just move down one place. The first output therefore
  // depends on the seed and the last seeded word alone.
  uint32_t Next() {
    const uint32_t t = x ^ (x << 11);
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    return w;
  }
};

// The low 23 bits over 2^23 are exact in a float and stay below 1: 1186273981 keeps 3480253, which
// gives about 0.414878.
float Fraction(uint32_t word) { return static_cast<float>(word & 0x7FFFFFu) / 8388608.0f; }

}  // namespace

TEST(SimdRandom, FractionFromSeedIsTheFirstScalarOutputScaled) {
  EXPECT_EQ(ScalarXorshift(2).Next(), 1186273981u);
  EXPECT_EQ(ScalarXorshift(42).Next(), 4076870683u);
  EXPECT_NEAR(RandomFractionFromSeed(2), 0.41487849f, 1e-7f);
  EXPECT_NEAR(RandomFractionFromSeed(42), 0.00085771f, 1e-7f);
  for (uint32_t seed : {0u, 1u, 7u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 123456789u}) {
    EXPECT_EQ(RandomFractionFromSeed(seed), Fraction(ScalarXorshift(seed).Next())) << seed;
  }
}

TEST(SimdRandom, EachLaneIsAnIndependentScalarGenerator) {
  const uint32_t seeds[4] = {1u, 0xDEADBEEFu, 0xFFFFFFFFu, 2024u};
  SimdRandom random;
  random.Seed(seeds[0], seeds[1], seeds[2], seeds[3]);
  ScalarXorshift reference[4] = {ScalarXorshift(seeds[0]), ScalarXorshift(seeds[1]), ScalarXorshift(seeds[2]),
                                 ScalarXorshift(seeds[3])};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(random.x[k], reference[k].x);
    EXPECT_EQ(random.w[k], reference[k].w);
  }
  for (int step = 0; step < 200; ++step) {
    alignas(16) uint32_t words[4];
    alignas(16) float floats[4];
    // Alternating the two kinds of draw shows that each advances the same state by one step.
    if (step % 2 == 0) {
      _mm_store_si128(reinterpret_cast<__m128i*>(words), random.NextWords());
      for (int k = 0; k < 4; ++k) ASSERT_EQ(words[k], reference[k].Next()) << step;
    } else {
      _mm_store_ps(floats, random.NextFloats());
      for (int k = 0; k < 4; ++k) {
        const float expected = Fraction(reference[k].Next());
        ASSERT_EQ(floats[k], expected) << step;
        ASSERT_GE(floats[k], 0.0f);
        ASSERT_LT(floats[k], 1.0f);
      }
    }
  }
}

TEST(SimdRandom, EqualSeedsGiveEqualLanesAndEqualGenerators) {
  SimdRandom a;
  SimdRandom b;
  a.Seed(9, 9, 9, 9);
  b.Seed(_mm_set1_epi32(9));
  for (int step = 0; step < 100; ++step) {
    alignas(16) float lanes[4];
    alignas(16) float other[4];
    _mm_store_ps(lanes, a.NextFloats());
    _mm_store_ps(other, b.NextFloats());
    for (int k = 0; k < 4; ++k) {
      ASSERT_EQ(lanes[k], lanes[0]) << step;
      ASSERT_EQ(other[k], lanes[k]) << step;
    }
  }
}

TEST(SimdRandom, DrawOnceIsAFreshGeneratorsFirstFloats) {
  const __m128i seeds = _mm_setr_epi32(5, 6, -7, 1 << 30);
  SimdRandom random;
  random.Seed(seeds);
  alignas(16) float expected[4];
  alignas(16) float drawn[4];
  _mm_store_ps(expected, random.NextFloats());
  _mm_store_ps(drawn, SimdRandom::DrawOnce(seeds));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(drawn[k], expected[k]);
  EXPECT_EQ(drawn[0], RandomFractionFromSeed(5));
  // The shortcut through the third seeded word holds for seeds spread over the whole range.
  uint32_t seed = 1u;
  for (int i = 0; i < 1000; ++i) {
    seed = seed * 747796405u + 2891336453u;
    const __m128i spread = _mm_set1_epi32(static_cast<int>(seed));
    // Seeding again restarts the state, so each pass compares a first draw.
    random.Seed(spread);
    ASSERT_EQ(_mm_cvtss_f32(SimdRandom::DrawOnce(spread)), _mm_cvtss_f32(random.NextFloats())) << seed;
  }
}

TEST(SimdRandom, LaneMultiplyWrapsLikeScalarArithmetic) {
  // Products keep their low 32 bits: 0x7FFFFFFF * 3 is 0x17FFFFFFD and must come out as
  // 0x7FFFFFFD.
  const uint32_t a[4] = {0xFFFFFFFFu, 0x80000001u, 12345u, 0x7FFFFFFFu};
  const uint32_t b[4] = {1812433253u, 0xFFFFFFFFu, 67890u, 3u};
  alignas(16) uint32_t out[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(out),
                  MultiplyLanes32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(b))));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], a[k] * b[k]) << k;
}
