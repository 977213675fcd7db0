// A camera's cull on the job system against a plain frustum loop, the recursion guard, the
// activity rule, the pre-cull and will-render messages, the renderer-kind event lists and the
// view's render nodes, on the recording test device.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/jobs/job_scheduling.h"
#include "foundation/tests/report_capture.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/view/frustum_planes.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/managed_asset_lookup.h"
#include "objects/interfaces/managed_method_call.h"
#include "objects/interfaces/script_runtime_interface.h"
#include "objects/queries/entity_queries.h"
#include "objects/transforms/transform.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_render_services.h"
#include "render/lighting/cameras/culling/camera_culling_hooks.h"
#include "render/lighting/cameras/culling/camera_detail_levels.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/pipeline/nodes/render_node_extraction.h"
#include "graphics/device/programs/builtin_property_names.h"
#include "render/pipeline/shaders/tag_name_map.h"
#include "render/pipeline/nodes/scene_renderer_set.h"
#include "render/pipeline/detail/detail_level_manager.h"
#include "render/tests/pipeline/detail/fake_detail_level_group.h"
#include "render/tests/lighting/cameras/camera_world_fixture.h"
#include "render/tests/pipeline/detail/fake_terrain_detail_levels.h"
#include "foundation/system/platform_services.h"

namespace {

// A minimal renderable that fills one render node and reports whichever entity the test gives it.
// With owner left null it belongs to no entity; the pre-cull message test sets owner so that the
// will-render message has an entity to reach.
class TestDrawable : public Renderable {
 public:
  TestDrawable() : Renderable(1) {}
  Object* GetProbeOwnerEntity() const override { return owner; }
  Entity* owner = nullptr;
  int32_t FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) override {
    RenderNode& node = nodes[arguments.nodeIndex];
    // The node memory is cleared first, so each field other than drawable reads as zero instead of
    // whatever the storage held before.
    std::memset(&node, 0, sizeof node);
    node.drawable = this;
    return arguments.nodeIndex;
  }
};

// The same arithmetic, in the same order, as the culling jobs' plane test, one plane at a time.
bool BoxPassesPlanes(const AABB& box, const Plane* planes, int32_t count) {
  // A box is rejected as soon as it lies wholly behind one plane, so a box that passes may still
  // be outside the frustum near a corner. The grouping of the additions matters: results are
  // compared index by index, and float rounding changes with the order of the sums.
  for (int32_t i = 0; i < count; ++i) {
    const Plane& p = planes[i];
    // s is the signed distance of the box centre from the plane and r the reach of the box along
    // the plane's normal. For normal (0, 0, 1) and distance -5, a box with extent 1 centred at z =
    // 4 gives s = -1 and r = 1; the sum is 0 and the box passes. Centred at z = 3.5 the sum is
    // -0.5 and it is rejected.
    const float s = ((p.normal.x * box.center.x + p.distance) + p.normal.y * box.center.y) + p.normal.z * box.center.z;
    const float r = (box.extent.x * std::fabs(p.normal.x) + box.extent.y * std::fabs(p.normal.y)) +
                    box.extent.z * std::fabs(p.normal.z);
    if (r + s < 0.0f) return false;
  }
  return true;
}

// Adds a four-worker job scheduler and a scene renderer set to the camera world. The scene is
// given raw pointers to the drawables, so these are kept as a member that outlives TearDown, where
// the scene is destroyed.
class CameraCullingTest : public CameraWorldTest {
 protected:
  void SetUp() override {
    CameraWorldTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so the failure has to
    // be checked here before building on a half-made world.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(CreateGlobalJobScheduler("cull", "cull.worker", 4));
    scene = &CreateSceneRendererSet();
  }
  void TearDown() override {
    // The hooks object is a local of the test body and is already gone when TearDown runs, so the
    // global pointer to it is dropped before anything else is torn down.
    SetCameraCullingHooks(nullptr);
    DestroySceneRendererSet();
    DestroyGlobalJobScheduler();
    // Destroys what is still listed. A test that destroys a camera's entity itself must take it
    // out of entities first, or it would be destroyed twice.
    for (Entity* entity : entities) DestroyEntityHierarchy(entity);
    CameraWorldTest::TearDown();
  }

  Camera* NewCamera() {
    // The component names are a variable argument list ended by nullptr. The entity name matters
    // too: the recursion test looks for 'eye' in the error report.
    Entity* entity = CreateEntityWithComponents("eye", "TransformComponent", "Camera", nullptr);
    entities.push_back(entity);
    return static_cast<Camera*>(FindComponentOfType(entity, &Camera::typeInfo));
  }
  // Fixed seeds make the scene repeatable for a given standard library. Tests look drawables up by
  // scene index, so they rely on this being called on an empty scene, where the entry index equals
  // the position in drawables.
  void AddRandomRenderers(int32_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> position(-100.0f, 100.0f);
    std::uniform_real_distribution<float> size(0.1f, 3.0f);
    for (int32_t i = 0; i < count; ++i) {
      drawables.push_back(std::make_unique<TestDrawable>());
      // Braced initialisers are evaluated left to right, so the six draws have a fixed order:
      // centre x, y, z, then extent x, y, z. Function call arguments would not promise that.
      const AABB box{{position(random), position(random), position(random)}, {size(random), size(random), size(random)}};
      drawables.back()->sceneIndex = scene->AddEntry(drawables.back().get(), 0, box);
    }
  }

  SceneRendererSet* scene = nullptr;
  std::vector<Entity*> entities;
  std::vector<std::unique_ptr<TestDrawable>> drawables;
};

TEST_F(CameraCullingTest, FourWorkersMatchAPlainFrustumLoopForRandomPoses) {
  AddRandomRenderers(10000, 11);
  Camera* camera = NewCamera();
  camera->SetFarClip(150.0f);
  std::mt19937 random(5);
  std::uniform_real_distribution<float> coordinate(-60.0f, 60.0f);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  size_t seen = 0;
  for (int pose = 0; pose < 100; ++pose) {
    auto* transform = GetTransformOfEntity(camera->GetOwner());
    transform->SetWorldPosition({coordinate(random), coordinate(random), coordinate(random)});
    Quat q{unit(random), unit(random), unit(random), unit(random)};
    // Four independent draws do not make a unit quaternion, so the length is divided out before
    // the value is used as a rotation.
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    transform->SetWorldRotation({q.x / length, q.y / length, q.z / length, q.w / length});
    camera->OnTransformChanged();
    CullingOutput output;
    output.Construct();
    camera->Cull(output, 0);
    ASSERT_TRUE(output.valid) << "pose " << pose;
    const CullingParameters& p = output.parameters;
    ASSERT_EQ(p.planeCount, 6);
    // The side planes are those of the pose's world-to-clip matrix.
    FrustumPlanes sides;
    ExtractFrustumPlanes(camera->GetWorldToClipMatrix(), sides);
    // The expected list below is built from the cull's own planes, so a wrong plane would shift
    // both sides of that comparison alike. This check ties the four side planes to the camera's
    // matrix independently.
    for (int32_t i = 0; i < 4; ++i) {
      ASSERT_NEAR(p.cullingPlanes[i].normal.x, sides.planes[i].normal.x, 1e-4f) << "pose " << pose;
      ASSERT_NEAR(p.cullingPlanes[i].distance, sides.planes[i].distance, 1e-2f) << "pose " << pose;
    }
    std::vector<uint32_t> expected;
    const AABB* bounds = scene->GetBounds();
    for (uint32_t i = 0; i < 10000; ++i) {
      // Indices are collected in ascending order, so the comparison also requires the four
      // workers' results to be joined in scene order, whichever worker finishes first.
      if (BoxPassesPlanes(bounds[i], p.cullingPlanes, 6)) expected.push_back(i);
    }
    // Entries added outside the culling kit are the dynamic list.
    const VisibleIndexList& visible = output.GetVisibleList(1);
    // The counts must be known equal before std::equal runs, because it reads expected.size()
    // elements from visible.indices without a bound of its own.
    ASSERT_EQ(visible.count, expected.size()) << "pose " << pose;
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), visible.indices)) << "pose " << pose;
    seen += expected.size();
    output.Destroy();
  }
  // The poses see some of the scene, not all of it.
  EXPECT_GT(seen, 0u);
  EXPECT_LT(seen, 100u * 10000u);
}

TEST_F(CameraCullingTest, ADisabledCameraIsCulledOnlyWhenAskedToCullInactiveCameras) {
  AddRandomRenderers(200, 3);
  Camera* camera = NewCamera();
  camera->SetEnabled(false);
  CullingOutput output;
  output.Construct();
  camera->Cull(output, 0);
  EXPECT_FALSE(output.valid);
  output.Destroy();
  // Construct and Destroy are called by hand in pairs, so the same object can serve a second cull
  // from a fresh state.
  output.Construct();
  camera->Cull(output, kCullEvenWhenInactive);
  EXPECT_TRUE(output.valid);
  EXPECT_GT(output.GetVisibleList(1).count, 0u);
  output.Destroy();
}

// The output records the rendering path in effect, not the camera's own setting.
TEST_F(CameraCullingTest, TheOutputRecordsTheRenderingPathInEffect) {
  AddRandomRenderers(20, 4);
  Camera* camera = NewCamera();
  // Pins the camera's own setting at -1, so that the later check against -1 proves the output
  // holds a resolved path and not a copy of the setting.
  ASSERT_EQ(camera->GetRenderingPath(), -1);  // from the configuration
  CullingOutput output;
  output.Construct();
  camera->Cull(output, 0);
  EXPECT_EQ(output.renderingPath, camera->GetEffectiveRenderingPath());
  EXPECT_NE(output.renderingPath, -1);
  output.Destroy();
}

// Answers a will-render message by culling the same camera again while its outer cull is still
// running. innerValid is accumulated with or, so one inner cull that succeeds is enough to leave
// it true.
class RecullOnWillRender : public CameraCullingHooks {
 public:
  void SendWillRender(Renderable& renderer, Camera& camera) override {
    (void)renderer;
    ++messages;
    CullingOutput inner;
    inner.Construct();
    camera.Cull(inner, 0);
    innerValid = innerValid || inner.valid != 0;
    inner.Destroy();
  }
  int messages = 0;
  bool innerValid = false;
};

TEST_F(CameraCullingTest, AWillRenderHandlerCullingItsOwnCameraGetsOneErrorAndAnInvalidOutput) {
  drawables.push_back(std::make_unique<TestDrawable>());
  const int32_t index = scene->AddEntry(drawables.back().get(), 0, AABB{{0, 0, 10}, {1, 1, 1}});
  // With bit 0 set the entry is expected in the cull's will-render list, and a message is sent for
  // it. The box spans z = 9 to 11, in front of the new camera.
  scene->SetEntryFlagBit0(index, true);
  Camera* camera = NewCamera();
  RecullOnWillRender hooks;
  SetCameraCullingHooks(&hooks);
  ReportCapture reports;
  CullingOutput output;
  output.Construct();
  camera->Cull(output, 0);
  ASSERT_EQ(output.GetVisibleList(1).count, 1u);
  EXPECT_EQ(hooks.messages, 1);
  EXPECT_FALSE(hooks.innerValid);
  // The refused inner cull must leave exactly one report, naming the camera's entity. The outer
  // cull still has to finish with a valid output, and the guard has to be released afterwards.
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("'eye'"), std::string::npos) << reports.Last();
  EXPECT_TRUE(output.valid);
  ASSERT_EQ(output.willRenderList.size, 1u);
  EXPECT_EQ(output.willRenderList[0], drawables.back().get());
  EXPECT_FALSE(camera->IsCulling());
  output.Destroy();
}

TEST_F(CameraCullingTest, TheViewsRenderNodesAreTheVisibleRenderers) {
  AddRandomRenderers(3000, 8);
  Camera* camera = NewCamera();
  CullingOutput output;
  output.Construct();
  EXPECT_EQ(output.GetRenderData(), nullptr);  // nothing culled yet
  camera->Cull(output, 0);
  ASSERT_TRUE(output.valid);
  ViewRenderData* data = output.GetRenderData();
  ASSERT_NE(data, nullptr);
  // A second request returns the same pointer, so the view's data is kept by the output and not
  // built again at another address.
  EXPECT_EQ(output.GetRenderData(), data);
  ASSERT_EQ(data->queue.Count(), output.GetVisibleList(1).count);
  ASSERT_GT(data->queue.Count(), 0u);
  for (size_t i = 0; i < data->queue.Count(); ++i) {
    // Nodes must follow the order of the visible list. The list holds scene indices, which double
    // as positions in drawables here.
    EXPECT_EQ(data->queue[i].drawable, drawables[output.GetVisibleList(1).indices[i]].get());
  }
  output.Destroy();
}

TEST_F(CameraCullingTest, ShaderValuesReachTheDevicesBuiltinBlockAndModeFourNeverClears) {
  Camera* camera = NewCamera();
  camera->SetNearClip(0.5f);
  camera->SetFarClip(100.0f);
  camera->SetShaderValues();
  int32_t depth = -1;
  int32_t screen = -1;
  // The lookup writes the index used to read the device's vectors. Asserting success keeps the
  // initial -1 from ever being used as an array index.
  ASSERT_TRUE(FindBuiltinVectorName("_DepthInfo", &depth));
  ASSERT_TRUE(FindBuiltinVectorName("_ScreenInfo", &screen));
  const float* d = device->builtins.vectors[depth];
  // With near 0.5 and far 100, far / near is 200. The first component is 1 - 200 = -199, the
  // second is 200 itself, and the last is 200 / 100 = 2, which equals 1 / near.
  EXPECT_NEAR(d[0], -199.0f, 1e-3f);
  EXPECT_NEAR(d[1], 200.0f, 1e-3f);
  EXPECT_NEAR(d[3], 2.0f, 1e-5f);
  EXPECT_EQ(device->builtins.vectors[screen][0], 800.0f);
  EXPECT_EQ(device->builtins.vectors[screen][1], 600.0f);
  camera->ClearWithFlags(kCameraClearNothing, camera->ComputePixelRect(), {0, 0, 0, 1}, false, false);
  EXPECT_EQ(device->Count(kRenderDeviceOperationClear), 0u);
  camera->ClearWithFlags(kCameraClearSky, camera->ComputePixelRect(), {0, 0, 0, 1}, true, false);
  ASSERT_EQ(device->Count(kRenderDeviceOperationClear), 1u);
  EXPECT_EQ(device->Only(kRenderDeviceOperationClear)[0].numbers.at(0), 6.0);
  // A forward camera without a render loop has no effects and needs no intermediate target.
  camera->SetRenderingPath(1);
  EXPECT_FALSE(camera->NeedsIntermediateTarget());
}

// Handlers on the camera class: the pre-cull message culls the camera once more (it runs before the
// guard is set), and the will-render message records which camera it came from.
struct MessageLog {
  int preCulls = 0;
  bool innerValid = false;
  // The payload carries the culling camera as an integer, so it is stored in that form and
  // compared after casting the expected pointer.
  std::vector<intptr_t> willRenderCameras;
  std::vector<Object*> willRenderReceivers;
};
// The handlers are plain functions without a context pointer of their own, so they log into a
// global. The test resets it first, since it would otherwise keep counts from an earlier run in
// the same process.
MessageLog gMessages;

void CullAgainOnPreCull(Object* receiver, int32_t, const MessagePayload&) {
  // The count goes up before the nested cull. The first message makes it 1 and culls again; that
  // cull sends a second message, which makes it 2 and returns. Without the early return the two
  // would call each other without end.
  if (++gMessages.preCulls != 1) return;
  CullingOutput inner;
  inner.Construct();
  static_cast<Camera*>(receiver)->Cull(inner, 0);
  gMessages.innerValid = inner.valid != 0;
  inner.Destroy();
}

void RecordWillRender(Object* receiver, int32_t, const MessagePayload& payload) {
  gMessages.willRenderCameras.push_back(payload.value);
  gMessages.willRenderReceivers.push_back(receiver);
}

TEST_F(CameraCullingTest, ThePreCullMessageRunsBeforeTheGuardAndWillRenderReachesTheRenderersEntity) {
  gMessages = MessageLog{};
  MessageRegistry& registry = GetMessageRegistry();
  // Handlers are registered for the Camera type, not for one object, so both cameras made below
  // can receive them. The matrix is built after both registrations so that it takes in both
  // messages.
  registry.RegisterHandler(&Camera::typeInfo, CameraPreCullMessage, &CullAgainOnPreCull, nullptr);
  registry.RegisterHandler(&Camera::typeInfo, RendererWillRenderMessage, &RecordWillRender, nullptr);
  registry.BuildHandledMatrix();
  Camera* camera = NewCamera();
  // The visible renderer's entity has a camera of its own that listens.
  Camera* listener = NewCamera();
  drawables.push_back(std::make_unique<TestDrawable>());
  // The will-render message goes to the components of the entity the renderer reports as its
  // owner. The receiver is therefore listener, while the payload names the other camera, the one
  // doing the cull.
  drawables.back()->owner = listener->GetOwner();
  const int32_t index = scene->AddEntry(drawables.back().get(), 0, AABB{{0, 0, 10}, {1, 1, 1}});
  scene->SetEntryFlagBit0(index, true);
  ReportCapture reports;
  CullingOutput output;
  output.Construct();
  camera->Cull(output, 0);
  EXPECT_TRUE(output.valid);
  // Culling from the pre-cull message counts as a legal nested cull, so no recursion error is
  // reported, unlike culling from a will-render handler.
  EXPECT_EQ(reports.Count(), 0u);
  EXPECT_EQ(gMessages.preCulls, 2);  // the outer cull and the inner one
  EXPECT_TRUE(gMessages.innerValid);
  // One message per cull that saw the renderer, each naming the culling camera.
  ASSERT_EQ(gMessages.willRenderCameras.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(gMessages.willRenderCameras[i], reinterpret_cast<intptr_t>(camera));
    EXPECT_EQ(gMessages.willRenderReceivers[i], listener);
  }
  output.Destroy();
}

struct KindLog {
  std::vector<Renderable*> renderers;
  Object* camera = nullptr;
  int calls = 0;
};
KindLog gKinds;

void RecordKind(Renderable** renderers, int32_t count, Object* camera, const Matrix44*) {
  ++gKinds.calls;
  // Appends the whole batch instead of replacing the log, and calls is counted apart, so the test
  // can tell one complete call from several partial ones.
  gKinds.renderers.insert(gKinds.renderers.end(), renderers, renderers + count);
  gKinds.camera = camera;
}

TEST_F(CameraCullingTest, AKindWithCallbacksGetsItsVisibleRenderersInListOrderAndTheSceneHearsOfThem) {
  AddRandomRenderers(20000, 21);
  Camera* camera = NewCamera();
  camera->SetFarClip(150.0f);
  gKinds = KindLog{};
  // This list, one past kEventListFirstCameraEvent, is the one that hears of TestDrawable, which
  // passes 1 to the Renderable constructor.
  CallbackList& list = GetEngineEventList(kEventListFirstCameraEvent + 1);
  ASSERT_TRUE(list.Add(ToCallbackFunction(&RecordKind), nullptr, nullptr));
  CullingOutput output;
  output.Construct();
  camera->Cull(output, 0);
  // Removed before the next assertion, since a failing ASSERT returns at once and would leave the
  // callback registered for later tests. The second cull below also depends on there being no
  // subscriber.
  list.Remove(&RecordKind);
  ASSERT_TRUE(output.valid);
  const VisibleIndexList& visible = output.GetVisibleList(1);
  // More renderers than one sorting range holds, so the order crosses ranges.
  ASSERT_GT(visible.count, 2u * static_cast<uint32_t>(kMinRenderersPerKindSortJob));
  EXPECT_EQ(gKinds.calls, 1);
  EXPECT_EQ(gKinds.camera, camera);
  ASSERT_EQ(gKinds.renderers.size(), visible.count);
  for (uint32_t i = 0; i < visible.count; ++i) {
    ASSERT_EQ(gKinds.renderers[i], drawables[visible.indices[i]].get()) << i;
  }
  // The culling-finished list told the scene: exactly the visible renderers are marked visible.
  size_t marked = 0;
  for (const auto& drawable : drawables) marked += (drawable->block.flags & kRenderableVisible) != 0 ? 1 : 0;
  EXPECT_EQ(marked, visible.count);
  // Without a subscriber no kind list is filled.
  output.Destroy();
  output.Construct();
  camera->Cull(output, 0);
  for (const auto& kindList : output.kindLists) EXPECT_EQ(kindList.size, 0u);
  output.Destroy();
}

// A script runtime that records the managed calls, and wrappers that stand for the objects.
class RecordingRuntime : public ScriptRuntimeInterface {
 public:
  // Logs the call and reports success without running anything; the result pointer is left
  // unwritten. A call without arguments logs a null first argument, which keeps the three vectors
  // the same length.
  bool InvokeManagedMethod(const ManagedMethodCall& call, ManagedObject**) override {
    methods.push_back(call.method.method);
    counts.push_back(call.GetArgumentCount());
    firstArguments.push_back(call.GetArgumentCount() > 0 ? call.arguments[0] : nullptr);
    return true;
  }
  std::vector<ManagedMethod*> methods;
  std::vector<int32_t> counts;
  std::vector<void*> firstArguments;
};

class WrapperLookup : public ManagedAssetLookup {
 public:
  ManagedObject* GetOrCreateScriptObject(Object* object) override {
    // Flipping one address bit gives a value that differs from the object's pointer yet is the
    // same on each request, so the test can recompute the wrapper and tell it from the raw camera.
    // It is an identity to compare and must not be dereferenced.
    return reinterpret_cast<ManagedObject*>(reinterpret_cast<uintptr_t>(object) ^ 0x10);
  }
};

// Its address alone is used, as a unique non-null method pointer.
int gPreCullMethodStandIn = 0;

class ScriptedServices : public CameraRenderServices {
 public:
  bool HasScriptManager() override { return scriptManager; }
  ManagedMethodRef GetManagedHookMethod(int32_t hook) override {
    ManagedMethodRef method;
    // Hooks other than pre-cull get a default reference, so the single call expected by the test
    // can come from the pre-cull hook alone.
    if (hook == kCameraManagedHookPreCull) method.method = reinterpret_cast<ManagedMethod*>(&gPreCullMethodStandIn);
    return method;
  }
  bool scriptManager = false;
};

TEST_F(CameraCullingTest, ThePreCullHookGetsTheCamerasWrapperOnlyWithAScriptManager) {
  Camera* camera = NewCamera();
  RecordingRuntime runtime;
  WrapperLookup lookup;
  ScriptedServices services;
  SetScriptRuntimeInterface(&runtime);
  SetManagedAssetLookup(&lookup);
  SetCameraRenderServices(&services);
  CullingOutput output;
  output.Construct();
  camera->Cull(output, 0);
  output.Destroy();
  // The method and the wrapper lookup are already in place for this first cull. The absent script
  // manager is thus what keeps the hook from being called.
  EXPECT_TRUE(runtime.methods.empty());
  services.scriptManager = true;
  output.Construct();
  camera->Cull(output, 0);
  output.Destroy();
  // The three globals point at locals of this test, so they are cleared before the first ASSERT
  // that could return early.
  SetCameraRenderServices(nullptr);
  SetManagedAssetLookup(nullptr);
  SetScriptRuntimeInterface(nullptr);
  ASSERT_EQ(runtime.methods.size(), 1u);
  EXPECT_EQ(runtime.methods[0], reinterpret_cast<ManagedMethod*>(&gPreCullMethodStandIn));
  EXPECT_EQ(runtime.counts[0], 1);
  EXPECT_EQ(runtime.firstArguments[0], lookup.GetOrCreateScriptObject(camera));
}

TEST_F(CameraCullingTest, LayerDistancesAndTheOverrideShaderOfTheParameters) {
  Camera* camera = NewCamera();
  camera->SetFarClip(80.0f);
  GetTransformOfEntity(camera->GetOwner())->SetWorldPosition({0.0f, 0.0f, 10.0f});
  camera->OnTransformChanged();
  // Zero distances cull at the far distance, offset by the camera's place along its forward axis.
  float distances[kLayerCount] = {};
  distances[3] = 20.0f;
  std::memcpy(camera->settings.layerCullDistances, distances, sizeof distances);
  CullingOutput output;
  output.Construct();
  camera->Cull(output, 0);
  ASSERT_TRUE(output.valid);
  EXPECT_EQ(output.parameters.layerDistanceMode, kLayerDistancePlanar);
  // Planar distances are measured along the forward axis from the world origin. The camera stands
  // at 10 on that axis, so a layer set to zero uses the far clip, 80 + 10 = 90, and layer 3 gets
  // 20 + 10 = 30.
  EXPECT_NEAR(output.parameters.layerCullDistances[0], 90.0f, 1e-3f);
  EXPECT_NEAR(output.parameters.layerCullDistances[3], 30.0f, 1e-3f);
  EXPECT_NEAR(output.parameters.layerCullDistances[31], 90.0f, 1e-3f);
  output.Destroy();
  // Spherical: the camera's own values, unchanged.
  camera->SetLayerCullByRadius(true);
  output.Construct();
  camera->Cull(output, 0);
  EXPECT_EQ(output.parameters.layerDistanceMode, kLayerDistanceSpherical);
  // In spherical mode a zero stays zero; the far clip is not put in its place.
  EXPECT_EQ(output.parameters.layerCullDistances[0], 0.0f);
  EXPECT_EQ(output.parameters.layerCullDistances[3], 20.0f);
  output.Destroy();

  // The override shader of an override render, with the tag's id or -1 for an empty tag.
  int shaderStandIn = 0;
  // A pointer to a local int stands for the shader, because the test checks just that the same
  // address comes back in the output.
  Shader* shader = reinterpret_cast<Shader*>(&shaderStandIn);
  // The map is destroyed below only if this call made it, so a map that already existed survives
  // the test.
  const bool ownMap = NameToIdMap::Create();
  output.Construct();
  camera->CullWithOverrideShader(shader, "", output);
  EXPECT_EQ(output.overrideShader, shader);
  EXPECT_EQ(output.overrideTagId, -1);
  output.Destroy();
  output.Construct();
  camera->CullWithOverrideShader(shader, "RenderKind", output);
  EXPECT_EQ(output.overrideShader, shader);
  EXPECT_EQ(output.overrideTagId, NameToIdMap::Lookup(CoreString("RenderKind")));
  // The tag is not one of the built-in names, so its id has to lie past their range.
  EXPECT_GE(output.overrideTagId, kBuiltinTagNameCount);
  output.Destroy();
  if (ownMap) NameToIdMap::Destroy();
  // A plain cull has no override shader.
  output.Construct();
  camera->Cull(output, 0);
  EXPECT_EQ(output.overrideShader, nullptr);
  EXPECT_EQ(output.overrideTagId, -1);
  output.Destroy();
}

}  // namespace

namespace {

// Places the camera distance units before spot, looking along +z, and culls once the manager's
// minimum interval has passed (each pose is computed anew): the indices of list 1.
std::vector<uint32_t> CullFromDistance(Camera& camera, const Float3& spot, float distance) {
  // Moves the camera along z alone, which keeps spot on its view axis. With spot at z = 10 and a
  // distance of 13 the camera stands at z = -3.
  GetTransformOfEntity(camera.GetOwner())->SetWorldPosition({spot.x, spot.y, spot.z - distance});
  camera.OnTransformChanged();
  const double start = GetElapsedRealTime();
  while (GetElapsedRealTime() - start <= 2 * kDetailLevelMinimumInterval) {
  }
  CullingOutput output;
  output.Construct();
  camera.Cull(output, 0);
  std::vector<uint32_t> indices;
  // A fatal assertion cannot be used in a function that returns a value, so a failed cull is
  // recorded here and an empty list is returned.
  EXPECT_TRUE(output.valid);
  const VisibleIndexList& visible = output.GetVisibleList(1);
  // Copied out because the output, which holds the list, is destroyed before the function returns.
  if (output.valid) indices.assign(visible.indices, visible.indices + visible.count);
  output.Destroy();
  return indices;
}

// Two renderers of one group, level 0 and level 1, at one spot: the camera's distance decides which
// the cull keeps, and a destroyed camera leaves no state in the manager.
TEST_F(CameraCullingTest, GroupRenderersAreKeptByTheLevelTheCameraSelects) {
  ASSERT_TRUE(StartDetailLevels());
  FakeGroup group;
  group.heights = {0.5f, 0.25f};  // world size 8: thresholds 16 and 32
  const Float3 spot{0.0f, 0.0f, 10.0f};
  const int32_t index = GetDetailLevelManager()->AddGroup(&group, spot, 8.0f);
  ASSERT_EQ(index, 1);
  for (uint32_t level = 0; level < 2; ++level) {
    drawables.push_back(std::make_unique<TestDrawable>());
    drawables.back()->sceneIndex = scene->AddEntry(drawables.back().get(), 0, AABB{spot, {0.5f, 0.5f, 0.5f}});
    // The second argument is the id of the manager that owns the group, 0 for the one AddGroup was
    // called on here. The last is a bit mask of levels: 1 for the first drawable and 2 for the
    // second.
    scene->SetEntryDetailLevel(drawables.back()->sceneIndex, 0, static_cast<uint16_t>(index), 1u << level);
  }
  Camera* camera = NewCamera();
  // Far beyond the largest distance tried, about 35 units, so a missing renderer is due to its
  // level and not to the far plane.
  camera->SetFarClip(500.0f);
  // 2 tan(30 degrees) = 1.1547 per unit of distance.
  const float k = 2.0f * std::tan(camera->GetFieldOfView() * 3.14159265f / 360.0f);
  struct Case {
    float distance;
    int32_t kept;  // the drawable kept, -1 none
  };
  // Dividing by k makes distance times k come out as 15, 20 and 40 against the thresholds 16 and
  // 32. 15 is below both and selects level 0, 20 lies between them and selects level 1, and 40 is
  // past both, so neither renderer is kept.
  for (Case c : {Case{15.0f / k, 0}, Case{20.0f / k, 1}, Case{40.0f / k, -1}}) {
    const std::vector<uint32_t> visible = CullFromDistance(*camera, spot, c.distance);
    if (c.kept < 0) {
      EXPECT_TRUE(visible.empty()) << c.distance;
    } else {
      ASSERT_EQ(visible.size(), 1u) << c.distance;
      EXPECT_EQ(visible[0], static_cast<uint32_t>(drawables[c.kept]->sceneIndex));
    }
  }
  ASSERT_EQ(GetDetailLevelManager()->cameraStates.size, 1u);
  DestroyEntityHierarchy(camera->GetOwner());
  // The camera was the last entity made, so popping the back removes exactly the one just
  // destroyed and TearDown does not destroy it again.
  entities.pop_back();
  EXPECT_EQ(GetDetailLevelManager()->cameraStates.size, 0u);
  StopDetailLevels();
}

}  // namespace

namespace {

// A renderer of a terrain's tree group: the cull keeps it by what the terrain's own manager selects
// for the camera, and a destroyed camera leaves that manager too.
TEST_F(CameraCullingTest, TerrainDetailLevelGroupsAreKeptByTheTerrainsManager) {
  ASSERT_TRUE(StartDetailLevels());
  FakeTerrainDetailLevels terrain;
  DetailLevelManager* trees = terrain.AddManager();
  ASSERT_NE(trees, nullptr);
  ASSERT_EQ(trees->id, 1);
  SetTerrainModuleInterface(&terrain);
  FakeGroup group;
  group.heights = {0.5f, 0.25f};  // world size 8: thresholds 16 and 32
  const Float3 spot{0.0f, 0.0f, 10.0f};
  const int32_t index = trees->AddGroup(&group, spot, 8.0f);
  ASSERT_EQ(index, 1);
  for (uint32_t level = 0; level < 2; ++level) {
    drawables.push_back(std::make_unique<TestDrawable>());
    drawables.back()->sceneIndex = scene->AddEntry(drawables.back().get(), 0, AABB{spot, {0.5f, 0.5f, 0.5f}});
    // Here the entry names the terrain manager's id, so the group index is looked up among that
    // manager's groups and not in the global one.
    scene->SetEntryDetailLevel(drawables.back()->sceneIndex, static_cast<uint16_t>(trees->id),
                               static_cast<uint16_t>(index), 1u << level);
  }
  Camera* camera = NewCamera();
  camera->SetFarClip(500.0f);
  const float k = 2.0f * std::tan(camera->GetFieldOfView() * 3.14159265f / 360.0f);
  for (int32_t kept : {0, 1}) {
    const std::vector<uint32_t> visible = CullFromDistance(*camera, spot, (kept == 0 ? 15.0f : 20.0f) / k);
    ASSERT_EQ(visible.size(), 1u) << kept;
    EXPECT_EQ(visible[0], static_cast<uint32_t>(drawables[kept]->sceneIndex));
  }
  // The cull leaves a state for the camera in both managers, although the group belongs to just
  // one of them; destroying the camera must clear both.
  EXPECT_EQ(trees->cameraStates.size, 1u);
  EXPECT_EQ(GetDetailLevelManager()->cameraStates.size, 1u);
  DestroyEntityHierarchy(camera->GetOwner());
  entities.pop_back();
  EXPECT_EQ(trees->cameraStates.size, 0u);
  EXPECT_EQ(GetDetailLevelManager()->cameraStates.size, 0u);
  // The global pointer is cleared before the manager is removed, and terrain itself is a local
  // that ends with the test.
  SetTerrainModuleInterface(nullptr);
  terrain.RemoveManager(trees);
  StopDetailLevels();
}

}  // namespace

namespace {

// A terrain module that adds one one-frame renderer when asked to prepare a camera, and offers one
// tree renderable for list 4.
class PreparingTerrain : public TerrainModuleInterface {
 public:
  void* GetHeightField(Object*) override { return nullptr; }
  Float3 GetTerrainSize(Object*) override { return {0.0f, 0.0f, 0.0f}; }
  bool DescribeTerrain(Object*, TerrainCollisionSource&) override { return false; }
  void PrepareCamera(Camera* camera, CullingOutput* results) override {
    ++prepared;
    // Runs in the middle of a cull, so it can check the order of steps: the culling mask must
    // already be in the parameters when terrains are asked to prepare.
    EXPECT_EQ(results->parameters.cullingMask, camera->GetCullingMask()) << "the parameters are filled first";
    auto* patch = new TestDrawable();
    camera->temporaryRenderers->Add(patch, AABB{{0, 0, 10}, {1, 1, 1}});
  }
  void CollectTreeRenderers(Camera*, DynamicArray<Renderable*>& nodes, DynamicArray<Renderable*>&) override {
    // Hands out the address of a member, so the terrain object must outlive each output that lists
    // the tree.
    nodes.PushBack(&tree);
  }
  int32_t prepared = 0;
  TestDrawable tree;
};

TEST_F(CameraCullingTest, TerrainsPrepareBeforeTheCaptureUnlessTheCameraSeesNoLayerAndFillListFour) {
  PreparingTerrain terrain;
  // The tree is not a scene entry, so it is given no scene index; it reaches the cull through list
  // 4 alone.
  terrain.tree.sceneIndex = -1;
  SetTerrainModuleInterface(&terrain);
  Camera* camera = NewCamera();
  camera->SetFarClip(100.0f);
  // The empty mask goes first because prepared is never reset: it must still be 0 after that cull
  // and 1 after the next. The tree is expected in list 4 both times, so an empty mask skips the
  // preparation but not the collection of trees.
  for (uint32_t mask : {0u, 1u}) {
    camera->settings.cullingMask.bits = mask;
    CullingOutput output;
    output.Construct();
    camera->Cull(output, 0);
    ASSERT_TRUE(output.valid);
    EXPECT_EQ(terrain.prepared, mask == 0 ? 0 : 1) << mask;
    EXPECT_EQ(output.parameters.lists[3].count, mask == 0 ? 0u : 1u) << "the patch is captured with the camera's list";
    EXPECT_EQ(output.parameters.lists[4].count, 1u) << "the tree renderable is list 4";
    EXPECT_EQ(output.parameters.lists[4].entries[0].drawable, &terrain.tree);
    output.Destroy();
    // Empties the camera's temporary list after each cull, so a patch added in one pass is not
    // counted in another.
    camera->temporaryRenderers->Truncate(0);
  }
  SetTerrainModuleInterface(nullptr);
}

}  // namespace
