// The render-device, screen-matrix and display-option bindings called from C# on the recording test
// device and a fixed windowed display, and the creation of standalone script objects.
#include <gtest/gtest.h>

#include "graphics/device/device_types.h"
#include "graphics/device/graphics_capabilities.h"
#include "objects/core/object_table.h"
#include "scripting/assets/script_asset.h"
#include "scripting/managed_strings.h"
#include "scripting/tests/bindings/support/device_display_binding_test.h"
#include "scripting/tests/bindings/support/managed_test_run.h"

namespace {

using RenderDeviceBindings = DeviceDisplayBindingTest;

// The recording device keeps one entry for each target setup, so the size check shows that the
// script caused a single setup, and the colour count that one surface was bound in it.
TEST_F(RenderDeviceBindings, TheRenderTargetBuffersActivateExactlyOneColourSurface) {
  EXPECT_TRUE(RunManaged("RenderDeviceTests:OneColourSurfaceBecomesActive"));
  ASSERT_EQ(device.targetSetups.size(), 1u);
  EXPECT_EQ(device.targetSetups[0].colorCount, 1);
}

TEST_F(RenderDeviceBindings, InstancedProceduralDrawsNeedTheInstancingCapability) {
  GraphicsCapabilities* caps = GetGraphicsCapabilities();
  // The capability record is shared, so its value is kept here and written back after both runs.
  const uint8_t instancing = caps->supportsInstancing;
  caps->supportsInstancing = 0;
  EXPECT_TRUE(RunManaged("RenderDeviceTests:InstancedDrawNeedsInstancing"));
  const std::vector<RecordedCall> draws = device.Only(kRenderDeviceOperationDrawProcedural);
  ASSERT_EQ(draws.size(), 1u) << "only the single-instance draw";
  // The third recorded number is the instance count, here 1 for the draw that was let through.
  EXPECT_EQ(draws[0].numbers.at(2), 1.0);

  // With the capability, and while the device counts statistics: 6 vertices times 3 instances.
  caps->supportsInstancing = 1;
  // Vertices are counted while the timer runs, so it is started before the second script and
  // stopped after the comparison.
  device.currentStatistics.StartTimer();
  const uint32_t before = device.currentStatistics.vertices;
  EXPECT_TRUE(RunManaged("RenderDeviceTests:InstancedDraw"));
  // The recording is not cleared between the runs: one draw from the first script and one from the
  // second make two.
  EXPECT_EQ(device.Count(kRenderDeviceOperationDrawProcedural), 2u);
  // The difference from the earlier count is checked, so vertices counted before do not matter: 6
  // x 3 = 18.
  EXPECT_EQ(device.currentStatistics.vertices - before, 18u);
  device.currentStatistics.StopTimer();
  caps->supportsInstancing = instancing;
}

TEST_F(RenderDeviceBindings, ClearsTakeTheirFlagsAndCullingIsInverted) {
  EXPECT_TRUE(RunManaged("RenderDeviceTests:ClearsAndCulling"));
  const std::vector<RecordedCall> clears = device.Only(kRenderDeviceOperationClear);
  ASSERT_EQ(clears.size(), 2u);
  // The flags are separate bits, recorded as a number: 2 + 4 = 6 for the two parts, without the
  // colour bit 1.
  EXPECT_EQ(clears[0].numbers.at(0), 6.0) << "depth and stencil";
  EXPECT_EQ(clears[1].numbers.at(0), 1.0) << "colour";
  EXPECT_TRUE(device.invertCulling);
}

TEST_F(RenderDeviceBindings, TheScreenPixelMatrixSpansTheWindowWithAnIdentityView) {
  EXPECT_TRUE(RunManaged("RenderDeviceTests:ScreenPixelMatrix"));
  // x from 0 to 640 and y from 0 to 480 map to -1 .. 1.
  const float* p = device.projectionMatrix.m;
  // Scale and offset together map the edges: x = 0 gives -1, and x = 640 gives 640 x 2 / 640 - 1 =
  // 1. The offsets stand in elements 12 and 13.
  EXPECT_FLOAT_EQ(p[0], 2.0f / 640.0f);
  EXPECT_FLOAT_EQ(p[5], 2.0f / 480.0f);
  EXPECT_FLOAT_EQ(p[12], -1.0f);
  EXPECT_FLOAT_EQ(p[13], -1.0f);
  const float* v = device.builtins.matrices[kBuiltinMatrixView].m;
  // The indices divisible by 5 are 0, 5, 10 and 15, the diagonal of a 4 x 4 matrix.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(v[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
}

TEST_F(RenderDeviceBindings, LoadIdentityClearsTheViewAndTheViewportIsRoundedAtItsEdges) {
  EXPECT_TRUE(RunManaged("RenderDeviceTests:IdentityViewAndRoundedViewport"));
  const float* v = device.builtins.matrices[kBuiltinMatrixView].m;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(v[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
  // At least one viewport must have been recorded before the last one is read.
  ASSERT_FALSE(device.viewports.empty());
  // Edges 10.4, 109.9, 20.6 and 70.8 rounded: 10 to 110 and 21 to 71.
  const RectInt& viewport = device.viewports.back();
  EXPECT_EQ(viewport.x, 10);
  EXPECT_EQ(viewport.y, 21);
  // The size is the difference of the rounded edges, 110 - 10 = 100 and 71 - 21 = 50, and not a
  // rounded size of its own.
  EXPECT_EQ(viewport.width, 100);
  EXPECT_EQ(viewport.height, 50);
}

TEST_F(RenderDeviceBindings, ProjectionsIntoTexturesFlipUnlessTheDeviceDrawsThemUpright) {
  GraphicsCapabilities* caps = GetGraphicsCapabilities();
  const uint8_t upright = caps->renderTargets.noRenderTargetFlip;
  const uint8_t clipDepth = caps->glClipDepth;
  // Held at 0 for both rounds, so that they differ in the flip flag alone.
  caps->glClipDepth = 0;
  for (uint8_t flag : {uint8_t{0}, uint8_t{1}}) {
    caps->renderTargets.noRenderTargetFlip = flag;
    // The script gets the flag as text, which tells it which of the two projections to expect.
    EXPECT_TRUE(RunManaged("RenderDeviceTests:DeviceProjectionFlip", {NewManagedStringFromCString(flag ? "1" : "0")}))
        << int(flag);
  }
  caps->renderTargets.noRenderTargetFlip = upright;
  caps->glClipDepth = clipDepth;
}

TEST_F(RenderDeviceBindings, DisplayOptionBitsValuesAndTheCurrentResolution) {
  EXPECT_TRUE(RunManaged("RenderDeviceTests:DisplayOptionsAndValues"));
  // The value 4 means that one option bit is set and the others are clear.
  EXPECT_EQ(display.flags, 4u);
  EXPECT_EQ(display.scriptWord, 7);
  EXPECT_EQ(display.pendingRefresh, 75);
}

TEST_F(RenderDeviceBindings, StandaloneScriptObjectsAreMadeFromATypeAndRefusedForAnUnknownName) {
  EXPECT_TRUE(RunManaged("RenderDeviceTests:StandaloneObjectsFromATypeAndAName"));
}

TEST_F(RenderDeviceBindings, AManagedObjectMadeWithNewGetsItsNativeObjectWithOneWarning) {
  EXPECT_TRUE(RunManaged("RenderDeviceTests:NativeForAManagedObjectMadeWithNew"));
}

TEST_F(RenderDeviceBindings, ByNameOnlyAStandaloneScriptClassWithItsAssetIsMade) {
  std::vector<ScriptAsset*> assets;
  for (const char* name : {"CreatedStandalone", "Recorder"}) {
    auto* asset = static_cast<ScriptAsset*>(
        CreateObjectOfType(&ScriptAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(asset, nullptr);
    asset->Set(name, name, "ManagerScripts", kManagerScriptsAssembly, 0);
    asset->CompleteSetup(0);
    // The asset must have found its managed class before the script asks for objects by name.
    ASSERT_NE(asset->GetManagedClass(), nullptr) << name;
    assets.push_back(asset);
  }
  EXPECT_TRUE(RunManaged("RenderDeviceTests:StandaloneObjectsByName"));
  // The assets stay alive through the managed call that looks them up and are destroyed after it.
  for (ScriptAsset* asset : assets) DestroyObjectNow(asset);
}

}  // namespace
