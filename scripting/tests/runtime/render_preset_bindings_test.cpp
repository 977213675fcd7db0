// The render-preset bindings called from C#, over a preset table in its global slot.
#include <gtest/gtest.h>

#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "render/lighting/settings/render_preset_table.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"

namespace {

// Runs C# preset tests over a table that is created, reset to its defaults and put in the global
// slot for each test. The scripts reach the table through that slot, while the tests keep a
// pointer to read its fields afterwards. The last test checks the render device instead.
class RenderPresetBindings : public BindingTest {
 protected:
  void SetUp() override {
    DefineRenderPresetTableClass();
    BindingTest::SetUp();
    table = static_cast<RenderPresetTable*>(CreateObjectOfType(&RenderPresetTable::typeInfo, 0, kMemoryTagDefault, 0));
    ASSERT_NE(table, nullptr);
    table->ResetToDefaults();
    SetGlobalSlot(kSlotRenderPresetTable, table);
  }
  void TearDown() override {
    // The slot is emptied before the table is destroyed, so it does not keep a dangling pointer.
    SetGlobalSlot(kSlotRenderPresetTable, nullptr);
    DestroyObjectNow(table);
    BindingTest::TearDown();
  }

  RenderPresetTable* table = nullptr;
};

TEST_F(RenderPresetBindings, FieldSettersClampAsTheTableDoes) {
  // Preset 2 is made current, so the script's setters must change it and leave preset 1 at its
  // defaults.
  table->SetCurrent(2, false);
  EXPECT_TRUE(RunManaged("RenderPresetTests:FieldSettersClamp"));
  EXPECT_EQ(1, table->presets[2].shadowCascadeCount);
  EXPECT_EQ(64, table->presets[2].uploadBufferSize);
  EXPECT_EQ(RenderPreset().uploadBufferSize, table->presets[1].uploadBufferSize) << "only the current preset";
}

TEST_F(RenderPresetBindings, LevelsStayWithinThePresets) {
  ASSERT_EQ(6, table->GetCount());
  EXPECT_TRUE(RunManaged("RenderPresetTests:LevelsStayInTheTable"));
  EXPECT_EQ(0, table->GetCurrentIndex());
}

TEST_F(RenderPresetBindings, FrameQueueSettingIsClampedOnTheDevice) {
  ASSERT_NE(GetCurrentRenderDevice(), nullptr);
  EXPECT_TRUE(RunManaged("RenderPresetTests:FrameQueueIsClamped"));
  // The limit ends up on the device itself, with 10 as the value left after clamping.
  EXPECT_EQ(10, GetCurrentRenderDevice()->maxQueuedFrames);
}

}  // namespace
