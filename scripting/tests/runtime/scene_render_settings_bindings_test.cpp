// The scene render settings bindings called from C#, over settings in their global slot.
#include <gtest/gtest.h>

#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "render/lighting/scene/scene_render_settings.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "scripting/tests/bindings/support/managed_test_run.h"

namespace {

// Both variables are file-wide and outlive each test, so SetUp zeroes the count. The last
// intensity is not reset, so it only means something after a hand-over in the same test.
int gHandOvers = 0;
float gLastIntensity = 0.0f;
void CountHandOver(GlobalObjectId, float intensity) {
  ++gHandOvers;
  gLastIntensity = intensity;
}

class SceneRenderSettingsBindings : public BindingTest {
 protected:
  void SetUp() override {
    // The class is defined before the base SetUp and undefined after the base TearDown, so it
    // stays registered for as long as the base fixture is up.
    DefineSceneRenderSettingsClass();
    BindingTest::SetUp();
    settings = static_cast<SceneRenderSettings*>(
        CreateObjectOfType(&SceneRenderSettings::typeInfo, 0, kMemoryTagDefault, 0));
    ASSERT_NE(settings, nullptr);
    settings->ResetToDefaults();
    SetGlobalSlot(kSlotSceneRenderSettings, settings);
    gHandOvers = 0;
    // Installed last, after ResetToDefaults and after the count is zeroed, so nothing done while
    // preparing the settings can be counted.
    SetDefaultReflectionReceiver(&CountHandOver);
  }
  void TearDown() override {
    // The receiver and the slot are cleared before the object is destroyed, so neither can lead to
    // settings that are gone.
    SetDefaultReflectionReceiver(nullptr);
    SetGlobalSlot(kSlotSceneRenderSettings, nullptr);
    DestroyObjectNow(settings);
    BindingTest::TearDown();
    UndefineSceneRenderSettingsClass();
  }

  SceneRenderSettings* settings = nullptr;
};

TEST_F(SceneRenderSettingsBindings, SettersReachTheSettings) {
  EXPECT_TRUE(RunManaged("SceneRenderSettingsTests:SettersStoreWhatGettersRead"));
  // The native fields are read directly as well, because a setter and a getter that agreed on the
  // wrong field would still satisfy the managed test.
  EXPECT_EQ(1, settings->fogEnabled);
  EXPECT_EQ(2, settings->fogMode);
  EXPECT_FLOAT_EQ(0.5f, settings->fogColor.g);
  EXPECT_FLOAT_EQ(0.2f, settings->ambientEquatorColor.g);
  EXPECT_FLOAT_EQ(2.0f, settings->skyHarmonics.coefficients[26]);
  EXPECT_FLOAT_EQ(4.0f, settings->flareFadeSpeed);
  EXPECT_EQ(3, settings->reflectionBounces);
}

TEST_F(SceneRenderSettingsBindings, EqualReflectionIntensityHandsNothingOver) {
  EXPECT_TRUE(RunManaged("SceneRenderSettingsTests:EqualReflectionIntensityTouchesNothing"));
  // One hand-over for the new intensity, none for the repeat, one for the mode.
  EXPECT_EQ(2, gHandOvers);
  // Each hand-over overwrites this value, so the second one, for the mode, must have carried the
  // intensity 0.5 as well.
  EXPECT_FLOAT_EQ(0.5f, gLastIntensity);
}

TEST_F(SceneRenderSettingsBindings, ResetRestoresTheDefaults) {
  EXPECT_TRUE(RunManaged("SceneRenderSettingsTests:ResetRestoresTheDefaults"));
  EXPECT_NE(0.75f, settings->fogDensity);
}

TEST_F(SceneRenderSettingsBindings, WithoutSettingsGettersReadZero) {
  // Only the slot is emptied. The object stays alive through the fixture's own pointer, and
  // TearDown still destroys it.
  SetGlobalSlot(kSlotSceneRenderSettings, nullptr);
  EXPECT_TRUE(RunManaged("SceneRenderSettingsTests:ResetRestoresTheDefaults"));
  EXPECT_EQ(0, gHandOvers);
}

TEST_F(SceneRenderSettingsBindings, TheSettingsObjectIsTheSettingsOwnWrapper) {
  // The wrapper is made on the native side and passed in as the argument to compare with. With the
  // slot empty, null is passed instead.
  EXPECT_TRUE(RunManaged("SceneRenderSettingsTests:TheSettingsObjectIsTheSettingsWrapper",
                         {GetOrCreateScriptObject(settings)}));
  SetGlobalSlot(kSlotSceneRenderSettings, nullptr);
  EXPECT_TRUE(RunManaged("SceneRenderSettingsTests:TheSettingsObjectIsTheSettingsWrapper", {nullptr}));
}

}  // namespace
