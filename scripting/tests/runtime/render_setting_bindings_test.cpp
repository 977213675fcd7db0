// The graphics configuration's built-in shader settings (kinds 1 to 6, others raising the index
// exception), the sorting layers (ids in order, positions, values, names, an empty name giving id
// 0) and the spherical-harmonics records, called from C#.
#include <gtest/gtest.h>

#include "foundation/memory/memory_manager.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "objects/tags/tag_and_layer_registry.h"
#include "render/lighting/settings/graphics_config.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"

namespace {

class RenderSettingBindings : public BindingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineGraphicsConfigClass());
    BindingTest::SetUp();
    registry = static_cast<TagAndLayerRegistry*>(CreateObjectInstance<TagAndLayerRegistry>(kMemoryTagDefault, 0));
    ASSERT_NE(registry, nullptr);
    registry->ResetToDefaults();
    DynamicArray<SortLayer> layers{nullptr, kMemoryTagDefault, 0, 0};
    ASSERT_TRUE(layers.ReserveElements(2));
    new (layers.data + layers.size++) SortLayer{FlexString("Default"), 0};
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
  EXPECT_EQ(GetGraphicsConfig()->GetBuiltinShaderSetting(6)->mode, 2);
}

TEST_F(RenderSettingBindings, SortLayersByIdNameAndPosition) {
  EXPECT_TRUE(RunManaged("RenderSettingTests:SortLayers", {}));
}

TEST_F(RenderSettingBindings, AmbientLightIntoAHarmonicsRecord) {
  EXPECT_TRUE(RunManaged("RenderSettingTests:AmbientIntoAHarmonicsRecord", {}));
}

}  // namespace
