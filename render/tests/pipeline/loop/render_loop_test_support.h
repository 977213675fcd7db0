// What the render-loop tests share: the object system with the texture, shader, material and camera
// classes, the shader runtime, a recording device, a job scheduler with four workers, the global
// shader render state, a pool of render targets, and builders of shaders (one sub-shader of passes
// with the given light modes), material render data and view render data whose nodes the tests fill.
// Hooks record the camera events in order.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/jobs/job_scheduler.h"
#include "foundation/jobs/job_scheduling.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/surface_target_map.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "graphics/device/view/device_view.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/queries/entity_queries.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/pipeline/loop/camera_render_loop.h"
#include "render/pipeline/loop/forward_draw_loop.h"
#include "render/pipeline/loop/forward_render_list.h"
#include "render/pipeline/loop/render_loop_hooks.h"
#include "render/pipeline/nodes/render_node_run.h"
#include "render/pipeline/nodes/scene_renderer_set.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shaders/shader_system.h"
#include "render/pipeline/sky/sky_geometry.h"
#include "render/tests/fixed_pixel_size.h"
#include "render/tests/pipeline/shaders/shader_pipeline_test_support.h"
#include "render/textures/materials/material.h"
#include "render/textures/materials/material_value_block.h"
#include "render/textures/targets/render_target_pool.h"
#include "render/textures/tests/texture_test_support.h"
#include "render/textures/texture_classes.h"
#include "serialization/shader/shader.h"

// Records the camera events and what the chunks of each list were given.
class RecordingLoopHooks : public RenderLoopHooks {
 public:
  void FireCameraEvent(Camera&, int32_t event, RenderNodeQueue*) override { events.push_back(event); }
  void DrawSky(Camera&) override {
    // A pass that turns the device's state flag off and forgets to restore it.
    if (RenderDevice* device = GetCurrentRenderDevice()) device->SetUserStateFlag(false);
  }
  std::vector<int32_t> events;
};

struct DrawnNode {
  int32_t node;
  int32_t extra;
};

class RenderLoopTest : public ::testing::Test {
 public:
  static constexpr int32_t kLightModeShadowCasterForTests = 8;
  static void DrawOne(RenderNode*, int32_t nodeIndex, const uint32_t*, int32_t extra) {
    std::lock_guard<std::mutex> hold(drawnLock());
    drawn().push_back({nodeIndex, extra});
  }
  static void DrawBatch(RenderNode*, const RenderNodeRun& run, const uint32_t*) {
    std::lock_guard<std::mutex> hold(drawnLock());
    for (int32_t i = 0; i < run.count; ++i) drawn().push_back({run.entries[i].node, run.entries[i].subMesh});
  }

 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineTextureClasses());
    ASSERT_TRUE(DefineShaderClass());
    ASSERT_TRUE(DefineMaterialClass());
    DefineCameraClass();
    DefineGraphicsConfigClass();
    ASSERT_TRUE(StartObjectSystem());
    device = new RecordingRenderDevice();
    SetMainRenderDevice(device);
    SetCurrentRenderDevice(device);
    ASSERT_TRUE(AllowRenderTargetsOfEveryFormat());
    GraphicsCapabilities* caps = GetGraphicsCapabilities();
    for (int32_t& mask : caps->renderTextureSampleMasks) mask = 0x2;
    for (int32_t& mask : caps->depthSampleMasks) mask = 0x2;
    SetDisplaySizeSource(&FixedPixelSize<800, 600>);
    ASSERT_TRUE(CreateGlobalJobScheduler("loop", "loop.worker", 4));
    ShaderPropertyName::InitializeRegistry();
    ASSERT_TRUE(InitializeShaderSystem());
    ASSERT_TRUE(CreateGlobalShaderRenderState());
    scene = &CreateSceneRendererSet();
    SetRenderLoopHooks(&hooks);
    drawn().clear();
  }
  void TearDown() override {
    SetRenderLoopHooks(nullptr);
    for (ViewRenderData* data : views_) ReleaseView(data);
    for (Entity* entity : entities_) DestroyEntityHierarchy(entity);
    for (MaterialValueBlock* block : blocks_) block->Release();
    for (Shader* shader : shaders_) {
      shader->compiledState = nullptr;
      DestroyObjectNow(shader);
    }
    for (ShaderData* data : data_) DeleteTagged(data, kMemoryTagShaderRuntime);
    DestroySceneRendererSet();
    DestroyGlobalShaderRenderState();
    ShutdownShaderSystem();
    DestroyRenderTargetPool();
    DestroyGlobalJobScheduler();
    StopObjectSystem();
    UndefineGraphicsConfigClass();
    UndefineCameraClass();
    UndefineMaterialClass();
    UndefineTextureClasses();
    SurfaceTargetMap::Destroy();
    SetDisplaySizeSource(nullptr);
    // The sky's buffers are cached for the process and belong to this device: they go before it, as
    // the program lets them go before its own device.
    ReleaseSkyBuffers();
    SetMainRenderDevice(nullptr);
    SetCurrentRenderDevice(nullptr);
    delete device;
  }

  ShaderPass* MakePass(int32_t lightMode) {
    ShaderPass* pass = NewTagged<ShaderPass>(kMemoryTagShaderRuntime, kShaderPassNormal);
    for (int32_t stage : {kShaderStageVertex, kShaderStageFragment}) {
      ShaderProgram* program = MakeProgram({ShaderKeywordSet{}}, stage);
      pass->SetProgram(stage, program);
      program->Release();
    }
    pass->lightMode = lightMode;
    return pass;
  }
  // A shader whose one sub-shader (the pixel-lit one unless vertexLit) has passes of these light
  // modes, with the queue.
  Shader* MakeShader(std::vector<int32_t> lightModes, int32_t queue = kDefaultRenderQueue, bool vertexLit = false) {
    auto* data = NewTagged<ShaderData>(kMemoryTagShaderRuntime);
    auto* subShader = NewTagged<SubShader>(kMemoryTagShaderRuntime);
    for (int32_t mode : lightModes) {
      subShader->AddPass(MakePass(mode));
      if (mode == kLightModeForwardAdd) subShader->hasLightMode5Pass = 1;
    }
    data->AddSubShader(subShader);
    data->queue = queue;
    data->capabilitySubShaders[vertexLit ? kVertexLitSubShader : kPixelLitSubShader] = 0;
    data_.push_back(data);
    auto* shader =
        static_cast<Shader*>(CreateObjectOfType(&Shader::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    shader->compiledState = reinterpret_cast<CompiledShader*>(data);
    shaders_.push_back(shader);
    return shader;
  }
  // MakeShader's shader with a shadow-caster pass after the given ones, the pass the depth pass draws.
  Shader* MakeCasterShader(std::vector<int32_t> lightModes = {kLightModeAlways}, int32_t queue = kDefaultRenderQueue) {
    lightModes.push_back(kLightModeShadowCasterForTests);
    Shader* shader = MakeShader(lightModes, queue);
    GetShaderDataOf(shader)->subShaders[0]->lightMode8Pass = static_cast<int32_t>(lightModes.size()) - 1;
    return shader;
  }
  MaterialValueBlock* MakeBlock(Shader* shader) {
    auto* block = NewTagged<MaterialValueBlock>(kMemoryTagMaterialBlock);
    block->shaderObject = shader;
    blocks_.push_back(block);
    return block;
  }

  static std::vector<DrawnNode>& drawn() {
    static std::vector<DrawnNode> list;
    return list;
  }
  // Chunks may record on several job threads at once.
  static std::mutex& drawnLock() {
    static std::mutex lock;
    return lock;
  }
  // View render data with count ordinary nodes (one material each, of block, at distance i + 1 in
  // front of the origin looking down -z) and the callback nodes after them.
  ViewRenderData* MakeView(int32_t count, MaterialValueBlock* block, const std::vector<RenderCallbackNodeData*>& callbacks = {}) {
    auto* data = NewTagged<ViewRenderData>(kMemoryTagFrame);
    data->referenceCount = 1;
    data->queue.Construct(kMemoryTagFrame);
    const size_t total = static_cast<size_t>(count) + callbacks.size();
    EXPECT_TRUE(data->queue.Resize(total));
    materials_.push_back(std::make_unique<std::vector<RenderNodeMaterial>>(static_cast<size_t>(count)));
    for (size_t i = 0; i < total; ++i) {
      RenderNode& node = data->queue[i];
      std::memset(&node, 0, sizeof node);
      node.block.sortKey = kDefaultSortKey;
      node.block.lightmapIndices[0] = node.block.lightmapIndices[1] = kNoLightmap;
      node.block.worldMatrix.SetIdentity();
      node.block.worldBounds = AABB{{0.0f, 0.0f, -1.0f - static_cast<float>(i)}, {0.5f, 0.5f, 0.5f}};
      node.draw = &DrawOne;
      node.batchDraw = &DrawBatch;
      if (i < static_cast<size_t>(count)) {
        block->AddReference();
        (*materials_.back())[i] = {block, -1};
        node.materials = &(*materials_.back())[i];
        node.materialCount = 1;
      } else {
        node.customData = callbacks[i - static_cast<size_t>(count)];
      }
    }
    data->queue.filledCount = count;
    data->queue.extraCount = static_cast<int32_t>(callbacks.size());
    views_.push_back(data);
    return data;
  }
  static void ReleaseView(ViewRenderData* data) {
    if (--data->referenceCount != 0) return;
    data->queue.Destroy();
    DeleteTagged(data, kMemoryTagFrame);
  }

  Camera* NewCamera() {
    Entity* entity = CreateEntityWithComponents("eye", "TransformComponent", "Camera", nullptr);
    entities_.push_back(entity);
    return static_cast<Camera*>(FindComponentOfType(entity, &Camera::typeInfo));
  }

  // One forward render of data's opaque list by a new camera, from the start of its frame to the end;
  // afterDraws, when given, sees the context before the frame ends.
  void RenderOpaqueForward(ViewRenderData* data, const std::function<void(RenderLoopContext&)>& beforeDraws,
                           const std::function<void(RenderLoopContext&)>& afterDraws = nullptr) {
    Camera* camera = NewCamera();
    CullingOutput output;
    output.Construct();
    CameraRenderLoop* loop = CameraRenderLoop::Create();
    EXPECT_TRUE(CameraRenderLoop::BeginFrame(camera, data, loop));
    RenderLoopContext* context = loop->context;
    EXPECT_TRUE(BuildRenderLists(&context->opaqueList, &context->transparentList, context, nullptr));
    beforeDraws(*context);
    RenderListForward(context, &context->opaqueList, &output, true, false, false, 0);
    if (afterDraws) afterDraws(*context);
    CameraRenderLoop::EndFrame(loop);
    CameraRenderLoop::Destroy(loop);
    output.Destroy();
  }

  RecordingRenderDevice* device = nullptr;
  SceneRendererSet* scene = nullptr;
  RecordingLoopHooks hooks;

 private:
  std::vector<ShaderData*> data_;
  std::vector<Shader*> shaders_;
  std::vector<MaterialValueBlock*> blocks_;
  std::vector<ViewRenderData*> views_;
  std::vector<Entity*> entities_;
  std::vector<std::unique_ptr<std::vector<RenderNodeMaterial>>> materials_;
};

// A scene drawable of one material whose nodes draw through the fixture's recording functions.
class OneMaterialDrawable : public Renderable {
 public:
  explicit OneMaterialDrawable(MaterialValueBlock* block) : Renderable(1), material_{block, -1} {}
  int32_t FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) override {
    RenderNode& node = nodes[arguments.nodeIndex];
    std::memset(&node, 0, sizeof node);
    node.block = block;
    node.block.propertySheet = nullptr;
    material_.renderData->AddReference();
    node.materials = &material_;
    node.materialCount = 1;
    node.draw = &RenderLoopTest::DrawOne;
    node.batchDraw = &RenderLoopTest::DrawBatch;
    node.drawable = this;
    return arguments.nodeIndex;
  }

 private:
  RenderNodeMaterial material_;
};

