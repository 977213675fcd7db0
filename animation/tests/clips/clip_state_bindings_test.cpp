// The playback record's script properties over the real runtime: a record driven through every
// property from a script, the side effects the record keeps (the seek after a turn of direction,
// the stop time a normalised speed leaves, the layer's re-sort, the mixing transform), and the
// null-object exceptions once the record is gone or the transform argument is missing.
#include <gtest/gtest.h>

#include <string>

#include "animation/clips/clip_state.h"
#include "animation/clips/clip_state_wrapper.h"
#include "animation/module/animation_script_bindings.h"
#include "foundation/tests/report_capture.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/transforms/transform.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

ClipState* gState = nullptr;
Entity* gLimb = nullptr;
// A handle that keeps the record's managed object alive after the record let it go.
uint32_t gKept = 0;

ManagedObject* TestState() { return gKept != 0 ? GetScriptObjectFromHandle(gKept) : GetClipStateWrapper(gState); }
ManagedObject* TestTransform() { return GetOrCreateScriptObject(GetTransformOfEntity(gLimb)); }

class ClipStateBindings : public ScriptManagerTest {
 protected:
  void SetUp() override {
    ScriptManagerTest::SetUp();
    ListAssemblies();
    LoadAll();
    RegisterAnimationScriptBindings();
    gScriptRuntimeApi.RuntimeAddInternalCall("ManagerScripts.ClipStateScripts::TestState",
                                             reinterpret_cast<const void*>(&TestState));
    gScriptRuntimeApi.RuntimeAddInternalCall("ManagerScripts.ClipStateScripts::TestTransform",
                                             reinterpret_cast<const void*>(&TestTransform));
    state.Initialize("idle", nullptr, 0.0, kClipWrapDefault, false);
    state.rangeStart = 0.0f;
    state.rangeEnd = 2.0f;
    gState = &state;
    gLimb = CreateEntityWithFlags(CoreString("limb"), true, 0, "TransformComponent", nullptr);
  }
  void TearDown() override {
    ReleaseClipStateWrapper(state);
    DestroyEntityHierarchy(gLimb);
    gLimb = nullptr;
    gState = nullptr;
    ScriptManagerTest::TearDown();
  }
  std::string Run(const char* method) { return InvokeStaticText("ClipStateScripts", method); }

  ClipState state;
};

TEST_F(ClipStateBindings, ScriptsDriveTheRecordThroughItsProperties) {
  EXPECT_EQ(Run("ClassNames"), "GameEngine.ClipPlaybackState GameEngine.ClipPlaybackState");
  state.dirtyFlags = 0;
  // Half of a 2-second clip is its first second; a turn to -1 seeks the events again and the
  // normalised speed 2 makes the speed 4 while the stop time stays where -1 put it.
  EXPECT_EQ(Run("Drive"), "1 0.5 2 | 4 2 3 walk 1 0.25 True 2 no clip");
  EXPECT_EQ(state.time, 1.0);
  EXPECT_EQ(state.CursorState(), kClipCursorSeek);
  EXPECT_EQ(state.effectiveSpeed, 4.0f);
  EXPECT_LT(state.stopTime, 0.0f) << "the endless time backwards, from the speed -1 in repeat mode";
  EXPECT_EQ(state.layer, 3);
  EXPECT_STREQ(state.name.CStr(), "walk");
  EXPECT_TRUE(state.IsEnabled());
  EXPECT_NE(state.dirtyFlags & kClipDirtySort, 0u);
  ASSERT_EQ(state.mixingTransforms.size, 1u);
  EXPECT_EQ(state.mixingTransforms[0].transformId, GetTransformOfEntity(gLimb)->GetObjectId());
  EXPECT_TRUE(state.mixingTransforms[0].recursive);
  // Removing it twice reports the second time only.
  ReportCapture reports;
  EXPECT_EQ(Run("RemoveTwice"), "");
  EXPECT_EQ(state.mixingTransforms.size, 0u);
  EXPECT_EQ(reports.Count(), 1u);
}

TEST_F(ClipStateBindings, AGoneRecordOrAMissingTransformRaises) {
  EXPECT_EQ(Run("AddNoTransform"), "NullReferenceException: Argument 'transform' is null or its object is gone");
  EXPECT_EQ(state.mixingTransforms.size, 0u);
  EXPECT_EQ(Run("ReadTime"), "0");
  // The player dropped the record: the managed object no longer reaches it.
  ManagedObject* wrapper = GetClipStateWrapper(&state);
  ASSERT_NE(wrapper, nullptr);
  gKept = CreateScriptObjectHandle(wrapper);
  ReleaseClipStateWrapper(state);
  EXPECT_EQ(Run("ReadTime").rfind("NullReferenceException: The clip playback state has no playback record", 0), 0u);
  ReleaseScriptObjectHandle(gKept);
  gKept = 0;
}

TEST_F(ClipStateBindings, TurningBackSeeksAndStopsAtTheRangeStartOnceOrByDefault) {
  for (int32_t wrapMode : {kClipWrapDefault, kClipWrapOnce}) {
    state.flags &= ~kClipCursorMask;  // a valid cursor
    // Half of the 2 s clip is its first second; forward the stop time is the range end, backward
    // its start.
    CoreString seen;
    ManagedStringToCoreString(seen, InvokeStaticWith("ClipStateScripts", "TurnBack", nullptr, nullptr, {wrapMode}));
    EXPECT_STREQ(seen.CStr(), "1");
    EXPECT_EQ(state.time, 1.0);
    EXPECT_EQ(state.CursorState(), kClipCursorSeek) << "mode " << wrapMode;
    EXPECT_NE(state.flags & 0x200u, 0u);
    EXPECT_EQ(state.stopTime, 0.0f) << "mode " << wrapMode;
  }
}

}  // namespace
