// The sky cube the GI runtime takes: the three-colour and one-colour fills against the sRGB decode
// computed here, the byte scale of the three-colour faces, and the hand-over: nothing for an
// unchanged key, the cube when it changed, and a cleared sky when the skybox cannot be drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/math/color_space.h"
#include "gi/integration/sky/gi_sky_capture.h"
#include "gi/tests/integration/support/gi_recording_context.h"
#include "gi/tests/integration/support/gi_render_classes_fixture.h"
#include "graphics/device/render_device_operations.h"

namespace {

constexpr int32_t kFace = 4;

class GiSkyCaptureTest : public GiRenderClassesTest, public GiRecordingFixture {
 protected:
  void SetUp() override {
    GiRenderClassesTest::SetUp();
    settings = static_cast<SceneRenderSettings*>(
        CreateObjectOfType(&SceneRenderSettings::typeInfo, 0, kMemoryTagDefault, 0));
    settings->ResetToDefaults();
    loose.push_back(settings);
    SetGlobalSlot(kSlotSceneRenderSettings, settings);
  }
  // The texel's RGBA in face face of the cube.
  const float* Texel(const std::vector<float>& cube, int32_t face, int32_t i) const {
    return &cube[(static_cast<size_t>(face) * kFace * kFace + i) * 4];
  }
  SceneRenderSettings* settings = nullptr;
};

// What a colour channel becomes through a byte face: rounded to a byte, then decoded.
float ThroughByte(float c) { return SrgbToLinear(std::floor(std::fmin(std::fmax(c, 0.0f), 1.0f) * 255.0f + 0.5f) / 255.0f); }

TEST_F(GiSkyCaptureTest, ThreeColoursGiveTheSkyUpTheGroundDownAndTheEquatorAround) {
  settings->ambientMode = kAmbientModeThreeColor;
  settings->ambientSkyColor = {0.9f, 0.2f, 0.1f, 1.0f};
  settings->ambientGroundColor = {0.1f, 0.3f, 0.7f, 1.0f};
  settings->ambientEquatorColor = {0.5f, 0.5f, 0.5f, 1.0f};
  std::vector<float> cube(GiSkyCubeBytes(kFace) / 4, -1.0f);
  ASSERT_TRUE(CaptureSky(kFace, cube.data()));
  const FloatColor* expected[6] = {&settings->ambientEquatorColor, &settings->ambientEquatorColor,
                                   &settings->ambientSkyColor,     &settings->ambientGroundColor,
                                   &settings->ambientEquatorColor, &settings->ambientEquatorColor};
  for (int32_t face = 0; face < 6; ++face) {
    for (int32_t i = 0; i < kFace * kFace; ++i) {
      const float* texel = Texel(cube, face, i);
      EXPECT_NEAR(texel[0], ThroughByte(expected[face]->r), 1e-6f) << face << " " << i;
      EXPECT_NEAR(texel[1], ThroughByte(expected[face]->g), 1e-6f) << face << " " << i;
      EXPECT_NEAR(texel[2], ThroughByte(expected[face]->b), 1e-6f) << face << " " << i;
      EXPECT_EQ(texel[3], 1.0f);
    }
  }
  // Bytes are scaled to the unit range before the decode: mid grey stays about 0.214.
  for (int c = 0; c < 3; ++c) {
    EXPECT_GT(Texel(cube, 0, 0)[c], 0.21f);
    EXPECT_LT(Texel(cube, 0, 0)[c], 0.22f);
  }
}

TEST_F(GiSkyCaptureTest, OneColourAndASkyModeWithoutMaterialFillEveryTexelWithTheDecodedSkyColour) {
  settings->ambientSkyColor = {0.5f, 0.25f, 1.0f, 0.75f};
  for (const int32_t mode : {kAmbientModeFlat, kAmbientModeSky}) {
    settings->ambientMode = mode;
    std::vector<float> cube(GiSkyCubeBytes(kFace) / 4, -1.0f);
    ASSERT_TRUE(CaptureSky(kFace, cube.data()));
    for (int32_t i = 0; i < kFace * kFace * 6; ++i) {
      const float* texel = &cube[static_cast<size_t>(i) * 4];
      EXPECT_FLOAT_EQ(texel[0], SrgbToLinear(0.5f)) << mode;
      EXPECT_FLOAT_EQ(texel[1], SrgbToLinear(0.25f)) << mode;
      EXPECT_FLOAT_EQ(texel[2], 1.0f) << mode;
      EXPECT_FLOAT_EQ(texel[3], 0.75f) << mode;
    }
  }
}

TEST_F(GiSkyCaptureTest, TheSkyIsHandedOverOnlyWhenItsKeyChanges) {
  GiEngineManager manager(GiRecordingHooks());
  AddWantedGiData(manager, true);
  settings->ambientMode = kAmbientModeFlat;
  settings->ambientSkyColor = {0.2f, 0.4f, 0.6f, 1.0f};
  world.log.clear();
  manager.SyncSky();
  EXPECT_EQ(world.log, (std::vector<std::string>{"SetSky(0,8,8)", "CommitSky"}));
  ASSERT_EQ(world.sky.size(), 8u * 8u * 6u * 4u);
  EXPECT_FLOAT_EQ(world.sky[0], SrgbToLinear(0.2f));
  world.log.clear();
  manager.SyncSky();
  EXPECT_TRUE(world.log.empty());

  // A skybox the device cannot draw now: the runtime is told to clear its sky.
  Material* sky = Material::CreateRuntime();
  loose.push_back(sky);
  settings->ambientMode = kAmbientModeSky;
  settings->skyMaterial = sky->GetObjectId();
  device->SetAnswer(kRenderDeviceOperationIsDeviceReady, 0);
  manager.SyncSky();
  EXPECT_EQ(world.log, (std::vector<std::string>{"ClearSky", "CommitSky"}));

  // Realtime GI off asks for no sky: the zero key clears it once.
  world.log.clear();
  world.scene.settings.flagB = 0;
  manager.SyncSky();
  manager.SyncSky();
  EXPECT_EQ(world.log, (std::vector<std::string>{"ClearSky", "CommitSky"}));
}

}  // namespace
