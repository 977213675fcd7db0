// The per-camera shader values, the clear masks and their device clears, and the three target
// questions (intermediate target, anti-aliasing samples, straight to the target), against values
// worked out by hand.
#include <gtest/gtest.h>

#include "foundation/system/time_ticks.h"
#include "graphics/device/render_surface.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_render_support.h"
#include "render/lighting/cameras/effects/image_effect_chain.h"

namespace {

// x and y get a wider tolerance because they hold the large values: near 199, neighbouring floats
// are already about 0.000015 apart, more than the 0.00001 allowed for z and w.
void ExpectVector(const Float4& actual, const Float4& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-4f);
  EXPECT_NEAR(actual.y, expected.y, 1e-4f);
  EXPECT_NEAR(actual.z, expected.z, 1e-5f);
  EXPECT_NEAR(actual.w, expected.w, 1e-5f);
}

TEST(CameraShaderValues, DepthScreenAndProjectionValues) {
  // With near 0.5 and far 100 the ratio far / near is 200. The first form is 1 - 200 = -199 and
  // 200, then both divided by far: -1.99 and 2.
  ExpectVector(ComputeCameraDepthValues(0.5f, 100.0f, false), {-199.0f, 200.0f, -1.99f, 2.0f});
  // The flag selects the other form: 200 - 1 = 199 and 1, then again both divided by far: 1.99 and
  // 0.01.
  ExpectVector(ComputeCameraDepthValues(0.5f, 100.0f, true), {199.0f, 1.0f, 1.99f, 0.01f});
  ExpectVector(ComputeCameraScreenValues(640.0f, 480.0f), {640.0f, 480.0f, 1.0f + 1.0f / 640.0f, 1.0f + 1.0f / 480.0f});
  // The flag gives the sign in x, then come near, far and 1 / far = 1 / 50 = 0.02.
  ExpectVector(ComputeCameraProjectionValues(true, 0.3f, 50.0f), {-1.0f, 0.3f, 50.0f, 0.02f});
  // A zero distance has a reciprocal of 1, never a division by zero.
  EXPECT_EQ(ReciprocalOrOne(0.0f), 1.0f);
  ExpectVector(ComputeCameraProjectionValues(false, 0.0f, 0.0f), {1.0f, 0.0f, 0.0f, 1.0f});
  // Near 0 takes the reciprocal 1, so the ratio is 4 * 1 = 4: 1 - 4 = -3 and 4, then divided by
  // far 4: -0.75 and 1.
  ExpectVector(ComputeCameraDepthValues(0.0f, 4.0f, false), {-3.0f, 4.0f, -0.75f, 1.0f});
}

// In the masks, 1 is the colour and 6 is depth with stencil, so 7 clears everything.
TEST(CameraClears, MasksOfEveryMode) {
  struct Case {
    int32_t mode;
    bool sky;
    bool fullClears;
    bool colorOnly;
    uint32_t mask;
  };
  // A sky that will be drawn covers the colour, so 6 is enough, unless full clears are asked for.
  // Without a sky to draw, the sky mode falls back to 7. Colour only cuts a solid clear down to 1,
  // and mode 0 is treated like a solid colour.
  const Case cases[] = {
      {kCameraClearSky, true, false, false, 6},  {kCameraClearSky, true, true, false, 7},
      {kCameraClearSky, false, false, false, 7}, {kCameraClearSolidColor, false, false, false, 7},
      {kCameraClearDepthOnly, false, false, false, 6}, {kCameraClearNothing, false, false, false, 0},
      {kCameraClearSolidColor, false, false, true, 1}, {0, false, false, false, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeCameraClearMask(c.mode, c.sky, c.fullClears, c.colorOnly), c.mask) << "mode " << c.mode;
  }
}

TEST(CameraClears, DeviceClearsThePixelRectOrNothing) {
  RecordingRenderDevice device;
  // The clear runs outside stereo; the stereo mode comes back afterwards.
  device.stereoMode = 2;
  const FloatRect rect{10.0f, 20.0f, 100.0f, 50.0f};
  // An empty mask must not reach the device at all, not even as a clear of nothing.
  ClearCameraWithFlags(device, kCameraClearNothing, rect, {0, 0, 0, 1}, false, false, false);
  EXPECT_EQ(device.Count(kRenderDeviceOperationClear), 0u);
  ClearCameraWithFlags(device, kCameraClearSky, rect, {0, 0, 0, 1}, true, false, false);
  // Same as the call before except for the last argument, which asks for full clears and turns the
  // mask from 6 into 7.
  ClearCameraWithFlags(device, kCameraClearSky, rect, {0, 0, 0, 1}, true, false, true);
  ClearCameraWithFlags(device, kCameraClearDepthOnly, rect, {0, 0, 0, 1}, false, false, false);
  const auto clears = device.Only(kRenderDeviceOperationClear);
  // Three from four calls, because the first one issued none.
  ASSERT_EQ(clears.size(), 3u);
  EXPECT_EQ(clears[0].numbers.at(0), 6.0);
  EXPECT_EQ(clears[1].numbers.at(0), 7.0);
  EXPECT_EQ(clears[2].numbers.at(0), 6.0);
  // The clear area was the rect, and the viewport came back afterwards.
  ASSERT_GE(device.viewports.size(), 2u);
  EXPECT_EQ(device.viewports[0].x, 10);
  EXPECT_EQ(device.viewports[0].width, 100);
  EXPECT_EQ(device.stereoMode, 2);
  EXPECT_EQ(device.currentStatistics.clearTicks, 0u) << "no frame was measured";

  // While the device measures a frame, the time a clear takes goes into its clear-time figure.
  device.inspect = [](RecordedCall& call) {
    if (call.operation != kRenderDeviceOperationClear) return;
    const uint64_t start = GetTimeTicks();
    while (GetTimeTicks() - start < 1000) {
    }
  };
  // Switched on around this one call, so the clears above add nothing to the figure.
  device.currentStatistics.timerRunning = true;
  ClearCameraWithFlags(device, kCameraClearSolidColor, rect, {0, 0, 0, 1}, false, false, false);
  device.currentStatistics.timerRunning = false;
  device.inspect = nullptr;
  EXPECT_GE(device.currentStatistics.clearTicks, 1000u);
}

// Path 1 is the forward path here; 2 and 3 are the deferred ones. The effect chains differ in
// which of their two lists has an entry.
TEST(CameraTargets, IntermediateTargetForDeferredPathsOrEffects) {
  ImageEffectChain none;
  ImageEffectChain firstStage;
  firstStage.firstList.PushBack({nullptr, nullptr, 0, 1});
  ImageEffectChain secondStage;
  secondStage.secondList.PushBack({nullptr, nullptr, 0, 0});
  // The fields in order: multisampling on, multisampling ruled out for this camera, intermediate
  // target allowed, and the sample count.
  const CameraMultisampleState single{false, false, false, 1};
  const CameraMultisampleState multi{true, false, true, 4};
  const CameraMultisampleState multiNoIntermediate{true, false, false, 4};
  // The deferred paths need the target whatever the effects are; path 3 is even asked with no
  // chain at all.
  EXPECT_TRUE(NeedsIntermediateTarget(2, single, &none));
  EXPECT_TRUE(NeedsIntermediateTarget(3, multi, nullptr));
  EXPECT_FALSE(NeedsIntermediateTarget(1, single, &none));
  // An entry in the first list is enough on its own, while one in the second list counts only
  // together with multisampling. Multisampling without effects needs no intermediate target.
  EXPECT_TRUE(NeedsIntermediateTarget(1, single, &firstStage));
  EXPECT_FALSE(NeedsIntermediateTarget(1, single, &secondStage));
  EXPECT_TRUE(NeedsIntermediateTarget(1, multi, &secondStage));
  EXPECT_FALSE(NeedsIntermediateTarget(1, multi, &none));
  // Multisampling with the intermediate target disallowed wins over the effects: the same chain
  // gave true above.
  EXPECT_FALSE(NeedsIntermediateTarget(1, multiNoIntermediate, &firstStage));
  // The lists' storage is freed by hand, for the empty chain as well.
  for (ImageEffectChain* chain : {&none, &firstStage, &secondStage}) {
    chain->firstList.FreeStorage();
    chain->secondList.FreeStorage();
  }
}

TEST(CameraTargets, AntiAliasingSamplesAndRenderingStraightToTheTarget) {
  // The count says 4 but multisampling is off, so the answer must be 1 and not the count.
  const CameraMultisampleState none{false, false, false, 4};
  const CameraMultisampleState multi{true, false, true, 4};
  const CameraMultisampleState noIntermediate{true, false, false, 4};
  const CameraMultisampleState ruledOut{true, true, true, 4};
  const CameraMultisampleState presetSingle{true, false, true, 1};
  RenderTarget* noTarget = nullptr;
  EXPECT_EQ(ComputeCameraAntiAliasingSamples(1, none, noTarget), 1);
  // A deferred path gives 1 with the very state that gives 4 on the forward path.
  EXPECT_EQ(ComputeCameraAntiAliasingSamples(2, multi, noTarget), 1);
  EXPECT_EQ(ComputeCameraAntiAliasingSamples(1, multi, noTarget), 4);
  EXPECT_EQ(ComputeCameraAntiAliasingSamples(1, noIntermediate, noTarget), 1);
  EXPECT_EQ(ComputeCameraAntiAliasingSamples(1, ruledOut, noTarget), 1);
  EXPECT_EQ(ComputeCameraAntiAliasingSamples(1, presetSingle, noTarget), 1);

  RenderSurface backBuffer{};
  backBuffer.backBuffer = 1;
  RenderSurface offscreen{};
  struct Case {
    bool needsIntermediate;
    bool targetTexture;
    const RenderSurface* first;
    const CameraMultisampleState* multisample;
    int32_t clearFlags;
    bool straight;
  };
  // The first three rows each rule it out by one cause: an intermediate target, a target texture,
  // or an off-screen first surface. After that, modes that keep the colour go straight, while sky
  // and solid clears do so only when multisampling is in effect; the last row has it ruled out and
  // so fails.
  const Case cases[] = {
      {true, false, nullptr, &presetSingle, kCameraClearDepthOnly, false},
      {false, true, nullptr, &presetSingle, kCameraClearDepthOnly, false},
      {false, false, &offscreen, &multi, kCameraClearDepthOnly, false},
      // Depth only, no target: straight to the back buffer.
      {false, false, nullptr, &presetSingle, kCameraClearDepthOnly, true},
      {false, false, &backBuffer, &presetSingle, kCameraClearNothing, true},
      {false, false, nullptr, &presetSingle, kCameraClearSky, false},
      {false, false, nullptr, &presetSingle, kCameraClearSolidColor, false},
      {false, false, nullptr, &multi, kCameraClearSolidColor, true},
      {false, false, nullptr, &ruledOut, kCameraClearSolidColor, false},
  };
  // c has to be a reference: the failure message subtracts the array's start from its address to
  // name the row.
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeRendersStraightToTarget(c.needsIntermediate, c.targetTexture, c.first, *c.multisample, c.clearFlags),
              c.straight)
        << &c - cases;
  }
}

}  // namespace
