// The gradient noise: its permutation, the mirror symmetry about both axes, zero at every lattice
// point, the fade's midpoint, finite results for inputs far beyond the integer range, and values
// against a plain reference of the same formula in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "foundation/math/gradient_noise.h"

namespace {

TEST(GradientNoiseTest, ThePermutationHoldsEveryByteOnceAndThenRepeats) {
  std::set<int32_t> seen;
  for (int32_t i = 0; i < 256; ++i) {
    seen.insert(kGradientNoisePermutation[i]);
    // The repeated half lets an entry plus an offset index the table without another mask: the
    // largest sum, 255 + 255 + 1 = 511, is the last entry.
    EXPECT_EQ(kGradientNoisePermutation[i + 256], kGradientNoisePermutation[i]) << i;
  }
  // 256 distinct integers with 0 as the smallest and 255 as the largest must be exactly the byte
  // values.
  EXPECT_EQ(seen.size(), 256u);
  EXPECT_EQ(*seen.begin(), 0);
  EXPECT_EQ(*seen.rbegin(), 255);
}

TEST(GradientNoiseTest, MirrorsAboutBothAxesAndVanishesOnTheLattice) {
  const float points[][2] = {{0.3f, 0.7f}, {1.25f, 2.5f}, {17.9f, 0.01f}, {250.5f, 3.75f}, {1000.125f, 77.3f}};
  for (const auto& p : points) {
    const float f = GradientNoise2D(p[0], p[1]);
    EXPECT_EQ(GradientNoise2D(-p[0], p[1]), f) << p[0] << "," << p[1];
    EXPECT_EQ(GradientNoise2D(p[0], -p[1]), f) << p[0] << "," << p[1];
    EXPECT_LE(std::fabs(f), 2.0f);
  }
  // The x values pass 256, so the wrap of the permutation index is covered along with negative
  // coordinates.
  for (int32_t x = -3; x <= 300; x += 7) {
    for (int32_t y = -5; y <= 40; y += 3) {
      EXPECT_EQ(GradientNoise2D(static_cast<float>(x), static_cast<float>(y)), 0.0f) << x << "," << y;
    }
  }
}

TEST(GradientNoiseTest, FadeIsHalfAtTheMiddleAndFixedAtTheEnds) {
  // By the formula: 0.125 * (0.5 * (3 - 15) + 10) = 0.125 * 4 = 0.5.
  EXPECT_EQ(GradientNoiseFade(0.5f), 0.5f);
  EXPECT_EQ(GradientNoiseFade(0.0f), 0.0f);
  EXPECT_EQ(GradientNoiseFade(1.0f), 1.0f);
}

TEST(GradientNoiseTest, HugeAndOddInputsGiveFiniteValues) {
  // Values from 2147483648 up do not fit in int32_t, and infinity minus infinity would be NaN.
  // 16777216.5f is stored as 16777216, because floats of that size have no halves.
  for (float x : {1e30f, -1e30f, 3e9f, 2147483648.0f, 16777216.5f, INFINITY}) {
    EXPECT_TRUE(std::isfinite(GradientNoise2D(x, -1e30f))) << x;
    EXPECT_TRUE(std::isfinite(GradientNoise2D(0.5f, x))) << x;
  }
}

// The improved noise at z = 0 written out plainly: same permutation, same gradients.
double ReferenceGradient(int32_t hash, double x, double y) {
  // The low four bits choose the gradient. For example, 12 gives y + x, and 13 gives -y because v
  // is 0 and bit 0 negates u.
  const int32_t h = hash & 15;
  const double u = h < 8 ? x : y;
  const double v = h < 4 ? y : (h == 12 || h == 14 ? x : 0.0);
  return ((h & 1) == 0 ? u : -u) + ((h & 2) == 0 ? v : -v);
}

double ReferenceNoise(double x, double y) {
  x = std::fabs(x);
  y = std::fabs(y);
  // After fabs the truncating cast acts as a floor, which leaves fractions from 0 to below 1. The
  // inputs must fit in int32_t.
  const int32_t X = static_cast<int32_t>(x), Y = static_cast<int32_t>(y);
  x -= X;
  y -= Y;
  auto fade = [](double t) { return t * t * t * (t * (t * 6 - 15) + 10); };
  const double u = fade(x), v = fade(y);
  const int32_t* p = kGradientNoisePermutation;
  const int32_t A = p[X & 255] + (Y & 255), B = p[(X & 255) + 1] + (Y & 255);
  auto lerp = [](double t, double a, double b) { return a + t * (b - a); };
  // Offsets of x - 1 and y - 1 are measured from the far corners of the cell. Both rows are
  // blended along x first, then the two results along y.
  return lerp(v, lerp(u, ReferenceGradient(p[p[A]], x, y), ReferenceGradient(p[p[B]], x - 1, y)),
              lerp(u, ReferenceGradient(p[p[A + 1]], x, y - 1), ReferenceGradient(p[p[B + 1]], x - 1, y - 1)));
}

TEST(GradientNoiseTest, AgreesWithAPlainDoublePrecisionReference) {
  for (int32_t i = 0; i < 2000; ++i) {
    // x runs from -40 to about 233.9, so both signs occur. Both functions receive the same rounded
    // floats, which leaves their own arithmetic as the source of difference.
    const float x = static_cast<float>(i) * 0.137f - 40.0f;
    const float y = static_cast<float>(i % 97) * 0.291f + 0.05f;
    EXPECT_NEAR(GradientNoise2D(x, y), ReferenceNoise(x, y), 2e-6) << x << "," << y;
  }
}

}  // namespace
