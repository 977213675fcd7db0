// The tree pass's arithmetic: the derived distances, which trees stay mesh trees, the cross-fade,
// the four-light arrays and the wind matrix, each against hand-worked numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/math/quaternion.h"
#include "objects/rendering/renderable.h"
#include "terrain/data/tree_database.h"
#include "terrain/rendering/trees/tree_pass_math.h"

namespace {

// The expected numbers follow three steps: the start is held to the cull distance, the band to
// between 0 and what is left beyond the start, and the near billboard distance is their sum. In
// the last case 100 - 80 leaves 20 of the 50 asked for, so near is 80 + 20 = 100.
TEST(TreePassMathTest, DistancesAreClampedToTheCullDistance) {
  struct Case {
    float cull, start, fade;
    float expectStart, expectFade, expectNear;
  };
  const Case cases[] = {
      {100.0f, 50.0f, 10.0f, 50.0f, 10.0f, 60.0f},
      {100.0f, 150.0f, 10.0f, 100.0f, 0.0f, 100.0f},  // a start beyond the cull distance
      {100.0f, 50.0f, -5.0f, 50.0f, 0.0f, 50.0f},     // a negative band
      {100.0f, 80.0f, 50.0f, 80.0f, 20.0f, 100.0f},   // a band past the cull distance
  };
  for (const Case& c : cases) {
    const TreePassDistances d = DeriveTreePassDistances(c.cull, c.start, c.fade);
    EXPECT_FLOAT_EQ(d.billboardStart, c.expectStart);
    EXPECT_FLOAT_EQ(d.fadeLength, c.expectFade);
    EXPECT_FLOAT_EQ(d.nearBillboardDistance, c.expectNear);
    EXPECT_FLOAT_EQ(d.nearBillboardDistanceSq, c.expectNear * c.expectNear);
    EXPECT_FLOAT_EQ(d.cullDistanceSq, c.cull * c.cull);
  }
}

TEST(TreePassMathTest, CandidatesAtTheNearBillboardDistanceOrWithoutRenderableAreDropped) {
  // Start 40 and band 10 put the limit at 50, compared as 2500 against squared distances. Tree 1
  // lies exactly on it and goes, tree 2 at 49.99 stays, tree 3 is close enough but has entry -1,
  // and 99 is past the five instances. The survivors keep their order.
  const TreePassDistances d = DeriveTreePassDistances(100.0f, 40.0f, 10.0f);
  DynamicArray<PlacedTree> instances;
  DynamicArray<int32_t> entries;
  DynamicArray<uint32_t> candidates;
  const float distances[] = {10.0f, 50.0f, 49.99f, 20.0f, 5.0f};
  const int32_t entry[] = {0, 1, 2, -1, 4};
  for (size_t i = 0; i < 5; ++i) {
    PlacedTree tree;
    tree.cameraDistanceSq = distances[i] * distances[i];
    instances.PushBack(tree);
    entries.PushBack(entry[i]);
    candidates.PushBack(static_cast<uint32_t>(i));
  }
  candidates.PushBack(99);  // out of range
  FilterMeshCandidates(candidates, entries, instances, d.nearBillboardDistanceSq);
  ASSERT_EQ(candidates.size, 3u);
  EXPECT_EQ(candidates[0], 0u);
  EXPECT_EQ(candidates[1], 2u);
  EXPECT_EQ(candidates[2], 4u);
  instances.FreeStorage();
  entries.FreeStorage();
  candidates.FreeStorage();
}

TEST(TreePassMathTest, CrossFadeRisesThroughTheBandAndIsWholeWithoutOne) {
  const TreePassDistances band = DeriveTreePassDistances(100.0f, 40.0f, 10.0f);
  EXPECT_FLOAT_EQ(ComputeTreeCrossFade(band, 30.0f * 30.0f), 1.0f);
  EXPECT_FLOAT_EQ(ComputeTreeCrossFade(band, 40.0f * 40.0f), 1.0f);
  EXPECT_FLOAT_EQ(ComputeTreeCrossFade(band, 50.0f * 50.0f), 0.0f);
  // Halfway through the band t = (50 - 45) / 10 = 0.5, and the smooth step 3t² - 2t³ gives 0.75 -
  // 0.25 = 0.5.
  EXPECT_NEAR(ComputeTreeCrossFade(band, 45.0f * 45.0f), 3.0f * 0.25f - 2.0f * 0.125f, 1e-6f);
  // The band of -3 is clamped to 0, so there is no length to divide by. Every distance then has to
  // count as whole, even 99, which is well past the start of 40.
  const TreePassDistances none = DeriveTreePassDistances(100.0f, 40.0f, -3.0f);
  for (float distance : {0.0f, 39.0f, 40.0f, 99.0f}) {
    const float c = ComputeTreeCrossFade(none, distance * distance);
    EXPECT_GE(c, kTreeUnitW);  // fully opaque
    EXPECT_FLOAT_EQ(TreeFadeValue(c), 1.0f);
  }
}

TEST(TreePassMathTest, OnlyTheFirstFourLightsAreWrittenAndTheRestAreZero) {
  Float3 directions[6];
  Float4 colors[6];
  for (int32_t i = 0; i < 6; ++i) {
    directions[i] = {1.0f + i, 2.0f, -3.0f};
    colors[i] = {0.1f * i, 0.2f, 0.3f, 1.0f};
  }
  Float4 outDirections[kTreeLightCount];
  Float4 outColors[kTreeLightCount];
  WriteTreeLightArrays(directions, colors, 6, outDirections, outColors);
  for (int32_t i = 0; i < kTreeLightCount; ++i) {
    // Directions are written negated with w = 0: light 0 goes in as (1, 2, -3) and its x and z
    // come out as -1 and 3.
    EXPECT_FLOAT_EQ(outDirections[i].x, -(1.0f + i));
    EXPECT_FLOAT_EQ(outDirections[i].z, 3.0f);
    EXPECT_FLOAT_EQ(outDirections[i].w, 0.0f);
    EXPECT_FLOAT_EQ(outColors[i].x, 0.1f * i);
  }
  // The same output arrays are used again without clearing. Slots 2 and 3 still hold lights from
  // the first call, so the zeros below show that unused slots are overwritten.
  WriteTreeLightArrays(directions, colors, 2, outDirections, outColors);
  EXPECT_FLOAT_EQ(outDirections[1].x, -2.0f);
  for (int32_t i = 2; i < kTreeLightCount; ++i) {
    const float* d = &outDirections[i].x;
    const float* c = &outColors[i].x;
    for (int32_t k = 0; k < 4; ++k) {
      EXPECT_EQ(d[k], 0.0f);
      EXPECT_EQ(c[k], 0.0f);
    }
  }
}

TEST(TreePassMathTest, NoZoneWindGivesAZeroVectorAndNoRotation) {
  const AABB box{{120.0f, 5.0f, -40.0f}, {1.0f, 5.0f, 1.0f}};
  // The 7s are there to be overwritten: the function has to write zeros when no zone blows, not
  // leave the caller's values alone.
  float wind[4] = {7.0f, 7.0f, 7.0f, 7.0f};
  Matrix44 matrix;
  ComputeTreeWind(box, wind, 1.0f, 12.5f, matrix);
  for (float value : wind) EXPECT_EQ(value, 0.0f);
  EXPECT_TRUE(matrix.IsIdentity(1e-6f));
}

TEST(TreePassMathTest, WindLeansTheTreeDownwindAboutTheHorizontalAxis) {
  const AABB box{{0.0f, 5.0f, 0.0f}, {1.0f, 5.0f, 1.0f}};
  const float wind[4] = {2.0f, 0.0f, 0.0f, 0.0f};  // along +x, no sway strength
  Matrix44 matrix;
  ComputeTreeWindFrom(wind, box, 1.0f, 0.0f, matrix);
  // Lean only: a turn of 2 x b about (0, 0, -1), b = 1 x 1 x 0.1 x 2 x 0.5.
  const float angle = 2.0f * 0.1f;
  // The tree's up axis (column 1) tips towards +x.
  EXPECT_NEAR(matrix.m[4], std::sin(angle), 1e-5f);
  EXPECT_NEAR(matrix.m[5], std::cos(angle), 1e-5f);
  EXPECT_NEAR(matrix.m[6], 0.0f, 1e-6f);
  EXPECT_NEAR(matrix.m[12], 0.0f, 1e-6f);
}

// The two directions are not inverses. Turning opaque only adds bits 6 and 8, while turning it off
// clears bit 7 as well, so a mode held there is lost and has to be set again by the caller.
TEST(TreePassMathTest, OpacityTogglesOnlyTheShadowBits) {
  struct Case {
    uint32_t flags;
    bool opaque;
    uint32_t expected;
  };
  const Case cases[] = {
      {0x00001009u, true, 0x00001149u},   // bits 6 and 8 set
      {0x000311C9u, false, 0x00031009u},  // bits 6 to 8 cleared, 0-5 and 12-17 kept
      {0x00000080u, true, 0x000001C0u},   // a mode in bit 7 stays
  };
  for (const Case& c : cases) EXPECT_EQ(TreeOpaqueFlags(c.flags, c.opaque), c.expected) << std::hex << c.flags;
}

TEST(TreePassMathTest, TheLightingDataRangeNumbersTheInstancesInside) {
  Renderable renderables[6];
  for (Renderable& r : renderables) r.block.flags |= 1u << kRenderableLightProbeShift;
  // Renderable 5 also lies outside the range, so without the check of its two-bit mode its 77
  // would become -1. Keeping 77 shows that such renderables are left alone.
  renderables[5].block.flags &= ~(3u << kRenderableLightProbeShift);  // no instance data
  renderables[5].block.probeHint = 77;
  for (uint32_t i = 0; i < 6; ++i) ApplyTreeInstanceData(renderables[i], i, 10, 3);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(renderables[i].block.probeHint, 10 + static_cast<int32_t>(i));
    EXPECT_NE(renderables[i].block.flags & kRenderableProbesByHint, 0u);
  }
  for (uint32_t i = 3; i < 5; ++i) {
    EXPECT_EQ(renderables[i].block.probeHint, -1);
    EXPECT_EQ(renderables[i].block.flags & kRenderableProbesByHint, 0u);
  }
  EXPECT_EQ(renderables[5].block.probeHint, 77);
  // No range: every instance loses its index.
  ApplyTreeInstanceData(renderables[0], 0, -1, 0);
  EXPECT_EQ(renderables[0].block.probeHint, -1);
  EXPECT_EQ(renderables[0].block.flags & kRenderableProbesByHint, 0u);
}

}  // namespace
