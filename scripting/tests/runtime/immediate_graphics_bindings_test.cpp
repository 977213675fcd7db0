// The device, immediate-drawing, lightmap and display bindings called from C#, on the recording
// test device and a fixed windowed display.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/device/device_types.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "render/lighting/lighting_data/lighting_data_holder_object.h"
#include "render/lighting/probes/probe_set_data.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "scripting/tests/bindings/support/device_display_binding_test.h"
#include "scripting/tests/bindings/support/managed_test_run.h"

namespace {

class ImmediateGraphicsBindings : public DeviceDisplayBindingTest {
 protected:
  void SetUp() override {
    // The tests below create objects of both classes through their type information, so the
    // classes are defined first. If either definition fails, the assertion ends the set-up and the
    // test body does not run.
    ASSERT_TRUE(DefineLightingDataHolderClass());
    ASSERT_TRUE(DefineProbeSetDataClass());
    DeviceDisplayBindingTest::SetUp();
  }
};

TEST_F(ImmediateGraphicsBindings, OtherModesRaiseTheEngineExceptionAndBeginNothing) {
  EXPECT_TRUE(RunManaged("ImmediateGraphicsTests:OnlyTheFourModesBegin"));
  // The exception alone would not show that the device was left untouched; the count shows that no
  // begin reached it.
  EXPECT_EQ(0u, device.Count(kRenderDeviceOperationImmediateBegin));
}

TEST_F(ImmediateGraphicsBindings, FourVerticesBetweenBeginAndEndDrawOneQuad) {
  EXPECT_TRUE(RunManaged("ImmediateGraphicsTests:OneQuad"));
  const std::vector<RecordedCall> begins = device.Only(kRenderDeviceOperationImmediateBegin);
  ASSERT_EQ(1u, begins.size());
  // The device records arguments as plain numbers, so the topology is cast back to an integer for
  // the comparison.
  EXPECT_EQ(kTopologyQuads, static_cast<int32_t>(begins[0].numbers.at(0)));
  EXPECT_EQ(4u, device.Count(kRenderDeviceOperationImmediateVertex));
  EXPECT_EQ(1u, device.Count(kRenderDeviceOperationImmediateEnd));
  const std::vector<RecordedCall> vertices = device.Only(kRenderDeviceOperationImmediateVertex);
  // Index 2 is the third of the four vertices; its first two coordinates must both be 1.
  EXPECT_EQ(1.0, vertices[2].numbers.at(0));
  EXPECT_EQ(1.0, vertices[2].numbers.at(1));
}

TEST_F(ImmediateGraphicsBindings, PushThenPopLeavesTheMatricesBitIdentical) {
  Matrix44 world, view, projection;
  world.SetIdentity();
  // Each matrix differs from identity in one element, so restoring plain identity matrices would
  // fail. Values such as 0.1 have no exact binary form, and the byte comparison below would show
  // even a last-bit change from recomputing them.
  world.m[13] = 0.1f;
  view.SetIdentity();
  view.m[14] = -10.0f;
  projection.SetIdentity();
  projection.m[0] = 1.7320508f;
  device.SetViewMatrix(view);  // which resets the world matrix
  device.SetWorldMatrix(world);
  device.SetProjectionMatrix(projection);
  EXPECT_TRUE(RunManaged("ImmediateGraphicsTests:PushThenPopRestores"));
  EXPECT_EQ(0, std::memcmp(&device.worldMatrix, &world, sizeof world));
  EXPECT_EQ(0, std::memcmp(&device.builtins.matrices[kBuiltinMatrixView], &view, sizeof view));
  EXPECT_EQ(0, std::memcmp(&device.projectionMatrix, &projection, sizeof projection));
  // The total has to be 4: the 2 taken off are sets that are not restores, and 4 - 2 = 2 leaves
  // one restore for each of two pops. The subtraction is unsigned, so a total below 2 wraps to a
  // huge number and still fails.
  EXPECT_EQ(2u, device.Count(kRenderDeviceOperationSetProjectionMatrix) - 2u) << "one restore per pop";
}

TEST_F(ImmediateGraphicsBindings, LightmapModeAboveTwoRaisesAndChangesNothing) {
  auto* holder =
      static_cast<LightingDataHolder*>(CreateObjectOfType(&LightingDataHolder::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(holder, nullptr);
  // The global slot is how the active holder is found, which the next line confirms before the
  // script relies on it.
  SetGlobalSlot(kLightingDataHolderSlot, holder);
  ASSERT_EQ(holder, GetActiveLightingDataHolder());
  holder->SetLightmapMode(1);
  EXPECT_TRUE(RunManaged("ImmediateGraphicsTests:LightmapModeRange"));
  // The mode went from 1 to the accepted 2, and the refused value above two did not replace it.
  EXPECT_EQ(2, holder->GetLightmapMode());
  // The slot is emptied before the holder is destroyed, so it never points at a destroyed object.
  SetGlobalSlot(kLightingDataHolderSlot, nullptr);
  DestroyObjectNow(holder);
}

TEST_F(ImmediateGraphicsBindings, EachEyesMatricesSurvivePushAndPopAndTheStateReset) {
  device.SetStereoEnabled(true);
  // Each eye's projection, view and the combined matrix the device derives from them.
  for (int32_t eye = 0; eye < kStereoEyeCount; ++eye) {
    Matrix44 projection, view;
    projection.SetIdentity();
    // The values differ by eye: the first gets 1.5 and 2, the next 2.5 and 3. Restoring one eye's
    // matrices to the other would therefore fail the comparison.
    projection.m[0] = 1.5f + static_cast<float>(eye);
    view.SetIdentity();
    view.m[12] = 2.0f + static_cast<float>(eye);
    device.SetStereoMatrix(eye, kStereoProjection, projection);
    device.SetStereoMatrix(eye, kStereoView, view);
  }
  // The copies below take `sizeof saved` bytes, so this array has to keep the same shape as the
  // device's own: three kinds of matrix, each with one per eye.
  Matrix44 saved[3][kStereoEyeCount];
  std::memcpy(saved, device.stereoMatrices, sizeof saved);
  EXPECT_TRUE(RunManaged("ImmediateGraphicsTests:EyeMatricesChangedBetweenPushAndPop"));
  EXPECT_EQ(0, std::memcmp(saved, device.stereoMatrices, sizeof saved)) << "projection, view and combined of both eyes";
  EXPECT_EQ(1u, device.Count(kRenderDeviceOperationInvalidateState)) << "the reset ran";
  device.SetStereoEnabled(false);
}

TEST_F(ImmediateGraphicsBindings, TheLightingDataResolvesAndTheResetRestoresTheSettings) {
  auto* holder =
      static_cast<LightingDataHolder*>(CreateObjectOfType(&LightingDataHolder::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(holder, nullptr);
  SetGlobalSlot(kLightingDataHolderSlot, holder);
  auto* probes =
      static_cast<ProbeSetData*>(CreateObjectOfType(&ProbeSetData::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(probes, nullptr);
  // The holder refers to the probe set by object id, not by pointer, so the lighting data has to
  // be resolved from that id.
  holder->SetProbeDataId(probes->GetObjectId());
  holder->ResetToDefaults();
  // This is a copy, while `GetSettings()` hands out the holder's own settings, so the edits that
  // follow do not alter the defaults kept here.
  const LightingDataSettings defaults = holder->GetSettings();
  // Both values are moved off their defaults, by 3 and by 1; otherwise a reset that did nothing
  // would pass the checks after the run.
  holder->GetSettings().values[0] = defaults.values[0] + 3.0f;
  holder->GetSettings().mode = defaults.mode + 1;
  EXPECT_TRUE(RunManaged("ImmediateGraphicsTests:LightingDataAndReset", {GetOrCreateScriptObject(probes)}));
  EXPECT_EQ(defaults.values[0], holder->GetSettings().values[0]);
  EXPECT_EQ(defaults.mode, holder->GetSettings().mode);
  SetGlobalSlot(kLightingDataHolderSlot, nullptr);
  // The same managed method runs again with the slot empty, and now null is the expected answer.
  EXPECT_TRUE(RunManaged("ImmediateGraphicsTests:LightingDataAndReset", {nullptr})) << "no holder: null";
  DestroyObjectNow(holder);
  DestroyObjectNow(probes);
}

TEST_F(ImmediateGraphicsBindings, FullScreenWithThePendingValueStoresNoSecondRequest) {
  // The display itself is still windowed, so the pending and the actual state differ, which lets
  // the test tell which of them the setter compares with.
  display.RequestFullScreen(true);
  EXPECT_TRUE(RunManaged("ImmediateGraphicsTests:FullScreenComparesWithThePendingRequest"));
  EXPECT_EQ(1, display.pendingFullScreen);
  // Windowed as the display is, but against the pending full-screen request: a change.
  EXPECT_TRUE(RunManaged("ImmediateGraphicsTests:WindowedAgainWhilePending"));
  EXPECT_EQ(0, display.pendingFullScreen);
}

TEST_F(ImmediateGraphicsBindings, AResolutionRequestIsStoredAsPending) {
  EXPECT_TRUE(RunManaged("ImmediateGraphicsTests:ResolutionRequest"));
  // The request is checked in the display's pending fields: 800 by 600, full screen as 1, and a
  // refresh rate of 60.
  EXPECT_EQ(800, display.pendingWidth);
  EXPECT_EQ(600, display.pendingHeight);
  EXPECT_EQ(1, display.pendingFullScreen);
  EXPECT_EQ(60, display.pendingRefresh);
}

}  // namespace
