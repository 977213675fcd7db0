// The screen-space shadow pass: nothing without a map or a material (the map still goes back to the
// pool, the missing material reported once), one full-screen quad into a screen-sized pooled target
// with the map bound and the receiver keywords left set, a quad per eye of a stereo device (side by
// side each reading its half), the map kept for a stereo display, the pass picked by the projection
// tag and applied at draw time, the forward path's collection of a directional light's screen
// texture, and the shadow switches.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "objects/interfaces/global_slots.h"
#include "render/lighting/cameras/camera_render_services.h"
#include "render/lighting/cameras/culling/camera_view_adapter.h"
#include "objects/interfaces/vr_module_interface.h"
#include "render/lighting/lights/light_shadow_table.h"
#include "render/lighting/lights/visible_light_list.h"
#include "render/lighting/settings/render_preset_table.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/tag_name_map.h"
#include "render/pipeline/shadows/forward_shadow_setup.h"
#include "render/pipeline/shadows/light_render_data.h"
#include "render/pipeline/shadows/screen_shadow_pass.h"
#include "render/pipeline/shadows/shadow_map_data.h"
#include "render/pipeline/shadows/shadow_receiver_values.h"
#include "render/tests/fixed_pixel_size.h"
#include "render/tests/lighting/cameras/null_vr_module.h"
#include "render/tests/pipeline/loop/render_loop_test_support.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"

namespace {

// Runs the screen-space shadow pass against a recording device and checks the calls it made, the
// keywords and built-in slots it left, and the pool's count of targets in use. The fixture puts a
// graphics config in its global slot, and the pass finds its shader there; the material made from
// it outlives a single run, so it is forgotten before and after each test. Stereo comes in two
// independent forms: a VR module makes the camera render to a stereo display, while the device's
// stereo mode decides how many quads are drawn. Global hooks, slots and services point at objects
// local to a test, so they are reset before those objects go away.
class StereoVr : public NullVrModule {
 public:
  bool IsActive() override { return true; }
  Matrix44 GetEyeViewMatrix(Camera&, int32_t) override { return Identity(); }
  // Ignores the eye, so both eyes share one symmetric projection.
  Matrix44 GetEyeProjectionMatrix(Camera&, int32_t) override {
    Matrix44 m;
    m.SetPerspective(60.0f, 1.0f, 0.3f, 100.0f);
    return m;
  }

 private:
  static Matrix44 Identity() {
    Matrix44 m;
    m.SetIdentity();
    return m;
  }
};

// Starts with everything on, so a test can turn off one condition at a time and know which one
// changed the answer. The soft options stay on throughout.
class Switches : public ShadowSwitchHooks {
 public:
  bool DeviceSupportsShadows() override { return supported; }
  bool SettingsShadowsOn() override { return settingsOn; }
  bool SoftShadowOption1() override { return true; }
  bool SoftShadowOption2() override { return true; }
  bool supported = true;
  bool settingsOn = true;
};

class ScreenShadowPassTest : public RenderLoopTest {
 protected:
  void SetUp() override {
    // Defined before the base set-up and undefined after the base tear-down, so the class exists
    // for as long as the fixture's world does.
    DefineRenderPresetTableClass();
    RenderLoopTest::SetUp();
    // Drops a material kept from an earlier test, which would otherwise still carry that test's
    // shader.
    ForgetScreenShadowMaterial();
    // Screen-sized pool targets take the current camera's pixel size.
    SetPoolCameraPixelSize(&FixedPixelSize<800, 600>);
    config = static_cast<GraphicsConfig*>(CreateObjectOfType(&GraphicsConfig::typeInfo, 0, kMemoryTagDefault, 0));
    ASSERT_NE(config, nullptr);
    config->ResetToDefaults();
    SetGlobalSlot(kSlotGraphicsConfig, config);
    camera = NewCamera();
    light = LightRenderData::Create(kMemoryTagDefault);
    light->type = kLightTypeDirectional;
  }
  void TearDown() override {
    SetVrModuleInterface(nullptr);
    SetShadowSwitchHooks(nullptr);
    SetPoolCameraPixelSize(nullptr);
    light->ReleaseReference();
    // Comes while the config is still in its slot, because the material depends on the shader
    // named there. It is destroyed first and then forgotten, so no later call gets the dead
    // pointer.
    if (Material* material = GetScreenShadowMaterial()) DestroyObjectNow(material);
    ForgetScreenShadowMaterial();
    // The slot is emptied before the config is destroyed, so nothing can reach it through the slot
    // in between.
    SetGlobalSlot(kSlotGraphicsConfig, nullptr);
    DestroyObjectNow(config);
    RenderLoopTest::TearDown();
    UndefineRenderPresetTableClass();
  }
  // A preset table in its slot with soft shadows on to 50 units; null when none could be made. The
  // test empties the slot and destroys the table.
  static RenderPresetTable* InstallSoftShadowPresets() {
    auto* presets =
        static_cast<RenderPresetTable*>(CreateObjectOfType(&RenderPresetTable::typeInfo, 0, kMemoryTagDefault, 0));
    if (presets == nullptr) return nullptr;
    presets->ResetToDefaults();
    SetGlobalSlot(kSlotRenderPresetTable, presets);
    // Set after ResetToDefaults, which would otherwise put the defaults back over both values.
    presets->SetShadowMode(2);
    presets->SetShadowDistance(50.0f);
    return presets;
  }
  // The screen-shadow shader: three passes, the last two tagged with the given projection values.
  void InstallShader(const char* pass1Value, const char* pass2Value) {
    Shader* shader = MakeShader({kLightModeAlways, kLightModeAlways, kLightModeAlways});
    SubShader* sub = GetShaderDataOf(shader)->GetActiveSubShader();
    const int32_t tag = NameToIdMap::Lookup(kShadowProjectionTag);
    if (pass1Value != nullptr) sub->passes[1]->tags[tag] = NameToIdMap::Lookup(pass1Value);
    if (pass2Value != nullptr) sub->passes[2]->tags[tag] = NameToIdMap::Lookup(pass2Value);
    // The config names the shader by object id, not by pointer, so 0 means that there is none.
    config->GetBuiltinShaderSetting(kBuiltinShaderScreenShadows)->shader = shader->GetObjectId();
  }
  // The map is meant for a run of the pass, which gives it back to the pool itself unless the
  // camera renders to a stereo display; in that case the caller must release it.
  RenderTarget* NewShadowMap() {
    RenderTarget* map = GetRenderTargetPool().Acquire(256, 256, 2, kShadowFormatDepthTexture, 0, 0, nullptr, 1);
    // EXPECT and a null check stand in for ASSERT, which cannot be used in a function that returns
    // a value.
    EXPECT_NE(map, nullptr);
    if (map != nullptr) {
      EXPECT_TRUE(map->Create());
    }
    return map;
  }
  // Works on the global render state, so the keywords and values of one run are still there at the
  // next.
  RenderTarget* Run(RenderTarget* map, int32_t shadowType, int32_t mode) {
    return RenderScreenShadowPass(*camera, *light, map, shadowType, mode, *GetGlobalShaderRenderState());
  }

  GraphicsConfig* config = nullptr;
  Camera* camera = nullptr;
  LightRenderData* light = nullptr;
};

TEST_F(ScreenShadowPassTest, NoMapOrNoMaterialGivesNoTarget) {
  InstallShader(nullptr, nullptr);
  // Without a map the pass stops before it draws, even though a shader is installed.
  EXPECT_EQ(Run(nullptr, 1, 0), nullptr);
  EXPECT_EQ(device->Count(kRenderDeviceOperationImmediateBegin), 0u);

  config->GetBuiltinShaderSetting(kBuiltinShaderScreenShadows)->shader = 0;
  ReportCapture capture;
  // Taken before the maps are acquired in the calls below, so an equal count afterwards means
  // neither of them leaked on the failing path.
  const size_t inUse = GetRenderTargetPool().GetInUseCount();
  EXPECT_EQ(Run(NewShadowMap(), 1, 0), nullptr);
  EXPECT_EQ(Run(NewShadowMap(), 1, 0), nullptr);
  EXPECT_EQ(capture.Count(), 1u);  // once, however often it is missing
  EXPECT_EQ(GetRenderTargetPool().GetInUseCount(), inUse);  // both maps went back
  EXPECT_EQ(device->Count(kRenderDeviceOperationImmediateBegin), 0u);
}

TEST_F(ScreenShadowPassTest, OneQuadIntoAScreenSizedTargetWithTheMapBound) {
  InstallShader(nullptr, nullptr);
  // Counted before the map is acquired: after the run the count is one higher, for the target
  // alone, since the map has already gone back.
  const size_t inUse = GetRenderTargetPool().GetInUseCount();
  RenderTarget* map = NewShadowMap();
  RenderTarget* target = Run(map, 1, 1);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->width, 800);
  EXPECT_EQ(target->height, 600);
  EXPECT_STREQ(target->GetName(), kScreenShadowTargetName);
  EXPECT_EQ(device->Count(kRenderDeviceOperationImmediateBegin), 1u);
  // One begin with four vertices is a single quad.
  EXPECT_EQ(device->Only(kRenderDeviceOperationImmediateVertex).size(), 4u);
  const auto clears = device->Only(kRenderDeviceOperationClear);
  ASSERT_EQ(clears.size(), 1u);
  // The first recorded number holds the clear flags: only the colour is cleared.
  EXPECT_EQ(clears[0].numbers.at(0), static_cast<double>(kClearColorOnly));
  Material* material = GetScreenShadowMaterial();
  ASSERT_NE(material, nullptr);
  // Acquired here and released below, which is why the checks in between are EXPECTs: a failing
  // ASSERT would leave the test without the release.
  MaterialValueBlock* values = material->AcquireProperties();
  ASSERT_NE(values, nullptr);
  const int32_t index = values->sheet.Find(kSheetTexture, ShaderPropertyName::IdFromString(kShadowMapTextureProperty));
  EXPECT_GE(index, 0);
  // Find gives a negative index for a missing property, which must not be used to read a value.
  if (index >= 0) {
    EXPECT_EQ(reinterpret_cast<const ShaderTextureValue*>(values->sheet.ValueAt(index))->binding.textureId,
              map->textureId);
  }
  values->Release();
  // The map went back; the screen target is the caller's until it releases it.
  EXPECT_EQ(GetRenderTargetPool().GetInUseCount(), inUse + 1);
  GetRenderTargetPool().Release(target);
  EXPECT_EQ(GetRenderTargetPool().GetInUseCount(), inUse);
}

TEST_F(ScreenShadowPassTest, ReceiversGetTheScreenVariantWithSoftAndModeBits) {
  InstallShader(nullptr, nullptr);
  struct Case {
    int32_t shadowType, mode;
    bool soft, directionalMode;
  } cases[] = {{1, 0, false, false}, {1, 1, false, true}, {2, 1, true, true}, {2, 0, true, false}, {0, 1, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shadowType << " " << c.mode);
    ShaderKeywordSet& keywords = GetGlobalShaderRenderState()->keywords;
    // Assigned, not added, so each case starts from the same bits whatever the last one left. Bits
    // 5 to 10 are already on, so a pass that only sets keywords and clears none would be caught.
    keywords.words[0] = 0x7E0u;
    RenderTarget* target = Run(NewShadowMap(), c.shadowType, c.mode);
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(keywords.Has(kShadowKeywordScreenSpace));
    EXPECT_FALSE(keywords.Has(kShadowKeywordMapSampling));
    EXPECT_FALSE(keywords.Has(kShadowKeywordCube));
    EXPECT_EQ(keywords.Has(kShadowKeywordSoft), c.soft);
    EXPECT_EQ(keywords.Has(kShadowKeywordDirectionalMode), c.directionalMode);
    GetRenderTargetPool().Release(target);
  }
}

TEST_F(ScreenShadowPassTest, AStereoDisplayKeepsTheMap) {
  InstallShader(nullptr, nullptr);
  StereoVr vr;
  SetVrModuleInterface(&vr);
  // Guards the test's premise: without it, a camera that ignores the VR module would only show up
  // as a puzzling count.
  ASSERT_TRUE(camera->RendersToStereoDisplay());
  const size_t inUse = GetRenderTargetPool().GetInUseCount();
  RenderTarget* map = NewShadowMap();
  RenderTarget* target = Run(map, 1, 0);
  ASSERT_NE(target, nullptr);
  // Two more than before: the screen target and the map, which the pass did not give back this
  // time. Both are then released by hand.
  EXPECT_EQ(GetRenderTargetPool().GetInUseCount(), inUse + 2);
  GetRenderTargetPool().Release(target);
  GetRenderTargetPool().Release(map);
}

TEST_F(ScreenShadowPassTest, AStereoDeviceDrawsAQuadPerEyeSideBySideReadingItsHalf) {
  InstallShader(nullptr, nullptr);
  struct Case {
    int32_t stereoMode;
    // Mode 0 draws one quad over the whole texture. Mode 1 draws two, reading 0 to 0.5 and 0.5 to
    // 1, and mode 2 draws two that each read all of it.
    std::vector<std::pair<float, float>> uRanges;  // per quad: u at the left and right corners
  } cases[] = {{0, {{0.0f, 1.0f}}}, {1, {{0.0f, 0.5f}, {0.5f, 1.0f}}}, {2, {{0.0f, 1.0f}, {0.0f, 1.0f}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stereoMode);
    // The record is emptied so that the counts and indices below belong to this case alone.
    device->calls.clear();
    device->stereoMode = c.stereoMode;
    RenderTarget* target = Run(NewShadowMap(), 1, 0);
    // Put back before the first ASSERT, which could leave the test with the device still in
    // stereo.
    device->stereoMode = 0;
    ASSERT_NE(target, nullptr);
    // The sizes are asserted because the loop below indexes all three lists by quad and corner.
    ASSERT_EQ(device->Count(kRenderDeviceOperationImmediateBegin), c.uRanges.size());
    const auto coords = device->Only(kRenderDeviceOperationImmediateTexCoordUnit);
    const auto rays = device->Only(kRenderDeviceOperationImmediateNormal);
    const auto vertices = device->Only(kRenderDeviceOperationImmediateVertex);
    ASSERT_EQ(coords.size(), 4 * c.uRanges.size());
    ASSERT_EQ(rays.size(), coords.size());
    ASSERT_EQ(vertices.size(), coords.size());
    for (size_t q = 0; q < c.uRanges.size(); ++q) {
      // Corners (0, 0), (1, 0), (1, 1), (0, 1): u of corners 0 and 3 at the left, 1 and 2 at the right.
      const size_t first = 4 * q;
      // In the recorded texture coordinate u is number 1 and v number 2. For mode 1 the second
      // quad starts at entry 4, so entries 4 and 7 must hold 0.5 and entries 5 and 6 must hold 1.
      EXPECT_FLOAT_EQ(coords[first].numbers.at(1), c.uRanges[q].first);
      EXPECT_FLOAT_EQ(coords[first + 3].numbers.at(1), c.uRanges[q].first);
      EXPECT_FLOAT_EQ(coords[first + 1].numbers.at(1), c.uRanges[q].second);
      EXPECT_FLOAT_EQ(coords[first + 2].numbers.at(1), c.uRanges[q].second);
      EXPECT_FLOAT_EQ(coords[first + 2].numbers.at(2), 1.0f);
      EXPECT_FLOAT_EQ(vertices[first + 1].numbers.at(0), 1.0f);
      EXPECT_FLOAT_EQ(vertices[first + 1].numbers.at(1), 0.0f);
      // Every ray reaches the far distance in front of the eye, and the left corners look left.
      for (size_t i = first; i < first + 4; ++i) {
        // The rays travel as vertex normals. Their depth is compared within a thousandth of the
        // far distance, as the float error grows with that distance.
        EXPECT_NEAR(rays[i].numbers.at(2), camera->GetFarClip(), camera->GetFarClip() * 1e-3f) << i;
      }
      EXPECT_LT(rays[first].numbers.at(0), 0.0);
      EXPECT_GT(rays[first + 1].numbers.at(0), 0.0);
    }
    if (c.stereoMode != 0) {
      // Each eye gets the unit square and identity view, drawing to itself alone; both eyes after.
      const auto masks = device->Only(kRenderDeviceOperationSetStereoEyeMask);
      // One mask for each eye and one to finish: 1, then 2, then 3, which is both bits together.
      // Without the last, later draws would reach the second eye only.
      ASSERT_EQ(masks.size(), 3u);
      EXPECT_EQ(masks[0].numbers.at(0), 1.0);
      EXPECT_EQ(masks[1].numbers.at(0), 2.0);
      EXPECT_EQ(masks[2].numbers.at(0), 3.0);
      // Two matrices for each of the two eyes.
      EXPECT_EQ(device->Count(kRenderDeviceOperationSetStereoMatrix), 4u);
    }
    GetRenderTargetPool().Release(target);
  }
  // The arguments are the stereo mode and the eye: side by side, the second eye starts at the
  // middle, while in mode 2 it has the full width.
  EXPECT_FLOAT_EQ(GetScreenQuadTextureRange(1, 1).start, 0.5f);
  EXPECT_FLOAT_EQ(GetScreenQuadTextureRange(2, 1).width, 1.0f);
}

TEST_F(ScreenShadowPassTest, TheDrawAppliesThePassOfTheSoftAndProjectionChoice) {
  // Pass 1 soft perspective, pass 2 soft for any projection.
  InstallShader(kShadowProjectionSoftPerspective, kShadowProjectionSoft);
  RenderPresetTable* presets = InstallSoftShadowPresets();
  ASSERT_NE(presets, nullptr);
  // Fetched after the shader is installed, so its active sub-shader is the one whose passes were
  // tagged above.
  Material* material = GetScreenShadowMaterial();
  ASSERT_NE(material, nullptr);
  SubShader* sub = GetShaderDataOf(material->GetShaderOrDefault())->GetActiveSubShader();
  struct Case {
    int32_t shadowType;
    int32_t shaderLevel;
    bool orthographic;
    int32_t pass;
  } cases[] = {
      {2, 30, false, 1},  // soft, perspective
      {2, 30, true, 2},   // soft, orthographic: the general soft pass
      {1, 30, false, 0},  // hard: no hard-perspective pass, so pass 0
      {2, 20, false, 0},  // the shader level rules soft out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shadowType << " " << c.shaderLevel << " " << c.orthographic);
    // Soft shadows depend on the shader level as well as on the light: the first and last cases
    // differ only here, 30 against 20, and the last falls back to pass 0.
    GetGraphicsCapabilities()->shaderLevel = c.shaderLevel;
    camera->settings.orthographic = c.orthographic ? 1 : 0;
    device->calls.clear();
    RenderTarget* target = Run(NewShadowMap(), c.shadowType, 0);
    ASSERT_NE(target, nullptr);
    const auto applied = device->Only(kRenderDeviceOperationApplyGpuPrograms);
    ASSERT_EQ(applied.size(), 1u);
    // The pass is recognised by its vertex program, since the device records programs and not pass
    // numbers.
    const ShaderVariant* variant = sub->passes[static_cast<size_t>(c.pass)]->GetProgram(kShaderStageVertex)->variants[0];
    // Rules out a match of null with null, which would let any pass succeed.
    ASSERT_NE(variant->GetDeviceProgram(), nullptr);
    EXPECT_EQ(applied[0].items[kShaderStageVertex], variant->GetDeviceProgram());
    GetRenderTargetPool().Release(target);
  }
  camera->settings.orthographic = 0;
  SetGlobalSlot(kSlotRenderPresetTable, nullptr);
  DestroyObjectNow(presets);
}

TEST_F(ScreenShadowPassTest, CollectingScreenShadowsDrawsMonoWithTheMapsValuesBoundAndPutsStereoBack) {
  InstallShader(nullptr, nullptr);
  LightShadowValues values{};
  for (int32_t k = 0; k < kShadowCascadeCount; ++k) values.worldToShadow[k].SetScale({2.0f, 2.0f, 2.0f});
  // The count is the last slot that differs from the first, plus one. Four equal matrices give 1;
  // changing slot 2 gives 3, even though slot 1 still equals slot 0.
  EXPECT_EQ(CountStoredCascades(values), 1);
  values.worldToShadow[2].SetScale({3.0f, 3.0f, 3.0f});
  EXPECT_EQ(CountStoredCascades(values), 3);
  // Back to a single cascade, which the keyword check and the comparison of slot 3 below both rely
  // on.
  values.worldToShadow[2] = values.worldToShadow[0];
  light->shadows.strength = 0.75f;
  ShaderRenderState* state = GetGlobalShaderRenderState();
  for (int32_t stereoMode : {0, 1}) {
    SCOPED_TRACE(stereoMode);
    device->calls.clear();
    device->stereoMode = stereoMode;
    state->keywords.words[0] = 0;
    if (stereoMode == 1) state->keywords.Set(kStereoPackedKeyword);
    // -1 is no stereo mode, so if the callback never runs the check for 0 fails instead of passing
    // by default.
    int32_t stereoDuringPass = -1;
    bool keywordDuringPass = false;
    // Reads the state at the moment the quad begins, because stereo is off only during the pass
    // and would look untouched before and after it.
    device->inspect = [&](RecordedCall& call) {
      if (call.operation != kRenderDeviceOperationImmediateBegin) return;
      stereoDuringPass = device->stereoMode;
      keywordDuringPass = state->keywords.Has(kStereoPackedKeyword);
    };
    RenderTarget* map = NewShadowMap();
    // The light's cookie goes to the pass as its light texture.
    light->hasCookie = 1;
    const LightCookieBinding cookie{77, 2, 1.0f, 1.0f, 1.0f, 1.0f};
    RenderTarget* screen = CollectScreenSpaceShadows(*camera, map, *light, values, 1, 0, *state, &cookie);
    // The callback refers to variables of this loop turn, so it has to be gone before they are.
    device->inspect = nullptr;
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(device->Count(kRenderDeviceOperationImmediateBegin), 1u) << "one quad over the screen";
    EXPECT_EQ(stereoDuringPass, 0);
    EXPECT_FALSE(keywordDuringPass);
    // Both the device's mode and the keyword must return to what they were: on for the stereo
    // turn, and still off for the other.
    EXPECT_EQ(device->stereoMode, stereoMode);
    EXPECT_EQ(state->keywords.Has(kStereoPackedKeyword), stereoMode == 1);
    EXPECT_TRUE(state->keywords.Has(kShadowKeywordSingleCascade));
    EXPECT_TRUE(state->keywords.Has(kShadowKeywordScreenSpace)) << "the receivers' variant";
    EXPECT_EQ(device->builtins.textures[kBuiltinTextureShadowMap].texture, map->GetUnscaledTextureId());
    // The last slot is filled too, although only one cascade is in use.
    EXPECT_TRUE(Matrix44::EqualsWithin(device->builtins.matrices[kBuiltinMatrixWorldToShadow + 3],
                                       values.worldToShadow[0], 0.0f));
    // 1 - 0.75 = 0.25, from the strength set above.
    EXPECT_FLOAT_EQ(device->builtins.vectors[kBuiltinVectorMainLightShadowInfo][0], 0.25f);
    EXPECT_GE(state->globalValues.Find(kSheetTexture, ShaderPropertyName::IdFromString("_LightTexture")), 0);
    light->hasCookie = 0;
    GetRenderTargetPool().Release(screen);
  }
  device->stereoMode = 0;
  state->keywords.words[0] = 0;
}

// The forward list's main directional light with a map the camera's table already holds: outside
// stereo that entry is the screen texture itself; in stereo the map is resolved again into a screen
// texture the list owns and gives back.
TEST_F(ScreenShadowPassTest, AForwardListsCachedDirectionalMapGivesItsReceiversAScreenTexture) {
  InstallShader(nullptr, nullptr);
  // Opts the camera into screen-space shadows; the services' other answers stay at their defaults.
  struct ScreenTier : CameraRenderServices {
    bool WantsScreenSpaceShadows() override { return true; }
  } tier;
  SetCameraRenderServices(&tier);
  StereoVr vr;
  // The table's key for this light: the entry is inserted under it, so the list's light and the
  // cached map belong together.
  light->ownerId = 41;
  light->shadows.type = 1;
  VisibleLightRecord visible{};
  visible.lightData = light;
  visible.shadowCandidate = 1;
  for (const bool stereo : {false, true}) {
    SCOPED_TRACE(stereo);
    SetVrModuleInterface(stereo ? &vr : nullptr);
    ASSERT_EQ(camera->RendersToStereoDisplay(), stereo);
    // Taken before the map is acquired, so at the end of the turn both the map and any screen
    // texture must be accounted for.
    const size_t inUse = GetRenderTargetPool().GetInUseCount();
    RenderTarget* cachedTexture = NewShadowMap();
    LightShadowEntry entry{};
    entry.shadowMap = cachedTexture;
    for (Matrix44& m : entry.values.worldToShadow) m.SetIdentity();
    ASSERT_TRUE(LightShadowTable::Insert(camera->lightShadowTable, entry, light->ownerId));
    auto* context = NewTagged<RenderLoopContext>(kMemoryTagFrame);
    context->camera = camera;
    context->worldToCamera.SetIdentity();
    ForwardListData data;
    data.context = context;
    data.mainLight.light = reinterpret_cast<const VisibleLight*>(&visible);
    // The list and the table's entry name the same map, but the list does not own it: the table is
    // what gives it back.
    data.mainLight.shadowMap = cachedTexture;
    device->calls.clear();
    ForwardShadowHooks hooks;
    hooks.PrepareForwardShadows(data, &data.mainLight, false, 0, GetGlobalShaderRenderState());
    // The receivers' reach: the camera's shadow sphere in the list and the global values, and the
    // fade of strength 1 (no shadow left unfaded) in the device's fade slot.
    CameraViewAdapter view(*camera);
    float sphere[4], distance = 0.0f, radius = 0.0f;
    // Computed here from the same camera, so the list's values can be compared exactly.
    GetShadowSphere(view, sphere, &distance, &radius);
    EXPECT_EQ(data.shadowDistance, distance);
    EXPECT_EQ(data.shadowSphereRadius, radius);
    EXPECT_EQ(device->builtins.vectors[kBuiltinVectorShadowFadeInfo][0], 0.0f);
    const ShaderValueSheet& globals = GetGlobalShaderRenderState()->globalValues;
    const int32_t sphereIndex = globals.Find(kSheetVector, ShaderPropertyName::IdFromString(kShadowSphereName));
    ASSERT_GE(sphereIndex, 0);
    EXPECT_EQ(globals.GetVectorAt(sphereIndex), (ShaderVector{sphere[0], sphere[1], sphere[2], sphere[3]}));
    if (!stereo) {
      EXPECT_EQ(data.mainLight.screenShadowTexture, cachedTexture);
      EXPECT_EQ(device->Count(kRenderDeviceOperationImmediateBegin), 0u) << "nothing drawn again";
    } else {
      ASSERT_NE(data.mainLight.screenShadowTexture, nullptr);
      EXPECT_NE(data.mainLight.screenShadowTexture, cachedTexture);
      EXPECT_EQ(data.mainLight.shadowMap, cachedTexture) << "a stereo display keeps the map";
      EXPECT_EQ(device->Count(kRenderDeviceOperationImmediateBegin), 1u);
    }
    // The receivers sample the screen texture.
    ShaderRenderState receiver{};
    hooks.ApplyForwardShadow(&data.mainLight, receiver);
    EXPECT_TRUE(receiver.keywords.Has(kShadowKeywordScreenSpace));
    EXPECT_EQ(device->builtins.textures[kBuiltinTextureShadowMap].texture,
              data.mainLight.screenShadowTexture->GetUnscaledTextureId());
    // The list gives back only what it owns. Outside stereo its screen texture is the table's own
    // map, which must be left for ReleaseAll; otherwise it would be released twice.
    hooks.ReleaseForwardShadowMaps(data);
    LightShadowTable::ReleaseAll(camera->lightShadowTable);
    EXPECT_EQ(GetRenderTargetPool().GetInUseCount(), inUse) << "the list's screen texture and the table's map went back";
    // The list outlives the context until the end of this turn, so its pointer is cleared before
    // the context is freed.
    data.context = nullptr;
    DeleteTagged(context, kMemoryTagFrame);
  }
  // The VR module and the services are locals of this test, so the globals must stop pointing at
  // them before it returns.
  SetVrModuleInterface(nullptr);
  SetCameraRenderServices(nullptr);
}

TEST_F(ScreenShadowPassTest, ThePassFollowsTheProjectionTag) {
  struct Case {
    const char* pass1;
    const char* pass2;
    bool soft, perspective;
    int32_t pass;
  } cases[] = {
      {kShadowProjectionHardPerspective, kShadowProjectionSoft, false, false, 0},  // orthographic hard
      {kShadowProjectionHardPerspective, kShadowProjectionSoft, false, true, 1},
      {kShadowProjectionSoftPerspective, kShadowProjectionSoft, true, true, 1},
      {kShadowProjectionSoftPerspective, kShadowProjectionSoft, true, false, 2},
      {kShadowProjectionHardPerspective, kShadowProjectionSoft, true, true, 2},  // soft perspective missing
      {nullptr, nullptr, true, true, 0},
      {nullptr, nullptr, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.soft << " " << c.perspective << " " << c.pass);
    Shader* shader = MakeShader({kLightModeAlways, kLightModeAlways, kLightModeAlways});
    SubShader* sub = GetShaderDataOf(shader)->GetActiveSubShader();
    const int32_t tag = NameToIdMap::Lookup(kShadowProjectionTag);
    if (c.pass1 != nullptr) sub->passes[1]->tags[tag] = NameToIdMap::Lookup(c.pass1);
    if (c.pass2 != nullptr) sub->passes[2]->tags[tag] = NameToIdMap::Lookup(c.pass2);
    // A soft request tries the soft perspective pass when the view is perspective and then the
    // general soft pass; a hard one takes only the hard perspective pass. Whatever finds no match
    // ends at pass 0, as a hard orthographic view does.
    EXPECT_EQ(FindScreenShadowPass(*sub, c.soft, c.perspective), c.pass);
  }
}

TEST_F(ScreenShadowPassTest, ShadowSwitchesNeedSupportSettingsAndPreset) {
  Switches switches;
  SetShadowSwitchHooks(&switches);
  // No preset table: shadows are off.
  EXPECT_FALSE(AreShadowsEnabled(false));
  // Support is a separate question from being enabled: the device answers yes even though no
  // preset table is there to turn shadows on.
  EXPECT_TRUE(AreShadowsSupported());
  switches.supported = false;
  EXPECT_FALSE(AreShadowsSupported());
  switches.supported = true;

  RenderPresetTable* presets = InstallSoftShadowPresets();
  ASSERT_NE(presets, nullptr);
  EXPECT_TRUE(AreShadowsEnabled(true));
  EXPECT_TRUE(AreSoftShadowsAllowed());
  presets->SetShadowMode(1);  // hard only
  EXPECT_FALSE(AreSoftShadowsAllowed());
  presets->SetShadowMode(2);
  // The camera path answers through the same switch.
  EXPECT_TRUE(GetCameraRenderServices().AreShadowsEnabled());
  // Turning off the settings is enough on its own, although the device and the preset still allow
  // shadows.
  switches.settingsOn = false;
  EXPECT_FALSE(AreShadowsEnabled(false));
  switches.settingsOn = true;
  presets->SetShadowDistance(0.0f);
  // The argument says whether the shadow distance counts. At distance 0 the call with true is
  // refused, while the one with false still passes on mode 2.
  EXPECT_FALSE(AreShadowsEnabled(true));
  EXPECT_TRUE(AreShadowsEnabled(false));
  // Mode 0 turns shadows off even when the distance is not asked about.
  presets->SetShadowMode(0);
  EXPECT_FALSE(AreShadowsEnabled(false));
  // The defaults count the settings' soft options as on; a device restriction rules soft shadows out.
  SetShadowSwitchHooks(nullptr);
  presets->SetShadowMode(2);
  presets->SetShadowDistance(50.0f);
  EXPECT_TRUE(AreShadowsEnabled(true));
  EXPECT_TRUE(AreSoftShadowsAllowed());
  // Overrides a single hook and leaves the rest at their defaults, so the refusal below can only
  // come from the restriction.
  struct Restricted : ShadowSwitchHooks {
    bool DeviceRestrictsSoftShadows() override { return true; }
  } restricted;
  SetShadowSwitchHooks(&restricted);
  EXPECT_FALSE(AreSoftShadowsAllowed());
  // Cleared here because the hooks are locals: the fixture's own reset runs only after they are
  // gone.
  SetShadowSwitchHooks(nullptr);
  SetGlobalSlot(kSlotRenderPresetTable, nullptr);
  DestroyObjectNow(presets);
}

}  // namespace
