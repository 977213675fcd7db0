/*
 * Covers the cached bounds, lightmap slots, probe state and packed flag word of Renderable and
 * RenderNode. The objects are plain locals without a scene, and each test sets fields or bits
 * directly, calls one operation and compares exact values.
 */
#include "objects/rendering/renderable.h"

#include <gtest/gtest.h>

namespace {

// A renderer kind that counts its refreshes and moves its bounds on each.
class CountingRenderable : public Renderable {
 public:
  // Leaves the dirty bytes alone, so the tests below show that the cached-bounds query clears
  // them. Each call shifts the boxes by a fixed step, which makes a missing or a second refresh
  // visible in the numbers.
  void UpdateTransformAndBounds() override {
    ++refreshes;
    block.worldBounds.center.x += 1;
    block.localBounds.extent.y += 2;
  }
  int refreshes = 0;
};

TEST(RenderableBounds, RefreshRunsOnlyWhileADirtyByteIsSet) {
  struct Case {
    bool first, second;
    // Refreshes expected after the initial one; two dirty bytes together still cost a single
    // refresh.
    int refreshes;
  } cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 1}, {true, true, 1}};
  for (const Case& c : cases) {
    CountingRenderable renderable;
    AABB box{};
    GetCachedBounds(renderable, box);  // the constructor leaves both bytes set
    ASSERT_EQ(renderable.refreshes, 1);
    renderable.block.worldBounds = AABB{{1, 2, 3}, {4, 5, 6}};
    renderable.block.localBounds = AABB{{7, 8, 9}, {1, 1, 1}};
    if (c.first) renderable.MarkDirty(0);
    if (c.second) renderable.MarkDirty(1);
    AABB world{};
    AABB returned = GetCachedBounds(renderable, world);
    EXPECT_EQ(renderable.refreshes, 1 + c.refreshes);
    EXPECT_FALSE(renderable.IsDirty(0));
    EXPECT_FALSE(renderable.IsDirty(1));
    // The centre was set to 1 and each refresh adds 1: a dirty byte gives 2, none gives 1.
    EXPECT_EQ(world.center.x, 1.0f + static_cast<float>(c.refreshes));
    EXPECT_EQ(returned.center.x, world.center.x);
    EXPECT_EQ(world.extent.z, 6.0f);
    AABB local{};
    GetCachedLocalBounds(renderable, local);
    EXPECT_EQ(renderable.refreshes, 1 + c.refreshes);  // already clean
    EXPECT_EQ(local.extent.y, 1.0f + 2.0f * static_cast<float>(c.refreshes));
  }
}

// 0xFFFF is the stored form of no lightmap and reads as -1, while its neighbour 0xFFFE is still an
// ordinary index, 65534.
TEST(RenderableLightmaps, IndexNoneReadsAsMinusOneAndScaleOffsetIsAlwaysStored) {
  Renderable renderable;
  EXPECT_EQ(renderable.GetLightmapIndex(0), -1);
  renderable.SetLightmapIndex(0, 0xFFFE);
  renderable.SetLightmapIndex(1, 3);
  EXPECT_EQ(renderable.GetLightmapIndex(0), 65534);
  EXPECT_EQ(renderable.GetLightmapIndex(1), 3);
  renderable.SetLightmapIndex(1, 0xFFFF);
  EXPECT_EQ(renderable.GetLightmapIndex(1), -1);

  const Float4 value{0.5f, 0.25f, 0.1f, 0.2f};
  renderable.StoreLightmapScaleOffset(value, 1);
  renderable.StoreLightmapScaleOffset(value, 1);  // equal: written again, nothing else changes
  EXPECT_EQ(renderable.GetLightmapScaleOffset(1).y, 0.25f);
  // Slot 0 keeps its default scale of 1, so the store touched slot 1 alone.
  EXPECT_EQ(renderable.GetLightmapScaleOffset(0).x, 1.0f);
}

TEST(RenderNodeProbeState, ClearsOnlyTheProbeModeBits) {
  RenderNode node{};
  node.block.flags = 0xFFFFFFFFu;
  node.reflectionProbeIndices[0] = 4;
  node.reflectionProbeIndices[1] = 5;
  RenderNode& returned = ClearProbeState(node);
  EXPECT_EQ(&returned, &node);
  // Bits 14 to 17 are cleared: 0xF << 14 is 0x3C000, and its complement is 0xFFFC3FFF.
  EXPECT_EQ(node.block.flags, 0xFFFC3FFFu);
  EXPECT_EQ(node.reflectionProbeIndices[0], kNoProbeIndex);
  EXPECT_EQ(node.reflectionProbeIndices[1], kNoProbeIndex);
  node.block.flags = 0x12345678u;
  ClearProbeState(node);
  // Of the four bits only bit 14 is set in 0x12345678, so the result is 0x12341678.
  EXPECT_EQ(node.block.flags, 0x12345678u & ~(0xFu << 14));
}

TEST(RenderableConstruction, TransformBlockDefaultsKeepOnlyTheStoredSwitchBits) {
  Renderable renderable(5);
  EXPECT_EQ(renderable.block.sortKey, 0x80008000u);
  // 0x540 is bits 6, 8 and 10, the switches that are on by default; with kind 5 the word is 0x545.
  EXPECT_EQ(renderable.block.flags, 5u | 0x540u);
  EXPECT_EQ(renderable.block.probeHint, -1);
  EXPECT_EQ(renderable.GetLightmapIndex(1), -1);
  EXPECT_EQ(renderable.sceneIndex, -1);
  EXPECT_TRUE(renderable.IsDirty(0) && renderable.IsDirty(1));
  // Bits 6, 8, 10 and 18-31 survive a re-initialisation; the kind and the other bits are rewritten.
  renderable.block.flags = 0xFFFFFFFFu;
  renderable.block.staticBatch = {2, 3};
  renderable.InitTransformBlock(9);
  // 0xFFFC0000 is bits 18 to 31. With bits 6, 8 and 10 and kind 9 the word becomes 0xFFFC0549.
  EXPECT_EQ(renderable.block.flags, 0xFFFC0000u | (1u << 6) | (1u << 8) | (1u << 10) | 9u);
  EXPECT_EQ(renderable.block.staticBatch.submeshCount, 0);
  EXPECT_EQ(renderable.GetKind(), 9u);
}

}  // namespace
