#include "particles/modules/mesh_emission_sampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// The module's generator seeded, stepped as the four-lane generator (the two share their layout).
SimdRandom SeededRandom(uint32_t seed) {
  XorshiftRandom4 state;
  state.Seed(seed);
  SimdRandom random;
  static_assert(sizeof random == sizeof state);
  std::memcpy(&random, &state, sizeof random);
  return random;
}

// Pearson's statistic of observed counts against expected ones.
double ChiSquare(const double* observed, const double* expected, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += (observed[i] - expected[i]) * (observed[i] - expected[i]) / expected[i];
  return sum;
}

}  // namespace

TEST(MeshEmissionSampling, TrianglesByAreaAndTheFallback) {
  // Largest first, as the table keeps them.
  const EmissionTriangle table[2] = {{{255, 255, 255, 255}, 3.0f, 0, 1, 2}, {{255, 255, 255, 255}, 1.0f, 3, 4, 5}};
  SimdRandom random = SeededRandom(7u);
  constexpr int kSamples = 100000;
  double hits[2] = {0.0, 0.0};
  for (int i = 0; i < kSamples / 4; ++i) {
    int32_t picked[4];
    PickTriangleByArea(table, 2, 4.0f, random, picked);
    for (int32_t t : picked) {
      ASSERT_TRUE(t == 0 || t == 1);
      hits[t] += 1.0;
    }
  }
  EXPECT_NEAR(hits[0] / kSamples, 0.75, 0.01);
  const double expected[2] = {0.75 * kSamples, 0.25 * kSamples};
  EXPECT_LT(ChiSquare(hits, expected, 2), 6.635);  // one degree of freedom, 1 %
  // A total above the running sum leaves lanes without a record: they take the last.
  int32_t picked[4];
  PickTriangleByArea(table, 2, 1000.0f, random, picked);
  for (int32_t t : picked) EXPECT_TRUE(t == 0 || t == 1);
}

TEST(MeshEmissionSampling, PerimeterEdgesAndInteriorWeights) {
  SimdRandom random = SeededRandom(11u);
  constexpr int kGroups = 30000;
  double edges[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < kGroups; ++i) {
    alignas(16) float w[3][4];
    const ShapeLanes3 on = RandomPointOnPerimeter(random);
    _mm_store_ps(w[0], on.x);
    _mm_store_ps(w[1], on.y);
    _mm_store_ps(w[2], on.z);
    for (int lane = 0; lane < 4; ++lane) {
      ASSERT_NEAR(w[0][lane] + w[1][lane] + w[2][lane], 1.0f, 1e-6f);
      // Edge 0-1 leaves corner 2 out, edge 1-2 corner 0, edge 2-0 corner 1.
      const int edge = w[2][lane] == 0.0f ? 0 : (w[0][lane] == 0.0f ? 1 : 2);
      edges[edge] += 1.0;
    }
    const ShapeLanes3 in = RandomPointInTriangle(random);
    _mm_store_ps(w[0], in.x);
    _mm_store_ps(w[1], in.y);
    _mm_store_ps(w[2], in.z);
    for (int lane = 0; lane < 4; ++lane) {
      for (int k = 0; k < 3; ++k) ASSERT_GE(w[k][lane], -1e-6f);
      ASSERT_NEAR(w[0][lane] + w[1][lane] + w[2][lane], 1.0f, 1e-6f);
    }
  }
  const double third = kGroups * 4 / 3.0;
  const double expected[3] = {third, third, third};
  EXPECT_LT(ChiSquare(edges, expected, 3), 9.21);  // two degrees of freedom, 1 %
}

TEST(MeshEmissionSampling, WeightedCornerColours) {
  const uint32_t corners[3] = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu};
  struct Case {
    float w[3];
    uint32_t expected;
  };
  const Case cases[] = {
      {{1.0f, 0.0f, 0.0f}, 0xFF0000FFu},
      {{0.0f, 0.0f, 1.0f}, 0x0000FFFFu},
      {{0.5f, 0.5f, 0.0f}, 0x808000FFu},  // 128 from each corner; the lowest byte (128 + 128) saturates
  };
  for (const Case& c : cases) EXPECT_EQ(WeightedCornerColor(corners, c.w), c.expected);
}
