// Shadow maps: the map size rules (custom sizes clamped to the device limit before rounding, the
// minimums, type 3), cascades (only on perspective cameras, two halve the height), the cases in
// which a light gets no shadow, the point-light format order, and the stable fit keeping a cascade's
// projection and texel grid when the camera moves by less than a texel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "foundation/jobs/job_scheduling.h"
#include "foundation/memory/memory_manager.h"
#include "graphics/device/graphics_capabilities.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/pipeline/shadows/light_render_data.h"
#include "render/pipeline/shadows/shadow_map_data.h"

namespace {

// Fills a zeroed view with what the shadow code is given here: an identity camera with near 0.3,
// far 100 and shadow distance 50. The distance is shorter than the far plane, so a test can tell
// which of the two ended the last cascade.
CameraViewRecord ViewOf(float width, float height) {
  CameraViewRecord view{};
  view.view.pixelWidth = width;
  view.view.pixelHeight = height;
  view.view.cameraNear = 0.3f;
  view.view.effectiveNear = 0.3f;
  view.view.effectiveFar = 100.0f;
  view.view.shadowDistance = 50.0f;
  view.view.fieldOfView = 60.0f;
  view.view.cameraToWorld.SetIdentity();
  view.view.projection.SetPerspective(60.0f, width / height, 0.3f, 100.0f);
  return view;
}

TEST(ShadowMapResolution, SizesOfEachLightType) {
  const CameraViewRecord view = ViewOf(1920.0f, 1080.0f);
  // With the first field at 0 the expected caps are 2048 for directional, 1024 for spot and 512
  // for point lights. Both 8192 sizes lie above these, so they play no part in the table below.
  const ShadowDeviceLimits small{0, 8192, 8192};
  struct Case {
    int32_t type;
    Float2 fraction;
    int32_t shift;
    int32_t custom;
    int32_t expected;
  } cases[] = {
      {kLightTypeSpot, {0.1f, 0.1f}, 0, 0, 512},              // max(192, 108) x 2 = 384 -> 512
      {kLightTypeSpot, {0.1f, 0.1f}, 1, 0, 256},
      {kLightTypeSpot, {1.0f, 1.0f}, 0, 0, 1024},             // the small device's limit
      {kLightTypeDirectional, {0, 0}, 0, 5000, 2048},         // custom, limited
      {kLightTypeDirectional, {0, 0}, 0, 0x7FFFFFFF, 2048},   // custom near the int limit: the limit
      {kLightTypeDirectional, {0, 0}, 9, 0, 32},              // the directional minimum
      {kLightTypePoint, {0.001f, 0.001f}, 0, 0, 16},          // tiny: the minimum
      {kLightTypePoint, {0, 0}, 0, 0x7FFFFFFF, 512},
      {kLightTypeSpot, {0, 0}, 0, 3, 16},                     // a custom size still has the minimum
      {kLightTypeArea, {1, 1}, 0, 0, 128},
  };
  // A shift of 9 takes a directional size of 2048 down to 4, well under the minimum of 32 that is
  // expected. The 0x7FFFFFFF cases need the clamp to come first, as the next power of two above
  // that value does not fit an int32_t.
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeShadowMapResolution(view, c.type, c.fraction, c.shift, c.custom, small), c.expected)
        << "type " << c.type << " custom " << c.custom << " shift " << c.shift;
  }
  // The device's own largest target (or cube) size lowers the limit.
  EXPECT_EQ(ComputeShadowMapResolution(view, kLightTypeDirectional, {0, 0}, 0, 0x7FFFFFFF, {1, 1024, 8192}), 1024);
  // A point light is bound by the third field, the cube size, even when the second one allows
  // 8192. The directional case before it is bound by the second field.
  EXPECT_EQ(ComputeShadowMapResolution(view, kLightTypePoint, {1, 1}, 0, 0, {1, 8192, 256}), 256);
  // No custom size and no binding device size: with the first field at 1 a directional light gets
  // 4096, twice the 2048 cap of the table above.
  EXPECT_EQ(ComputeShadowMapResolution(view, kLightTypeDirectional, {0, 0}, 0, 0, {1, 8192, 8192}), 4096);
}

class ShadowMapDataTest : public ::testing::Test {
 protected:
  // The capabilities are one shared object that tests overwrite, so the fields they touch are
  // copied here before a test body runs.
  void SetUp() override {
    ASSERT_TRUE(CreateGlobalJobScheduler("shadows", "shadows.worker", 2));
    light = LightRenderData::Create(kMemoryTagDefault);
    ASSERT_NE(light, nullptr);
    light->shadows.type = 1;
    light->shadows.resolution = 3;
    caps = GetGraphicsCapabilities();
    std::memcpy(savedFormats, caps->renderTextureFormatSupported, sizeof savedFormats);
    savedDepth = caps->renderTargets.depthRenderTargetFormat;
    savedCube = caps->renderTargets.cubeRenderTargets;
  }
  // Puts the shared capabilities back even when an assertion ended the test early, so that a later
  // test does not see a changed format table. The light goes before the scheduler, in the reverse
  // order of SetUp.
  void TearDown() override {
    std::memcpy(caps->renderTextureFormatSupported, savedFormats, sizeof savedFormats);
    caps->renderTargets.depthRenderTargetFormat = savedDepth;
    caps->renderTargets.cubeRenderTargets = savedCube;
    light->ReleaseReference();
    DestroyGlobalJobScheduler();
  }
  // Starts from the current preset values and replaces just these two. Mode 1 is the stable fit,
  // which the camera move test relies on; the other tests pass 0.
  ShadowPresetValues Preset(int32_t cascades, int32_t mode) {
    ShadowPresetValues preset = GetShadowPresetValues();
    preset.cascadeCount = cascades;
    preset.projectionMode = mode;
    return preset;
  }
  LightRenderData* light = nullptr;
  GraphicsCapabilities* caps = nullptr;
  uint8_t savedFormats[kRenderTextureFormatCount] = {};
  uint8_t savedDepth = 0, savedCube = 0;
  // Minimum and maximum corners. The box runs to z = -60, past the shadow distance of 50 that
  // ViewOf sets, so it covers the whole shadow range.
  MinMaxBox receivers{{-10, -10, -60}, {10, 10, 0}};
};

TEST_F(ShadowMapDataTest, CascadesOnlyOnPerspectiveCamerasAndTwoHalveTheHeight) {
  light->type = kLightTypeDirectional;
  const ShadowDeviceLimits limits{0, 8192, 8192};
  struct Case {
    uint8_t orthographic;
    int32_t presetCascades;
    int32_t cascades;
    // The width stays 2048 in all cases. Two cascades need one row of 1024 tiles, hence 2048 x
    // 1024, while four need two rows and one fills the full square.
    int32_t height;
  } cases[] = {{0, 2, 2, 1024}, {0, 4, 4, 2048}, {0, 1, 1, 2048}, {1, 4, 1, 2048}, {1, 2, 1, 2048}};
  for (const Case& c : cases) {
    CameraViewRecord view = ViewOf(1920.0f, 1080.0f);
    view.view.orthographic = c.orthographic;
    ShadowMapData* data = ShadowMapData::Create(view, light, &receivers);
    ASSERT_NE(data, nullptr);
    // Init has to run before ChooseShadowMapTarget, because the cascade count it settles decides
    // the height of the map.
    data->Init(Preset(c.presetCascades, 0), true);
    EXPECT_EQ(data->cascadeCount, c.cascades);
    ASSERT_TRUE(ChooseShadowMapTarget(*data, {0, 0}, caps, limits));
    EXPECT_EQ(data->width, 2048);
    EXPECT_EQ(data->height, c.height) << "orthographic " << int(c.orthographic) << " cascades " << c.presetCascades;
    EXPECT_FLOAT_EQ(data->splitDistances[0], 0.3f);
    // The splits hold one entry more than there are cascades: entry 0 is the near plane and the
    // entry at cascadeCount is the shadow distance. An orthographic view asking for 4 therefore
    // has its end at index 1.
    EXPECT_FLOAT_EQ(data->splitDistances[data->cascadeCount], 50.0f);
    data->ReleaseReference();
  }
  // Cascades not allowed on the device tier: one.
  ShadowMapData* data = ShadowMapData::Create(ViewOf(640, 480), light, &receivers);
  data->Init(Preset(4, 0), false);
  EXPECT_EQ(data->cascadeCount, 1);
  data->ReleaseReference();
}

TEST_F(ShadowMapDataTest, PointLightFormatsInOrder) {
  light->type = kLightTypePoint;
  // A nonzero depth format selects the path that searches 14, then 12, then 15. With 0 another
  // format is looked for, as the test of the missing shadows shows.
  caps->renderTargets.depthRenderTargetFormat = 1;
  caps->renderTargets.cubeRenderTargets = 1;
  struct Case {
    std::vector<int32_t> supported;
    int32_t expected;  // kShadowFormatNone: no shadow
  } cases[] = {{{14, 12, 15}, 14}, {{12, 15}, 12}, {{15}, 15}, {{0, 1, 3}, kShadowFormatNone}};
  for (const Case& c : cases) {
    // The whole table is cleared for each case, or a format enabled by the case before would still
    // be found.
    std::memset(caps->renderTextureFormatSupported, 0, sizeof savedFormats);
    for (int32_t format : c.supported) caps->renderTextureFormatSupported[format] = 1;
    ShadowMapData* data = ShadowMapData::Create(ViewOf(640, 480), light, &receivers);
    data->Init(Preset(1, 0), true);
    EXPECT_EQ(ChooseShadowMapTarget(*data, {0.5f, 0.5f}, caps, {0, 8192, 8192}), c.expected != kShadowFormatNone);
    EXPECT_EQ(data->format, c.expected);
    // The cube flag is expected even in the last case, where no format is found and the choice
    // fails.
    EXPECT_EQ(data->cube, 1);
    data->ReleaseReference();
  }
}

// A culling output whose one light record has the given caster count in list 1.
struct OutputWithLight {
  explicit OutputWithLight(uint32_t casters) {
    output.Construct();
    output.viewRecord = ViewOf(640, 480);
    record = static_cast<LightCullingRecord*>(AllocateTagged(sizeof(LightCullingRecord), 16, kMemoryTagFrame, 0,
                                                             __FILE__, __LINE__));
    // Zeroing leaves the other lists with no entries, so the count in list 1 alone decides whether
    // the light has casters.
    std::memset(static_cast<void*>(record), 0, sizeof *record);
    record->lists[1].count = casters;
    output.lightCulling = {record, 1};
  }
  ~OutputWithLight() { output.Destroy(); }
  CullingOutput output;
  LightCullingRecord* record;
};

TEST_F(ShadowMapDataTest, NoShadowForEmptyReceiversNoCastersOrNoPointFormat) {
  light->type = kLightTypePoint;
  // The 0 picks the single culling record that OutputWithLight sets up. Each block below spoils
  // one condition and keeps the others good, so a null result has one possible cause.
  const ShadowLightEntry entry{light, 0, {{0.5f, 0.5f}, {0.5f, 0.5f}}};
  {
    OutputWithLight setup(3);
    const MinMaxBox empty = EmptyMinMaxBox();
    EXPECT_EQ(PrepareShadowMap(setup.output, entry, &empty), nullptr);
  }
  {
    OutputWithLight setup(0);
    EXPECT_EQ(PrepareShadowMap(setup.output, entry, &receivers), nullptr);
  }
  {
    OutputWithLight setup(3);
    caps->renderTargets.depthRenderTargetFormat = 1;
    std::memset(caps->renderTextureFormatSupported, 0, sizeof savedFormats);
    caps->renderTextureFormatSupported[3] = 1;
    EXPECT_EQ(PrepareShadowMap(setup.output, entry, &receivers), nullptr);
    // The 8-bit path without format 0 either.
    caps->renderTargets.depthRenderTargetFormat = 0;
    EXPECT_EQ(PrepareShadowMap(setup.output, entry, &receivers), nullptr);
  }
  // The light's reference is back to the test's alone.
  EXPECT_EQ(light->GetReferenceCount(), 1);
}

TEST_F(ShadowMapDataTest, StableFitKeepsTheProjectionAndTexelGridForSmallCameraMoves) {
  light->type = kLightTypeDirectional;
  // The light looks down, tilted.
  const Float3 forward = Normalize(Float3{0.3f, -1.0f, 0.2f});
  // Right is normalized because z and forward are not perpendicular. Up is the cross product of
  // two perpendicular unit vectors, so it already has length 1.
  const Float3 right = Normalize(Cross(Float3{0, 0, 1}, forward));
  const Float3 up = Cross(forward, right);
  light->lightToWorld.SetColumnsAndTranslation({0, 10, 0}, right, up, forward);
  const MinMaxBox casters{{-20, -1, -60}, {20, 5, 0}};
  const Float3 probe{1.25f, 0.5f, -7.75f};
  float texel = 0.0f;
  Matrix44 firstProjection;
  Float3 firstTexture{};
  for (int32_t step = 0; step < 2; ++step) {
    CameraViewRecord view = ViewOf(1024, 1024);
    // The second step moves the camera by 0.4 texels in x and 0.3 in z, which needs the texel size
    // measured in the first step. That is why the steps cannot be swapped or run alone.
    view.view.cameraToWorld.SetTranslate({step == 0 ? 0.0f : texel * 0.4f, 2.0f, step == 0 ? 0.0f : -texel * 0.3f});
    ShadowMapData* data = ShadowMapData::Create(view, light, &receivers);
    data->Init(Preset(1, 1), true);
    // ComputeCascade is called directly, without ChooseShadowMapTarget, so the map size and the
    // light direction have to be filled in by hand.
    data->width = data->height = 1024;
    data->lightDirection = forward;
    ShadowCascadeRecord record{};
    ASSERT_TRUE(ComputeCascade(*data, 0, 1024, 1024, casters, record));
    const Float3 t = record.worldToTexture.MultiplyPoint3(probe);
    if (step == 0) {
      texel = record.texelSizeX;
      ASSERT_GT(texel, 0.0f);
      firstProjection = record.projection;
      firstTexture = t;
    } else {
      // Compared bit for bit: even a tiny change of the projection would alter the texel size from
      // frame to frame and make shadow edges shimmer.
      EXPECT_EQ(std::memcmp(firstProjection.m, record.projection.m, sizeof firstProjection.m), 0);
      // A fixed world point moves by whole texels in the map, or not at all.
      const float dx = (t.x - firstTexture.x) * 1024.0f;
      const float dy = (t.y - firstTexture.y) * 1024.0f;
      EXPECT_NEAR(dx, std::round(dx), 2e-2f);
      EXPECT_NEAR(dy, std::round(dy), 2e-2f);
    }
    data->ReleaseReference();
  }
}

TEST(LightShadowResolution, OwnLevelOrThePresetsFallback) {
  LightRenderData* light = LightRenderData::Create(kMemoryTagDefault);
  light->shadows.resolution = 2;
  EXPECT_EQ(light->GetShadowResolution(), 2);
  // A negative level means that the light has none of its own and the preset decides.
  light->shadows.resolution = -1;
  EXPECT_EQ(light->GetShadowResolution(), kLightFallbackShadowResolution);  // no preset table loaded
  light->ReleaseReference();
}

}  // namespace
