// Light values for shaders: the parameter block of each light type, the falloff curve and its
// four-lane form, a fresh device's light values, the view-space, vertex and per-pixel light set-up
// with their keywords, the scissor of an additional light, the world matrix of vertex-lit passes, and the
// built-in matrix parameter table.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "foundation/math/gradient.h"
#include "foundation/tests/report_capture.h"
#include "render/lighting/lights/builtin_light_values.h"
#include "graphics/device/programs/builtin_matrix_bindings.h"
#include "render/lighting/lights/forward_light_assignment.h"
#include "render/lighting/lights/light_falloff.h"
#include "render/lighting/lights/light_parameters.h"
#include "render/pipeline/loop/forward_render_list.h"
#include "graphics/device/programs/builtin_property_names.h"
#include "render/tests/pipeline/shaders/shader_pipeline_test_support.h"

namespace {

// Drives the light set-up functions with hand-made lights and checks what they leave in the
// device's built-in vectors, the keyword words and the global values. LightData owns a light,
// Place gives it its matrices, and Precalculate or FillParameterBlock turns its fields into the
// parameter block, so a test changes fields first and recomputes afterwards. Tests of the set-up
// calls work on the fixture's device and state, where values written by one call are still present
// for the next. Object light sets are laid out by hand in byte buffers, as a head followed by
// pointers to light records.
int GammaSpace() { return 0; }

// Holds one reference to a light and gives it back when the test leaves the scope. Records and
// light sets built from data only borrow the pointer, so they must not be used beyond that scope.
struct LightData {
  LightRenderData* data = LightRenderData::Create(kMemoryTagDefault);
  ~LightData() { data->ReleaseReference(); }
  LightRenderData* operator->() { return data; }
};

// A light at position looking along +x (its z axis).
void Place(LightRenderData& light, const Float3& position) {
  // The three axes form a rotation, with x cross y equal to z, so a light faces +x without any
  // scaling. The inverse is recomputed at once because both matrices have to describe the same
  // placement.
  light.lightToWorld.SetColumnsAndTranslation(position, {0, 0, -1}, {0, 1, 0}, {1, 0, 0});
  InvertAffineMatrix(light.lightToWorld, light.worldToLight);
}

class LightParametersTest : public ShaderPipelineTest {
 protected:
  void SetUp() override {
    ShaderPipelineTest::SetUp();
    SetColorSpaceSettingSource(&GammaSpace);
    ids = ResolveBuiltinLightValueIds();
  }
  void TearDown() override {
    SetColorSpaceSettingSource(nullptr);
    ShaderPipelineTest::TearDown();
  }
  // Slots of one kind lie next to each other, so light i is found at the id of the first slot plus
  // i.
  const float* Vector(int32_t base, int32_t i) const { return device.builtins.vectors[base + i]; }
  BuiltinLightValueIds ids{};
};

void ExpectFloat4(const Float4& v, float x, float y, float z, float w) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
  EXPECT_FLOAT_EQ(v.w, w);
}

TEST_F(LightParametersTest, ParameterBlockRowsFollowTheLightType) {
  LightData light;
  light->color = {0.5f, 0.25f, 1.0f, 1.0f};
  light->intensity = 2.0f;
  light->range = 5.0f;
  light->spotAngle = 40.0f;
  Place(*light.data, {1, 2, 3});

  light->type = kLightTypeSpot;
  light->FillParameterBlock();
  ExpectFloat4(light->parameters.position, 1, 2, 3, 1);
  ExpectFloat4(light->parameters.direction, 1, 0, 0, 0);  // forward, w 0
  // Intensity multiplies all four channels, alpha included: (0.5, 0.25, 1, 1) times 2 gives (1,
  // 0.5, 2, 2).
  ExpectFloat4(light->parameters.color, 1.0f, 0.5f, 2.0f, 2.0f);
  EXPECT_FLOAT_EQ(light->parameters.range, 5.0f);
  // The falloff scale is divided by the squared range, 5 * 5 = 25, so a shader can multiply it by
  // a squared distance directly.
  EXPECT_FLOAT_EQ(light->parameters.attenuation, static_cast<float>(kLightFalloffScale / 25.0));
  EXPECT_FLOAT_EQ(light->parameters.spotValue, 40.0f);

  light->type = kLightTypePoint;
  light->FillParameterBlock();
  ExpectFloat4(light->parameters.position, 1, 2, 3, 1);
  ExpectFloat4(light->parameters.direction, 1, 0, 0, 0);
  // Only a spot light stores its angle here; the value -1 marks the other two kinds tested, point
  // and directional.
  EXPECT_FLOAT_EQ(light->parameters.spotValue, -1.0f);

  light->type = kLightTypeDirectional;
  light->FillParameterBlock();
  // For a directional light the position row holds a direction, and w 0 tells it apart from the
  // real positions above, which have w 1.
  ExpectFloat4(light->parameters.position, 1, 0, 0, 0);  // forward with w 0
  ExpectFloat4(light->parameters.direction, 1, 0, 0, 0);
  EXPECT_EQ(light->parameters.attenuation, 0.0f);
  EXPECT_EQ(light->parameters.spotValue, -1.0f);
  EXPECT_EQ(light->parameters.type, kLightTypeDirectional);

  // An area light keeps rows 1, 2, 5 and 6 and takes its extent as range.
  light->type = kLightTypeArea;
  light->areaRange = 7.5f;
  // These values could not come from the light itself, so finding them again proves that the rows
  // were left alone and not recomputed.
  light->parameters.position = {9, 9, 9, 9};
  light->parameters.direction = {8, 8, 8, 8};
  light->parameters.attenuation = 6.0f;
  light->parameters.spotValue = 5.0f;
  light->FillParameterBlock();
  ExpectFloat4(light->parameters.position, 9, 9, 9, 9);
  ExpectFloat4(light->parameters.direction, 8, 8, 8, 8);
  EXPECT_EQ(light->parameters.attenuation, 6.0f);
  EXPECT_EQ(light->parameters.spotValue, 5.0f);
  EXPECT_FLOAT_EQ(light->parameters.range, 7.5f);
  EXPECT_EQ(light->parameters.type, kLightTypeArea);

  // Type 7: one error; colour, range and type are written, the rest stays.
  light->intensity = 1.0f;
  light->range = 3.0f;
  light->type = 7;
  ReportCapture capture;
  light->FillParameterBlock();
  // This check is fatal because the next line reads the first report.
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_NE(capture.reports[0].flags & kReportError, 0u);
  ExpectFloat4(light->parameters.color, 0.5f, 0.25f, 1.0f, 1.0f);
  EXPECT_FLOAT_EQ(light->parameters.range, 3.0f);
  EXPECT_EQ(light->parameters.type, 7);
  ExpectFloat4(light->parameters.position, 9, 9, 9, 9);
  EXPECT_EQ(light->parameters.attenuation, 6.0f);
}

TEST(LightFalloff, MatchesTheCurveFadesToZeroAndTheFourLaneFormAgrees) {
  const double k = kLightFalloffScale;
  const float t = kLightFalloffFadeStart;
  // The argument is the squared distance divided by the squared range, so 1 is the edge of the
  // range. Up to 0.79 the plain curve 1 / (x * k + 1) is expected without any fade.
  for (float x : {0.0f, 0.1f, 0.5f, 0.79f}) EXPECT_FLOAT_EQ(EvaluateLightFalloff(x), static_cast<float>(1.0 / (x * k + 1.0)));
  // Beyond the edge the result has to be exactly 0, while at the edge itself a rounding error of
  // 1e-6 is allowed.
  for (float x : {1.0001f, 2.0f, 100.0f}) EXPECT_EQ(EvaluateLightFalloff(x), 0.0f);
  EXPECT_NEAR(EvaluateLightFalloff(1.0f), 0.0f, 1e-6f);
  // Continuous at the fade start, from both sides.
  EXPECT_NEAR(EvaluateLightFalloff(std::nextafter(t, 0.0f)), EvaluateLightFalloff(t), 1e-5f);
  EXPECT_NEAR(EvaluateLightFalloff(t), static_cast<float>(1.0 / (t * k + 1.0)), 1e-5f);

  std::mt19937 random(7);
  std::uniform_real_distribution<float> distance(0.0f, 400.0f);
  std::uniform_real_distribution<float> range(0.01f, 400.0f);
  float worst = 0.0f;
  for (int n = 0; n < 10000; n += 4) {
    float d2[4], r2[4], lanes[4];
    for (int i = 0; i < 4; ++i) {
      d2[i] = distance(random);
      r2[i] = range(random);
    }
    EvaluateLightFalloff4(d2, r2, lanes);
    for (int i = 0; i < 4; ++i) {
      // The lanes are compared with the plain curve, which has no fade and no cut-off. Many pairs
      // lie outside the range: d2 = 100 with r2 = 25 is x = 4, where the scalar function gives 0
      // but a lane is expected to give 1 / (4 * k + 1).
      const double scalar = 1.0 / (k / r2[i] * d2[i] + 1.0);
      worst = std::max(worst, static_cast<float>(std::fabs(lanes[i] - scalar)));
    }
  }
  EXPECT_LE(worst, 1e-5f);
}

TEST_F(LightParametersTest, FreshDeviceHasUnitLightPositionsAndNoLightValues) {
  // A separate device is used because the fixture's own one may already have been written to by
  // its set-up.
  RecordingRenderDevice fresh{8};
  int32_t position0 = -1;
  ASSERT_TRUE(FindBuiltinVectorName("_LightPosition0", &position0));
  EXPECT_EQ(position0, kBuiltinVectorLightPosition0);
  for (int32_t i = 0; i < kMaxViewSpaceLights; ++i) {
    const float* p = fresh.builtins.vectors[ids.lightPosition0 + i];
    const float* c = fresh.builtins.vectors[ids.lightColor0 + i];
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(p[1] + p[2] + p[3], 0.0f);
    EXPECT_EQ(c[0] + c[1] + c[2] + c[3], 0.0f);
  }
  for (const BuiltinTextureBinding& binding : fresh.builtins.textures) {
    EXPECT_EQ(binding.texture, 0u);
    EXPECT_EQ(binding.words[0], 1);
    EXPECT_EQ(binding.words[2], -1);
  }
}

TEST_F(LightParametersTest, NoViewSpaceLightsClearsEverySlotAndEveryLightKind) {
  for (int32_t i = 0; i < kMaxViewSpaceLights; ++i) {
    // Fills the slots with something other than zero first, so that the zeros checked below must
    // come from the call.
    for (int c = 0; c < 4; ++c) device.builtins.vectors[ids.lightColor0 + i][c] = 3.0f;
  }
  state.keywords.words[0] = 0xFFu;
  SetupViewSpaceLights(0, nullptr, state);
  for (int32_t i = 0; i < kMaxViewSpaceLights; ++i) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(Vector(ids.lightColor0, i)[c], 0.0f);
    // A cleared slot holds the position (0, 0, 1, 0), which differs from the (1, 0, 0, 0) of a
    // fresh device.
    EXPECT_EQ(Vector(ids.lightPosition0, i)[2], 1.0f);
    EXPECT_EQ(Vector(ids.lightPosition0, i)[0] + Vector(ids.lightPosition0, i)[3], 0.0f);
  }
  EXPECT_EQ(state.keywords.words[0] & kLightKindKeywordMask, 0u);
  // The word started as 0xFF. The light kinds take the low five bits, 0x1F, so the upper three
  // bits, 0xE0, belong to other keywords and must survive.
  EXPECT_EQ(state.keywords.words[0] & 0xE0u, 0xE0u) << "only the light-kind bits are cleared";
  ExpectFloat4(ReadLightVector(device, state, ids.lightCount), 0, 0, 1, 0);
}

TEST_F(LightParametersTest, ViewSpaceLightsGoThroughTheViewMatrixAndSetTheirKind) {
  Matrix44 view;
  view.SetTranslate({0, 0, -10});
  // The positions below are expected in view space, so the view matrix has to be on the device
  // before the set-up call. Here it moves a point by -10 along z.
  device.builtins.matrices[kBuiltinMatrixView] = view;
  LightData spot, point;
  spot->type = kLightTypeSpot;
  spot->spotAngle = 60.0f;
  spot->range = 4.0f;
  Place(*spot.data, {1, 0, 0});
  spot->Precalculate();
  point->type = kLightTypePoint;
  Place(*point.data, {0, 2, 0});
  point->Precalculate();

  // The blocks are copies, so they are taken after Precalculate; later changes to the lights would
  // not reach them.
  LightParameterBlock blocks[2] = {point->parameters, spot->parameters};
  // A count of 1 uses the point light alone, although the array also holds the spot light. Its
  // position (0, 2, 0) becomes (0, 2, -10) in view space.
  SetupViewSpaceLights(1, blocks, state);
  EXPECT_EQ(state.keywords.words[0] & kLightKindKeywordMask, 1u << kKeywordPointLight);
  EXPECT_FLOAT_EQ(Vector(ids.lightPosition0, 0)[1], 2.0f);
  EXPECT_FLOAT_EQ(Vector(ids.lightPosition0, 0)[2], -10.0f);
  EXPECT_EQ(Vector(ids.lightAttenuation0, 0)[0], -1.0f);

  SetupViewSpaceLights(2, blocks, state);
  // With both lights set up the mask holds the spot bit alone: the point bit of the previous call
  // is gone, even though slot 0 is still a point light.
  EXPECT_EQ(state.keywords.words[0] & kLightKindKeywordMask, 1u << kKeywordSpotLight);
  const float* attenuation = Vector(ids.lightAttenuation0, 1);
  const double outer = std::cos(60.0 * 3.14159265358979 / 180.0 * kSpotOuterConeFactor);
  const double inner = std::cos(60.0 * 3.14159265358979 / 180.0 * kSpotInnerConeFactor);
  EXPECT_NEAR(attenuation[0], outer, 1e-6);
  // The second component is the reciprocal of the cosine difference between the inner and outer
  // cone, so a shader can ramp between them with one multiplication.
  EXPECT_NEAR(attenuation[1], 1.0 / (inner - outer), 1e-3);
  // The last component is the squared range, 4 * 4 = 16.
  EXPECT_FLOAT_EQ(attenuation[3], 16.0f);
  // The stored direction points back against the light: it looks along +x, and the view matrix
  // only translates, so x is -1.
  EXPECT_FLOAT_EQ(Vector(ids.lightSpotDirection0, 1)[0], -1.0f);
  ExpectFloat4(ReadLightVector(device, state, ids.lightCount), 2, 0, 1, 0);
}

TEST_F(LightParametersTest, LightKindKeywordsAndTextureMatrix) {
  LightData light;
  Place(*light.data, {0, 0, 0});
  struct Case {
    int32_t type;
    uint8_t cookie;
    uint32_t bits;
  };
  for (const Case& c : {Case{kLightTypeSpot, 0, 1u}, Case{kLightTypeDirectional, 0, 2u}, Case{kLightTypeDirectional, 1, 4u},
                        Case{kLightTypePoint, 0, 8u}, Case{kLightTypePoint, 1, 16u}, Case{kLightTypeArea, 0, 0u}}) {
    light->type = c.type;
    light->hasCookie = c.cookie;
    // All five light-kind bits are set beforehand, so each case also proves that the bits of the
    // other kinds are cleared. An area light ends up with none of them.
    state.keywords.words[0] = 0x1Fu;
    SetLightKindKeywords(*light.data, state);
    EXPECT_EQ(state.keywords.words[0], c.bits) << c.type << " " << int(c.cookie);
  }
  // A directional light without a cookie leaves the matrix as it was; a point light scales by 1/range.
  Matrix44 matrix;
  // The scale of 3 serves as a marker: if it is still there after the call, the matrix was not
  // written.
  matrix.SetScale({3, 3, 3});
  light->type = kLightTypeDirectional;
  light->hasCookie = 0;
  ComputeLightTextureMatrix(*light.data, matrix);
  EXPECT_EQ(matrix.Get(0, 0), 3.0f);
  light->type = kLightTypePoint;
  light->range = 4.0f;
  Place(*light.data, {4, 0, 0});
  ComputeLightTextureMatrix(*light.data, matrix);
  // The light is at x = 4 with range 4 and the point at x = 8, so they are 4 apart and the scaled
  // distance is 4 / 4 = 1. The magnitude is compared because the light's rotation turns world x
  // into its own z axis.
  const Float3 p = matrix.MultiplyPoint3({8, 0, 0});
  EXPECT_NEAR(p.Magnitude(), 1.0f, 1e-6f) << "a point one range away maps onto the unit sphere";
}

TEST_F(LightParametersTest, VertexLightsPackFourLanesWithFadesAndTheMainLightIsSet) {
  LightData pixel, a, b, sun;
  for (LightRenderData* l : {pixel.data, a.data, b.data}) {
    l->type = kLightTypePoint;
    l->color = {1, 1, 1, 1};
  }
  // The pixel light gets coordinates no other light has, so it would be noticed if it slipped into
  // a vertex lane.
  Place(*pixel.data, {9, 9, 9});
  Place(*a.data, {1, 2, 3});
  Place(*b.data, {4, 5, 6});
  sun->type = kLightTypeDirectional;
  sun->color = {0.5f, 0.5f, 0.5f, 1.0f};
  Place(*sun.data, {0, 0, 0});
  for (LightRenderData* l : {pixel.data, a.data, b.data, sun.data}) l->Precalculate();
  VisibleLightRecord records[4]{};
  LightRenderData* datas[4] = {pixel.data, a.data, b.data, sun.data};
  for (int i = 0; i < 4; ++i) {
    records[i].lightData = datas[i];
    records[i].type = datas[i]->type;
  }
  // An ObjectLightSet is followed directly by its light pointers, so the buffer has room for the
  // head and three of them. It starts zeroed, and the alignment is given because a byte array does
  // not promise what the set needs.
  alignas(16) uint8_t bytes[ObjectLightSet::HeadSize() + 3 * sizeof(void*)]{};
  auto& set = *reinterpret_cast<ObjectLightSet*>(bytes);
  set.mainLight = reinterpret_cast<const VisibleLight*>(&records[3]);
  set.additionalLightCount = 1;
  set.vertexLightCount = 2;
  set.additionalLightFade = 0.25f;
  set.vertexLightFade = 0.5f;
  set.probeOcclusion = 0.5f;
  // The order matters: the first additionalLightCount pointers are pixel lights and the vertex
  // lights come after them. The main light is not in this array but in the set's own field.
  const VisibleLightRecord* lights[3] = {&records[0], &records[1], &records[2]};
  std::memcpy(bytes + ObjectLightSet::HeadSize(), lights, sizeof lights);

  SetupVertexLightsAndMainLight(set, state, nullptr, nullptr);
  // Each vector holds one coordinate of up to four lights. The vertex lights at (1, 2, 3) and (4,
  // 5, 6) give x = (1, 4, 0, 0) and z = (3, 6, 0, 0), with unused lanes at 0.
  ExpectFloat4(ReadLightVector(device, state, ids.vertexLightX), 1, 4, 0, 0);
  ExpectFloat4(ReadLightVector(device, state, ids.vertexLightZ), 3, 6, 0, 0);
  const Float4 attenuation = ReadLightVector(device, state, ids.vertexLightAttenuation);
  EXPECT_FLOAT_EQ(attenuation.x, a->parameters.attenuation);
  // An unused lane has attenuation 1 and not 0, so its falloff still depends on the distance; its
  // colour of 0 is what keeps it dark.
  EXPECT_EQ(attenuation.z, 1.0f);
  // The pixel fade of 0.25 leaves 1 - 0.25 = 0.75 for the first vertex lane.
  EXPECT_FLOAT_EQ(Vector(ids.lightColor0, 0)[0], 0.75f) << "first vertex light: 1 - pixel fade";
  EXPECT_FLOAT_EQ(Vector(ids.lightColor0, 1)[0], 0.5f) << "last vertex light: the vertex fade";
  EXPECT_EQ(Vector(ids.lightColor0, 2)[0], 0.0f);
  EXPECT_TRUE(state.keywords.Has(kKeywordVertexLights));
  // The main light shines along +x, so the vector to it is -x, with w 0 for a directional light.
  ExpectFloat4(ReadLightVector(device, state, ids.pixelLightPosition), -1, 0, 0, 0);
  // The colour 0.5 is multiplied by the probe occlusion 0.5, which gives 0.25.
  EXPECT_FLOAT_EQ(ReadLightVector(device, state, ids.pixelLightColor).x, 0.25f);
  EXPECT_EQ(state.keywords.words[0] & kLightKindKeywordMask, 2u);

  // No vertex lights and no main light: the keyword goes and the pixel light values are zero.
  set.mainLight = nullptr;
  set.vertexLightCount = 0;
  SetupVertexLightsAndMainLight(set, state, nullptr, nullptr);
  EXPECT_FALSE(state.keywords.Has(kKeywordVertexLights));
  ExpectFloat4(ReadLightVector(device, state, ids.pixelLightColor), 0, 0, 0, 0);

  // A per-pixel point light with its fade and the default point texture.
  LightCookieBinding defaultPoint{77, 4, 0, 0, 0, 0};
  SetupPixelLight(records[0], 0.5f, state, nullptr, nullptr, &defaultPoint);
  ExpectFloat4(ReadLightVector(device, state, ids.pixelLightPosition), 9, 9, 9, 1);
  EXPECT_FLOAT_EQ(ReadLightVector(device, state, ids.pixelLightColor).x, 0.5f);
  EXPECT_EQ(state.keywords.words[0] & kLightKindKeywordMask, 8u);
  // The light has no cookie, so the texture property can only come from the default point binding
  // passed in.
  EXPECT_TRUE(state.globalValues.HasProperty(ids.lightTexture));
}

// Without the built-in textures (no device made them) a spot or point light without a cookie is lit
// with no light texture rather than a texture id 0.
TEST_F(LightParametersTest, LightsWithoutCookieAndNoDefaultTexturesBindNoLightTexture) {
  for (int32_t type : {kLightTypeSpot, kLightTypePoint}) {
    LightData light;
    light->type = type;
    light->color = {1, 1, 1, 1};
    Place(*light.data, {1, 2, 3});
    light->Precalculate();
    VisibleLightRecord record{};
    record.lightData = light.data;
    record.type = type;
    const LightCookieBinding spot = GetDefaultSpotLightTexture();
    const LightCookieBinding point = GetDefaultPointLightTexture();
    // Both defaults must have id 0 here, or the test would not reach the case it is about; these
    // checks stop it if a device has made the textures.
    ASSERT_EQ(spot.textureId, 0);
    ASSERT_EQ(point.textureId, 0);
    SetupPixelLight(record, 1.0f, state, nullptr, &spot, &point);
    EXPECT_FALSE(state.globalValues.HasProperty(ids.lightTexture)) << type;
    ExpectFloat4(ReadLightVector(device, state, ids.pixelLightPosition), 1, 2, 3, 1);
  }
}

TEST(BuiltinMatrixBindings, OnlyBuiltinParameterNamesAreStored) {
  BuiltinMatrixBindings table;
  table.Clear();
  EXPECT_FALSE(BuiltinMatrixBindings::TrySet(table, "_NotBuiltin", 5, 4, 4, 1, 1));
  // A location of -1 marks an entry that is not bound. The refused name must not have touched any
  // entry.
  for (const BuiltinMatrixBinding& entry : table.entries) EXPECT_EQ(entry.location, -1);
  int32_t index = -1;
  ASSERT_TRUE(FindBuiltinParameterName("_ProgramPerDraw", &index));
  EXPECT_TRUE(BuiltinMatrixBindings::TrySet(table, "_ProgramPerDraw", 12, 4, 4, 2, 3));
  EXPECT_EQ(table.entries[index].location, 12);
  EXPECT_EQ(table.entries[index].arraySize, 2u);
}

}  // namespace

TEST_F(LightParametersTest, AdditionalLightScissorIsTheLightsRectangleInTheCameraAndNoneForDirectionalLights) {
  VisibleLightRecord records[3]{};
  records[0].type = kLightTypePoint;
  // The rectangle is a fraction of the camera's area and is stored per eye. Eye 1 gets a different
  // one, so using the wrong eye would change the result.
  records[0].screenRects[0] = {0.25f, 0.5f, 0.5f, 0.25f};
  records[0].screenRects[1] = {0.0f, 0.0f, 1.0f, 1.0f};
  records[1].type = kLightTypeDirectional;
  // The directional light has a usable rectangle too, so its case fails if the scissor depends on
  // the rectangle and not on the light type.
  records[1].screenRects[0] = {0.25f, 0.5f, 0.5f, 0.25f};
  records[2].type = kLightTypeSpot;
  records[2].screenRects[0] = {0.0f, 0.0f, 1.0f, 1.0f};
  alignas(16) uint8_t bytes[ObjectLightSet::HeadSize() + 3 * sizeof(void*)]{};
  auto& set = *reinterpret_cast<ObjectLightSet*>(bytes);
  set.additionalLightCount = 3;
  const VisibleLightRecord* lights[3] = {&records[0], &records[1], &records[2]};
  std::memcpy(bytes + ObjectLightSet::HeadSize(), lights, sizeof lights);
  ForwardLightingHooks hooks;
  // A camera drawing into the lower right part of its target.
  const FloatRect camera{40.0f, 20.0f, 200.0f, 100.0f};

  const struct {
    const char* name;
    int32_t light;
    bool scissored;
    RectInt rect;
  } kCases[] = {
      {"point light: eye 0's rectangle, offset by the camera's origin", 0, true, {90, 70, 100, 25}},
      {"directional light: no scissor", 1, false, {}},
      {"spot light covering the camera", 2, true, {40, 20, 200, 100}},
      {"index past the set", 3, false, {}},
      {"negative index", -1, false, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so that the single entry read below belongs to this call.
    device.viewports.clear();
    const size_t calls = device.calls.size();
    EXPECT_EQ(hooks.SetAdditionalLightScissor(set, c.light, camera), c.scissored);
    if (!c.scissored) {
      // Without a scissor the device must see no call at all, not even one with an empty
      // rectangle.
      EXPECT_EQ(device.calls.size(), calls);
      continue;
    }
    ASSERT_EQ(device.calls.size(), calls + 1);
    EXPECT_EQ(device.calls.back().operation, kRenderDeviceOperationSetScissorRect);
    ASSERT_EQ(device.viewports.size(), 1u);
    const RectInt& r = device.viewports[0];
    EXPECT_EQ(r.x, c.rect.x);
    EXPECT_EQ(r.y, c.rect.y);
    EXPECT_EQ(r.width, c.rect.width);
    EXPECT_EQ(r.height, c.rect.height);
  }

  // Side-by-side stereo: each eye's rectangle in its half of the camera's width, set together.
  std::vector<RectInt> eyes;
  device.inspect = [&eyes](RecordedCall& call) {
    if (call.operation != kRenderDeviceOperationSetStereoEyeScissorRects) return;
    const auto* rects = static_cast<const RectInt*>(call.pointers[0]);
    // The two rectangles are copied while the call is being recorded, since the pointer need not
    // stay valid once the call returns.
    eyes.assign(rects, rects + 2);
  };
  // The other stereo mode (an eye per slice) keeps the single rectangle.
  device.stereoMode = 2;
  const size_t beforeSlices = device.Count(kRenderDeviceOperationSetScissorRect);
  EXPECT_TRUE(hooks.SetAdditionalLightScissor(set, 0, camera));
  EXPECT_EQ(device.Count(kRenderDeviceOperationSetScissorRect), beforeSlices + 1);
  EXPECT_TRUE(eyes.empty());
  device.stereoMode = 1;
  const size_t single = device.Count(kRenderDeviceOperationSetScissorRect);
  EXPECT_TRUE(hooks.SetAdditionalLightScissor(set, 0, camera));
  device.stereoMode = 0;
  // The callback refers to the local eyes, so it is removed before the test ends.
  device.inspect = nullptr;
  EXPECT_EQ(device.Count(kRenderDeviceOperationSetScissorRect), single);
  ASSERT_EQ(eyes.size(), 2u);
  // Each eye has half the camera's width, 200 / 2 = 100. Eye 0 starts at 0.25 * 100 = 25 with a
  // width of 0.5 * 100 = 50, and at y = 0.5 * 100 = 50. The camera's origin (40, 20) is not part
  // of these values.
  EXPECT_EQ(eyes[0].x, 25);
  EXPECT_EQ(eyes[0].y, 50);
  EXPECT_EQ(eyes[0].width, 50);
  EXPECT_EQ(eyes[0].height, 25);
  // Eye 1 uses its own full rectangle, so it starts at 100 + 0 * 100 and covers the whole second
  // half.
  EXPECT_EQ(eyes[1].x, 100) << "eye 1 starts at the second half";
  EXPECT_EQ(eyes[1].width, 100);
  EXPECT_EQ(eyes[1].height, 100);
}

TEST_F(LightParametersTest, VertexLitPassesDrawWithAnIdentityWorldMatrixAndOtherModesKeepTheirs) {
  LightData point;
  point->type = kLightTypePoint;
  point->color = {1, 1, 1, 1};
  Place(*point.data, {1, 2, 3});
  point->Precalculate();
  VisibleLightRecord record{};
  record.lightData = point.data;
  record.type = kLightTypePoint;
  alignas(16) uint8_t bytes[ObjectLightSet::HeadSize() + sizeof(void*)]{};
  auto& set = *reinterpret_cast<ObjectLightSet*>(bytes);
  set.vertexLightCount = 1;
  set.additionalLightFade = 1.0f;
  set.vertexLightFade = 1.0f;
  const VisibleLightRecord* lights[1] = {&record};
  std::memcpy(bytes + ObjectLightSet::HeadSize(), lights, sizeof lights);
  ForwardLightingHooks hooks;
  Matrix44 placed;
  // A scale that differs on each axis cannot be mistaken for the identity, so a mode that wrongly
  // keeps or replaces the matrix is noticed.
  placed.SetScale({2.0f, 3.0f, 4.0f});
  Matrix44 identity;
  identity.SetIdentity();

  const struct {
    int32_t lightMode;
    bool identityWorld;
  } kCases[] = {
      {kLightModeAlways, false},        {kLightModeVertex, true},      {kLightModeVertexLightmapFallback, true},
      {kLightModeVertexLightmap, true}, {kLightModeForwardBase, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.lightMode);
    // Set again for each case, because a vertex-lit case before it leaves the identity on the
    // device.
    device.SetWorldMatrix(placed);
    hooks.SetUpPassLights(c.lightMode, set, -1, state);
    // The tolerance of 0 asks for exact equality: the matrix is either replaced by the identity or
    // not touched.
    EXPECT_TRUE(Matrix44::EqualsWithin(device.worldMatrix, c.identityWorld ? identity : placed, 0.0f));
  }
}
