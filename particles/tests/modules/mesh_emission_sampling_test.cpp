#include "particles/modules/mesh_emission_sampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "render/geometry/renderers/skin_job.h"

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

// A skinned renderer's sampling job deforms the fetched corners: each vertex by the weighted blend of
// its bones' matrices, for one, two and four bones per vertex.
TEST(MeshEmissionSampling, SkinnedCornersFollowTheirBones) {
  Matrix44 bones[2];
  bones[0].SetTranslate(Float3{4.0f, 0.0f, 0.0f});
  bones[1].SetIdentity();
  for (int a = 0; a < 3; ++a) bones[1].m[5 * a] = 2.0f;  // scale 2
  const BoneWeights4 four[3] = {{{0.5f, 0.5f, 0.0f, 0.0f}, {0, 1, 0, 0}},
                                {{1.0f, 0.0f, 0.0f, 0.0f}, {1, 0, 0, 0}},
                                {{0.5f, 0.5f, 0.0f, 0.0f}, {0, 7, 0, 0}}};  // bone 7 does not exist
  const BoneWeights2 two[3] = {{{0.5f, 0.5f}, {0, 1}}, {{1.0f, 0.0f}, {1, 0}}, {{0.5f, 0.5f}, {0, 7}}};
  const uint32_t one[3] = {0, 1, 7};
  struct Case {
    int32_t bonesPerVertex;
    const void* weights;
    float x0, x1, x2;  // x of vertices 0, 1, 2 at (1, 1, 1)
  };
  // Vertex 0: half translated, half scaled; vertex 1: scaled; vertex 2: half translated with the
  // missing bone's half dropped, or, with no bone left at all, as fetched.
  const Case cases[] = {{4, four, 3.5f, 2.0f, 2.5f}, {2, two, 3.5f, 2.0f, 2.5f}, {1, one, 5.0f, 2.0f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bonesPerVertex);
    SkinJob job{};
    job.bonesPerVertex = c.bonesPerVertex;
    job.boneWeights = c.weights;
    job.boneCount = 2;
    job.matrices = bones;
    job.vertexCount = 3;
    alignas(16) float p[3][4], n[3][4];
    for (int a = 0; a < 3; ++a) {
      for (int lane = 0; lane < 4; ++lane) {
        p[a][lane] = 1.0f;
        n[a][lane] = a == 2 ? 1.0f : 0.0f;
      }
    }
    const uint32_t vertices[4] = {0, 1, 2, 3};  // vertex 3 is past the job: left as fetched
    DeformSampledCorners(job, vertices, p, n);
    EXPECT_FLOAT_EQ(p[0][0], c.x0);
    EXPECT_FLOAT_EQ(p[0][1], c.x1);
    EXPECT_FLOAT_EQ(p[0][2], c.x2);
    EXPECT_FLOAT_EQ(p[1][1], 2.0f);
    EXPECT_FLOAT_EQ(n[2][1], 2.0f);  // normals through the upper 3 x 3 only
    EXPECT_FLOAT_EQ(p[0][3], 1.0f);
    EXPECT_FLOAT_EQ(n[2][3], 1.0f);
  }
  // Without bones or blend shapes (the bind pose) nothing moves.
  SkinJob bindPose{};
  alignas(16) float p[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}, n[3][4] = {};
  const uint32_t vertices[4] = {0, 0, 0, 0};
  DeformSampledCorners(bindPose, vertices, p, n);
  EXPECT_EQ(p[0][3], 4.0f);
  EXPECT_EQ(p[2][0], 9.0f);
}
