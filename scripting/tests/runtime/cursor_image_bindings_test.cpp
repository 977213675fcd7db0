// The cursor image and start-up flag rows called from C#: a texture drawn as the cursor by the
// renderer becomes the software cursor with its hot spot, no texture returns to the system arrow;
// the flag is the settings' built-in logo switch and false without settings.
#include <gtest/gtest.h>

#include "app/application_settings.h"
#include "app/input/cursor_manager.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/interfaces/global_slots.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_classes.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

class CursorImageBindings : public BindingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineTextureClasses());
    ASSERT_TRUE(DefineApplicationSettingsClass());
    BindingTest::SetUp();
  }
  void TearDown() override {
    BindingTest::TearDown();
    UndefineCoreClass(kClassIdApplicationSettings);
    UndefineTextureClasses();
  }
};

TEST_F(CursorImageBindings, ATextureBecomesTheSoftwareCursorAndNoneTheArrow) {
  auto* texture =
      static_cast<Texture2D*>(CreateObjectOfType(&Texture2D::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(texture, nullptr);
  EXPECT_TRUE(RunManaged("CursorImageTests:SetTheTexture", {GetOrCreateScriptObject(texture)}));
  EXPECT_EQ(GetSoftwareCursorTexture(), texture);
  float x = 0.0f, y = 0.0f;
  GetCursorHotspot(x, y);
  EXPECT_EQ(x, 3.0f);
  EXPECT_EQ(y, 5.0f);
  EXPECT_TRUE(RunManaged("CursorImageTests:SetNone"));
  EXPECT_EQ(GetSoftwareCursorTexture(), nullptr);
  DestroyObjectNow(texture);
}

TEST_F(CursorImageBindings, TheStartupFlagIsTheBuiltinLogoSwitch) {
  SetGlobalSlot(kApplicationSettingsSlot, nullptr);
  EXPECT_TRUE(RunManaged("CursorImageTests:StartupFlagIsClear"));
  auto* settings = static_cast<ApplicationSettings*>(
      CreateObjectOfType(&ApplicationSettings::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(settings, nullptr);
  SetGlobalSlot(kApplicationSettingsSlot, settings);
  for (bool value : {true, false}) {
    settings->splash.splashFlag2 = value;
    settings->splash.showSplash = !value;
    EXPECT_TRUE(RunManaged(value ? "CursorImageTests:StartupFlagIsSet" : "CursorImageTests:StartupFlagIsClear"));
  }
  SetGlobalSlot(kApplicationSettingsSlot, nullptr);
  DestroyObjectNow(settings);
}

}  // namespace
