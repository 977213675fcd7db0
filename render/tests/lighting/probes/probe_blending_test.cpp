// Choosing an object's two reflection probes: the default record without probes, importance before
// overlap, the nearer box centre on a tie, the containment rules of the weight, box-projection
// widening, the forced single probe, and random scenes against a full stable sort of all candidates.
#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "objects/rendering/renderable.h"
#include "render/lighting/probes/cube_probe_constants.h"
#include "render/lighting/probes/probe_blending.h"

namespace {

class ProbeBlendingTest : public ::testing::Test {
 protected:
  void TearDown() override {
    snapshot.cubeBoxes.FreeStorage();
    snapshot.cubeSamples.FreeStorage();
  }
  // A probe of half size h at c; its texture id is its slot + 100.
  void Add(Float3 c, Float3 h, int32_t importance, bool boxProjection = false) {
    const auto slot = static_cast<TextureId>(snapshot.cubeBoxes.size);
    snapshot.cubeBoxes.PushBack(ProbeBox{c, h});
    CubeProbeSample sample{};
    sample.texture = slot + 100;
    sample.position = c;
    sample.boxProjection = boxProjection ? 1.0f : 0.0f;
    sample.importance = importance;
    snapshot.cubeSamples.PushBack(sample);
  }
  ProbeBlendRecord Blend(const AABB& bounds, int32_t mode, int32_t forced = -1, int32_t forcedImportance = 0) {
    ProbeBlendRecord out{};
    ComputeBlendRecord(snapshot, bounds, forced, forcedImportance, mode, &out);
    return out;
  }
  ProbeDataSnapshot snapshot{};
  // A unit cube at the origin: V = 1.
  const AABB object{{0, 0, 0}, {0.5f, 0.5f, 0.5f}};
};

TEST_F(ProbeBlendingTest, WithoutProbesEveryModeGetsTheDefaultRecord) {
  snapshot.defaultBlend.entries[0].texture = 7;
  snapshot.defaultBlend.entries[1].texture = 7;
  for (int32_t mode = 1; mode <= 3; ++mode) {
    const ProbeBlendRecord out = Blend(object, mode);
    EXPECT_FALSE(out.Differs(snapshot.defaultBlend));
    EXPECT_EQ(out.blendFactor, 0.0f);
  }
  // Probes that miss the object leave it the default too.
  Add({10, 0, 0}, {1, 1, 1}, 1);
  EXPECT_FALSE(Blend(object, 1).Differs(snapshot.defaultBlend));
}

TEST_F(ProbeBlendingTest, HigherImportanceComesFirstWhateverTheOverlaps) {
  Add({0.4f, 0, 0}, {0.2f, 0.5f, 0.5f}, 2);  // x 0.2 .. 0.5 of the object: overlap 0.3
  Add({0, 0, 0}, {5, 5, 5}, 1);               // the whole object
  const ProbeBlendRecord out = Blend(object, 1);
  EXPECT_EQ(out.entries[0].texture, 100u);
  EXPECT_EQ(out.entries[1].texture, 101u);
  EXPECT_NEAR(out.blendFactor, 0.3f, 1e-5f);
}

TEST_F(ProbeBlendingTest, EqualImportanceAndOverlapTakesTheNearerCentre) {
  Add({3.0f, 0, 0}, {3.5f, 3.5f, 3.5f}, 1);
  Add({-2.0f, 0, 0}, {2.5f, 2.5f, 2.5f}, 1);
  const ProbeBlendRecord out = Blend(object, 1);
  EXPECT_EQ(out.entries[0].texture, 101u);
  // Neither box is inside the other: the overlaps share the weight.
  EXPECT_NEAR(out.blendFactor, 0.5f, 1e-5f);
}

TEST_F(ProbeBlendingTest, TheWeightFollowsContainmentAndTheMode) {
  Add({0, 0, 0}, {0.5f, 0.5f, 0.25f}, 1);  // inside the second, overlap 0.5
  Add({0, 0, 0}, {4, 4, 4}, 1);            // overlap 1
  ProbeBlendRecord out = Blend(object, 1);
  EXPECT_EQ(out.entries[0].texture, 101u);  // the larger overlap
  // The first (larger) holds the second: 1 - 0.5 / 1.
  EXPECT_NEAR(out.blendFactor, 0.5f, 1e-5f);
  EXPECT_EQ(Blend(object, 3).blendFactor, 1.0f);
  TearDown();
  snapshot = ProbeDataSnapshot{};
  snapshot.defaultBlend.entries[1].texture = 9;
  Add({0.25f, 0, 0}, {0.25f, 0.5f, 0.5f}, 1);  // half the object
  out = Blend(object, 1);
  EXPECT_EQ(out.entries[1].texture, 9u);
  EXPECT_EQ(out.blendFactor, 1.0f);
  EXPECT_NEAR(Blend(object, 2).blendFactor, 0.5f, 1e-5f);
}

TEST_F(ProbeBlendingTest, ABoxProjectedEntryGrowsToHoldTheObjectAndAForcedSlotStandsAlone) {
  Add({1.0f, 0, 0}, {1.0f, 1.0f, 1.0f}, 1, true);
  Add({0, 0, 0}, {0.75f, 1.0f, 1.0f}, 1, false);
  const ProbeBlendRecord out = Blend(object, 1);
  for (const ProbeBlendEntry& e : out.entries) {
    if (e.texture == 100u) {
      EXPECT_FLOAT_EQ(e.box.centre.x, 0.75f);  // -0.5 .. 2
      EXPECT_FLOAT_EQ(e.box.halfSize.x, 1.25f);
    } else {
      EXPECT_FLOAT_EQ(e.box.halfSize.x, 0.75f);
    }
  }
  const ProbeBlendRecord forced = Blend(object, 1, 1, 0);
  EXPECT_EQ(forced.entries[0].texture, 101u);
  EXPECT_EQ(forced.blendFactor, 1.0f);
}

TEST_F(ProbeBlendingTest, RandomScenesMatchAFullStableSortOfEveryCandidate) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> place(-5.0f, 5.0f), size(0.2f, 3.0f);
  std::uniform_int_distribution<int32_t> importance(0, 2);
  for (int32_t scene = 0; scene < 50; ++scene) {
    TearDown();
    snapshot = ProbeDataSnapshot{};
    for (int32_t i = 0; i < 40; ++i) {
      Add({place(random), place(random), place(random)}, {size(random), size(random), size(random)},
          importance(random));
    }
    const AABB bounds{{place(random), place(random), place(random)}, {size(random), size(random), size(random)}};
    const ProbeBox b{bounds.center, bounds.extent};
    std::vector<ProbeCandidate> all;
    for (int32_t slot = 0; slot < 40; ++slot) {
      // The overlap by a plain loop over the corners.
      float volume = 1.0f;
      for (int32_t axis = 0; axis < 3; ++axis) {
        const float* pc = &snapshot.cubeBoxes.data[slot].centre.x;
        const float* ph = &snapshot.cubeBoxes.data[slot].halfSize.x;
        const float* bc = &bounds.center.x;
        const float* bh = &bounds.extent.x;
        volume *= std::max(0.0f, std::min(pc[axis] + ph[axis], bc[axis] + bh[axis]) -
                                     std::max(pc[axis] - ph[axis], bc[axis] - bh[axis]));
      }
      if (volume > 0.0f) all.push_back({slot, std::max(volume, kMinBlendVolume), snapshot.cubeSamples.data[slot].importance});
    }
    std::stable_sort(all.begin(), all.end(), [&](const ProbeCandidate& x, const ProbeCandidate& y) {
      return CompareProbeCandidates(b.centre, x, snapshot.cubeBoxes.data[x.slot], y, snapshot.cubeBoxes.data[y.slot]);
    });
    const ProbeBlendRecord out = Blend(bounds, 1);
    if (all.empty()) {
      EXPECT_FALSE(out.Differs(snapshot.defaultBlend));
      continue;
    }
    EXPECT_EQ(out.entries[0].texture, static_cast<TextureId>(all[0].slot + 100)) << scene;
    if (all.size() > 1) {
      EXPECT_EQ(out.entries[1].texture, static_cast<TextureId>(all[1].slot + 100)) << scene;
    }
  }
}

TEST_F(ProbeBlendingTest, ANodeTakesItsModeFromItsFlagsAndItsForcedSlot) {
  Add({0, 0, 0}, {4, 4, 4}, 1);
  Add({0, 0, 0}, {1, 1, 1}, 1);
  ProbeBlendRecord fallback{};
  fallback.entries[0].texture = 55;
  RenderNode node{};
  node.reflectionBox = object;
  node.reflectionProbeIndices[0] = node.reflectionProbeIndices[1] = kNoProbeIndex;
  const std::vector<std::pair<uint32_t, float>> modes = {{0, 0.0f}, {1, 0.0f}, {3, 1.0f}};
  for (const auto& [mode, factor] : modes) {
    node.block.flags = mode << kRenderableReflectionProbeShift;
    ProbeBlendRecord out{};
    ComputeBlendRecordForNode(snapshot, node, fallback, &out);
    if (mode == 0) {
      EXPECT_FALSE(out.Differs(fallback));
    } else {
      EXPECT_EQ(out.entries[0].texture, 100u);
      if (mode == 3) {
        EXPECT_EQ(out.blendFactor, factor);
      }
    }
  }
  // An anchored renderer: the probe its anchor holds, alone.
  node.block.flags = 1u << kRenderableReflectionProbeShift;
  node.reflectionProbeIndices[0] = 1;
  node.reflectionProbeIndices[1] = 1;
  ProbeBlendRecord out{};
  ComputeBlendRecordForNode(snapshot, node, fallback, &out);
  EXPECT_EQ(out.entries[0].texture, 101u);
  EXPECT_EQ(out.blendFactor, 1.0f);
}

// Probe mode or hint bit, each only when the caller allows it, and never with a lightmap (0xFFFE and
// 0xFFFF are both none).
TEST(RenderNodeUsesLightProbes, NeedsAnAllowedBitAndNoLightmap) {
  struct Case {
    uint32_t flags;
    uint16_t lightmaps[2];
    bool allowMode, allowHint, uses;
  };
  const uint32_t mode1 = 1u << kRenderableLightProbeShift, mode2 = 2u << kRenderableLightProbeShift;
  const Case cases[] = {
      {mode1, {0xFFFF, 0xFFFF}, true, false, true},
      {mode2, {0xFFFE, 0xFFFF}, true, false, true},
      {mode1, {0xFFFF, 0xFFFE}, false, true, false},
      {kRenderableProbesByHint, {0xFFFF, 0xFFFF}, false, true, true},
      {kRenderableProbesByHint, {0xFFFF, 0xFFFF}, true, false, false},
      {mode1 | kRenderableProbesByHint, {3, 0xFFFF}, true, true, false},
      {mode1, {0xFFFF, 0}, true, true, false},
      {0, {0xFFFF, 0xFFFF}, true, true, false},
      // Bits next to the fields do not count.
      {1u << 12 | 1u << 18, {0xFFFF, 0xFFFF}, true, true, false},
  };
  for (const Case& c : cases) {
    RenderNode node{};
    node.block.flags = c.flags;
    node.block.lightmapIndices[0] = c.lightmaps[0];
    node.block.lightmapIndices[1] = c.lightmaps[1];
    EXPECT_EQ(RenderNodeUsesLightProbes(node, c.allowMode, c.allowHint), c.uses)
        << std::hex << c.flags << " " << c.lightmaps[0] << " " << c.lightmaps[1];
  }
}

}  // namespace
