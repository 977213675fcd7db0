// The camera registry: depth order with ties in the order of adding, changes made during a walk
// deferred to its end (removals first), the current camera, the off-screen list, displays, stereo
// suspension, frame history, the after-render calls, and the scene's renderers removed while a
// display camera rendered leaving the scene's set after it. The registry comes and goes with the
// graphics configuration's class callbacks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "graphics/device/render_device_registry.h"
#include "graphics/device/render_surface.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/pipeline/nodes/scene_renderer_set.h"
#include "render/tests/fixed_pixel_size.h"
#include "render/textures/targets/render_target.h"
#include "render/tests/lighting/cameras/camera_world_fixture.h"

namespace {

// The per-camera steps of a walk, logged by camera name; a hook may change the registry mid-walk.
class LoggingSteps : public CameraRenderSteps {
 public:
  void Cull(Camera& camera, uint32_t flags) override {
    culled.push_back(NameOf(camera));
    EXPECT_EQ(flags, 0u);
  }
  void Render(Camera& camera, uint32_t flags) override {
    EXPECT_EQ(flags, kCameraWalkRenderFlags);
    EXPECT_EQ(GetCameraRegistry()->GetCurrentCamera(), &camera);
    EXPECT_TRUE(GetCameraRegistry()->IsBusy());
    rendered.push_back(NameOf(camera));
    if (duringRender) duringRender(camera);
  }
  static std::string NameOf(Camera& camera) { return camera.GetOwner()->GetName(); }
  std::vector<std::string> culled;
  std::vector<std::string> rendered;
  std::function<void(Camera&)> duringRender;
};

// One render texture that cameras can draw into.
class OneTextureServices : public CameraServices {
 public:
  bool ResolveTargetTexture(GlobalObjectId id, CameraTargetTexture* out) override {
    if (id != kTexture) return CameraServices::ResolveTargetTexture(id, out);
    *out = {nullptr, &surface, nullptr, 128, 64};
    return true;
  }
  static constexpr GlobalObjectId kTexture = 0x7777;
  RenderSurface surface{};
};

class CameraRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DefineCameraClass();
    DefineGraphicsConfigClass();
    ASSERT_TRUE(StartObjectSystem());
    ASSERT_NE(GetCameraRegistry(), nullptr);
    device = new RecordingRenderDevice();
    SetMainRenderDevice(device);
    SetDisplaySizeSource(&FixedPixelSize<640, 480>);
    SetCameraRenderSteps(&steps);
    SetCameraServices(&services);
  }
  void TearDown() override {
    for (Entity* entity : entities) {
      if (entity != nullptr) DestroyEntityHierarchy(entity);
    }
    SetCameraServices(nullptr);
    SetCameraRenderSteps(nullptr);
    StopObjectSystem();
    EXPECT_EQ(GetCameraRegistry(), nullptr);
    ReleaseCameraClassesAndDevice(device);
  }

  Camera* NewCamera(const char* name, float depth) {
    Entity* entity = CreateEntityWithComponents(name, "TransformComponent", "Camera", nullptr);
    entities.push_back(entity);
    auto* camera = static_cast<Camera*>(FindComponentOfType(entity, &Camera::typeInfo));
    camera->SetDepth(depth);
    return camera;
  }
  std::vector<std::string> RenderDisplay0() {
    steps.rendered.clear();
    GetCameraRegistry()->RenderCamerasOfDisplay(0, nullptr);
    return steps.rendered;
  }
  using Names = std::vector<std::string>;

  RecordingRenderDevice* device = nullptr;
  LoggingSteps steps;
  OneTextureServices services;
  std::vector<Entity*> entities;
};

}  // namespace

TEST_F(CameraRegistryTest, DepthOrderKeepsTheOrderOfAddingAndANewDepthGoesBehindItsEquals) {
  Camera* a = NewCamera("a", 1);
  Camera* b = NewCamera("b", 0);
  Camera* c = NewCamera("c", 1);
  EXPECT_EQ(RenderDisplay0(), (Names{"b", "a", "c"}));
  EXPECT_EQ(steps.culled, (Names{"b", "a", "c"}));
  b->SetDepth(1);
  EXPECT_EQ(RenderDisplay0(), (Names{"a", "c", "b"}));
  a->SetDepth(-3.5f);
  EXPECT_EQ(RenderDisplay0(), (Names{"a", "c", "b"}));
  c->SetDepth(1);
  EXPECT_EQ(RenderDisplay0(), (Names{"a", "b", "c"}));
  EXPECT_EQ(GetCameraRegistry()->GetCameraCount(), 3);
  // The lists hold ids: a destroyed camera leaves nothing to resolve, and the walk skips it.
  DestroyEntityHierarchy(entities[1]);
  entities[1] = nullptr;
  EXPECT_EQ(RenderDisplay0(), (Names{"a", "c"}));
}

TEST_F(CameraRegistryTest, ChangesDuringAWalkTakeEffectWhenItEnds) {
  Camera* a = NewCamera("a", 0);
  Camera* b = NewCamera("b", 1);
  Camera* c = NewCamera("c", 2);
  Camera* late = NewCamera("late", 0.5f);
  late->SetEnabled(false);
  // While a renders, late is enabled and c disabled; b is taken out and put back.
  steps.duringRender = [&](Camera& camera) {
    if (&camera != a) return;
    late->SetEnabled(true);
    c->SetEnabled(false);
    b->SetDepth(0);
  };
  // late waits for the next pass; c is skipped at once; b is still walked at its old place.
  EXPECT_EQ(RenderDisplay0(), (Names{"a", "b"}));
  steps.duringRender = nullptr;
  EXPECT_EQ(RenderDisplay0(), (Names{"a", "b", "late"}));
  EXPECT_EQ(GetCameraRegistry()->GetCameraCount(), 3);
  EXPECT_TRUE(GetCameraRegistry()->pendingAdds.empty());
  EXPECT_TRUE(GetCameraRegistry()->pendingRemovals.empty());
}

TEST_F(CameraRegistryTest, RemovingTheCurrentCameraMakesTheFirstOnScreenCameraCurrent) {
  Camera* a = NewCamera("a", 0);
  Camera* b = NewCamera("b", 1);
  CameraRegistry* registry = GetCameraRegistry();
  registry->SetCurrentCamera(b);
  EXPECT_EQ(registry->GetCurrentCamera(), b);
  // Render targets bound as the screen take the current camera's viewport.
  b->SetNormalizedViewportRect({0.25f, 0.0f, 0.5f, 1.0f});
  RectInt viewport{};
  ASSERT_TRUE(GetRenderTargetViewServices().currentCameraPixelRect(&viewport));
  EXPECT_EQ(viewport.x, 160);
  EXPECT_EQ(viewport.width, 320);
  EXPECT_EQ(viewport.height, 480);
  b->SetEnabled(false);
  EXPECT_EQ(registry->GetCurrentCamera(), a);
  a->SetEnabled(false);
  EXPECT_EQ(registry->currentCamera, 0);
  EXPECT_EQ(registry->GetCurrentCamera(), nullptr);
  EXPECT_FALSE(GetRenderTargetViewServices().currentCameraPixelRect(&viewport));
}

TEST_F(CameraRegistryTest, ATargetTextureMovesTheCameraOffScreenAndDisplaysAreKeptApart) {
  NewCamera("a", 0);
  Camera* b = NewCamera("b", 1);
  Camera* other = NewCamera("other display", 2);
  other->SetTargetDisplay(3);  // no such display is active
  RenderSurface* colors[1] = {&services.surface};
  RenderTarget* owners[1] = {nullptr};
  b->SetTargetBuffers(OneTextureServices::kTexture, 1, colors, nullptr, owners);
  CameraRegistry* registry = GetCameraRegistry();
  EXPECT_EQ(registry->offScreenCameras.size(), 1u);
  EXPECT_EQ(RenderDisplay0(), (Names{"a"}));
  steps.rendered.clear();
  registry->RenderOffscreenCameras();
  EXPECT_EQ(steps.rendered, (Names{"b"}));
  // Off-screen cameras first, then every active display (display 3 is not).
  steps.rendered.clear();
  registry->RenderAllCameras();
  EXPECT_EQ(steps.rendered, (Names{"b", "a"}));
  steps.rendered.clear();
  registry->RenderCamerasOfDisplay(3, nullptr);
  EXPECT_TRUE(steps.rendered.empty());

  // Suspended stereo cameras: a mono camera still renders. A pending clear clears once.
  registry->SuspendStereoCameras(true);
  const size_t calls = device->calls.size();
  EXPECT_EQ(RenderDisplay0(), (Names{"a"}));
  EXPECT_GT(device->calls.size(), calls);
  EXPECT_FALSE(registry->clearScreenPending);
  registry->ResumeStereoCameras();
  EXPECT_FALSE(registry->stereoCamerasSuspended);
}

TEST_F(CameraRegistryTest, FrameHistoryStoresPreviousMatricesOnlyWhileACameraAsksForIt) {
  Camera* a = NewCamera("a", 0);
  Camera* b = NewCamera("b", 1);
  CameraRegistry* registry = GetCameraRegistry();
  Matrix44 marker{};
  marker.m[0] = 42.0f;
  a->previousWorldToClipMatrix = b->previousWorldToClipMatrix = marker;
  EXPECT_FALSE(registry->AnyCameraRequestsHistory());
  StoreCameraHistoryAtEndOfFrame();
  EXPECT_EQ(a->previousWorldToClipMatrix.m[0], 42.0f);
  b->SetAuxiliaryTextureFlags(kCameraFrameHistory | kCameraDepthTexture);
  EXPECT_TRUE(registry->AnyCameraRequestsHistory());
  StoreCameraHistoryAtEndOfFrame();
  EXPECT_NE(a->previousWorldToClipMatrix.m[0], 42.0f);
  EXPECT_NE(b->previousWorldToClipMatrix.m[0], 42.0f);
  // A disabled camera does not ask.
  b->SetEnabled(false);
  EXPECT_FALSE(registry->AnyCameraRequestsHistory());
}

namespace {

struct ScriptLink {
  AfterRenderScriptLink link;
  std::vector<int>* calls;
  int index;
  ScriptLink* unlinkOther = nullptr;
};

void CallScript(AfterRenderScriptLink* link) {
  auto* script = reinterpret_cast<ScriptLink*>(link);
  script->calls->push_back(script->index);
  if (script->unlinkOther != nullptr) CameraRegistry::UnlinkAfterRenderScript(&script->unlinkOther->link);
}

}  // namespace

TEST_F(CameraRegistryTest, AfterRenderScriptsRunInTheOrderTheyLinkedAndMayUnlinkDuringTheWalk) {
  CameraRegistry* registry = GetCameraRegistry();
  std::vector<int> calls;
  ScriptLink scripts[4];
  for (int i = 0; i < 4; ++i) {
    scripts[i] = {{nullptr, nullptr, &CallScript}, &calls, i, nullptr};
    registry->LinkAfterRenderScript(&scripts[i].link);
  }
  registry->RunAfterRenderScripts();
  EXPECT_EQ(calls, (std::vector<int>{0, 1, 2, 3}));
  calls.clear();
  registry->RunAfterRenderScripts();
  EXPECT_EQ(calls, (std::vector<int>{0, 1, 2, 3}));  // the list kept its order
  // Script 1 unlinks script 2, which has not run yet.
  scripts[1].unlinkOther = &scripts[2];
  calls.clear();
  registry->RunAfterRenderScripts();
  EXPECT_EQ(calls, (std::vector<int>{0, 1, 3}));
  EXPECT_FALSE(scripts[2].link.IsLinked());

  registry->SetProjectorQueue(&scripts[0], 1);
  registry->SetProjectorQueue(&scripts[0], 2);
  registry->SetProjectorQueue(&scripts[1], 3);
  registry->RemoveProjector(&scripts[0]);
  EXPECT_EQ(registry->projectorQueues.size(), 1u);
  // The registry goes before the links do: they are left empty.
  DestroyCameraRegistry();
  EXPECT_FALSE(scripts[0].link.IsLinked());
  CreateCameraRegistry();
}

TEST_F(CameraRegistryTest, RenderersRemovedWhileADisplayCameraRendersLeaveTheSceneSetAfterIt) {
  SceneRendererSet& scene = CreateSceneRendererSet();
  Renderable kept, removed;
  ASSERT_EQ(scene.AddEntry(&kept, 0, AABB{}), 0);
  ASSERT_EQ(scene.AddEntry(&removed, 0, AABB{}), 1);
  NewCamera("Main", 0);
  GetCameraRegistry()->ProcessPendingChanges();
  int32_t entriesAfterRemoval = -1;
  steps.duringRender = [&](Camera&) {
    // The camera's render holds the scene's lock, as the draw does: the removal waits.
    scene.SetRenderingLock(true);
    EXPECT_EQ(scene.RemoveRenderer(1), &removed);
    entriesAfterRemoval = scene.GetEntryCount();
    scene.SetRenderingLock(false);
  };
  EXPECT_EQ(RenderDisplay0(), (Names{"Main"}));
  EXPECT_EQ(entriesAfterRemoval, 2);
  EXPECT_EQ(scene.GetEntryCount(), 1);
  EXPECT_EQ(scene.GetEntries()[0].drawable, &kept);
  steps.duringRender = nullptr;
  DestroySceneRendererSet();
}
