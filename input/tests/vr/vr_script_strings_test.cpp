// The script-facing text getters on the real runtime: empty strings without a device, the
// descriptor's family name, and a model name that fills its whole field cut at the field's end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/frame/frame_hooks.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "input/tests/vr/vr_test_support.h"
#include "input/vr/vr_device.h"
#include "input/vr/vr_script_bindings.h"
#include "scripting/managed_strings.h"
#include "scripting/tests/runtime/runtime_test_support.h"

namespace {

extern "C" bool LongModelInitialise(VrDeviceTable* table) {
  // No end inside the field.
  std::memset(table->model, 'm', sizeof table->model);
  return true;
}
extern "C" bool Present() { return true; }

std::string Text(ManagedObject* string) {
  EXPECT_NE(string, nullptr);
  CoreString out;
  ManagedStringToCoreString(out, string);
  return out.CStr();
}

TEST(VrScriptStrings, WithoutADeviceTheNamesAreEmpty) {
  SetVrModuleInterface(nullptr);
  EXPECT_EQ(Text(VrGetFamilyName()), "");
  EXPECT_EQ(Text(VrGetModelName()), "");
}

TEST(VrScriptStrings, TheFamilyNameAndAModelNameFillingItsFieldCutAtItsEnd) {
  RecordingRenderDevice renderer;
  SetMainRenderDevice(&renderer);
  VrDeviceDescriptor descriptor = MakeVrDescriptor("long model");
  std::strncpy(descriptor.familyName, "Test family", sizeof descriptor.familyName - 1);
  descriptor.initialise = LongModelInitialise;
  descriptor.isPresent = Present;
  {
    VrDevice device(&descriptor);
    ASSERT_TRUE(device.Initialize(true));
    SetVrModuleInterface(&device);
    EXPECT_EQ(Text(VrGetFamilyName()), "Test family");
    EXPECT_EQ(Text(VrGetModelName()), std::string(64, 'm'));
    SetVrModuleInterface(nullptr);
  }
  SetMainRenderDevice(nullptr);
  ClearFrameHooks();
}

}  // namespace
