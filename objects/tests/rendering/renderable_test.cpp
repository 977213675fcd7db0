#include "objects/rendering/renderable.h"

#include <gtest/gtest.h>

namespace {

// A renderer kind that counts its refreshes and moves its bounds on each.
class CountingRenderable : public Renderable {
 public:
  void Refresh() override {
    ++refreshes;
    worldBounds.center.x += 1;
    localBounds.extent.y += 2;
  }
  int refreshes = 0;
};

TEST(RenderableBounds, RefreshRunsOnlyWhileADirtyByteIsSet) {
  struct Case {
    bool first, second;
    int refreshes;
  } cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 1}, {true, true, 1}};
  for (const Case& c : cases) {
    CountingRenderable renderable;
    AABB box{};
    GetCachedBounds(renderable, box);  // the constructor leaves both bytes set
    ASSERT_EQ(renderable.refreshes, 1);
    renderable.worldBounds = AABB{{1, 2, 3}, {4, 5, 6}};
    renderable.localBounds = AABB{{7, 8, 9}, {1, 1, 1}};
    if (c.first) renderable.MarkDirty(0);
    if (c.second) renderable.MarkDirty(1);
    AABB world{};
    AABB returned = GetCachedBounds(renderable, world);
    EXPECT_EQ(renderable.refreshes, 1 + c.refreshes);
    EXPECT_FALSE(renderable.IsDirty(0));
    EXPECT_FALSE(renderable.IsDirty(1));
    EXPECT_EQ(world.center.x, 1.0f + static_cast<float>(c.refreshes));
    EXPECT_EQ(returned.center.x, world.center.x);
    EXPECT_EQ(world.extent.z, 6.0f);
    AABB local{};
    GetCachedLocalBounds(renderable, local);
    EXPECT_EQ(renderable.refreshes, 1 + c.refreshes);  // already clean
    EXPECT_EQ(local.extent.y, 1.0f + 2.0f * static_cast<float>(c.refreshes));
  }
}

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
  EXPECT_EQ(renderable.GetLightmapScaleOffset(0).x, 1.0f);
}

TEST(RenderNodeProbeState, ClearsOnlyTheProbeModeBits) {
  RenderNode node{0xFFFFFFFFu, {4, 5}};
  RenderNode& returned = ClearProbeState(node);
  EXPECT_EQ(&returned, &node);
  EXPECT_EQ(node.rendererFlags, 0xFFFC3FFFu);
  EXPECT_EQ(node.probeIndices[0], kNoProbe);
  EXPECT_EQ(node.probeIndices[1], kNoProbe);
  node.rendererFlags = 0x12345678u;
  ClearProbeState(node);
  EXPECT_EQ(node.rendererFlags, 0x12345678u & ~(0xFu << 14));
}

}  // namespace
