// The script-facing operations: neutral answers without a device, the reported floats and the native
// pointer only while the device is active, forwarding to an active device, and the binding list the
// VR module hands the script runtime.
#include "input/vr/vr_script_bindings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/frame/frame_hooks.h"
#include "app/modules/module_registry.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "input/tests/vr/vr_test_support.h"
#include "input/vr/vr_device.h"

namespace {

int gNative = 0;
// The values are all different from the neutral answers, so a getter that reads the table too
// early is noticed.
extern "C" bool ScriptTableInitialise(VrDeviceTable* table) {
  table->scriptFloatA = 90.0f;
  table->scriptFloatB = 0.011f;
  table->nativeDevice = &gNative;
  return true;
}
extern "C" bool ScriptHeadsetPresent() { return true; }

void ExpectNeutral(const char* when) {
  SCOPED_TRACE(when);
  EXPECT_EQ(VrGetReportedFloatA(), 0.0f);
  EXPECT_EQ(VrGetReportedFloatB(), 0.0f);
  // Starts as a valid pointer, so the null below proves that the call wrote it and did not just
  // leave it alone.
  void* out = &gNative;
  EXPECT_EQ(VrGetNativePointer(&out), nullptr);
  EXPECT_EQ(out, nullptr);
  EXPECT_FALSE(VrIsActive());
}

TEST(VrScriptBindings, WithoutADeviceEveryGetterIsNeutralAndSettersDoNothing) {
  SetVrModuleInterface(nullptr);
  ExpectNeutral("no device");
  EXPECT_FALSE(VrGetEnabled());
  EXPECT_FALSE(VrGetShowDeviceView());
  EXPECT_FALSE(VrIsPresent());
  EXPECT_EQ(VrGetRenderScale(), 0.0f);
  EXPECT_EQ(VrGetViewportScale(), 0.0f);
  EXPECT_EQ(VrGetEyeTextureWidth(), 0);
  EXPECT_EQ(VrGetEyeTextureHeight(), 0);
  float position[3] = {9.0f, 9.0f, 9.0f};
  VrGetNodePosition(0, position);
  EXPECT_EQ(position[0], 0.0f);
  EXPECT_EQ(position[2], 0.0f);
  // The nines show which values were written. The neutral rotation is the identity quaternion (0,
  // 0, 0, 1), since four zeros would be no rotation at all.
  float rotation[4] = {9.0f, 9.0f, 9.0f, 9.0f};
  VrGetNodeRotation(2, rotation);
  EXPECT_EQ(rotation[0], 0.0f);
  EXPECT_EQ(rotation[3], 1.0f);
  // There is no result to check here; the test passes if the setters return with no device to act
  // on.
  VrSetEnabled(true);
  VrSetShowDeviceView(false);
  VrSetRenderScale(1.5f);
  VrSetViewportScale(0.5f);
  VrRecenter();
}

TEST(VrScriptBindings, TheReportedValuesAnswerOnlyWhileTheDeviceIsActive) {
  RecordingRenderDevice renderer;
  SetMainRenderDevice(&renderer);
  VrDeviceDescriptor descriptor = MakeVrDescriptor("scripted");
  descriptor.initialise = ScriptTableInitialise;
  descriptor.isPresent = ScriptHeadsetPresent;
  {
    VrDevice device(&descriptor);
    ASSERT_TRUE(device.Initialize(false));
    SetVrModuleInterface(&device);
    // The table already holds 90 and 0.011 at this point, yet the getters answer 0 until the
    // device is enabled. The render scale does not wait for that: it answers 1 here, against 0
    // without a device.
    ExpectNeutral("inactive");
    EXPECT_EQ(VrGetRenderScale(), 1.0f);
    device.SetEnabled(true);
    ASSERT_TRUE(VrIsActive());
    EXPECT_TRUE(VrGetEnabled());
    EXPECT_FLOAT_EQ(VrGetReportedFloatA(), 90.0f);
    EXPECT_FLOAT_EQ(VrGetReportedFloatB(), 0.011f);
    void* out = nullptr;
    EXPECT_EQ(VrGetNativePointer(&out), &gNative);
    EXPECT_EQ(out, &gNative);
    VrSetViewportScale(0.5f);
    EXPECT_FLOAT_EQ(VrGetViewportScale(), 0.5f);
    VrSetShowDeviceView(false);
    EXPECT_FALSE(VrGetShowDeviceView());
    // The interface is a global pointer and the device a local of this block, so the pointer is
    // cleared before the device is destroyed. The renderer is cleared only after the device is
    // gone.
    SetVrModuleInterface(nullptr);
  }
  SetMainRenderDevice(nullptr);
  ClearFrameHooks();
}

// The registrar is a plain function pointer with no context argument, so the list it fills is
// reached through this global, set only around the registration.
std::vector<std::pair<std::string, const void*>>* gHeadsetBound = nullptr;
void RecordHeadsetBinding(const char* name, const void* function) { gHeadsetBound->emplace_back(name, function); }

TEST(VrScriptBindings, TheModuleCallbackRegistersEveryNameWithItsFunction) {
  std::vector<std::pair<std::string, const void*>> bound;
  gHeadsetBound = &bound;
  SetModuleBindingRegistrar(&RecordHeadsetBinding);
  RegisterHeadsetBindings();
  SetModuleBindingRegistrar(nullptr);
  gHeadsetBound = nullptr;
  // The number is fixed, so a binding added or removed has to be matched here.
  ASSERT_EQ(bound.size(), 22u);
  for (const auto& [name, function] : bound) {
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    EXPECT_NE(function, nullptr) << name;
    EXPECT_EQ(name.rfind("GameEngine.Headset::Vr", 0), 0u) << name;
  }
}

}  // namespace
