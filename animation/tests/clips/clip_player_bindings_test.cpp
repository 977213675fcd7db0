// The clip player's and clip's bindings over the real runtime: playing a name without a record
// answers true and is reported once, culling mode 3 is kept as 1, queueing a missing name gives no
// record, a layer sync needs a default clip, a record index past the last raises the engine
// exception, a null player raises, a clip's events come out in their order, and a clip sampled
// onto an entity moves the transform its curve names, and a script's curve lands in the clip's
// position track and goes again.
#include <gtest/gtest.h>

#include <string>

#include "animation/clips/clip_asset.h"
#include "animation/clips/clip_player.h"
#include "animation/clips/clip_player_constants.h"
#include "animation/module/animation_script_bindings.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/transforms/transform.h"
#include "scripting/managed_strings.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

void RegisterPlayerClasses() {
  RegisterClipAssetClasses();
  RegisterClipPlayerClass();
}

class ClipPlayerBindings : public ScriptManagerTest {
 protected:
  void SetUp() override {
    ScriptManagerTest::furtherClasses = &RegisterPlayerClasses;
    ScriptManagerTest::SetUp();
    ListAssemblies();
    LoadAll();
    RegisterAnimationRuntimeBindings3();
    RegisterClipAssetBindings();
    entity = CreateEntityWithFlags(CoreString("played"), true, 0, "TransformComponent", nullptr);
    ASSERT_NE(entity, nullptr);
    player = static_cast<ClipPlayerComponent*>(
        CreateObjectOfType(&ClipPlayerComponent::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    player->ResetToDefaults();
    entity->AddComponentInternal(player);
  }
  void TearDown() override {
    DestroyEntityHierarchy(entity);
    ScriptManagerTest::TearDown();
    ScriptManagerTest::furtherClasses = nullptr;
  }
  std::string Run(const char* method) {
    CoreString out;
    ManagedStringToCoreString(out, InvokeStaticWith("ClipPlayerScripts", method, GetOrCreateScriptObject(player),
                                                    nullptr, {}));
    return out.CStr();
  }

  Entity* entity = nullptr;
  ClipPlayerComponent* player = nullptr;
};

TEST_F(ClipPlayerBindings, PlayingAMissingNameAnswersTrueWithOneReportAndCullingModeThreeIsOne) {
  ReportCapture reports;
  EXPECT_EQ(Run("PlayMissing"), "True False False True 0 0 none");
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("missing"), std::string::npos) << reports.Last();
  EXPECT_EQ(player->cullingMode, 1);
}

TEST_F(ClipPlayerBindings, QueueingAMissingNameGivesNoRecordAndALayerSyncNeedsADefaultClip) {
  ReportCapture reports;
  EXPECT_EQ(Run("QueueMissing"), "none False");
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(player->syncedLayers.size, 0u);
}

TEST_F(ClipPlayerBindings, ARecordPastTheLastRaisesAndANullPlayerRaises) {
  EXPECT_EQ(Run("StateAtPastTheEnd"), "EngineException: There is no playback record at index 0");
  EXPECT_EQ(InvokeStaticText("ClipPlayerScripts", "NullPlayer"), "NullReferenceException");
}

TEST_F(ClipPlayerBindings, AClipsEventsComeAsANewArrayInTheirOrder) {
  auto* clip = static_cast<ClipAsset*>(CreateObjectOfType(&ClipAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(clip, nullptr);
  CoreString seen;
  ManagedStringToCoreString(seen, InvokeStaticWith("ClipPlayerScripts", "Events", GetOrCreateScriptObject(clip), nullptr, {}));
  EXPECT_STREQ(seen.CStr(), "0 legacy False True");
  // Added in the order first, second, early: the later of equal times is listed first.
  for (const char* name : {"first", "second", "early"}) {
    ClipEvent event;
    event.time = name[0] == 'e' ? 0.25f : 0.5f;
    event.functionName = CoreString(name);
    clip->AddEvent(event);
  }
  ManagedStringToCoreString(seen, InvokeStaticWith("ClipPlayerScripts", "EventNames", GetOrCreateScriptObject(clip), nullptr, {}));
  EXPECT_STREQ(seen.CStr(), "early@0.25 second@0.5 first@0.5 ");
  DestroyObjectNow(clip);
}

TEST_F(ClipPlayerBindings, AClipSampledOntoAnEntityMovesTheTransformItsCurveNames) {
  auto* clip = static_cast<ClipAsset*>(CreateObjectOfType(&ClipAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(clip, nullptr);
  clip->wrapMode = kClipWrapModeLoop;
  // The entity's own transform from 0 to 4 along x over 2 s, flat at both keys.
  Vector3CurveRecord* position = clip->positionCurves.PushBack(Vector3CurveRecord());
  position->path = "";
  position->curve.AddKey({0, Float3{0, 0, 0}, Float3{0, 0, 0}, Float3{0, 0, 0}});
  position->curve.AddKey({2, Float3{4, 0, 0}, Float3{0, 0, 0}, Float3{0, 0, 0}});
  clip->NotifyCurvesChanged();
  CoreString seen;
  ManagedStringToCoreString(seen, InvokeStaticWith("ClipPlayerScripts", "Hold", GetOrCreateScriptObject(clip), nullptr, {}));
  ASSERT_STREQ(seen.CStr(), "held");
  EXPECT_EQ(Run("SampleOn"), "True False");
  // A quarter of the way: the cubic with flat tangents, 4 x (3u^2 - 2u^3) at u = 0.25.
  EXPECT_NEAR(GetTransformOfEntity(entity)->GetLocalPosition().x, 4.0 * (3 * 0.0625 - 2 * 0.015625), 1e-5);
  DestroyObjectNow(clip);
}

TEST_F(ClipPlayerBindings, AScriptsCurveLandsInThePositionTrackAndANullCurveRemovesIt) {
  auto* clip = static_cast<ClipAsset*>(CreateObjectOfType(&ClipAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(clip, nullptr);
  clip->SetLegacy(true);
  ReportCapture reports;
  CoreString seen;
  ManagedStringToCoreString(seen, InvokeStaticWith("ClipPlayerScripts", "EditCurves", GetOrCreateScriptObject(clip), nullptr, {}));
  EXPECT_STREQ(seen.CStr(), "The component type is null");
  ASSERT_EQ(clip->positionCurves.size, 1u);
  EXPECT_STREQ(clip->positionCurves[0].path.CStr(), "");
  ASSERT_EQ(clip->positionCurves[0].curve.keys.size, 2u);
  EXPECT_EQ(clip->positionCurves[0].curve.keys[1].time, 2.0f);
  EXPECT_EQ(clip->positionCurves[0].curve.keys[1].value.x, 4.0f);
  ManagedStringToCoreString(seen, InvokeStaticWith("ClipPlayerScripts", "RemoveCurve", GetOrCreateScriptObject(clip), nullptr, {}));
  EXPECT_EQ(clip->positionCurves.size, 0u);
  EXPECT_EQ(reports.Count(), 0u) << reports.Last();
  DestroyObjectNow(clip);
}

TEST_F(ClipPlayerBindings, ThePlayersDefaultBoundsAreANewClipsBounds) {
  auto* clip = static_cast<ClipAsset*>(CreateObjectOfType(&ClipAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(clip, nullptr);
  const AABB& b = clip->bounds;
  const std::string expected = std::to_string(static_cast<int>(b.center.x)) + " " + std::to_string(static_cast<int>(b.center.y)) +
                               " " + std::to_string(static_cast<int>(b.center.z)) + " " +
                               std::to_string(static_cast<int>(b.extent.x)) + " " +
                               std::to_string(static_cast<int>(b.extent.y)) + " " + std::to_string(static_cast<int>(b.extent.z));
  EXPECT_EQ(Run("DefaultBounds"), expected);
  DestroyObjectNow(clip);
}

}  // namespace
