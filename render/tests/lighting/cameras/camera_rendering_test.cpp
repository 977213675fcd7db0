// A camera's render from its culling output on the recording test device: the depth texture drawn
// before the scene and given back after it, the depth-normals texture with its configured shader,
// which of the two the deferred paths leave to the camera, what a quiet override render leaves out,
// the stereo mode reset, the clears of each clear mode with the colour decoded in a linear project,
// and the guard against a render started from the camera's own pre-render call.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/math/color_space.h"
#include "foundation/math/gradient.h"
#include "foundation/reporting/report.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/lighting/cameras/camera_render_services.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/textures/targets/render_target.h"
#include "render/tests/pipeline/loop/render_loop_test_support.h"

namespace {

// Records what the render asks of the parts that draw for the camera and notify around it.
class NotingRenderServices : public CameraRenderServices {
 public:
  bool HasScriptManager() override { return true; }
  ManagedMethodRef GetManagedHookMethod(int32_t hook) override {
    // The cull's own hook is not part of the render.
    if (hook == kCameraManagedHookPreRender) notes.push_back("pre-render");
    if (hook == kCameraManagedHookPostRender) notes.push_back("post-render");
    return ManagedMethodRef{};
  }
  void RenderHalos(ViewRenderData*, ShaderRenderState&, const Matrix44&) override {
    notes.push_back("halos");
    const ShaderKeywordSet& keywords = GetGlobalShaderRenderState()->keywords;
    stereoModesAtHalos.push_back({GetCurrentRenderDevice()->stereoMode,
                                  keywords.Has(kStereoPackedKeyword) || keywords.Has(kStereoInstancedKeyword)});
  }
  bool HasEnabledFlareSwitch(Camera&) override { return true; }
  void RenderFlares(ViewRenderData*, ShaderRenderState&, const Matrix44&, Camera&) override { notes.push_back("flares"); }
  // The depth texture's events: what was drawn before each and the camera's held depth target.
  void RunCommandBufferEvent(Camera& camera, int32_t event, RenderNodeQueue& queue) override {
    if (event >= 0 && event <= 3) {
      RenderDevice* device = GetCurrentRenderDevice();
      depthEvents.push_back({event, drawnCount(), camera.temporaryTargets[event < 2 ? 0 : 1], device->cameraRenderSwitch});
      // A buffer before the pass that turns the camera's switch on.
      if (event == 0 || event == 2) device->ResetCameraRenderSwitch(true);
    }
    CameraRenderServices::RunCommandBufferEvent(camera, event, queue);
  }
  bool HasEnabledScreenElementLayer(Camera&) override { return true; }
  bool WantsScreenSpaceShadows() override { return screenShadows; }
  bool AreShadowsEnabled() override { return screenShadows; }
  bool screenShadows = false;
  void RenderScreenElements(Camera&) override { notes.push_back("screen elements"); }

  std::vector<std::string> notes;
  struct StereoState {
    int32_t mode;
    bool keyword;
  };
  std::vector<StereoState> stereoModesAtHalos;
  struct DepthEvent {
    int32_t event;
    size_t drawnBefore;
    RenderTarget* target;
    bool cameraSwitch;  // the device's per-camera switch when the event ran
  };
  std::vector<DepthEvent> depthEvents;
  size_t (*drawnCount)() = nullptr;
};

int LinearColorSpace() { return 1; }

// The camera's rendering-path setting.
constexpr int32_t kForwardPath = 1;
constexpr int32_t kDeferredShadingPath = 3;

class CameraRenderingTest : public RenderLoopTest {
 protected:
  void SetUp() override {
    RenderLoopTest::SetUp();
    services.drawnCount = [] { return drawn().size(); };
    SetCameraRenderServices(&services);
    camera = NewCamera();
    camera->postRenderCallbacks.tag = kMemoryTagDefault;
    ASSERT_NE(camera->postRenderCallbacks.PushBack({&NotePostRenderCallback, &services}), nullptr);
  }
  void TearDown() override {
    camera->postRenderCallbacks.FreeStorage();
    drawables.clear();
    SetColorSpaceSettingSource(nullptr);
    SetCameraRenderServices(nullptr);
    RenderLoopTest::TearDown();
  }
  static void NotePostRenderCallback(Camera&, void* services) {
    static_cast<NotingRenderServices*>(services)->notes.push_back("after-render callback");
  }
  // One cull and render of the camera with flags; overrideShader, when given, replaces the
  // camera's shaders for the render.
  void Render(uint32_t flags, Shader* overrideShader = nullptr) {
    CullingOutput output;
    output.Construct();
    camera->Cull(output, 0);
    ASSERT_TRUE(output.valid);
    output.overrideShader = overrideShader;
    camera->Render(output, *GetGlobalShaderRenderState(), flags);
    output.Destroy();
  }
  std::vector<RecordedCall> Clears() const { return device->Only(kRenderDeviceOperationClear); }

  NotingRenderServices services;
  Camera* camera = nullptr;
  std::vector<std::unique_ptr<OneMaterialDrawable>> drawables;
};

TEST_F(CameraRenderingTest, ADepthTextureIsDrawnIntoAPooledDepthTargetBeforeTheSceneAndPublished) {
  MaterialValueBlock* block = MakeBlock(MakeCasterShader());
  for (int32_t i = 0; i < 3; ++i) {
    drawables.push_back(std::make_unique<OneMaterialDrawable>(block));
    // In front of the camera, which looks along its entity's +z.
    const AABB box{{0.0f, 0.0f, 4.0f + static_cast<float>(i)}, {0.5f, 0.5f, 0.5f}};
    drawables.back()->block.worldBounds = box;
    drawables.back()->sceneIndex = scene->AddEntry(drawables.back().get(), 0, box);
  }
  const int32_t depthTexture = ShaderPropertyName::IdFromString("_DepthTexture");
  const ShaderValueSheet& global = GetGlobalShaderRenderState()->globalValues;
  // Without the bit first: no depth pass and no texture.
  for (const bool wanted : {false, true}) {
    SCOPED_TRACE(wanted);
    camera->SetAuxiliaryTextureFlags(wanted ? kCameraDepthTexture : 0);
    services.depthEvents.clear();
    drawn().clear();
    Render(kCameraWalkRenderFlags);
    const int32_t published = global.Find(kSheetTexture, depthTexture);
    if (!wanted) {
      EXPECT_TRUE(services.depthEvents.empty());
      EXPECT_LT(published, 0);
      EXPECT_EQ(drawn().size(), 3u) << "the scene alone";
      continue;
    }
    ASSERT_EQ(services.depthEvents.size(), 2u);
    // Nothing drawn before the depth pass, its three objects in it, the scene after it.
    EXPECT_EQ(services.depthEvents[0].drawnBefore, 0u);
    EXPECT_EQ(services.depthEvents[1].drawnBefore, 3u);
    EXPECT_EQ(drawn().size(), 6u);
    RenderTarget* target = services.depthEvents[1].target;
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->format, kRenderTargetFormatDepth);
    // The pass put the per-camera switch back before the event after it, and the render again.
    EXPECT_FALSE(services.depthEvents[1].cameraSwitch);
    const auto resets = device->Only(kRenderDeviceOperationResetCameraRenderSwitch);
    ASSERT_GE(resets.size(), 3u);
    EXPECT_EQ(resets.back().numbers.at(0), 0.0);
    EXPECT_FALSE(device->cameraRenderSwitch);
    ASSERT_GE(published, 0);
    EXPECT_EQ(reinterpret_cast<const ShaderTextureValue*>(global.ValueAt(published))->binding.textureId,
              target->textureId);
    // The render gave the target back.
    EXPECT_EQ(camera->temporaryTargets[0], nullptr);
    EXPECT_EQ(GetRenderTargetPool().GetInUseCount(), 0u);
    EXPECT_GE(GetRenderTargetPool().GetFreeCount(), 1u);
  }
}

TEST_F(CameraRenderingTest, ADepthNormalsTextureNeedsTheConfiguredShaderAndIsPublished) {
  auto* config = static_cast<GraphicsConfig*>(CreateObjectOfType(&GraphicsConfig::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(config, nullptr);
  config->ResetToDefaults();
  SetGlobalSlot(kSlotGraphicsConfig, config);
  camera->SetAuxiliaryTextureFlags(kCameraDepthNormalsTexture);
  const int32_t property = ShaderPropertyName::IdFromString("_DepthNormalsTexture");
  const ShaderValueSheet& global = GetGlobalShaderRenderState()->globalValues;
  // No shader in the setting: nothing is made.
  Render(kCameraWalkRenderFlags);
  EXPECT_TRUE(services.depthEvents.empty());
  EXPECT_LT(global.Find(kSheetTexture, property), 0);
  config->GetBuiltinShaderSetting(kBuiltinShaderDepthNormals)->shader = MakeShader({kLightModeAlways})->GetObjectId();
  Render(kCameraWalkRenderFlags);
  ASSERT_EQ(services.depthEvents.size(), 2u);
  EXPECT_EQ(services.depthEvents[0].event, 2);
  EXPECT_EQ(services.depthEvents[1].event, 3);
  EXPECT_FALSE(services.depthEvents[1].cameraSwitch) << "the pass reset the switch event 2 turned on";
  RenderTarget* target = services.depthEvents[1].target;
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->format, kRenderTargetFormatDefault);
  const int32_t published = global.Find(kSheetTexture, property);
  ASSERT_GE(published, 0);
  EXPECT_EQ(reinterpret_cast<const ShaderTextureValue*>(global.ValueAt(published))->binding.textureId,
            target->textureId);
  EXPECT_EQ(camera->temporaryTargets[1], nullptr);
  EXPECT_EQ(GetRenderTargetPool().GetInUseCount(), 0u);
  SetGlobalSlot(kSlotGraphicsConfig, nullptr);
  DestroyObjectNow(config);
}

TEST_F(CameraRenderingTest, ScreenSpaceShadowsWantADepthTextureUnlessAnUnmarkedOverrideShaderDraws) {
  services.screenShadows = true;
  camera->settings.renderingPath = kForwardPath;
  camera->SetAuxiliaryTextureFlags(0);
  Shader* plain = MakeShader({kLightModeAlways});
  Shader* marked = MakeShader({kLightModeAlways});
  GetShaderDataOf(marked)->shaderFlag = 1;
  struct Case {
    Shader* overrideShader;
    uint8_t directionalShadows;
    bool depthTexture;
  } cases[] = {{nullptr, 1, true}, {plain, 1, false}, {marked, 1, true}, {nullptr, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.overrideShader == plain ? "plain" : c.overrideShader == marked ? "marked" : "none")
                                    << " " << int(c.directionalShadows));
    services.depthEvents.clear();
    CullingOutput output;
    output.Construct();
    camera->Cull(output, 0);
    ASSERT_TRUE(output.valid);
    output.overrideShader = c.overrideShader;
    output.directionalShadows = c.directionalShadows;
    GetCameraRegistry()->SetCurrentCamera(camera);
    camera->PrepareRenderState(output, nullptr, kCameraWalkRenderFlags);
    std::vector<int32_t> events;
    for (const NotingRenderServices::DepthEvent& event : services.depthEvents) events.push_back(event.event);
    EXPECT_EQ(events, c.depthTexture ? (std::vector<int32_t>{0, 1}) : std::vector<int32_t>{});
    for (RenderTarget*& held : camera->temporaryTargets) {
      if (held != nullptr) GetRenderTargetPool().Release(held);
      held = nullptr;
    }
    output.Destroy();
  }
  GetCameraRegistry()->SetCurrentCamera(nullptr);
}

TEST_F(CameraRenderingTest, TheDeferredPathsDecideWhichDepthTexturesAreDrawn) {
  auto* config = static_cast<GraphicsConfig*>(CreateObjectOfType(&GraphicsConfig::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(config, nullptr);
  config->ResetToDefaults();
  config->GetBuiltinShaderSetting(kBuiltinShaderDepthNormals)->shader = MakeShader({kLightModeAlways})->GetObjectId();
  SetGlobalSlot(kSlotGraphicsConfig, config);
  GraphicsCapabilities* caps = GetGraphicsCapabilities();
  caps->path3Capable = 1;
  struct Case {
    int32_t path;
    uint8_t deferredSuppliesDepth;
    uint32_t requested;
    std::vector<int32_t> events;
  };
  const Case cases[] = {
      {kForwardPath, 0, kCameraDepthNormalsTexture, {2, 3}},
      {kForwardPath, 0, kCameraDepthTexture | kCameraDepthNormalsTexture, {0, 1, 2, 3}},
      // The deferred paths make their own normals, and a depth texture unless the device's G-buffer
      // depth serves as one.
      {kDeferredShadingPath, 0, 0, {0, 1}},
      {kDeferredShadingPath, 0, kCameraDepthNormalsTexture, {0, 1}},
      {kDeferredShadingPath, 1, kCameraDepthTexture | kCameraDepthNormalsTexture, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << "path " << test.path << " supplies " << int(test.deferredSuppliesDepth)
                                    << " requested " << test.requested);
    camera->settings.renderingPath = test.path;
    caps->renderTargets.depthTextureOfColorTarget = test.deferredSuppliesDepth;
    camera->SetAuxiliaryTextureFlags(test.requested);
    services.depthEvents.clear();
    CullingOutput output;
    output.Construct();
    camera->Cull(output, 0);
    ASSERT_TRUE(output.valid);
    // The pooled targets take the current camera's size.
    GetCameraRegistry()->SetCurrentCamera(camera);
    camera->PrepareRenderState(output, nullptr, kCameraWalkRenderFlags);
    std::vector<int32_t> events;
    for (const NotingRenderServices::DepthEvent& event : services.depthEvents) events.push_back(event.event);
    EXPECT_EQ(events, test.events);
    for (RenderTarget*& held : camera->temporaryTargets) {
      if (held != nullptr) GetRenderTargetPool().Release(held);
      held = nullptr;
    }
    output.Destroy();
  }
  caps->path3Capable = 0;
  caps->renderTargets.depthTextureOfColorTarget = 0;
  SetGlobalSlot(kSlotGraphicsConfig, nullptr);
  DestroyObjectNow(config);
}

TEST_F(CameraRenderingTest, AQuietOverrideRenderDrawsNoFlaresHalosOrScreenElementsAndSendsNoNotifications) {
  Render(kCameraWalkRenderFlags);
  EXPECT_EQ(services.notes, (std::vector<std::string>{"pre-render", "after-render callback", "post-render", "halos",
                                                       "flares", "screen elements"}));
  services.notes.clear();
  // The on-demand form with an override shader: flags 65.
  Render(kRenderFlagForce | kRenderFlagQuiet, MakeShader({kLightModeAlways}));
  EXPECT_EQ(services.notes, std::vector<std::string>{});
  EXPECT_FALSE(camera->IsRendering());
}

TEST_F(CameraRenderingTest, AStereoRenderLeavesTheDeviceInMonoWithBothStereoKeywordsOff) {
  // The packed mode takes the device's value for it (0 on this device), the instanced mode is 2.
  const std::pair<uint32_t, int32_t> modes[] = {{kRenderFlagStereoPacked, 0}, {kRenderFlagStereoInstanced, 2}};
  for (const auto& [stereo, mode] : modes) {
    SCOPED_TRACE(stereo);
    services.stereoModesAtHalos.clear();
    Render(kCameraWalkRenderFlags | stereo);
    // Stereo while the flares and halos drew, mono at the end.
    ASSERT_FALSE(services.stereoModesAtHalos.empty());
    for (const NotingRenderServices::StereoState& state : services.stereoModesAtHalos) {
      EXPECT_EQ(state.mode, mode);
      EXPECT_TRUE(state.keyword);
    }
    EXPECT_EQ(device->stereoMode, 0);
    const ShaderRenderState& state = *GetGlobalShaderRenderState();
    EXPECT_FALSE(state.keywords.Has(kStereoPackedKeyword));
    EXPECT_FALSE(state.keywords.Has(kStereoInstancedKeyword));
  }
}

TEST_F(CameraRenderingTest, EachClearModeClearsItsMaskAndModeFourNothing) {
  struct Case {
    int32_t clearMode;
    size_t clears;
    double mask;
  };
  const Case cases[] = {{kCameraClearSolidColor, 1, 7}, {kCameraClearDepthOnly, 1, 6}, {kCameraClearNothing, 0, 0}};
  camera->SetBackgroundColor(FloatColor{0.5f, 0.25f, 0.125f, 1.0f});
  for (const Case& test : cases) {
    SCOPED_TRACE(test.clearMode);
    camera->SetClearFlags(test.clearMode);
    device->calls.clear();
    Render(kCameraWalkRenderFlags);
    const std::vector<RecordedCall> clears = Clears();
    ASSERT_EQ(clears.size(), test.clears);
    if (test.clears != 0) {
      EXPECT_EQ(clears[0].numbers.at(0), test.mask);
    }
    // The camera's own clear does the same.
    device->calls.clear();
    camera->Clear(false);
    EXPECT_EQ(Clears().size(), test.clears);
  }
}

TEST_F(CameraRenderingTest, InALinearProjectTheClearColourIsDecodedFromSrgb) {
  camera->SetClearFlags(kCameraClearSolidColor);
  camera->SetBackgroundColor(FloatColor{0.5f, 0.25f, 0.75f, 0.5f});
  std::vector<float> colors;
  device->inspect = [&colors](RecordedCall& call) {
    if (call.operation != kRenderDeviceOperationClear) return;
    const float* color = static_cast<const float*>(call.pointers.at(0));
    colors.assign(color, color + 4);
  };
  camera->Clear(false);
  EXPECT_EQ(colors, (std::vector<float>{0.5f, 0.25f, 0.75f, 0.5f}));
  SetColorSpaceSettingSource(&LinearColorSpace);
  camera->Clear(false);
  // RGB decoded, alpha as it is.
  EXPECT_EQ(colors, (std::vector<float>{SrgbToLinear(0.5f), SrgbToLinear(0.25f), SrgbToLinear(0.75f), 0.5f}));
  device->inspect = nullptr;
}

// Rendering the camera again from its own pre-render call is refused with a warning.
Camera* gRenderAgain = nullptr;
int32_t gNestedWarnings = 0;
void CountNestedWarnings(const CoreString* message, const CoreString*, int32_t, uint8_t) {
  if (message != nullptr && std::string(message->CStr()).find("from its own rendering") != std::string::npos) {
    ++gNestedWarnings;
  }
}
void RenderAgainFromPreRender(Object*) {
  Camera* camera = gRenderAgain;
  gRenderAgain = nullptr;
  if (camera == nullptr) return;
  CullingOutput output;
  output.Construct();
  output.valid = 1;
  camera->Render(output, *GetGlobalShaderRenderState(), kCameraWalkRenderFlags);
  output.Destroy();
}

TEST_F(CameraRenderingTest, ARenderStartedFromTheCamerasOwnPreRenderIsRefused) {
  CallbackList& preRender = GetEngineEventList(kEventListCameraRender);
  ASSERT_TRUE(preRender.Add(ToCallbackFunction(&RenderAgainFromPreRender), nullptr, nullptr));
  gRenderAgain = camera;
  camera->SetClearFlags(kCameraClearSolidColor);
  device->calls.clear();
  gNestedWarnings = 0;
  ASSERT_TRUE(AddReportListener(&CountNestedWarnings));
  Render(kCameraWalkRenderFlags);
  RemoveReportListener(&CountNestedWarnings);
  preRender.Remove(ToCallbackFunction(&RenderAgainFromPreRender));
  EXPECT_EQ(gNestedWarnings, 1);
  // Only the outer render cleared.
  EXPECT_EQ(Clears().size(), 1u);
}

}  // namespace
