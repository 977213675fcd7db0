/*
 * Draws one camera's view: sorts its visible nodes into an opaque and a transparent list, then
 * runs the chosen rendering path, sky, motion vectors, opaque-stage image effects and transparent
 * draws in that order. BeginFrame attaches a fresh context to the loop and takes a reference on
 * the view's render data, Run fills and draws from that context, and EndFrame gives back the
 * builtin targets and detaches it. Run therefore needs a successful BeginFrame first, and a render
 * device current on the calling thread. Contexts and view data are reference counted because
 * recorded work may outlive the loop's own use of them. RenderImageEffects is also public, and Run
 * itself only calls it for the opaque stage.
 */
#include "render/pipeline/loop/camera_render_loop.h"

#include <algorithm>
#include <new>

#include "foundation/jobs/job_scheduling.h"
#include "foundation/math/gradient.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/surface_target_map.h"
#include "graphics/device/view/device_view.h"
#include "objects/transforms/transform.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/pipeline/deferred/deferred_shading_path.h"
#include "render/pipeline/deferred/light_prepass_path.h"
#include "render/pipeline/loop/forward_render_list.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/loop/render_loop_hooks.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/materials/material.h"
#include "render/textures/materials/material_value_block.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"

namespace {
// Transparency sort modes of a camera: perspective distances, orthographic view depths, or the
// camera's own projection.
constexpr int32_t kSortPerspective = 1;
constexpr int32_t kSortOrthographic = 2;

// Drops one reference and destroys the data only when that was the last one: with a count of 2 the
// first call leaves it at 1 and returns. The acquire-release decrement makes writes of threads
// that let go earlier visible to the one that destroys. Null is accepted, so callers need not
// check.
void ReleaseViewRenderData(ViewRenderData* data) {
  if (data == nullptr || data->referenceCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // The job tied to this data must be over before the queue and the memory below it go away.
  WaitForJob(&data->job);
  data->queue.Destroy();
  // The destructor is called by hand because FreeTagged only takes back the memory.
  data->~ViewRenderData();
  FreeTagged(data, kMemoryTagFrame);
}

void FireEvent(Camera& camera, int32_t event) { GetRenderLoopHooks().FireCameraEvent(camera, event, nullptr); }

// With any other clear mode neither the sky nor its two events happen, so work hooked to those
// events does not run for such a camera.
void RenderSky(Camera& camera) {
  if (camera.GetClearFlags() != kClearModeSky) return;
  FireEvent(camera, kEventBeforeSky);
  GetRenderLoopHooks().DrawSky(camera);
  FireEvent(camera, kEventAfterSky);
}

// The raw choice sends the camera's plain projection; otherwise the effective one is used. Run
// calls this after the opaque-stage effects, so that the transparent list does not depend on the
// matrices those left on the device.
void ApplyCameraMatrices(Camera& camera, RenderDevice& device, bool rawProjection) {
  device.SetProjectionMatrix(rawProjection ? camera.GetProjectionMatrix() : camera.GetEffectiveProjectionMatrix());
  device.SetViewMatrix(camera.GetWorldToCameraMatrix());
}

// Copies what the draw code needs from the camera into the context once per run. BuildRenderLists
// reads the matrix, position and sort choice from here, so this has to come before it.
void PrepareContext(RenderLoopContext& context, CullingOutput& output, bool suppress) {
  Camera& camera = *context.camera;
  context.worldToCamera = camera.GetWorldToCameraMatrix();
  const TransformComponent* transform =
      camera.GetOwner() != nullptr ? GetTransformOfEntity(camera.GetOwner()) : nullptr;
  // A camera without an owner or a transform sorts as if it stood at the origin.
  context.cameraPosition = transform != nullptr ? transform->GetWorldPosition() : Float3{0, 0, 0};
  FloatRect rect = camera.GetRenderTargetRect();
  // A negative size becomes 0, so a width of -8 gives an empty rectangle and not an inverted one.
  rect.width = std::max(rect.width, 0.0f);
  rect.height = std::max(rect.height, 0.0f);
  context.pixelRect = rect;
  const int32_t sortMode = camera.GetObjectSortMode();
  // Only the two explicit modes override the camera: a mode of 0, or any value other than 1 and 2,
  // follows the camera's own projection.
  context.orthographicSort = sortMode == kSortPerspective    ? false
                             : sortMode == kSortOrthographic ? true
                                                             : camera.IsOrthographic();
  context.suppressNodeCallbacks = suppress;
  context.hasReplacementShader = output.overrideShader != nullptr;
  std::fill(std::begin(context.loop->builtinTargets), std::end(context.loop->builtinTargets), nullptr);
}

// The loop's reference on the context goes. Draw recording that reads the view's nodes is over by
// then (the forward lists wait for their chunks), while the context itself may live on in recorded
// work: the view's render data is let go here, on the thread that also destroys the culling output.
void DetachContext(CameraRenderLoop& loop) {
  RenderLoopContext* context = loop.context;
  if (context == nullptr) return;
  // The data is released before the context, and both pointers are cleared, since recorded work
  // may still hold the context. Its destructor then finds null and does not drop the same
  // reference twice.
  ReleaseViewRenderData(context->renderData);
  context->renderData = nullptr;
  context->nodes = nullptr;
  loop.context = nullptr;
  context->Release(kMemoryTagFrame);
}
}  // namespace

// The tags are set before any entry is pushed, so the storage of both lists is charged to frame
// memory like the context itself.
RenderLoopContext::RenderLoopContext() {
  opaqueList.tag = kMemoryTagFrame;
  transparentList.tag = kMemoryTagFrame;
  worldToCamera.SetIdentity();
}

// Covers a context that still holds its view data; after DetachContext that pointer is null and
// only the list storage is left to free.
RenderLoopContext::~RenderLoopContext() {
  ReleaseViewRenderData(renderData);
  opaqueList.FreeStorage();
  transparentList.FreeStorage();
}

// Returns null after reporting when memory is short. The other static calls accept a null loop, so
// a caller may pass the result on, though Run reports it as an error.
CameraRenderLoop* CameraRenderLoop::Create() {
  auto* loop = new (std::nothrow) CameraRenderLoop{};
  if (loop == nullptr) ENGINE_ERROR("CameraRenderLoop: no memory for a camera's render loop");
  return loop;
}

void CameraRenderLoop::Destroy(CameraRenderLoop* loop) {
  if (loop == nullptr) return;
  // A loop destroyed in the middle of a frame ends that frame first, so its pooled targets and
  // context are given back.
  if (loop->context != nullptr) EndFrame(loop);
  delete loop;
}

// Returns false for a null loop or when no context can be had; in the second case the loop is left
// without a context, which Run reports and refuses. The data may be null, and the context then
// gets no node queue from here.
bool CameraRenderLoop::BeginFrame(Camera* camera, ViewRenderData* data, CameraRenderLoop* loop) {
  if (loop == nullptr) return false;
  // A render whose EndFrame never came must not keep its context forever.
  DetachContext(*loop);
  RenderLoopContext* context = NewTagged<RenderLoopContext>(kMemoryTagFrame);
  if (context == nullptr) {
    ENGINE_ERROR("CameraRenderLoop: no frame memory for a render-loop context");
    return false;
  }
  context->camera = camera;
  if (data != nullptr) {
    // The context takes its own reference, balanced by DetachContext. Relaxed order is enough to
    // add one, because the caller must already hold a reference that keeps the data alive.
    data->referenceCount.fetch_add(1, std::memory_order_relaxed);
    context->renderData = data;
    context->nodes = &data->queue;
  }
  context->loop = loop;
  loop->context = context;
  return true;
}

void CameraRenderLoop::EndFrame(CameraRenderLoop* loop) {
  if (loop == nullptr) return;
  for (RenderTarget*& target : loop->builtinTargets) {
    // Whatever sits in a slot goes back to the pool here, so a target stored through
    // SetBuiltinTarget must come from that pool and must not be released by its giver too.
    // Clearing the slot makes a second EndFrame harmless.
    if (target != nullptr) GetRenderTargetPool().Release(target);
    target = nullptr;
  }
  GetRenderLoopHooks().ReleaseScreenCopies(*loop);
  DetachContext(*loop);
}

RenderTarget* CameraRenderLoop::GetBuiltinTarget(int32_t slot) const {
  if (slot < 0 || slot >= kBuiltinTargetCount) return nullptr;
  // The active slot is looked up on the device at each call; a pointer stored in that slot is
  // never returned.
  if (slot == kBuiltinTargetActive) {
    RenderDevice* device = GetCurrentRenderDevice();
    return device != nullptr ? GetActiveRenderTarget(*device, 0) : nullptr;
  }
  return builtinTargets[slot];
}

void CameraRenderLoop::SetBuiltinTarget(int32_t slot, RenderTarget* target) {
  if (slot >= 0 && slot < kBuiltinTargetCount) builtinTargets[slot] = target;
}

// Callback nodes sit at the end of the queue, and this is the index of the first. With 10 nodes
// and an extraCount of 3 it is 7; an extraCount of 12 is clamped to 0, so a caller's loop never
// starts from a negative index.
int32_t GetFirstCallbackNode(const RenderNodeQueue& queue) {
  const int32_t count = static_cast<int32_t>(queue.nodes.size);
  return std::clamp(count - queue.extraCount, 0, count);
}

// Writes one entry per drawable material of each ordinary node and chooses the list by render
// queue. Returns true with nothing added when there is no node queue. On false the lists keep the
// entries pushed so far.
bool BuildRenderLists(DynamicArray<RenderListEntry>* opaqueList, DynamicArray<RenderListEntry>* transparentList,
                      RenderLoopContext* context, const ShaderReplacement* replacement) {
  if (context->nodes == nullptr) return true;
  RenderNodeQueue& queue = *context->nodes;
  const Shader* replacementShader = replacement != nullptr ? replacement->shader : nullptr;
  const ShaderData* replacementData = replacementShader != nullptr ? GetShaderDataOf(replacementShader) : nullptr;
  const Matrix44& view = context->worldToCamera;
  const int32_t nodeEnd = GetFirstCallbackNode(queue);
  for (int32_t n = 0; n < nodeEnd; ++n) {
    const RenderNode& node = queue[n];
    // Nodes that only cast shadows are not drawn in the camera's picture, so they get no entry at
    // all.
    if (GetFlagField(node.block.flags, kRenderableShadowCastingShift, 3) == kShadowsOnlyCastingMode) continue;
    const Float3& centre = node.block.worldBounds.center;
    // Row 2 of the view matrix (column-major: element c * 4 + 2) applied to the centre.
    const float viewZ = view.m[2] * centre.x + view.m[6] * centre.y + view.m[10] * centre.z + view.m[14];
    const Float3 offset{centre.x - context->cameraPosition.x, centre.y - context->cameraPosition.y,
                        centre.z - context->cameraPosition.z};
    const float squaredDistance = offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
    // Both forms grow towards the camera. For a centre straight ahead with viewZ -5, the
    // orthographic value is -5 and the perspective one -25, squared to spare a root. A bias of 2
    // makes them -7 and -27, so a positive bias sorts the node as farther away.
    const float distance = (context->orthographicSort ? viewZ : -squaredDistance) - node.sortDistanceBias;
    const uint16_t firstSubmesh = node.block.staticBatch.firstSubmesh;
    const int32_t submeshCount = node.block.staticBatch.submeshCount;
    for (int32_t i = 0; i < node.materialCount; ++i) {
      const RenderNodeMaterial& material = node.materials[i];
      Shader* shader = material.renderData != nullptr ? material.renderData->shaderObject : nullptr;
      int32_t subshader = -1;
      if (replacementShader != nullptr) {
        subshader = FindReplacementSubshader(shader, *replacement, material.renderData);
        // With a replacement shader, a material for which no matching subshader is found is left
        // out of the picture.
        if (subshader < 0) continue;
      }
      int32_t queueValue = material.renderQueueOverride;
      // A negative override means the material sets no queue of its own, so the queue comes from
      // the subshader that will draw: the matched one under replacement, else the shader's active
      // one. A material without shader data falls back to the default queue.
      if (queueValue < 0) {
        if (replacementData != nullptr) {
          queueValue = replacementData->GetSubShaderQueue(subshader);
        } else {
          const ShaderData* data = GetShaderDataOf(shader);
          queueValue = data != nullptr ? data->GetSubShaderQueue(data->activeSubShader) : kDefaultRenderQueue;
        }
      }
      // Surplus materials draw the last submesh again. With firstSubmesh 4, submeshCount 2 and
      // material 3, slot is 1 and the entry draws submesh 5. A submeshCount of 0 sets no limit,
      // and the slot is then the material index.
      const int32_t slot = (submeshCount != 0 && i >= submeshCount) ? submeshCount - 1 : i;
      RenderListEntry entry;
      entry.shader = replacementShader != nullptr ? replacement->shader : shader;
      entry.materialKey = material.renderData != nullptr ? material.renderData->renderStateKey : 0;
      entry.nodeIndex = n;
      entry.queue = static_cast<int16_t>(queueValue);
      entry.submeshIndex = static_cast<uint16_t>(firstSubmesh + slot);
      entry.subshaderIndex = static_cast<int16_t>(subshader);
      entry.materialIndex = static_cast<uint16_t>(i);
      entry.viewDepth = -viewZ;
      entry.sortDistance = distance;
      // The node's key fills the high 16 bits and the submesh the low 16, so equal values mean the
      // same key and submesh: key 3 with submesh 5 gives 0x30005.
      entry.batchKey = (static_cast<uint32_t>(node.batchKey) << 16) | entry.submeshIndex;
      if ((queueValue <= kLastOpaqueQueue ? opaqueList : transparentList)->PushBack(entry) == nullptr) {
        ENGINE_ERROR("BuildRenderLists: no memory for the render lists of %d nodes", nodeEnd);
        return false;
      }
    }
  }
  return true;
}

void ContinueWithoutClear(RenderDevice& device) {
  RenderSurface* color = nullptr;
  if (*device.GetActiveColorSurface(&color, 0) != nullptr) device.MarkRenderSurfaceRestoreExpected(color);
}

// Copies the current picture into the effects' source and returns it, or returns null without
// copying when this stage has no effects, they may not run, or there is no source or device.
RenderTarget* CameraRenderLoop::PrepareImageEffectSource(CameraRenderLoop* loop, bool opaqueStage) {
  if (loop == nullptr || loop->context == nullptr || loop->context->camera == nullptr) return nullptr;
  RenderLoopHooks& hooks = GetRenderLoopHooks();
  const ImageEffectStages stages = hooks.GetImageEffectStages(*loop);
  const int32_t stageCount = opaqueStage ? stages.opaqueCount : stages.finalCount;
  if (stages.opaqueCount + stages.finalCount == 0 || !stages.mayRun || stageCount == 0) return nullptr;
  RenderTarget* source = hooks.GetImageEffectSource(*loop, opaqueStage);
  RenderDevice* device = GetCurrentRenderDevice();
  if (source == nullptr || device == nullptr) return nullptr;
  // The picture so far is kept: the camera's target goes on without a clear.
  ContinueWithoutClear(*device);
  RectInt area;
  RoundRectToPixels(area, loop->context->camera->ComputePixelRect());
  // The copy is cut to the source's size: a camera area of 1920 by 1080 with a source of 1280 by
  // 720 copies 1280 by 720.
  area.width = std::min(area.width, source->width);
  area.height = std::min(area.height, source->height);
  source->GrabFromActiveTarget(area.x, area.y, area.width, area.height);
  source->SetTexelHeightPositive(false);
  return source;
}

void CameraRenderLoop::RenderImageEffects(CameraRenderLoop* loop, RenderTarget* cameraTarget, bool opaqueStage) {
  if (loop == nullptr || loop->context == nullptr || loop->context->camera == nullptr) return;
  Camera& camera = *loop->context->camera;
  RenderLoopHooks& hooks = GetRenderLoopHooks();
  RenderDevice* device = GetCurrentRenderDevice();
  // Temporary targets of a stereo device hold both eyes while its effects run (mode 1 draws them
  // side by side into one target).
  const int32_t stereoMode = device != nullptr ? device->stereoMode : 0;
  RenderTargetPool* pool = stereoMode != 0 ? &GetRenderTargetPool() : nullptr;
  const int32_t savedStereo = pool != nullptr ? pool->GetStereoSetting() : 0;
  // The stereo setting belongs to the shared pool, so it is saved above and put back at the end;
  // otherwise later users of the pool would get targets laid out for these effects.
  if (pool != nullptr) pool->SetStereoSetting(stereoMode == 1 ? kPoolStereoBothEyes : 0);
  RenderNodeQueue commandNodes;
  commandNodes.Construct(kMemoryTagThreadTemp);
  hooks.FireCameraEvent(camera, opaqueStage ? kEventBeforeImageEffectsOpaque : kEventBeforeImageEffects, &commandNodes);
  // The grab follows the before event, so anything that event draws into the camera's target is in
  // the effects' source. The returned pointer is not needed here.
  PrepareImageEffectSource(loop, opaqueStage);
  const bool ran = hooks.RunImageEffects(*loop, cameraTarget, opaqueStage);
  // Only an opaque stage in which no effect ran lets the hooks choose the target that the rest of
  // the frame draws into.
  if (opaqueStage && !ran) camera.activeRenderTarget = hooks.SelectTargetAfterOpaqueStage(*loop, camera.activeRenderTarget);
  hooks.FireCameraEvent(camera, opaqueStage ? kEventAfterImageEffectsOpaque : kEventAfterImageEffects, &commandNodes);
  commandNodes.Destroy();
  if (pool != nullptr) pool->SetStereoSetting(savedStereo);
}

namespace {
constexpr const char* kPathCameraTargetName = "DeferredCameraTarget";

// Paths 2 and 3 draw into a target of the camera's size with depth and stencil (the G-buffer shares
// that depth): a camera drawing straight into the back buffer gets a pooled one for its loop, which
// AcquirePathCameraTarget binds and FinishPathCameraTarget copies into the back buffer and gives back.
RenderTarget* AcquirePathCameraTarget(Camera& camera) {
  if (camera.activeRenderTarget != nullptr) return nullptr;
  RenderTarget* target = GetRenderTargetPool().Acquire(-1, -1, kDepthBufferWithStencil, 0, 0, 0, nullptr, 1);
  if (target == nullptr) {
    ENGINE_ERROR("No camera-sized target for the deferred path of a camera drawing into the back buffer");
    return nullptr;
  }
  target->SetName(kPathCameraTargetName);
  // Drawn the right way up, as the path's own targets are, so that the copy into the back buffer
  // keeps the picture's orientation.
  target->flipWhenRendering = false;
  if (!target->Create()) {
    ENGINE_ERROR("The deferred path's camera target could not be created");
    GetRenderTargetPool().Release(target);
    return nullptr;
  }
  camera.activeRenderTarget = target;
  RenderTarget::SetActive(target, 0, -1, 0, 0);
  return target;
}

void FinishPathCameraTarget(Camera& camera, RenderTarget* target, RenderDevice& device) {
  if (target == nullptr) return;
  RenderSurface* backBuffer = nullptr;
  device.GetBackBufferColorSurface(&backBuffer);
  // The copy has to come before the release, after which the pool may hand the target to someone
  // else.
  if (backBuffer != nullptr && target->colorSurface != nullptr) device.ResolveRenderSurface(target->colorSurface, backBuffer);
  camera.activeRenderTarget = nullptr;
  RenderTarget::SetActive(nullptr, 0, -1, 0, 0);
  GetRenderTargetPool().Release(target);
}
}  // namespace

void CameraRenderLoop::Run(CameraRenderLoop* loop, int32_t renderingPath, CullingOutput* output, void* shadowMapCache,
                           bool suppressNodeCallbacks) {
  if (loop == nullptr || loop->context == nullptr || loop->context->camera == nullptr || output == nullptr) {
    ENGINE_ERROR("CameraRenderLoop::Run without a context, a camera or a culling output");
    return;
  }
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) {
    ENGINE_ERROR("CameraRenderLoop::Run without a render device on this thread");
    return;
  }
  RenderLoopContext& context = *loop->context;
  Camera& camera = *context.camera;
  context.view = output->viewRecord.view;
  if (output->viewRecord.parameters != nullptr) context.cullingParameters = *output->viewRecord.parameters;
  context.shadowMapCache = shadowMapCache;
  // Saved before any drawing and restored on the last line, so the caller gets its device state
  // back.
  const bool stateFlag = device->GetUserStateFlag();
  PrepareContext(context, *output, suppressNodeCallbacks);
  context.renderingPath = renderingPath == 0 ? 0 : 1;  // the forward lists of paths 2 and 3 light per pixel
  const ShaderReplacement replacement{output->overrideShader, output->overrideTagId};
  BuildRenderLists(&context.opaqueList, &context.transparentList, &context, &replacement);
  device->SetSRGBWrite(GetColorSpaceSetting() == 1);
  RenderTarget* depthTexture = nullptr;
  RenderTarget* depthNormalsTexture = nullptr;
  RenderTarget* pathTarget = nullptr;
  if (renderingPath == 2 || renderingPath == 3) {
    pathTarget = AcquirePathCameraTarget(camera);
    // What the path cannot draw (no sub-shader for it) comes back and is drawn forward after it,
    // over the picture the path made.
    DynamicArray<RenderListEntry> forwardList;
    forwardList.tag = kMemoryTagFrame;
    bool ownDepth = false;
    if (renderingPath == 3) {
      RenderPathThree(&context, &context.opaqueList, &forwardList, output, &depthTexture, &depthNormalsTexture,
                      &ownDepth);
    } else {
      RenderPathTwo(&context, &context.opaqueList, &forwardList, output, &depthTexture, &depthNormalsTexture,
                    &ownDepth);
    }
    // A depth texture the path does not own is dropped here, so it is not published as the global
    // depth texture below.
    if (!ownDepth) depthTexture = nullptr;
    RenderListForward(&context, &forwardList, output, true, true, false, 0);
    forwardList.FreeStorage();
  } else {
    RenderListForward(&context, &context.opaqueList, output, true, false, true, 0);
  }
  RenderSky(camera);
  GetRenderLoopHooks().RenderMotionVectors(context);
  RenderImageEffects(loop, camera.activeRenderTarget, true);
  ApplyCameraMatrices(camera, *device, camera.GetRawProjectionInRenderLoop());
  // The depth textures the deferred paths made of their own are what the transparent list reads.
  if (depthTexture != nullptr) depthTexture->SetAsGlobalTexture(ShaderPropertyName::IdFromString(kCameraDepthTextureName));
  if (depthNormalsTexture != nullptr) {
    depthNormalsTexture->SetAsGlobalTexture(ShaderPropertyName::IdFromString(kCameraDepthNormalsTextureName));
  }
  RenderListForward(&context, &context.transparentList, output, false, false, false, 0);
  // Comes after the transparent list, so the picture copied into the back buffer includes those
  // draws as well.
  FinishPathCameraTarget(camera, pathTarget, *device);
  device->SetProjectionMatrix(camera.GetProjectionMatrix());
  device->SetViewMatrix(camera.GetWorldToCameraMatrix());
  device->SetUserStateFlag(stateFlag);
}
