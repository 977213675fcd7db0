// The graphics configuration's built-in shader settings (kinds 1 to 6, others raising the index
// exception), the sorting layers (ids in order, positions, values, names, an empty name giving id
// 0), the spherical-harmonics records, the start-up logo sequence and the lighting-path test,
// called from C#.
#include <gtest/gtest.h>

#include "app/application_settings.h"
#include "foundation/memory/memory_manager.h"
#include "graphics/device/graphics_capabilities.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "objects/tags/tag_and_layer_registry.h"
#include "render/lighting/settings/graphics_config.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"

namespace {

// Puts a tag and layer registry with two sorting layers and a default graphics configuration into
// their global slots, then runs C# test methods that reach them there. The logo test adds
// application settings of its own, and the lighting-path test changes the shared capability record
// and puts it back. Slots are emptied before the objects in them are destroyed.
class RenderSettingBindings : public BindingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineGraphicsConfigClass());
    BindingTest::SetUp();
    registry = static_cast<TagAndLayerRegistry*>(CreateObjectInstance<TagAndLayerRegistry>(kMemoryTagDefault, 0));
    ASSERT_NE(registry, nullptr);
    registry->ResetToDefaults();
    // ReserveElements provides raw storage, so the two layers are constructed in place and the
    // size is raised with each one.
    DynamicArray<SortLayer> layers{nullptr, kMemoryTagDefault, 0, 0};
    ASSERT_TRUE(layers.ReserveElements(2));
    new (layers.data + layers.size++) SortLayer{FlexString("Default"), 0};
    // The id 77 differs from the layer's position 1, so a binding that mixed up ids and positions
    // would give a wrong answer.
    new (layers.data + layers.size++) SortLayer{FlexString("Front"), 77};
    registry->ApplyStoredSortLayers(layers);
    SetGlobalSlot(kSlotTagAndLayerRegistry, registry);
    config = static_cast<GraphicsConfig*>(CreateObjectOfType(&GraphicsConfig::typeInfo, 0, kMemoryTagDefault, 0));
    ASSERT_NE(config, nullptr);
    config->ResetToDefaults();
    SetGlobalSlot(kSlotGraphicsConfig, config);
  }
  void TearDown() override {
    SetGlobalSlot(kSlotGraphicsConfig, nullptr);
    if (config != nullptr) DestroyObjectNow(config);
    SetGlobalSlot(kSlotTagAndLayerRegistry, nullptr);
    // The registry's destructor is called by hand and its memory freed under the tag it was
    // created with, unlike the configuration, which DestroyObjectNow takes care of.
    registry->~TagAndLayerRegistry();
    FreeTagged(registry, kMemoryTagDefault);
    BindingTest::TearDown();
    UndefineGraphicsConfigClass();
  }

  TagAndLayerRegistry* registry = nullptr;
  GraphicsConfig* config = nullptr;
};

TEST_F(RenderSettingBindings, BuiltinShaderSettingsOfKindsOneToSix) {
  ASSERT_NE(GetGraphicsConfig(), nullptr);
  EXPECT_TRUE(RunManaged("RenderSettingTests:BuiltinShaderKindsOneToSix", {}));
  // Kind 6 is the upper end of the valid range; its mode is read natively to show that the
  // script's setting arrived.
  EXPECT_EQ(GetGraphicsConfig()->GetBuiltinShaderSetting(6)->mode, 2);
}

TEST_F(RenderSettingBindings, SortLayersByIdNameAndPosition) {
  EXPECT_TRUE(RunManaged("RenderSettingTests:SortLayers", {}));
}

TEST_F(RenderSettingBindings, AmbientLightIntoAHarmonicsRecord) {
  EXPECT_TRUE(RunManaged("RenderSettingTests:AmbientIntoAHarmonicsRecord", {}));
}

TEST_F(RenderSettingBindings, TheStartupLogoSequenceFollowsTheApplicationsSettings) {
  // The first run needs the slot empty, since it covers the case without any settings.
  ASSERT_EQ(GetApplicationSettings(), nullptr);
  EXPECT_TRUE(RunManaged("RenderSettingTests:NoStartupLogoSequence", {}));
  auto* settings = new ApplicationSettings(kMemoryTagDefault, 0);
  settings->splash.showSplash = true;
  SetGlobalSlot(kSlotApplicationSettings, settings);
  EXPECT_TRUE(RunManaged("RenderSettingTests:StartupLogoSequenceRunsToItsEnd", {}));
  // The settings stay installed with the sequence switched off, so the answer must come from their
  // value and not from their presence.
  settings->splash.showSplash = false;
  EXPECT_TRUE(RunManaged("RenderSettingTests:NoStartupLogoSequence", {})) << "settings without a sequence";
  // The slot is cleared first, so that it does not point at deleted settings.
  SetGlobalSlot(kSlotApplicationSettings, nullptr);
  delete settings;
}

TEST_F(RenderSettingBindings, TheLightingPathNeedsBothDeferredPathsAndShaderLevel40) {
  GraphicsCapabilities& caps = *GetGraphicsCapabilities();
  const uint8_t path2 = caps.path2Capable, path3 = caps.path3Capable;
  const int32_t level = caps.shaderLevel;
  struct Case {
    uint8_t path2, path3;
    int32_t level;
    const char* expected;
  };
  // Levels 40 and 50 pass with both paths, which makes 40 itself valid; 35 fails on the level, and
  // the last two cases fail at level 50 because one path is absent.
  for (const Case& c : {Case{1, 1, 40, "yes"}, Case{1, 1, 50, "yes"}, Case{1, 1, 35, "no"}, Case{1, 0, 50, "no"},
                        Case{0, 1, 50, "no"}}) {
    caps.path2Capable = c.path2;
    caps.path3Capable = c.path3;
    caps.shaderLevel = c.level;
    EXPECT_EQ(InvokeStaticText("RenderSettingTests", "LightingPathText"), c.expected)
        << int(c.path2) << " " << int(c.path3) << " level " << c.level;
  }
  // The three saved capabilities are put back for the tests that follow.
  caps.path2Capable = path2;
  caps.path3Capable = path3;
  caps.shaderLevel = level;
}

}  // namespace
