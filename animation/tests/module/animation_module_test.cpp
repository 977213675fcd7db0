// The animation module: what start publishes and stop takes back, the handlers of the other modules
// made once the interface exists, and the clip state synchronisation's checks on peer data.
#include "animation/module/animation_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "animation/bindings/binding_resolution.h"
#include "animation/controller/controller_asset_base.h"
#include "animation/module/clip_player_sync.h"
#include "objects/animation/property_binding_registry.h"
#include "render/geometry/renderers/line_parameters_animation_binding.h"
#include "render/pipeline/nodes/renderer.h"
#include "render/geometry/renderers/renderer_animation_bindings.h"
#include "render/lighting/lights/light_animation_binding.h"
#include "render/geometry/renderers/blend_shape_weight_binding.h"
#include "render/textures/sprites/sprite_animation_binding.h"
#include "render/textures/ui/layout_rect_animation_binding.h"

namespace {

TEST(AnimationModule, StartPublishesTheInterfaceAndTheHandlersAndStopTakesThemBack) {
  ASSERT_EQ(GetAnimationModuleInterface(), nullptr);
  // Other bindings may be registered when the test begins, so the later checks count from this
  // number instead of from zero.
  const int32_t before = GetAnimationPropertyBindingCount();
  StartAnimationModule(nullptr);
  ASSERT_NE(GetAnimationModuleInterface(), nullptr);
  ASSERT_NE(GetBindingHandlerRegistry(), nullptr);
  EXPECT_NE(GetClipBindingSetBuilder(), nullptr);
  const ClassId renderer = Renderer::typeInfo.classId;
  // Order matters as well as content: the loop compares by position, so entry before + 3 must be
  // class 212 with kind 23. Registering the same handlers in another order fails the test.
  const std::vector<std::pair<ClassId, int32_t>> expected = {{renderer, 21}, {renderer, 22}, {renderer, 26}, {212, 23},
                                                             {108, 25},      {224, 28},      {96, 30},        {137, 20}};
  ASSERT_EQ(GetAnimationPropertyBindingCount(), before + 8);
  for (int32_t i = 0; i < 8; ++i) {
    const AnimationPropertyBindingEntry entry = GetAnimationPropertyBindingAt(before + i);
    EXPECT_EQ(entry.classId, expected[i].first) << i;
    EXPECT_EQ(entry.kind, expected[i].second) << i;
    EXPECT_NE(entry.handler, nullptr);
  }
  // Other modules register through the interface; the component answers absent skeleton data.
  AnimationModuleInterface* animation = GetAnimationModuleInterface();
  // Any handler will do for this check, so a registered one is borrowed. The expected list has
  // class 137 with kind 20, so finding it under kind 19 shows that lookup goes by class and kind
  // together.
  AnimationBindingHandler* sprite = FindAnimationPropertyBinding(212, 23);
  animation->RegisterBindingHandler(137, 19, sprite);
  EXPECT_EQ(FindAnimationPropertyBinding(137, 19), sprite);
  // The test added this pair itself and takes it out again, because the last check wants the count
  // back at before.
  UnregisterAnimationPropertyBinding(137, 19);
  uint32_t hashes[1] = {5};
  int16_t nodes[1] = {7};
  EXPECT_FALSE(animation->MapBoneHashesToSkeleton(nullptr, hashes, 1, nodes));
  EXPECT_EQ(animation->GetSkinningSource(nullptr), nullptr);

  StopAnimationModule(nullptr);
  EXPECT_EQ(GetAnimationModuleInterface(), nullptr);
  EXPECT_EQ(GetBindingHandlerRegistry(), nullptr);
  EXPECT_EQ(GetClipBindingSetBuilder(), nullptr);
  EXPECT_EQ(GetSkinningPoseHook(), nullptr);
  // The handlers belong to their classes, which free them at their clean-up.
  DestroyRendererAnimationBindings();
  DestroySpriteAnimationBinding();
  DestroyLightAnimationBinding();
  DestroyLayoutRectAnimationBinding();
  DestroyLineParametersAnimationBinding();
  DestroyBlendShapeWeightBinding();
  // Six destroy calls must undo all eight entries, three of which share the renderer's class id.
  EXPECT_EQ(GetAnimationPropertyBindingCount(), before);
}

// The defaults double as the untouched state: a record still at true, 0.5 and 1.0 after a write
// was left alone.
struct Record {
  bool enabled = true;
  float weight = 0.5f;
  double time = 1.0;
};

// The accessors index the vector without a bounds check, so the caller has to keep i below the
// count that BuildStates returned.
class FakePlayer final : public SyncedClipStates {
 public:
  int32_t BuildStates() override {
    ++builds;
    return static_cast<int32_t>(records.size());
  }
  bool IsStateEnabled(int32_t i) const override { return records[i].enabled; }
  float GetStateWeight(int32_t i) const override { return records[i].weight; }
  double GetStateTime(int32_t i) const override { return records[i].time; }
  void SetStateEnabled(int32_t i, bool enabled) override { records[i].enabled = enabled; }
  void SetStateWeight(int32_t i, float weight) override { records[i].weight = weight; }
  void SetStateTime(int32_t i, double time) override { records[i].time = time; }
  std::vector<Record> records = std::vector<Record>(4);
  int builds = 0;
};

TEST(ClipPlayerSync, PeerStatesWithNonFiniteValuesChangeNothingAndWeightsAreClamped) {
  CreateClipPlayerSyncInterface();
  ClipPlayerSyncInterface* sync = GetClipPlayerSyncInterface();
  ASSERT_NE(sync, nullptr);
  FakePlayer player;
  EXPECT_EQ(sync->GetStateCount(player), 4);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The order is enabled, weight, time. All four ask for disabled, so the flag shows whether a
  // snapshot was applied. The first has a NaN weight, the second an infinite time; the other two
  // are finite with weights outside 0 to 1.
  const ClipStateSnapshot written[4] = {{false, nan, 2.0f}, {false, 0.25f, inf}, {false, 3.0f, 2.0f},
                                        {false, -1.0f, 4.0f}};
  sync->WriteStates(player, written, 4);
  EXPECT_TRUE(player.records[0].enabled);
  EXPECT_EQ(player.records[0].weight, 0.5f);
  EXPECT_EQ(player.records[0].time, 1.0);
  EXPECT_TRUE(player.records[1].enabled);
  // The weight 0.25 was valid by itself, but the infinite time rejects the whole snapshot, so both
  // numbers must be checked before the first setter runs.
  EXPECT_EQ(player.records[1].weight, 0.5f);
  EXPECT_EQ(player.records[2].weight, 1.0f);
  EXPECT_FALSE(player.records[2].enabled);
  EXPECT_EQ(player.records[2].time, 2.0);
  EXPECT_EQ(player.records[3].weight, 0.0f);
  // More snapshots than records: only the records are touched.
  ClipStateSnapshot read[6] = {};
  // Times are double in the player and float in a snapshot. Neighbouring floats near 1 lie about
  // 1e-7 apart, so the extra 1e-9 rounds away and exactly 1.0f is read.
  player.records[3].time = 1.0 + 1e-9;
  sync->ReadStates(player, read, 6);
  EXPECT_FALSE(read[2].enabled);
  EXPECT_EQ(read[2].weight, 1.0f);
  EXPECT_EQ(read[3].time, 1.0f);
  EXPECT_EQ(read[4].weight, 0.0f);
  DestroyClipPlayerSyncInterface();
  EXPECT_EQ(GetClipPlayerSyncInterface(), nullptr);
}

}  // namespace
