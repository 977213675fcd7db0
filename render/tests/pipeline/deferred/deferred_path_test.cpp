// The deferred shading and light pre-pass paths on the recording device: the G-buffer's clear and
// binding, the camera events in order, the stencil plan of each light, the reflections pass, the
// pre-pass light buffer and its fallbacks, and the chunk records released through the device.
#include <algorithm>
#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/null_render_device.h"
#include "graphics/device/threaded/parallel_recording.h"
#include "graphics/device/threaded/render_worker.h"
#include "graphics/device/threaded/threaded_render_device.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "render/lighting/cameras/camera_render_services.h"
#include "render/pipeline/deferred/deferred_light_pass.h"
#include "render/pipeline/deferred/deferred_reflections.h"
#include "render/pipeline/deferred/deferred_shading_path.h"
#include "render/pipeline/deferred/light_prepass_path.h"
#include "render/pipeline/deferred/reflection_probe_order.h"
#include "render/lighting/lighting_data/lighting_data_holder_object.h"
#include "render/pipeline/nodes/node_lightmaps.h"
#include "render/tests/fixed_pixel_size.h"
#include "render/textures/texture_usage_vectors.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/pipeline/shadows/light_render_data.h"
#include "render/pipeline/shadows/shadow_receiver_values.h"
#include "render/tests/pipeline/loop/render_loop_test_support.h"
#include "render/textures/builtin_textures.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/texture2d.h"

namespace {
// The events with the number of device calls recorded before each.
class EventHooks : public RecordingLoopHooks {
 public:
  // The base class records the event first, so callsAt and events grow together and share their
  // indices.
  void FireCameraEvent(Camera& camera, int32_t event, RenderNodeQueue* queue) override {
    RecordingLoopHooks::FireCameraEvent(camera, event, queue);
    // This count is also the index of the first device call after the event. The calls between
    // events i and i + 1 are therefore those from callsAt[i] up to, but not including, callsAt[i +
    // 1].
    callsAt.push_back(recorder != nullptr ? recorder->calls.size() : 0);
  }
  RecordingRenderDevice* recorder = nullptr;
  std::vector<size_t> callsAt;
};

// Answers yes to the HDR question, whatever the capabilities of the recording device say.
class HdrServices : public CameraRenderServices {
 public:
  bool DeviceAllowsDeferredHdr() override { return true; }
};

// Reports no pixel size, which makes the pool unable to size a target for the camera.
bool NoSize(int32_t*, int32_t*) { return false; }

// Keeps the colour by value, since the recorded call holds just a pointer to it.
struct ClearCall {
  uint32_t flags;
  float color[4];
  float depth;
  int32_t stencil;
};

struct Warnings {
  std::vector<std::string> texts;
  // The listener is a static function; the object arrives through the pointer given at
  // registration.
  static void Listen(void* self, const CoreString* message, const CoreString*, int32_t, uint8_t) {
    static_cast<Warnings*>(self)->texts.push_back(message->CStr());
  }
};

class DeferredPathTest : public RenderLoopTest {
 protected:
  void SetUp() override {
    // The mesh class is defined before the base set-up and removed after the base tear-down, so it
    // outlasts everything that may hold a mesh.
    DefineMeshClass();
    RenderLoopTest::SetUp();
    // One-triangle stand-ins for the built-in volume meshes.
    Mesh** slots[4] = {&meshes.lowSphere, &meshes.highSphere, &meshes.cone, &meshes.box};
    for (Mesh** slot : slots) {
      *slot = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, 0));
      ASSERT_NE(*slot, nullptr);
      ASSERT_TRUE((*slot)->ResizeVertices(3, 0x1));
      const uint16_t indices[3] = {0, 1, 2};
      ASSERT_TRUE((*slot)->SetIndices16(indices, 3, 0, kTopologyTriangles, true));
    }
    SetLightVolumeMeshes(&meshes);
    // The device exists once the base set-up has run, so the recorder is connected here and not
    // earlier.
    events.recorder = device;
    SetRenderLoopHooks(&events);
    config = static_cast<GraphicsConfig*>(CreateObjectOfType(&GraphicsConfig::typeInfo, 0, kMemoryTagDefault, 0));
    ASSERT_NE(config, nullptr);
    config->ResetToDefaults();
    SetGlobalSlot(kSlotGraphicsConfig, config);
    // The path materials are built from these shaders. A test can switch off a pass by setting its
    // shader to 0 before the material is made.
    for (int32_t kind : {kBuiltinShaderDeferredShading, kBuiltinShaderDeferredReflections, kBuiltinShaderPrePassLighting}) {
      config->GetBuiltinShaderSetting(kind)->shader = MakeShader({kLightModeAlways, kLightModeAlways})->GetObjectId();
    }
    SetPoolCameraPixelSize(&FixedPixelSize<64, 48>);
    camera = NewCamera();
    camera->SetClearFlags(2);
    loop = CameraRenderLoop::Create();
    output.Construct();
    // Runs as each call is recorded, while the colour pointer is still valid. The numbers of a
    // clear are its flags, depth and stencil; a null colour leaves zeros.
    device->inspect = [this](RecordedCall& call) {
      if (call.operation != kRenderDeviceOperationClear) return;
      ClearCall clear{static_cast<uint32_t>(call.numbers[0]), {}, static_cast<float>(call.numbers[1]),
                      static_cast<int32_t>(call.numbers[2])};
      if (call.pointers[0] != nullptr) std::memcpy(clear.color, call.pointers[0], sizeof clear.color);
      clears.push_back(clear);
    };
  }
  void TearDown() override {
    // The lambda refers to this fixture, so it is removed before the clean-up makes further device
    // calls.
    device->inspect = nullptr;
    output.lights.Release();
    output.Destroy();
    // Several tests have already ended their frame, so EndFrame has to accept a second call.
    CameraRenderLoop::EndFrame(loop);
    CameraRenderLoop::Destroy(loop);
    camera->activeRenderTarget = nullptr;
    // There is no target if the test began no frame through Begin or has already given the target
    // back.
    if (cameraTarget != nullptr) GetRenderTargetPool().Release(cameraTarget);
    DestroyDeferredPathMaterials();
    SetPoolCameraPixelSize(nullptr);
    SetCameraRenderServices(nullptr);
    SetGlobalSlot(kSlotGraphicsConfig, nullptr);
    DestroyObjectNow(config);
    // The meshes are unregistered before they are destroyed, so the light pass keeps no pointers
    // to them.
    SetLightVolumeMeshes(nullptr);
    SetReflectionProbeListSource(nullptr);
    for (Mesh* mesh : {meshes.lowSphere, meshes.highSphere, meshes.cone, meshes.box}) {
      // A slot can still be null when SetUp stopped at a failed assertion.
      if (mesh != nullptr) DestroyObjectNow(mesh);
    }
    RenderLoopTest::TearDown();
    UndefineMeshClass();
  }

  // The camera's target is made on the device current at the first frame.
  RenderLoopContext* Begin(ViewRenderData* data) {
    // The target is made once and kept for later frames. A test that changes the device sets
    // cameraTarget to null first, so that the next call makes a new one.
    if (cameraTarget == nullptr) {
      cameraTarget = GetRenderTargetPool().Acquire(64, 48, 2, 0, 0, 0, nullptr, 1);
      EXPECT_NE(cameraTarget, nullptr);
      camera->activeRenderTarget = cameraTarget;
    }
    EXPECT_TRUE(CameraRenderLoop::BeginFrame(camera, data, loop));
    RenderLoopContext* context = loop->context;
    if (data != nullptr) {
      // Writes the opaque list by hand, one entry for each node. Node n lies at view depth n + 1,
      // and the sort distance is the negated depth, so node 0 is the nearest. Without data the
      // list stays empty.
      for (int32_t n = 0; n < static_cast<int32_t>(data->queue.Count()); ++n) {
        RenderListEntry entry{};
        entry.shader = data->queue[n].materials[0].renderData->shaderObject;
        entry.nodeIndex = n;
        entry.queue = kDefaultRenderQueue;
        entry.subshaderIndex = -1;
        entry.viewDepth = static_cast<float>(n + 1);
        entry.sortDistance = -static_cast<float>(n + 1);
        context->opaqueList.PushBack(entry);
      }
    }
    // With the identity, world positions can be read as view positions in the tests.
    context->worldToCamera.SetIdentity();
    return context;
  }
  Shader* DeferredShader() {
    Shader* shader = MakeShader({kLightModeDeferred});
    // Marks subshader 0 as the deferred one, which makes the path accept the shader instead of
    // leaving its node for the forward pass.
    GetShaderDataOf(shader)->capabilitySubShaders[kDeferredSubShader] = 0;
    return shader;
  }
  // Adds a light visible over the whole view. The near and far flags state whether its volume
  // crosses those planes, which decides how the volume is drawn. The light data is returned so
  // that a test can adjust it before the path runs.
  LightRenderData* AddLight(int32_t type, int32_t bakeIndex, int32_t bakingMode, bool near, bool far) {
    VisibleLightRecord* record = output.lights.AppendRecord();
    // The record is zeroed first, so fields not set below have a known value.
    std::memset(record, 0, sizeof *record);
    LightRenderData* data = LightRenderData::Create(kMemoryTagDefault);
    data->type = type;
    data->bakeIndex = bakeIndex;
    data->bakingMode = bakingMode;
    data->range = 5.0f;
    data->shadows.type = 0;
    record->lightData = data;
    record->cullingMask = ~0u;
    record->activeInView = 1;
    record->crossesNear = near ? 1 : 0;
    record->crossesFar = far ? 1 : 0;
    record->screenRects[0] = record->screenRects[1] = FloatRect{0, 0, 1, 1};
    return data;
  }
  // Collects what a path hands back. The forward list holds the entries the path did not draw.
  struct PathResult {
    RenderTarget* texture = nullptr;
    RenderTarget* depthNormals = nullptr;
    bool flag = false;
    DynamicArray<RenderListEntry> forward;
  };
  // Path two fills the same record: its depth target, depth-normals, keep flag and leftovers.
  void RunTwo(RenderLoopContext* context, PathResult& result) {
    result.forward.tag = kMemoryTagFrame;
    RenderPathTwo(context, &context->opaqueList, &result.forward, &output, &result.texture, &result.depthNormals,
                  &result.flag);
  }
  void RunThree(RenderLoopContext* context, PathResult& result) {
    result.forward.tag = kMemoryTagFrame;
    RenderPathThree(context, &context->opaqueList, &result.forward, &output, &result.texture, &result.depthNormals,
                    &result.flag);
  }
  // (stencil description, reference) of every SetStencilState from the first call on.
  std::vector<std::pair<StencilStateDesc, int32_t>> StencilSets(size_t from = 0) const {
    std::vector<std::pair<StencilStateDesc, int32_t>> out;
    for (size_t i = from; i < device->calls.size(); ++i) {
      const RecordedCall& call = device->calls[i];
      if (call.operation != kRenderDeviceOperationSetStencilState || call.pointers[0] == nullptr) continue;
      out.push_back({static_cast<const StencilState*>(call.pointers[0])->desc, static_cast<int32_t>(call.numbers[0])});
    }
    return out;
  }
  // Copies the states set by one kind of call in the half-open range from, to. The caller must
  // name the state type that belongs to the operation.
  template <typename State>
  std::vector<State> StatesSet(int32_t operation, size_t from, size_t to) const {
    std::vector<State> out;
    for (size_t i = from; i < to && i < device->calls.size(); ++i) {
      const RecordedCall& call = device->calls[i];
      if (call.operation == operation && call.pointers[0] != nullptr) out.push_back(*static_cast<const State*>(call.pointers[0]));
    }
    return out;
  }
  size_t CountBetween(int32_t operation, size_t from, size_t to) const {
    size_t count = 0;
    for (size_t i = from; i < to && i < device->calls.size(); ++i) count += device->calls[i].operation == operation;
    return count;
  }
  size_t EventIndex(int32_t event) const {
    const auto found = std::find(events.events.begin(), events.events.end(), event);
    return found == events.events.end() ? SIZE_MAX : static_cast<size_t>(found - events.events.begin());
  }

  EventHooks events;
  LightVolumeMeshes meshes{};
  GraphicsConfig* config = nullptr;
  Camera* camera = nullptr;
  RenderTarget* cameraTarget = nullptr;
  CameraRenderLoop* loop = nullptr;
  CullingOutput output;
  std::vector<ClearCall> clears;
};

bool SameStencil(const StencilStateDesc& a, const StencilStateDesc& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

TEST_F(DeferredPathTest, AnEmptyListClearsAndBindsTheGBufferFiresItsEventsAndLights) {
  // Mode 0 switches the reflections pass off, so events 21 and 22 do not appear in this test.
  config->GetBuiltinShaderSetting(kBuiltinShaderDeferredReflections)->mode = 0;
  RenderLoopContext* context = Begin(nullptr);
  // Counted after Begin, so the camera's own target is already included and the difference belongs
  // to the path alone.
  const size_t pooledBefore = GetRenderTargetPool().GetInUseCount();
  device->targetSetups.clear();
  clears.clear();
  PathResult result;
  RunThree(context, result);
  EXPECT_EQ(events.events, (std::vector<int32_t>{4, 5, 6, 7, 8, 9}));
  ASSERT_FALSE(clears.empty());
  EXPECT_EQ(clears[0].flags, 7u);
  EXPECT_EQ(clears[0].depth, 1.0f);
  EXPECT_EQ(clears[0].stencil, 0);
  for (float c : clears[0].color) EXPECT_EQ(c, 0.0f);
  // Four pooled G-buffer targets in slots 10 to 13, bound together over the camera's depth.
  EXPECT_EQ(GetRenderTargetPool().GetInUseCount(), pooledBefore + 4);
  ASSERT_FALSE(device->targetSetups.empty());
  const RenderTargetSetup& bound = device->targetSetups.front();
  EXPECT_EQ(bound.colorCount, 4);
  EXPECT_EQ(bound.depth, cameraTarget->depthSurface);
  for (int32_t i = 0; i < 4; ++i) {
    ASSERT_NE(loop->GetBuiltinTarget(kBuiltinTargetGBuffer + i), nullptr);
    EXPECT_EQ(bound.color[i], loop->GetBuiltinTarget(kBuiltinTargetGBuffer + i)->colorSurface);
  }
  EXPECT_EQ(result.texture, loop->GetBuiltinTarget(kBuiltinTargetGBuffer));
  EXPECT_EQ(result.depthNormals, nullptr);
  // The light pass ends on the stencil-off state; the final pass draws between events 8 and 9.
  const auto stencils = StencilSets();
  ASSERT_FALSE(stencils.empty());
  EXPECT_TRUE(SameStencil(stencils.back().first, MakeStencilOff()));
  // Without reflections the events are 4 to 9 in order, so indices 4 and 5 of callsAt stand for
  // events 8 and 9.
  EXPECT_GE(CountBetween(kRenderDeviceOperationImmediateBegin, events.callsAt[4], events.callsAt[5]), 1u);
  EXPECT_EQ(GetGlobalShaderRenderState()->passStencil, 1);

  // A camera that clears its depth only: the G-buffer's colour is still cleared, nothing else.
  CameraRenderLoop::EndFrame(loop);
  clears.clear();
  // The same fixture runs a second frame with other clear flags. The old frame is ended first, and
  // the recorded clears are dropped so that clears[0] belongs to the new one.
  camera->SetClearFlags(4);
  context = Begin(nullptr);
  PathResult second;
  RunThree(context, second);
  ASSERT_FALSE(clears.empty());
  EXPECT_EQ(clears[0].flags, 1u);
}

// Without lighting data the lightmaps decode as an unbound texture; the constant value comes beside.
TEST_F(DeferredPathTest, ThePrePassFinalPassWritesTheScenesLightmapDecodeValues) {
  PathResult result;
  RunTwo(Begin(nullptr), result);
  const ShaderValueSheet& sheet = GetGlobalShaderRenderState()->globalValues;
  // Looks the value up by name in the global sheet. A missing value fails the check and yields a
  // zero vector, so the sheet is never read at index -1.
  auto vector = [&](const char* name) {
    const int32_t index = sheet.Find(kSheetVector, ShaderPropertyName::IdFromString(name));
    EXPECT_GE(index, 0) << name;
    return index < 0 ? ShaderVector{} : *reinterpret_cast<const ShaderVector*>(sheet.ValueAt(index));
  };
  const Float4 unbound = ComputeUnboundUsageModeVector();
  const Float4 constant = LightingDataHolder::GetConstantDecodeVector();
  EXPECT_EQ(vector(kLightmapDecodePropertyName), (ShaderVector{unbound.x, unbound.y, unbound.z, unbound.w}));
  EXPECT_EQ(vector(kLightmapDefaultDecodePropertyName), (ShaderVector{constant.x, constant.y, constant.z, constant.w}));
}

TEST_F(DeferredPathTest, DeferredHdrFollowsTheDevicesCapability) {
  GraphicsCapabilities& caps = *GetGraphicsCapabilities();
  // The capabilities are shared by the whole process, so the three changed values are saved here
  // and put back at the end.
  const uint8_t saved[3] = {caps.deferredHdrAllowed, caps.path2Capable, caps.path3Capable};
  // Both paths are made available so that the camera keeps the path it is given; the assertion in
  // the loop confirms it.
  caps.path2Capable = caps.path3Capable = 1;
  camera->SetHdrRequested(true);
  for (const int32_t path : {3, 2}) {
    camera->SetRenderingPath(path);
    ASSERT_EQ(camera->GetEffectiveRenderingPath(), path);
    for (const uint8_t allowed : {uint8_t{0}, uint8_t{1}}) {
      caps.deferredHdrAllowed = allowed;
      // Only the deferred shading path asks.
      EXPECT_EQ(camera->IsHdrInEffect(), allowed != 0 || path == 2) << path;
    }
  }
  caps.deferredHdrAllowed = saved[0];
  caps.path2Capable = saved[1];
  caps.path3Capable = saved[2];
}

TEST_F(DeferredPathTest, AnHdrCameraLightsIntoItsOwnTargetWithoutTheFinalDraw) {
  HdrServices services;
  SetCameraRenderServices(&services);
  camera->SetHdrRequested(true);
  ASSERT_TRUE(camera->IsHdrInEffect());
  config->GetBuiltinShaderSetting(kBuiltinShaderDeferredReflections)->mode = 0;
  RenderLoopContext* context = Begin(nullptr);
  const size_t pooledBefore = GetRenderTargetPool().GetInUseCount();
  PathResult result;
  RunThree(context, result);
  // Three targets come from the pool instead of four: the camera's own colour takes the place of
  // the fourth, so its slot in the loop stays empty.
  EXPECT_EQ(GetRenderTargetPool().GetInUseCount(), pooledBefore + 3);
  EXPECT_EQ(loop->GetBuiltinTarget(kBuiltinTargetGBuffer + 3), nullptr);
  EXPECT_EQ(events.events, (std::vector<int32_t>{4, 5, 6, 7, 8, 9}));
  // The light is already in the camera's target, so nothing has to be copied between events 8 and
  // 9.
  EXPECT_EQ(CountBetween(kRenderDeviceOperationImmediateBegin, events.callsAt[4], events.callsAt[5]), 0u);
  // The last binding of the G-buffer pass holds the camera's own colour as target 3.
  bool sawCameraAsTarget3 = false;
  // The G-buffer may be bound more than once, so the whole list of bindings is searched for the
  // one with the camera's colour.
  for (const RenderTargetSetup& setup : device->targetSetups) {
    sawCameraAsTarget3 = sawCameraAsTarget3 || (setup.colorCount == 4 && setup.color[3] == cameraTarget->colorSurface);
  }
  EXPECT_TRUE(sawCameraAsTarget3);
}

TEST_F(DeferredPathTest, WithoutTheShadingMaterialNothingIsDrawn) {
  config->GetBuiltinShaderSetting(kBuiltinShaderDeferredShading)->shader = 0;
  RenderLoopContext* context = Begin(nullptr);
  device->calls.clear();
  clears.clear();
  PathResult result;
  // The outputs are given values first, so the test can see that the path clears them even when it
  // stops at once.
  result.texture = cameraTarget;
  result.flag = true;
  RunThree(context, result);
  EXPECT_TRUE(events.events.empty());
  EXPECT_EQ(result.texture, nullptr);
  EXPECT_EQ(result.depthNormals, nullptr);
  EXPECT_FALSE(result.flag);
  EXPECT_EQ(device->Count(kRenderDeviceOperationClear), 0u);
}

TEST_F(DeferredPathTest, EachLightTakesTheStencilPassesOfItsMode) {
  config->GetBuiltinShaderSetting(kBuiltinShaderDeferredReflections)->mode = 0;
  // One row for each way a light is drawn. The passes list the read mask and reference of each
  // shading draw; marks says whether a stencil mark comes before them.
  struct Case {
    const char* name;
    int32_t type, bakeIndex, bakingMode;
    bool near, far;
    bool marks;
    // A pixel passes when its stencil and the reference agree under the mask. With 0xC0 and 0xC0,
    // a pixel of 0xC0 passes but 0xA0 does not, since 0xA0 & 0xC0 is 0x80. With mask 0x80 both are
    // lit.
    std::vector<std::pair<int, int>> passes;  // (read mask, reference)
    int32_t cull;
    uint8_t depth;
  } cases[] = {
      {"mode-0 spot inside the view", kLightTypeSpot, -1, 0, false, false, true, {{0x90, 0x90}}, kCullBack, kCompareLessEqual},
      {"mode-1 point", kLightTypePoint, 2, 1, false, false, false, {{0xC0, 0xC0}}, kCullBack, kCompareLessEqual},
      {"mode-2 point", kLightTypePoint, 2, 2, false, false, false, {{0x80, 0xC0}, {0x80, 0x80}}, kCullBack, kCompareLessEqual},
      {"directional", kLightTypeDirectional, -1, 0, false, false, false, {{0x80, 0x80}}, kCullBack, kCompareLessEqual},
      {"spot crossing the near plane", kLightTypeSpot, -1, 0, true, false, false, {{0x80, 0x80}}, kCullFront, kCompareGreater},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with an empty light list, so the light of the case before cannot add states
    // of its own.
    output.lights.Release();
    output.lights.Construct();
    LightRenderData* light = AddLight(c.type, c.bakeIndex, c.bakingMode, c.near, c.far);
    // Shining down and to the side: the shading passes get that direction.
    light->lightToWorld.SetIdentity();
    // The third column of the matrix is the light's forward direction. The vector (0, -0.6, 0.8)
    // has length 1, since 0.36 + 0.64 = 1.
    light->lightToWorld.Get(1, 2) = -0.6f;
    light->lightToWorld.Get(2, 2) = 0.8f;
    RenderLoopContext* context = Begin(nullptr);
    // Cleared after Begin, so the indices into callsAt count from the first event of the path.
    events.events.clear();
    events.callsAt.clear();
    PathResult result;
    RunThree(context, result);
    ASSERT_GE(events.callsAt.size(), 4u);
    const size_t from = events.callsAt[2], to = events.callsAt[3];  // events 6 and 7
    std::vector<std::pair<StencilStateDesc, int32_t>> sets;
    for (const auto& set : StencilSets(from)) sets.push_back(set);
    size_t k = 0;
    while (k < sets.size() && sets[k].first.enable == 0) ++k;  // the stencil-off state of the set-up
    if (c.marks) {
      ASSERT_LT(k, sets.size());
      // The mark may change bit 0x10 alone. Where a front face of the volume fails the depth test
      // the bit is inverted, so a pixel of 0xC0 becomes 0xD0.
      EXPECT_EQ(sets[k].first.writeMask, 0x10);
      EXPECT_EQ(sets[k].first.frontDepthFail, kStencilOpInvert);
      EXPECT_EQ(sets[k].first.frontFunction, kCompareAlways);
      EXPECT_EQ(sets[k].second, 0xC0);
      ++k;
    }
    for (const auto& [read, reference] : c.passes) {
      ASSERT_LT(k, sets.size());
      EXPECT_EQ(sets[k].first.readMask, read);
      EXPECT_EQ(sets[k].second, reference);
      EXPECT_EQ(sets[k].first.frontFunction, kCompareEqual);
      if (c.marks) {
        EXPECT_EQ(sets[k].first.writeMask, 0x10);
        // The shading draw also removes the mark: 0xD0 passes under mask 0x90, and zeroing within
        // write mask 0x10 brings it back to 0xC0. The next light finds the bit clear.
        EXPECT_EQ(sets[k].first.frontPass, kStencilOpZero);
      }
      ++k;
    }
    const auto rasters = StatesSet<RasterStateDesc>(kRenderDeviceOperationSetRasterState, from, to);
    const auto depths = StatesSet<DepthStateDesc>(kRenderDeviceOperationSetDepthState, from, to);
    ASSERT_FALSE(rasters.empty());
    ASSERT_FALSE(depths.empty());
    // The last states before event 7 belong to the light's shading. When the volume crosses the
    // near plane its front faces may be cut away, so the back faces are drawn where they lie
    // behind the scene.
    EXPECT_EQ(rasters.back().cullMode, c.cull);
    EXPECT_EQ(depths.back().function, c.depth);
    // Light volumes test depth but must not write it, or they would hide the scene from later
    // passes.
    EXPECT_EQ(depths.back().write, 0);
    const ShaderValueSheet& values = GetGlobalShaderRenderState()->globalValues;
    const int32_t direction = values.Find(kSheetVector, ShaderPropertyName::IdFromString("_DeferredLightDir"));
    ASSERT_GE(direction, 0);
    EXPECT_EQ(values.GetVectorAt(direction).y, -0.6f);
    EXPECT_EQ(values.GetVectorAt(direction).z, 0.8f);
    // A directional light covers the screen: rays over the whole view.
    if (c.type == kLightTypeDirectional) {
      EXPECT_GE(CountBetween(kRenderDeviceOperationImmediateBegin, from, to), 1u);
    }
    // The loop is used for the next case too, so this frame has to end before another begins.
    CameraRenderLoop::EndFrame(loop);
  }
}

// Reflections keep the default mode here and no probe source is set, so the pass still runs with
// the default reflection alone.
TEST_F(DeferredPathTest, ReflectionsWithoutProbesDrawTheDefaultOneBetweenTheirEvents) {
  RenderLoopContext* context = Begin(nullptr);
  PathResult result;
  RunThree(context, result);
  EXPECT_EQ(events.events, (std::vector<int32_t>{4, 5, 21, 22, 6, 7, 8, 9}));
  // With reflections on, indices 2 and 3 of callsAt stand for events 21 and 22, not for 6 and 7.
  ASSERT_NE(loop->GetBuiltinTarget(kBuiltinTargetReflections), nullptr);
  // One full-screen draw of the default reflection between 21 and 22.
  EXPECT_EQ(CountBetween(kRenderDeviceOperationImmediateBegin, events.callsAt[2], events.callsAt[3]), 1u);
  EXPECT_TRUE(SameStencil(StencilSets(events.callsAt[2]).front().first, MakeStencilOff()));
}

namespace {
// One probe around the camera (it contains the near plane) and one well in front of it.
int32_t TwoProbes(DeferredReflectionProbe* out, int32_t capacity) {
  // When the array is too small, nothing is written and the needed count is returned, so the
  // caller can come back with more room.
  if (capacity < 2) return 2;
  out[0] = DeferredReflectionProbe{};
  out[0].importance = 1;
  out[0].centre = {0, 0, 0};
  out[0].extent = {1, 1, 1};
  out[1] = out[0];
  // The second probe copies the first one's extent of 1, so it reaches from z = 49 to 51 and stays
  // clear of the camera at the origin.
  out[1].centre = {0, 0, 50};
  out[1].importance = 2;
  return 2;
}
}  // namespace

TEST_F(DeferredPathTest, AProbeAroundTheCameraDrawsItsBackFacesBehindTheSceneWithoutAMark) {
  SetReflectionProbeListSource(&TwoProbes);
  RenderLoopContext* context = Begin(nullptr);
  RenderTarget* target = nullptr;
  // The pass is called directly, without the rest of the path, so its two events are the complete
  // list.
  RenderDeferredReflections(*context, EnsureBuiltinPathMaterial(kBuiltinShaderDeferredReflections), cameraTarget, &target);
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(events.events, (std::vector<int32_t>{21, 22}));
  const size_t from = events.callsAt[0], to = events.callsAt[1];
  // The default reflection, then the probe around the camera (importance 1) with front culling and
  // the greater test over drawn pixels, then the far probe: marked, then shaded clearing the mark.
  const auto rasters = StatesSet<RasterStateDesc>(kRenderDeviceOperationSetRasterState, from, to);
  const auto depths = StatesSet<DepthStateDesc>(kRenderDeviceOperationSetDepthState, from, to);
  EXPECT_NE(std::find_if(rasters.begin(), rasters.end(), [](const RasterStateDesc& r) { return r.cullMode == kCullFront; }),
            rasters.end());
  EXPECT_NE(std::find_if(depths.begin(), depths.end(), [](const DepthStateDesc& d) { return d.function == kCompareGreater; }),
            depths.end());
  std::vector<std::pair<StencilStateDesc, int32_t>> sets;
  for (const auto& set : StencilSets(from)) sets.push_back(set);
  std::vector<std::pair<int, int>> seen;  // (write mask, reference) of the enabled states
  for (const auto& [desc, reference] : sets) {
    // Disabled states are left out; this drops the default reflection, which draws without a
    // stencil test.
    if (desc.enable != 0) seen.push_back({desc.writeMask, reference});
  }
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], (std::pair<int, int>{0xFF, 0x80}));  // the near probe: no mark before it
  EXPECT_EQ(seen[1], (std::pair<int, int>{0x10, 0x80}));  // the far probe's mark
  EXPECT_EQ(seen[2], (std::pair<int, int>{0x10, 0x90}));  // and its shading, clearing the mark
  // Three draws of meshes: the near probe's box, the far probe's mark and its shading.
  EXPECT_EQ(CountBetween(kRenderDeviceOperationDrawBuffers, from, to), 3u);
}

TEST_F(DeferredPathTest, NoReflectionsTargetWarnsWithTheFormatAndLeavesTheOutputNull) {
  RenderLoopContext* context = Begin(nullptr);
  Warnings warnings;
  ASSERT_TRUE(AddReportListener(&Warnings::Listen, &warnings));
  // Set after Begin, so the camera's target exists already and just the request for the
  // reflections target fails.
  SetPoolCameraPixelSize(&NoSize);
  // Starts with a valid target to show that the failure sets the output to null.
  RenderTarget* target = cameraTarget;
  RenderDeferredReflections(*context, EnsureBuiltinPathMaterial(kBuiltinShaderDeferredReflections), cameraTarget, &target);
  // The listener points at a local object, so it is removed before an assertion can leave the
  // function.
  RemoveReportListener(&Warnings::Listen);
  EXPECT_EQ(target, nullptr);
  ASSERT_EQ(warnings.texts.size(), 1u);
  EXPECT_NE(warnings.texts[0].find("format 8"), std::string::npos) << warnings.texts[0];
  EXPECT_TRUE(events.events.empty());
}

TEST_F(DeferredPathTest, ObjectsDrawIntoTheGBufferWithTheirClassificationAndTheRestGoForward) {
  config->GetBuiltinShaderSetting(kBuiltinShaderDeferredReflections)->mode = 0;
  Shader* deferred = DeferredShader();
  Shader* forwardOnly = MakeShader({kLightModeForwardBase});
  ViewRenderData* data = MakeView(3, MakeBlock(deferred));
  data->queue[1].block.lightmapIndices[0] = 4;  // lightmapped
  // The node gives up its reference to the shared block before it takes one on the new block,
  // which keeps both counts balanced.
  data->queue[2].materials[0].renderData->Release();
  data->queue[2].materials[0].renderData = MakeBlock(forwardOnly);
  data->queue[2].materials[0].renderData->AddReference();
  RenderLoopContext* context = Begin(data);
  // Node 0 (depth 1) is within it; node 1 (depth 2, half extents 0.5 along the view) beyond.
  context->view.shadowDistance = 1.2f;
  PathResult result;
  RunThree(context, result);
  // The shader of node 2 has no deferred subshader, so the path hands the node back instead of
  // drawing it.
  ASSERT_EQ(result.forward.size, 1u);
  EXPECT_EQ(result.forward[0].nodeIndex, 2);
  std::vector<int32_t> nodes;
  for (const DrawnNode& node : drawn()) nodes.push_back(node.node);
  std::sort(nodes.begin(), nodes.end());
  EXPECT_EQ(nodes, (std::vector<int32_t>{0, 1}));
  // References of the G-buffer draws: realtime-lit within the distance 0xC0, lightmapped beyond it
  // 0x80 + 0x20; the write mask keeps the volume bit out.
  std::vector<int32_t> references;
  // Write mask 0xEF is each bit except 0x10, the one used for marking light volumes. Together with
  // the replace operation it picks out the object draws among the other stencil states.
  for (const auto& [desc, reference] : StencilSets(events.callsAt[0])) {
    if (desc.writeMask == 0xEF && desc.frontPass == kStencilOpReplace) references.push_back(reference);
  }
  // Sorted because the test does not depend on the order in which the two objects are drawn.
  std::sort(references.begin(), references.end());
  EXPECT_EQ(references, (std::vector<int32_t>{0xA0, 0xC0}));
  result.forward.FreeStorage();
}

TEST_F(DeferredPathTest, GBufferChunksFollowTheWorkersAndAreReleasedThroughTheDevice) {
  config->GetBuiltinShaderSetting(kBuiltinShaderDeferredReflections)->mode = 0;
  // Lets the path split its draws into jobs. It is global state, so it is set back right after the
  // run.
  GetGlobalShaderRenderState()->graphicsJobs = 1;
  ViewRenderData* data = MakeView(1000, MakeBlock(DeferredShader()));
  RenderLoopContext* context = Begin(data);
  // The path's records take references on the context. The count is noted here, and it must be the
  // same once the records have been released.
  const int32_t references = context->GetReferenceCount();
  PathResult result;
  RunThree(context, result);
  GetGlobalShaderRenderState()->graphicsJobs = 0;
  const auto callbacks = device->Only(kRenderDeviceOperationRunParallelCallbacks);
  ASSERT_EQ(callbacks.size(), 1u);
  // The first three chunks have 251 entries and the last has 247.
  EXPECT_EQ(callbacks[0].numbers[0], 4.0);  // chunks of 251 over 4 workers
  EXPECT_EQ(drawn().size(), 1000u);
  // The path context, the shared record and the four chunk records went through the device, and
  // with them every reference they held on the loop's context.
  EXPECT_EQ(device->Count(kRenderDeviceOperationReleaseWhenDone), 6u);
  EXPECT_EQ(context->GetReferenceCount(), references);
}

TEST_F(DeferredPathTest, TheThreadedDeviceRecordsThePathAndReleasesItsRecordsOnItsWorker) {
  config->GetBuiltinShaderSetting(kBuiltinShaderDeferredReflections)->mode = 0;
  // Counts the releases that arrive at the backend and then passes them on, so the records are
  // still released.
  struct Backend final : public NullRenderDevice {
    void ReleaseWhenDone(RefCounted* record, MemoryTag tag) override {
      releases.fetch_add(1);
      NullRenderDevice::ReleaseWhenDone(record, tag);
    }
    // Atomic because the worker thread counts while the test thread reads.
    std::atomic<int> releases{0};
  } backend;
  ViewRenderData* data = MakeView(600, MakeBlock(DeferredShader()));
  AddLight(kLightTypePoint, -1, 0, false, false);
  // The stand-in meshes hold buffers of the recording device: the light covers its rectangle here.
  SetLightVolumeMeshes(nullptr);
  // One frame on the recording device first: the passes keep the state records it makes (the
  // threaded device's go with it), and its targets leave the pool before the threaded device comes.
  {
    RenderLoopContext* context = Begin(data);
    PathResult result;
    RunThree(context, result);
    CameraRenderLoop::EndFrame(loop);
    camera->activeRenderTarget = nullptr;
    GetRenderTargetPool().Release(cameraTarget);
    // With the member set to null, the next Begin acquires a target on the device that is current
    // by then.
    cameraTarget = nullptr;
    GetRenderTargetPool().DestroyAll();
  }
  RenderWorker worker;
  // The worker obtains its device from this function, which returns the local backend through the
  // data pointer. The backend therefore has to live until the worker has been joined.
  ASSERT_TRUE(worker.Start([](void* data) -> RenderDevice* { return static_cast<Backend*>(data); }, &backend, false));
  auto* threaded = new ThreadedRenderDevice(&worker);
  SetCurrentRenderDevice(threaded);
  SetBackendRenderDevice(&backend);
  GetGlobalShaderRenderState()->graphicsJobs = 1;
  for (int frame = 0; frame < 2; ++frame) {
    // The first frame runs with parallel recording off and the second with it on; both must draw
    // the same 600 nodes.
    SetParallelRecordingEnabled(frame > 0);
    drawn().clear();
    RenderLoopContext* context = Begin(data);
    PathResult result;
    RunThree(context, result);
    // The worker draws later than the calls are written, so the node list can be read just after
    // this fence has passed.
    threaded->WaitForFence(threaded->InsertFence());
    EXPECT_EQ(drawn().size(), 600u);
    CameraRenderLoop::EndFrame(loop);
  }
  GetGlobalShaderRenderState()->graphicsJobs = 0;
  SetParallelRecordingEnabled(false);
  // Every pooled target was made on the threaded device: they go with it.
  camera->activeRenderTarget = nullptr;
  GetRenderTargetPool().Release(cameraTarget);
  cameraTarget = nullptr;
  GetRenderTargetPool().DestroyAll();
  // The fence makes sure that the destruction of the targets has reached the backend before the
  // quit command is written.
  threaded->WaitForFence(threaded->InsertFence());
  threaded->WriteQuit();
  // The worker ends at the quit command, so joining comes after it. Deleting the threaded device
  // has to wait until the worker no longer uses it.
  worker.Join();
  SetBackendRenderDevice(nullptr);
  // TearDown works with the recording device, so it becomes current again before the threaded one
  // is deleted.
  SetCurrentRenderDevice(device);
  delete threaded;
  // Per frame: the path context, the shared record and the chunks (600 entries on 4 workers: 4).
  EXPECT_GE(backend.releases.load(), 2 * 6);
}

TEST_F(DeferredPathTest, ThePrePassLightsIntoALightBufferOrBindsWhiteWithoutItsMaterial) {
  RenderLoopContext* context = Begin(nullptr);
  PathResult result;
  result.flag = true;
  // Set beforehand, so the check below shows that the path itself turns the keyword off.
  GetGlobalShaderRenderState()->keywords.Set(kShadowKeywordMapSampling);
  RunTwo(context, result);
  EXPECT_EQ(events.events, (std::vector<int32_t>{4, 5, 6, 7, 8, 9}));
  EXPECT_FALSE(GetGlobalShaderRenderState()->keywords.Has(kShadowKeywordMapSampling));
  RenderTarget* lightBuffer = loop->GetBuiltinTarget(kBuiltinTargetLightBuffer);
  ASSERT_NE(lightBuffer, nullptr);
  EXPECT_EQ(lightBuffer->width, kEmptyLightBufferSize);
  EXPECT_EQ(lightBuffer->height, kEmptyLightBufferSize);
  bool white = false;
  for (const ClearCall& clear : clears) {
    white = white || (clear.flags == 1 && clear.color[0] == 1.0f && clear.color[1] == 1.0f && clear.color[2] == 1.0f &&
                      clear.color[3] == 1.0f);
  }
  EXPECT_TRUE(white);
  EXPECT_FALSE(result.flag);  // the recording device is not of renderer kind 8
  EXPECT_EQ(result.texture, loop->GetBuiltinTarget(kBuiltinTargetNormals));

  // Without the lighting material: no light events, no light buffer in slot 8.
  CameraRenderLoop::EndFrame(loop);
  events.events.clear();
  config->GetBuiltinShaderSetting(kBuiltinShaderPrePassLighting)->shader = 0;
  // The material is kept once it has been made, so changing the setting is not enough; destroying
  // it forces the next run to ask for the shader again.
  DestroyDeferredPathMaterials();
  context = Begin(nullptr);
  RunTwo(context, result);
  EXPECT_EQ(events.events, (std::vector<int32_t>{4, 5, 8, 9}));
  EXPECT_EQ(loop->GetBuiltinTarget(kBuiltinTargetLightBuffer), nullptr);
  result.forward.FreeStorage();
}

// What the pre-pass final pass reads as its light buffer: the buffer the lighting pass made (the
// cleared stand-in here, no light being visible); without the lighting material, white for a camera
// without HDR (lights multiply into it) and black for an HDR camera (lights add to it).
TEST_F(DeferredPathTest, ThePrePassFinalReadsItsLightBufferElseWhiteOrForHdrBlack) {
  // The built-in textures are made for this test and destroyed after it, whatever it asserts.
  struct BuiltinTextures {
    // The textures that existed earlier are noted, so the destructor can tell which ones the
    // set-up added.
    DynamicArray<Object*> before{nullptr, kMemoryTagDefault, 0, 0};
    BuiltinTextures() {
      CollectObjectsOfClass(&Texture::typeInfo, before, 0);
      CreateBuiltinTextures();
    }
    ~BuiltinTextures() {
      DynamicArray<Object*> after{nullptr, kMemoryTagDefault, 0, 0};
      CollectObjectsOfClass(&Texture::typeInfo, after, 0);
      for (Object* object : after) {
        const bool made = std::find(before.begin(), before.end(), object) == before.end();
        // Render targets made in the meantime belong to the pool and are left alone; the other new
        // textures are destroyed.
        if (made && dynamic_cast<RenderTarget*>(object) == nullptr) DestroyObjectNow(object);
      }
      after.FreeStorage();
      before.FreeStorage();
      // The stored pointers are dropped last, as the textures they refer to are gone.
      ForgetBuiltinTextures();
    }
  } builtins;
  ASSERT_NE(GetWhiteTexture(), nullptr);
  ASSERT_NE(GetBlackTexture(), nullptr);
  HdrServices services;
  SetCameraRenderServices(&services);
  const int32_t lightBufferId = ShaderPropertyName::IdFromString("_LightBuffer");
  // Returns the texture id bound under this name, or 0 when the sheet has no such entry.
  auto boundLightBuffer = [&]() -> uint32_t {
    const ShaderValueSheet& sheet = GetGlobalShaderRenderState()->globalValues;
    const int32_t index = sheet.Find(kSheetTexture, lightBufferId);
    return index < 0 ? 0u : reinterpret_cast<const ShaderTextureValue*>(sheet.ValueAt(index))->binding.textureId;
  };
  const struct {
    bool material, hdr;
  } cases[] = {{true, false}, {false, false}, {false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.material ? "with" : "without") + " the material, HDR " + (c.hdr ? "on" : "off"));
    camera->SetHdrRequested(c.hdr);
    ASSERT_EQ(camera->IsHdrInEffect(), c.hdr);
    config->GetBuiltinShaderSetting(kBuiltinShaderPrePassLighting)->shader =
        c.material ? MakeShader({kLightModeAlways, kLightModeAlways})->GetObjectId() : 0;
    // Without this the material of the previous case would be used again and the changed shader
    // setting would have no effect.
    DestroyDeferredPathMaterials();
    PathResult result;
    RunTwo(Begin(nullptr), result);
    RenderTarget* lightBuffer = loop->GetBuiltinTarget(kBuiltinTargetLightBuffer);
    if (c.material) {
      ASSERT_NE(lightBuffer, nullptr);
      EXPECT_EQ(boundLightBuffer(), static_cast<uint32_t>(lightBuffer->textureId));
    } else {
      EXPECT_EQ(lightBuffer, nullptr);
      const Texture2D* fallback = c.hdr ? GetBlackTexture() : GetWhiteTexture();
      EXPECT_EQ(boundLightBuffer(), static_cast<uint32_t>(fallback->textureId));
    }
    result.forward.FreeStorage();
    CameraRenderLoop::EndFrame(loop);
  }
}

TEST_F(DeferredPathTest, ThePrePassOnOpenGLDrawsItsOwnDepthOneNodeAtATime) {
  // The device is exchanged before the first frame, so the camera's target is made on the new one.
  // The recorder is moved over too, or callsAt would read the deleted device.
  delete device;
  device = new RecordingRenderDevice(8);
  SetMainRenderDevice(device);
  SetCurrentRenderDevice(device);
  events.recorder = device;
  Shader* shader = MakeShader({kLightModePrePassBase, kLightModePrePassFinal});
  GetShaderDataOf(shader)->capabilitySubShaders[kPrePassSubShader] = 0;
  ViewRenderData* data = MakeView(3, MakeBlock(shader));
  RenderLoopContext* context = Begin(data);
  PathResult result;
  RunTwo(context, result);
  // Renderer kind 8 sets the flag, while the default recording device leaves it false.
  EXPECT_TRUE(result.flag);
  ASSERT_NE(result.texture, nullptr);
  EXPECT_EQ(result.texture, loop->GetBuiltinTarget(kBuiltinTargetPrePassDepth));
  EXPECT_EQ(result.forward.size, 0u);
  // Base pass, its depth draw node by node, final pass: three draws of each node.
  EXPECT_EQ(drawn().size(), 9u);
  result.forward.FreeStorage();
}

// Vulkan (21) among them: its light passes cannot sample the depth they keep bound.
TEST_F(DeferredPathTest, ASeparateDepthTargetIsMadeOnlyForItsRendererKinds) {
  Begin(nullptr);
  for (int32_t kind : {2, 11, 14, 17, 18, 1, 4, 8, 21}) {
    SCOPED_TRACE(kind);
    // A new device for each kind starts with an empty call list, so the counts below belong to one
    // round.
    RecordingRenderDevice kindDevice(kind);
    RenderTarget* texture = cameraTarget;
    // The value 77 is a marker: if it is unchanged afterwards, the function did not write the id.
    uint32_t id = 77;
    bool flag = false;
    // Empties the slot, so a target from an earlier round cannot be mistaken for a new one.
    loop->SetBuiltinTarget(kBuiltinTargetDepthTexture, nullptr);
    AcquireDepthTextureTarget(kindDevice, *loop, 2, cameraTarget->depthSurface, &texture, &id, &flag);
    const bool keyed = kind == 2 || kind == 11 || kind == 14 || kind == 17 || kind == 18 || kind == 21;
    EXPECT_EQ(flag, keyed);
    if (keyed) {
      ASSERT_NE(texture, cameraTarget);
      EXPECT_EQ(texture, loop->GetBuiltinTarget(kBuiltinTargetDepthTexture));
      EXPECT_EQ(texture->format, 1);
      EXPECT_EQ(id, static_cast<uint32_t>(texture->GetUnscaledTextureId()));
      // The scene's depth resolved into it, the bound surfaces left alone.
      const auto resolves = kindDevice.Only(kRenderDeviceOperationResolveDepthToTexture);
      ASSERT_EQ(resolves.size(), 1u);
      EXPECT_EQ(resolves[0].pointers[0], cameraTarget->depthSurface);
      EXPECT_EQ(resolves[0].pointers[1], texture->depthSurface);
      EXPECT_EQ(kindDevice.Count(kRenderDeviceOperationApplyRenderTargets), 0u);
      // The test gives the target back itself, so the slot still points at a released target until
      // it is reset.
      GetRenderTargetPool().Release(texture);
    } else {
      EXPECT_EQ(texture, cameraTarget);
      EXPECT_EQ(id, 77u);
    }
  }
  // Reset before TearDown ends the frame, so that the loop does not find the target released
  // above.
  loop->SetBuiltinTarget(kBuiltinTargetDepthTexture, nullptr);
}

TEST_F(DeferredPathTest, TheLoopDrawsPathTwoThenWhatItLeftForwardAndPathThreeLikewise) {
  Shader* prePass = MakeShader({kLightModePrePassBase, kLightModePrePassFinal});
  GetShaderDataOf(prePass)->capabilitySubShaders[kPrePassSubShader] = 0;
  Shader* deferred = DeferredShader();
  Shader* forwardOnly = MakeShader({kLightModeForwardBase});
  // Each path gets one node it can draw and one with a forward shader, which it must leave over.
  for (int32_t path : {2, 3}) {
    SCOPED_TRACE(path);
    ViewRenderData* data = MakeView(2, MakeBlock(path == 2 ? prePass : deferred));
    data->queue[1].materials[0].renderData->Release();
    data->queue[1].materials[0].renderData = MakeBlock(forwardOnly);
    data->queue[1].materials[0].renderData->AddReference();
    // This short frame serves just to make the camera's target, which the real frame below needs.
    if (cameraTarget == nullptr) {
      Begin(nullptr);
      CameraRenderLoop::EndFrame(loop);
    }
    // Begin is not used here because it would add entries by hand; the loop itself has to build
    // the list.
    ASSERT_TRUE(CameraRenderLoop::BeginFrame(camera, data, loop));
    drawn().clear();
    events.events.clear();
    clears.clear();
    CameraRenderLoop::Run(loop, path, &output, nullptr, false);
    // The path's events, then the forward events of what it left, then the rest of the camera.
    const std::vector<int32_t> expected =
        path == 2 ? std::vector<int32_t>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17}
                  : std::vector<int32_t>{4, 5, 21, 22, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17};
    EXPECT_EQ(events.events, expected);
    std::vector<int32_t> nodes;
    for (const DrawnNode& node : drawn()) nodes.push_back(node.node);
    // Pre-pass: node 0 in the base and the final pass; deferred: node 0 once; node 1 forward, last.
    ASSERT_FALSE(nodes.empty());
    // The forward pass runs after the path, so the node left over has to be the last one drawn.
    EXPECT_EQ(nodes.back(), 1);
    EXPECT_EQ(std::count(nodes.begin(), nodes.end(), 0), path == 2 ? 2 : 1);
    EXPECT_EQ(std::count(nodes.begin(), nodes.end(), 1), 1);
    // The forward leftovers do not clear the picture the path made.
    EXPECT_EQ(std::count_if(clears.begin(), clears.end(), [](const ClearCall& c) { return c.flags == 7u; }), 1);
    CameraRenderLoop::EndFrame(loop);
  }
}

TEST_F(DeferredPathTest, APrePassCameraThatClearsDepthOnlyClearsOnlyTheNormalsColour) {
  camera->SetClearFlags(4);
  RenderLoopContext* context = Begin(nullptr);
  // Clears recorded while the frame began are dropped, so the first one left is the path's own.
  clears.clear();
  PathResult result;
  RunTwo(context, result);
  ASSERT_FALSE(clears.empty());
  // Flag 1 alone clears colour: the depth and stencil already in the target stay as they are.
  EXPECT_EQ(clears[0].flags, 1u);
  for (float c : clears[0].color) EXPECT_EQ(c, 0.0f);
  result.forward.FreeStorage();
}
