// A camera rendered outside the frame's walk on the recording device: on demand with and without
// the device state put back, the one-frame renderers dropped after it, the preview kind's skipped
// before-render calls; into cube faces (the refused targets, an empty mask, the six view matrices
// and the inverted winding only while they draw); and the stereo render without and with a VR
// runtime that asks for the right eye only.
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "objects/interfaces/before_render_hooks.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/transforms/transform.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/lighting/cameras/saved_render_context.h"
#include "objects/interfaces/vr_module_interface.h"
#include "render/tests/lighting/cameras/null_vr_module.h"
#include "render/lighting/renderables/one_frame_renderables.h"
#include "render/pipeline/nodes/scene_renderer_set.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/tests/pipeline/loop/render_loop_test_support.h"
#include "render/textures/cube_texture.h"
#include "render/textures/targets/render_target.h"

namespace {

// What each camera render showed the loop: the camera's view and the device's winding switch.
class ViewRecordingHooks : public RecordingLoopHooks {
 public:
  void FireCameraEvent(Camera& camera, int32_t event, RenderNodeQueue* nodes) override {
    if (event == kEventBeforeForwardOpaque) {
      views.push_back(camera.GetWorldToCameraMatrix());
      inverted.push_back(GetCurrentRenderDevice()->invertCulling);
    }
    RecordingLoopHooks::FireCameraEvent(camera, event, nodes);
  }
  std::vector<Matrix44> views;
  std::vector<bool> inverted;
};

class FakeVr final : public NullVrModule {
 public:
  bool IsActive() override { return true; }
  Matrix44 GetEyeViewMatrix(Camera&, int32_t eye) override {
    Matrix44 m;
    m.SetTranslate({eye == 0 ? 0.03f : -0.03f, 0.0f, 0.0f});
    return m;
  }
  Matrix44 GetEyeProjectionMatrix(Camera&, int32_t) override {
    Matrix44 m;
    m.SetPerspective(90.0f, 1.0f, 0.3f, 100.0f);
    return m;
  }
  int32_t GetEyeTextureWidth() override { return 64; }
  int32_t GetEyeTextureHeight() override { return 64; }
  void BeginStereoCamera(Camera&, bool combinedCull) override { combined.push_back(combinedCull); }
  void FinishStereoCamera(Camera&) override { ++ends; }
  void BeginEye(Camera&, int32_t eye, int32_t) override { eyes.push_back(eye); }
  std::vector<bool> combined;
  std::vector<int32_t> eyes;
  int32_t ends = 0;
};

int gPreRenderCalls = 0;
void CountPreRender(Camera*) { ++gPreRenderCalls; }

class CameraOnDemandTest : public RenderLoopTest {
 protected:
  void SetUp() override {
    RenderLoopTest::SetUp();
    SetRenderLoopHooks(&views);
    CreateCameraRegistry();
    camera = NewCamera();
    GetTransformOfEntity(camera->GetOwner())->SetLocalPosition(position);
    identity.SetIdentity();
  }
  void TearDown() override {
    SetVrModuleInterface(nullptr);
    camera->ClearTemporaryRenderers(0);
    for (Object* object : objects) DestroyObjectNow(object);
    DestroyCameraRegistry();
    RenderLoopTest::TearDown();
    if (namesMade) ShaderPropertyName::ReleaseRegistry();
  }
  // Property names need real ids (a value sheet takes no entry for a name without one), from the
  // members' own initialisers on, which ask for ids before SetUp runs.
  static bool StartNames() {
    if (ShaderPropertyName::IsRegistryStarted()) return false;
    ShaderPropertyName::InitializeRegistry();
    return true;
  }
  bool namesMade = StartNames();
  void AddOneFrameRenderer() {
    ASSERT_NE(MeshRenderable::Create(identity, nullptr, {{0, 0, 0}, {1, 1, 1}}, 0, 0, 0, 0, 0, camera), nullptr);
  }
  // A device state the renders change: viewport, matrices and a published depth texture.
  void SetDeviceState() {
    device->SetViewport({3, 4, 50, 60});
    world.SetTranslate({1, 0, 0});
    view.SetTranslate({0, 1, 0});
    projection.SetOrtho(-1, 1, -1, 1, 0.5f, 9.0f);
    device->SetWorldMatrix(world);
    device->SetViewMatrix(view);
    device->SetProjectionMatrix(projection);
    GetGlobalShaderRenderState()->globalValues.SetTextureRaw(depthTexture, 77, 2, 0);
  }
  uint32_t DepthBinding() const {
    const ShaderValueSheet& sheet = GetGlobalShaderRenderState()->globalValues;
    const int32_t index = sheet.Find(kSheetTexture, depthTexture);
    if (index < 0) return 0;
    ShaderTextureValue value;
    std::memcpy(&value, sheet.ValueAt(index), sizeof value);
    return value.binding.textureId;
  }
  RenderTarget* NewRenderTexture(int32_t dimension) {
    auto* target =
        static_cast<RenderTarget*>(CreateObjectOfType(&RenderTarget::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    target->width = target->height = 16;
    target->dimension = dimension;
    objects.push_back(target);
    return target;
  }
  size_t ListSize() const { return camera->temporaryRenderers->renderers.size; }

  ViewRecordingHooks views;
  Camera* camera = nullptr;
  const Float3 position{1.0f, 2.0f, 3.0f};
  Matrix44 identity, world, view, projection;
  const int32_t depthTexture = ShaderPropertyName::IdFromString("_DepthTexture");
  std::vector<Object*> objects;
};

TEST_F(CameraOnDemandTest, RenderNowPutsTheDeviceBackUnlessAskedNotToAndDropsTheOneFrameRenderers) {
  // The recording device answers its getters with the null device's values (a 1 x 1 viewport and
  // identity matrices): a restore gives those back as the last values set.
  RectInt before;
  device->GetViewport(&before);
  for (const uint32_t flags : {4u, 20u}) {
    SCOPED_TRACE(flags);
    SetDeviceState();
    AddOneFrameRenderer();
    views.views.clear();
    device->viewports.clear();
    camera->RenderNow(flags);
    ASSERT_EQ(views.views.size(), 1u) << "one render";
    EXPECT_EQ(ListSize(), 0u);
    ASSERT_FALSE(device->viewports.empty());
    const RectInt last = device->viewports.back();
    const bool restored = flags == 4u;
    // The camera's projection stays without the restore.
    EXPECT_EQ(device->projectionMatrix.IsIdentity(0.0f), restored);
    if (restored) {
      EXPECT_TRUE(last.width == before.width && last.height == before.height);
      EXPECT_TRUE(device->worldMatrix.IsIdentity(0.0f));
      EXPECT_EQ(DepthBinding(), 77u);
    }
  }
}

// The before-render calls: the two installed hooks (the first given the camera) and the callback
// list, each once per on-demand render, none for a preview camera.
Camera* gHookedCamera = nullptr;
int gHookCalls[2] = {0, 0};
void FirstBeforeRenderHook(void* camera) {
  gHookedCamera = static_cast<Camera*>(camera);
  ++gHookCalls[0];
}
void SecondBeforeRenderHook() { ++gHookCalls[1]; }

TEST_F(CameraOnDemandTest, APreviewCameraSkipsTheBeforeRenderCalls) {
  CallbackList& list = GetEngineEventList(kEventListCameraRenderCanvases);
  ASSERT_TRUE(list.Add(ToCallbackFunction(&CountPreRender), nullptr, nullptr));
  SetBeforeRenderHooks(&FirstBeforeRenderHook, &SecondBeforeRenderHook);
  gPreRenderCalls = 0;
  gHookCalls[0] = gHookCalls[1] = 0;
  gHookedCamera = nullptr;
  camera->RenderNow(4);
  EXPECT_EQ(gPreRenderCalls, 1);
  EXPECT_EQ(gHookCalls[0], 1);
  EXPECT_EQ(gHookCalls[1], 1);
  EXPECT_EQ(gHookedCamera, camera);
  camera->SetCameraKind(4);
  camera->RenderNow(4);
  EXPECT_EQ(gPreRenderCalls, 1);
  EXPECT_EQ(gHookCalls[0], 1);
  EXPECT_EQ(gHookCalls[1], 1);
  SetBeforeRenderHooks(nullptr, nullptr);
  list.Remove(&CountPreRender);
}

TEST_F(CameraOnDemandTest, CubeRendersRefuseOtherTargetsAndAnEmptyMaskChangesNothing) {
  auto* dxt = static_cast<CubeTexture*>(CreateObjectOfType(&CubeTexture::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  objects.push_back(dxt);
  ASSERT_TRUE(dxt->Init(16, 16, kPixelFormatDXT1, 0, 0, 1, nullptr));
  {
    ReportCapture reports;
    EXPECT_FALSE(camera->RenderToCubemap(dxt, 63));
    EXPECT_FALSE(camera->RenderToCubemap(NewRenderTexture(kTextureDimension2D), 63));
    EXPECT_FALSE(camera->RenderToCubemap(nullptr, 63));
    EXPECT_EQ(reports.Count(), 3u);
  }
  EXPECT_TRUE(views.views.empty());

  camera->SetFieldOfView(40.0f);
  camera->SetAspect(1.5f);
  camera->SetRenderingPath(3);
  RenderTarget* own = NewRenderTexture(kTextureDimension2D);
  camera->SetTargetTexture(own);
  device->calls.clear();
  EXPECT_TRUE(camera->RenderToCubemap(NewRenderTexture(4), 0));
  EXPECT_TRUE(views.views.empty());
  EXPECT_EQ(camera->GetFieldOfView(), 40.0f);
  EXPECT_EQ(camera->GetAspect(), 1.5f);
  EXPECT_EQ(camera->GetRenderingPath(), 3);
  EXPECT_EQ(camera->GetTargetTexture(), own);
  EXPECT_FALSE(device->invertCulling);
}

TEST_F(CameraOnDemandTest, SixFacesSeeTheFaceRowsTimesTheCameraTranslationWithInvertedWinding) {
  ReportCapture reports;  // the render texture's faces are copied by a blit material these tests lack
  EXPECT_TRUE(camera->RenderToCubemap(NewRenderTexture(4), 63));
  ASSERT_EQ(views.views.size(), 6u);
  for (int32_t face = 0; face < 6; ++face) {
    SCOPED_TRACE(face);
    // An independent product: row r of the rotation dotted with (p - position), column by column.
    const CubeFace& f = kCubeFaceTable[face];
    const Float3 rows[3] = {f.right, f.up, f.back};
    const Matrix44& m = views.views[static_cast<size_t>(face)];
    for (int32_t r = 0; r < 3; ++r) {
      EXPECT_FLOAT_EQ(m.Get(r, 0), rows[r].x);
      EXPECT_FLOAT_EQ(m.Get(r, 1), rows[r].y);
      EXPECT_FLOAT_EQ(m.Get(r, 2), rows[r].z);
      const float translation = -(rows[r].x * position.x + rows[r].y * position.y + rows[r].z * position.z);
      EXPECT_NEAR(m.Get(r, 3), translation, 1e-5f);
    }
    EXPECT_TRUE(views.inverted[static_cast<size_t>(face)]);
  }
  EXPECT_FALSE(device->invertCulling);
  EXPECT_EQ(camera->GetFieldOfView(), 60.0f);
}

// A scene renderer around the camera, seen by every face.
class FaceDrawable : public Renderable {
 public:
  FaceDrawable() : Renderable(1) {}
  int32_t FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) override {
    RenderNode& node = nodes[arguments.nodeIndex];
    std::memset(&node, 0, sizeof node);
    node.drawable = this;
    return arguments.nodeIndex;
  }
};

// The cube render's culling filter narrows each face's scene cull: it is called with the face's
// kept entries (on job threads) and what it drops is not drawn.
struct FaceFilter {
  std::atomic<int> calls{0};
  std::atomic<int> seen{0};
  static void Drop(const RendererListEntry*, const AABB*, VisibleIndexList* list, void* self) {
    auto& filter = *static_cast<FaceFilter*>(self);
    filter.calls.fetch_add(1);
    filter.seen.fetch_add(static_cast<int>(list->count));
    list->count = 0;
  }
};

TEST_F(CameraOnDemandTest, ACubeRendersCullingFilterSeesEveryFacesKeptEntries) {
  FaceDrawable drawable;
  drawable.sceneIndex = scene->AddEntry(&drawable, 0, AABB{position, {0.5f, 0.5f, 0.5f}});
  FaceFilter filter;
  EXPECT_TRUE(camera->RenderToCubemap(NewRenderTexture(4), 63, &FaceFilter::Drop, &filter));
  EXPECT_GE(filter.calls.load(), 6);
  EXPECT_EQ(filter.seen.load(), 6);
  // Without a filter nothing narrows the cull (the filter's record stays as it was).
  EXPECT_TRUE(camera->RenderToCubemap(NewRenderTexture(4), 63));
  EXPECT_EQ(filter.seen.load(), 6);
  scene->RemoveRenderer(drawable.sceneIndex);
  scene->ApplyPendingRemovals();
}

TEST_F(CameraOnDemandTest, StereoRendersNothingWithoutAVrRuntimeAndOnlyTheAskedEyeWithOne) {
  const Matrix44 before = camera->GetWorldToCameraMatrix();
  camera->RenderStereo(4, 0, &Camera::RenderImpl, nullptr);
  EXPECT_TRUE(views.views.empty());
  EXPECT_TRUE(Matrix44::EqualsWithin(camera->GetWorldToCameraMatrix(), before, 0.0f));
  EXPECT_EQ(camera->stereoIntoTargetTexture, 0);

  FakeVr vr;
  SetVrModuleInterface(&vr);
  camera->SetStereoEyeMask(2);
  AddOneFrameRenderer();
  camera->RenderStereo(4, 0, &Camera::RenderImpl, nullptr);
  EXPECT_EQ(vr.eyes, (std::vector<int32_t>{1}));
  ASSERT_EQ(views.views.size(), 1u);
  // The right eye's view, and back to the camera's own afterwards.
  EXPECT_NEAR(views.views[0].Get(0, 3), -0.03f, 1e-6f);
  EXPECT_EQ(vr.combined, (std::vector<bool>{false}));
  EXPECT_EQ(vr.ends, 1);
  EXPECT_EQ(ListSize(), 0u);
  EXPECT_TRUE(Matrix44::EqualsWithin(camera->GetWorldToCameraMatrix(), before, 1e-6f));
  EXPECT_EQ(camera->stereoIntoTargetTexture, 0);
}

TEST_F(CameraOnDemandTest, ConfigurationNotesNameWhatTheDeviceCannotHonour) {
  GraphicsCapabilities* caps = GetGraphicsCapabilities();
  CameraNote notes[kMaxCameraNotes];
  caps->path3Capable = 0;
  camera->SetRenderingPath(1);
  EXPECT_EQ(camera->GetConfigurationNotes(notes), 0);
  camera->SetRenderingPath(3);
  ASSERT_EQ(camera->GetConfigurationNotes(notes), 1);
  EXPECT_NE(std::string(notes[0].text).find("deferred shading"), std::string::npos);
  std::memset(caps->renderTextureFormatSupported, 0, sizeof caps->renderTextureFormatSupported);
  ASSERT_EQ(camera->GetConfigurationNotes(notes), 2);
  EXPECT_NE(std::string(notes[0].text).find("high-dynamic-range"), std::string::npos);
  std::memset(caps->renderTextureFormatSupported, 1, sizeof caps->renderTextureFormatSupported);
}

}  // namespace
