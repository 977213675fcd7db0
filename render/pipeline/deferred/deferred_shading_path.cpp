/*
 * Draws a camera's opaque objects by deferred shading. RenderPathThree runs the sequence: copy,
 * sort and classify the entries, fill the G-buffer in chunks, prepare the depth texture, then
 * reflections, lights and the final picture. Sorting and classification run as chained jobs, and
 * the chunk callbacks depend on them; they share one DeferredPathContext, while each chunk works
 * on its own copy of the shader state. Entries that cannot be drawn deferred are appended to the
 * caller's forward list. An HDR camera's own target serves as the fourth G-buffer target and light
 * target, so it needs no final copy.
 */
#include "render/pipeline/deferred/deferred_shading_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/modules/builtin_asset_table.h"
#include "foundation/jobs/job_scheduler.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "serialization/shader/shader.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/reporting/report_once.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/view/device_view.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/culling/camera_view_adapter.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/lighting/lights/light_shadow_table.h"
#include "render/lighting/scene/scene_render_settings.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/lighting/settings/render_preset_table.h"
#include "render/pipeline/deferred/active_light_list.h"
#include "render/pipeline/deferred/deferred_entry_sort.h"
#include "render/pipeline/deferred/deferred_light_pass.h"
#include "render/pipeline/deferred/deferred_reflections.h"
#include "render/pipeline/deferred/light_pass_states.h"
#include "render/pipeline/loop/camera_render_loop.h"
#include "render/pipeline/loop/depth_replacement_passes.h"
#include "render/pipeline/loop/forward_draw_loop.h"
#include "render/pipeline/loop/full_screen_rays.h"
#include "render/pipeline/loop/render_loop_hooks.h"
#include "render/pipeline/nodes/node_lightmaps.h"
#include "render/pipeline/nodes/render_node_batcher.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shadows/shadow_receiver_values.h"
#include "render/textures/builtin_textures.h"
#include "render/textures/materials/builtin_materials.h"
#include "render/textures/materials/material.h"
#include "render/textures/materials/material_value_block.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"
#include "render/textures/texture2d.h"

// Position i names G-buffer target i. The property ids are looked up from this table in the same
// order, so reordering it would hand the shaders the wrong textures.
const char* const kGBufferTextureNames[kGBufferTargetCount] = {"_GBufferTexture0", "_GBufferTexture1",
                                                                "_GBufferTexture2", "_GBufferTexture3"};

namespace {
constexpr int32_t kNoDepthBuffer = 0;
constexpr int32_t kRenderTargetFormat8 = 8;
constexpr int32_t kDepthRenderTargetFormat = 1;
constexpr int32_t kClearModeDepthOnly = 4;
constexpr uint32_t kClearColor = 1, kClearStencil = 4, kClearAll = 7;
constexpr uint32_t kRenderableReceivesShadowsFlag = 0x100;
// Receivers' bounds are widened by this on every side before shadows are prepared for them.
constexpr float kReceiverBoundsMargin = 0.1f;
constexpr float kFinalPassValue = 1.0f;
constexpr float kReflectionsSourceBlend = 1.0f;
const float kDepthNormalsClearColor[4] = {0.5f, 0.5f, 1.0f, 1.0f};
constexpr const char* kGBufferTargetName = "GBuffer";
constexpr const char* kDepthTargetName = "DeferredDepth";
constexpr const char* kDepthNormalsTargetName = "DeferredDepthNormals";

// The depth and depth-normals textures each have two ids, because the same texture is published
// under a current-camera and a last-camera name.
struct PathIds {
  int32_t gbuffer[kGBufferTargetCount];
  int32_t depthTexture, depthTextureB, lightBuffer, finalValue, reflectionsTexture, reflectionsSource,
      reflectionsDestination, reflectionsValue, depthNormals, depthNormalsB;
};
const PathIds& Ids() {
  // Looked up again when the name registry starts anew: ids asked for before it runs are -1, and a
  // registry started again numbers its names again.
  static thread_local RegistryKeptValue<PathIds> kept;
  return kept.Get([] {
    PathIds out{};
    for (int32_t i = 0; i < kGBufferTargetCount; ++i) out.gbuffer[i] = ShaderPropertyName::IdFromString(kGBufferTextureNames[i]);
    out.depthTexture = ShaderPropertyName::IdFromString("_CameraDepthTexture");
    out.depthTextureB = ShaderPropertyName::IdFromString("_LastCameraDepthTexture");
    out.lightBuffer = ShaderPropertyName::IdFromString("_LightBuffer");
    out.finalValue = ShaderPropertyName::IdFromString("_DeferredFinalValue");
    out.reflectionsTexture = ShaderPropertyName::IdFromString("_DeferredReflections");
    out.reflectionsSource = ShaderPropertyName::IdFromString("_ReflectionsSrcBlend");
    out.reflectionsDestination = ShaderPropertyName::IdFromString("_ReflectionsDstBlend");
    out.reflectionsValue = ShaderPropertyName::IdFromString("_ReflectionsComposite");
    out.depthNormals = ShaderPropertyName::IdFromString("_CameraDepthNormalsTexture");
    out.depthNormalsB = ShaderPropertyName::IdFromString("_LastCameraDepthNormalsTexture");
    return out;
  });
}

// Without a capabilities record the answer is no, so the depth texture steps are left out.
bool SupportsDepthTextures() {
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  return caps != nullptr && caps->IsRenderTextureFormatSupported(kDepthRenderTargetFormat);
}

void FireEvent(RenderLoopContext& context, int32_t event, RenderNodeQueue* queue) {
  if (context.camera != nullptr) GetRenderLoopHooks().FireCameraEvent(*context.camera, event, queue);
}

RenderTarget* AcquireNamed(int32_t depthMode, int32_t format, uint32_t flags, int32_t colorSpace, int32_t antiAliasing,
                           const char* name) {
  return AcquireDeferredPathTarget(kDeferredTargetCameraSized, kDeferredTargetCameraSized, depthMode, format, flags,
                                   colorSpace, antiAliasing, name);
}

// The paths' materials, kept by id: a material destroyed meanwhile is simply made again.
GlobalObjectId gPathMaterials[3] = {0, 0, 0};
// Kept apart from the array above because its shader is looked up by name in the built-in asset
// table and not through a slot of the graphics configuration.
GlobalObjectId gDepthNormalsMaterial = 0;

// Null for id 0, for an object destroyed since, and for one that is not a material, so callers
// treat these cases alike as "make it again".
Material* ResolveMaterial(GlobalObjectId id) {
  Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
  return object != nullptr ? dynamic_cast<Material*>(object) : nullptr;
}

// Lightmapped nodes are ruled out first. The rest count as probe-lit when the view has probe data
// and the node asks for probes, or when it has a proxy volume.
bool NodeLitByProbes(const RenderNode& node, uint8_t flags) {
  // The OR ignores the lowest bit, so kNoLightmap and the same value with that bit cleared both
  // mean no lightmap. Both index slots must be unset.
  const bool unset = (node.block.lightmapIndices[0] | 1u) == kNoLightmap && (node.block.lightmapIndices[1] | 1u) == kNoLightmap;
  if (!unset) return false;
  const bool probes = (flags & kDeferredProbeMode) != 0 && GetFlagField(node.block.flags, kRenderableLightProbeShift, 3) != 0;
  const bool proxy = (flags & kDeferredProbeProxy) != 0 && node.proxyVolumeIndex >= 0;
  return probes || proxy;
}

// An index chosen earlier for the entry wins over the shader's own deferred subshader. The result
// is -1 when there is neither, which sends the entry to the forward list.
int32_t DeferredSubShaderOf(const RenderListEntry& entry) {
  if (entry.subshaderIndex != -1) return entry.subshaderIndex;
  const ShaderData* data = GetShaderDataOf(entry.shader);
  return data != nullptr ? data->capabilitySubShaders[kDeferredSubShader] : -1;
}

}  // namespace

RenderTarget* AcquireDeferredPathTarget(int32_t width, int32_t height, int32_t depthMode, int32_t format,
                                        uint32_t flags, int32_t colorSpace, int32_t antiAliasing, const char* name) {
  RenderTarget* target =
      GetRenderTargetPool().Acquire(width, height, depthMode, format, flags, colorSpace, nullptr, antiAliasing);
  if (target == nullptr) return nullptr;
  target->SetName(name);
  target->SetFilterMode(kFilterPoint);
  // The paths' passes read each other's targets texel for texel at their own pixel: none of them is
  // drawn upside down, so the camera's picture keeps its orientation and faces their winding.
  target->flipWhenRendering = false;
  // The acquired target may still lack its surfaces. If they cannot be made it goes back to the
  // pool, so callers have a single failure to test for, null.
  if (!target->Create()) {
    ENGINE_ERROR("No %s target of format %d could be created", name, format);
    GetRenderTargetPool().Release(target);
    return nullptr;
  }
  return target;
}

// Starts a new batch: draws what was gathered, sets up the device for the node's pass, and records
// key, pass and reference so that the next node can be compared with them.
void OpenStencilledBatch(RenderNodeBatcher& batcher, StencilledBatch& batch, ShaderRenderState& state,
                         RenderDevice& device, const RenderNode& node, const DrawKey& key, MaterialValueBlock* drawData,
                         Shader* shader, ShaderPass* pass, int32_t passIndex, const StencilState* stencil,
                         int32_t referenceBits, int32_t reference) {
  // Must come first. The nodes gathered so far belong to the state about to be replaced and would
  // otherwise be drawn with the new pass and stencil reference.
  batcher.Flush();
  SetLodFadeKeywords(state, node.detailFade);
  SetPerDrawSign(&device, (node.block.transformType & 4u) != 0);
  batcher.ApplyPass(&state, drawData, shader, pass, passIndex, 0, false);
  // Set after ApplyPass so the pass's own stencil state does not replace it. Device bits and node
  // reference are combined: bits 0x40 and a reference of 0x03 give 0x43.
  device.SetStencilState(stencil, referenceBits | reference);
  batch = {key, pass, reference, true};
}

// Returns the cached material of a configuration slot, making or refreshing it as needed. The
// range check also guards the index into gPathMaterials, which has three elements.
Material* EnsureBuiltinPathMaterial(int32_t kind) {
  GraphicsConfig* config = GetGraphicsConfig();
  if (config == nullptr || kind < 0 || kind > kBuiltinShaderPrePassLighting) return nullptr;
  // The local pointer is passed by address and may come back changed, so the id is stored again
  // afterwards; a null result resets it to 0.
  Material* material = ResolveMaterial(gPathMaterials[kind]);
  // Two passes: the light pass and the final (or composite) pass.
  config->EnsureBuiltinMaterial(config->GetBuiltinShaderSetting(kind), &material, 2);
  gPathMaterials[kind] = material != nullptr ? material->GetObjectId() : 0;
  return material;
}

// The ids are zeroed as the materials go, so a later request starts from nothing and calling this
// twice does no harm.
void DestroyDeferredPathMaterials() {
  for (GlobalObjectId& id : gPathMaterials) {
    if (Material* material = ResolveMaterial(id)) DestroyObjectNow(material);
    id = 0;
  }
  if (Material* material = ResolveMaterial(gDepthNormalsMaterial)) DestroyObjectNow(material);
  gDepthNormalsMaterial = 0;
  DestroyLightVolumeStencilMaterial();
}

DeferredPathContext::DeferredPathContext() {
  entries.tag = kMemoryTagFrame;
  classes.tag = kMemoryTagFrame;
  order.tag = kMemoryTagFrame;
  eventQueue.Construct(kMemoryTagFrame);
  // Starts inverted, minimum above maximum. If no shadow receiver is found it stays that way,
  // which RenderPathThree uses as the test for an empty box.
  receiverBounds = EmptyMinMaxBox();
}

DeferredPathContext::~DeferredPathContext() {
  order.FreeStorage();
  eventQueue.Destroy();
  classes.FreeStorage();
  entries.FreeStorage();
  // Gives back the reference RenderPathThree took when it stored the context. The pointer is still
  // null if construction was all that happened.
  if (context != nullptr) context->Release(kMemoryTagFrame);
}

// Each record owns a complete shader state, so the chunk that uses it can change keywords and
// values without touching another chunk's state.
GBufferJobRecord::GBufferJobRecord() {
  state.Construct();
  state.globalValues.Construct(kMemoryTagFrame);
}

GBufferJobRecord::~GBufferJobRecord() {
  state.DestroyStorage();
  if (context != nullptr) context->Release(kMemoryTagFrame);
}

namespace {
// Writes one class byte per entry, collects the bounds of the shadow receivers in range, and
// appends entries that must be drawn forward to the caller's list. It has to run after the sort,
// because classes[i] describes whatever entry sits at position i.
void ClassifyDeferredNodes(DeferredPathContext& path, bool forwardLightmapped) {
  RenderLoopContext& context = *path.context;
  const RenderNode* nodes = context.nodes != nullptr ? context.nodes->Nodes() : nullptr;
  if (nodes == nullptr) return;
  const float distance = context.view.shadowDistance;
  // The view direction: the third row of the view matrix.
  const Matrix44& view = context.worldToCamera;
  // Absolute values, because the reach of a box along the view direction is the sum of |axis|
  // times extent on each axis, whichever way the camera looks.
  const Float3 v{std::fabs(view.m[2]), std::fabs(view.m[6]), std::fabs(view.m[10])};
  MinMaxBox bounds = EmptyMinMaxBox();
  bool forwardReceivers = false;
  for (size_t i = 0; i < path.entries.size; ++i) {
    const RenderListEntry& entry = path.entries[i];
    const RenderNode& node = nodes[entry.nodeIndex];
    const Float3& extent = node.block.worldBounds.extent;
    uint8_t cls = 0;
    // The entry's depth is tried first, then the near side of its box. With a shadow distance of
    // 50, a depth of 53 and a reach of 4 the box starts at 49, so the entry is in range.
    const bool inRange = entry.viewDepth <= distance ||
                         entry.viewDepth - (v.x * extent.x + v.y * extent.y + v.z * extent.z) <= distance;
    const bool receiver = inRange && (node.block.flags & kRenderableReceivesShadowsFlag) != 0;
    if (inRange) cls |= kEntryWithinShadowDistance;
    if (receiver) bounds.EncapsulateCenterExtents(node.block.worldBounds);
    const int32_t subShader = DeferredSubShaderOf(entry);
    // No drawn-forward bit is needed here: the chunk job finds the same missing subshader and
    // skips the entry by itself.
    if (subShader == -1) {
      if (path.forwardList->PushBack(entry) == nullptr) ENGINE_ERROR("No memory for the deferred path's forward list");
      forwardReceivers = forwardReceivers || receiver;
    } else if (forwardLightmapped && (IsNodeLightmapped(node) || NodeLitByProbes(node, path.flags))) {
      if (path.forwardList->PushBack(entry) == nullptr) ENGINE_ERROR("No memory for the deferred path's forward list");
      // This entry does have a deferred subshader, so without the bit the chunk job would draw it
      // into the G-buffer as well as the forward pass.
      cls |= kEntryDrawnForward;
      forwardReceivers = forwardReceivers || receiver;
    }
    path.classes[i] = cls;
  }
  path.receiverBounds = bounds;
  // The release store pairs with the acquire load in RenderPathThree where the light setup is
  // filled.
  path.forwardReceivers.store(forwardReceivers ? 1 : 0, std::memory_order_release);
}
}  // namespace

// The argument block belongs to this job and is freed as soon as its two values are read. The
// shared record and the path context stay with the thread that scheduled the job.
void ClassifyDeferredNodesJob(void* userData) {
  auto* arguments = static_cast<ClassifyArguments*>(userData);
  DeferredPathContext& path = *arguments->context;
  const bool forwardLightmapped = arguments->sharedRecord->forwardLightmapped;
  FreeTagged(arguments, kMemoryTagFrame);
  ClassifyDeferredNodes(path, forwardLightmapped);
}

// Draws entries first to end (end not included) of the sorted list into the bound G-buffer. The
// class bytes must be complete before it starts, which is why the classify job is passed along
// when the chunks are launched.
void RenderGBufferChunkJob(void* recordData, void* contextData) {
  auto* record = static_cast<GBufferJobRecord*>(recordData);
  auto* path = static_cast<DeferredPathContext*>(contextData);
  RenderDevice* device = GetCurrentRenderDevice();
  if (record == nullptr || path == nullptr || device == nullptr) return;
  RenderLoopContext& context = *record->context;
  RenderNode* nodes = context.nodes != nullptr ? context.nodes->Nodes() : nullptr;
  if (nodes == nullptr) return;
  ShaderRenderState& state = record->state;
  RenderNodeBatcher batcher(path, context.nodes, (path->flags & kDeferredDynamicBatching) != 0, true);
  LightmapStState lightmapSt;
  LodFadeState lodFade;
  ProbeShState probeSh;
  SetLightmapDecodeProperties(path->lightmapDecode[0], path->lightmapDecode[1], state);
  StencilledBatch previous{};
  // Bits of the stencil reference that the device keeps for itself. They are read once here and
  // joined to each batch's reference.
  const int32_t baseBits = device->stencilReferenceBits;
  for (uint32_t k = record->first; k < record->end; ++k) {
    const uint32_t i = static_cast<uint32_t>(path->order[k]);
    const RenderListEntry& entry = path->entries[i];
    const uint8_t cls = path->classes[i];
    if ((cls & kEntryDrawnForward) != 0) continue;
    const int32_t subShaderIndex = DeferredSubShaderOf(entry);
    const ShaderData* data = GetShaderDataOf(entry.shader);
    // Leaves out entries that went to the forward list for want of a deferred subshader, and an
    // index outside the shader's list.
    if (subShaderIndex < 0 || data == nullptr || static_cast<size_t>(subShaderIndex) >= data->subShaders.size()) continue;
    RenderNode& node = nodes[entry.nodeIndex];
    const DrawKey key = RenderNodeBatcher::MakeDrawKey(node, entry.materialIndex, entry.shader, subShaderIndex);
    lightmapSt.Apply(node, *device, batcher);
    lodFade.Apply(node.detailFade, *device, batcher);
    // The view's ambient values; probe sampling per node is not part of this path yet, so probe-lit
    // nodes take them too.
    const bool usesProbes = NodeLitByProbes(node, path->flags);
    probeSh.Apply(path->environment.ambientSh, *device, batcher);
    // Neither lightmapped nor probe-lit. Together with the shadow range bit and the node's layer
    // it decides the stencil reference, which is how the later light passes know what kind of
    // pixel they meet.
    const bool realtimeLit = !IsNodeLightmapped(node) && !usesProbes;
    const int32_t reference = ComputeOpaqueStencilReference(realtimeLit, (cls & kEntryWithinShadowDistance) != 0,
                                                            node.layer, path->layerTable);
    // The material index can lie beyond the node's materials; such an entry is drawn with null
    // material data and does not read past the array.
    MaterialValueBlock* materialData =
        entry.materialIndex < node.materialCount ? node.materials[entry.materialIndex].renderData : nullptr;
    const SubShader& subShader = *data->subShaders[static_cast<size_t>(subShaderIndex)];
    // A subshader may hold several deferred passes. Each is drawn in turn, while passes of other
    // light modes are skipped.
    for (int32_t p = 0; p < subShader.passCount; ++p) {
      ShaderPass* pass = subShader.passes[static_cast<size_t>(p)];
      if (pass == nullptr || pass->lightMode != kLightModeDeferred) continue;
      // The stencil reference is device state for a whole draw, so two nodes with equal material
      // and pass still need separate batches when their references differ.
      if (!previous.Continues(key, pass, reference) || !batcher.CanBatchNode(node)) {
        OpenStencilledBatch(batcher, previous, state, *device, node, key, materialData, entry.shader, pass, p,
                            record->stencil, baseBits, reference);
      }
      batcher.AddNode(entry.nodeIndex, entry.submeshIndex);
    }
  }
  // The last batch has no successor to flush it, so its nodes would be lost without this call.
  batcher.Flush();
  state.stateFlags &= ~kStateFlagPassChain;
}

// Binds and clears the G-buffer, then draws the opaque entries through chunk jobs and waits for
// them. On return classification has ended too. An element of targetsOut may be null when its
// target could not be made, although the count is still four.
void RenderGBufferPass(DeferredPathContext* path, RenderTarget* cameraTarget, RenderTarget** targetsOut, bool hdr,
                       JobHandle* classifyJob, GBufferJobRecord* sharedRecord, int32_t* countOut) {
  RenderDevice* device = GetCurrentRenderDevice();
  RenderLoopContext& context = *path->context;
  Camera& camera = *context.camera;
  for (int32_t i = 0; i < kGBufferTargetCount; ++i) targetsOut[i] = nullptr;
  *countOut = kGBufferTargetCount;
  device->ResetCameraRenderSwitch(false);
  const StencilStateDesc stencilDesc = MakeClassificationStencil();
  const StencilState* stencil = device->CreateStencilState(&stencilDesc);

  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  const bool format8 = caps != nullptr && caps->IsRenderTextureFormatSupported(kRenderTargetFormat8);
  // The third and fourth targets ask for format 8 and fall back to 0 where the device lacks it.
  const int32_t formats[kGBufferTargetCount] = {0, 0, format8 ? kRenderTargetFormat8 : 0, format8 ? kRenderTargetFormat8 : 0};
  const int32_t colorSpaces[kGBufferTargetCount] = {0, 0, 1, 1};
  RenderSurface* colors[kGBufferTargetCount] = {};
  for (int32_t i = 0; i < kGBufferTargetCount; ++i) {
    if (hdr && i == 3) {
      // The HDR camera's own target is the light target; it is not pooled here.
      targetsOut[i] = cameraTarget;
    } else {
      targetsOut[i] = AcquireNamed(kNoDepthBuffer, formats[i], 0, colorSpaces[i], 1, kGBufferTargetName);
      if (targetsOut[i] == nullptr) {
        ENGINE_ERROR("No G-buffer target %d of format %d", i, formats[i]);
        continue;
      }
      context.loop->SetBuiltinTarget(kBuiltinTargetGBuffer + i, targetsOut[i]);
    }
    // A failed target leaves a null surface at its own position, so the following targets keep the
    // slots the shaders write to.
    colors[i] = targetsOut[i] != nullptr ? targetsOut[i]->colorSurface : nullptr;
  }
  RenderSurface* depth = cameraTarget != nullptr ? cameraTarget->depthSurface : nullptr;
  // In this mode the clear below covers colour alone, and the depth and stencil already in the
  // camera's target are kept.
  const bool depthOnlyClear = camera.GetClearFlags() == kClearModeDepthOnly;
  // The camera's background goes into its own target before that target becomes the fourth
  // G-buffer slot, so the light gathered there starts from it.
  if (hdr) {
    RenderTarget::SetActive(cameraTarget, 0, -1, 0, 0);
    camera.Clear(false);
  }
  // Gives 12 normally and 13 with HDR, or 4 and 5 when depth and stencil are kept.
  const uint32_t bindFlags = (depthOnlyClear ? 4u : 12u) + (hdr ? 1u : 0u);
  // With HDR the first three targets are bound alone for the clear, because clearing the fourth
  // would wipe the background just drawn into the camera's target. It is added again after the
  // clear.
  SetRenderTargetSurfaces(hdr ? 3 : kGBufferTargetCount, colors, depth, targetsOut, 0, -1, 0, bindFlags);
  const float black[4] = {0, 0, 0, 0};
  device->Clear(depthOnlyClear ? kClearColor : kClearAll, black, 1.0f, 0);
  if (hdr) SetRenderTargetSurfaces(kGBufferTargetCount, colors, depth, targetsOut, 0, -1, 0, bindFlags);

  device->SetViewMatrix(context.worldToCamera);
  if (VrForwardHook vr = GetRenderLoopHooks().GetVrForwardHook()) vr();
  FireEvent(context, kEventBeforeGBuffer, &path->eventQueue);

  ShaderRenderState* globalState = GetGlobalShaderRenderState();
  const bool graphicsJobs = globalState != nullptr && globalState->graphicsJobs != 0;
  // Without graphics jobs the list is split as for a single worker, but it still goes through the
  // same chunk records and callbacks.
  const int32_t workers = graphicsJobs ? std::max(GetJobWorkerCount(), 1) : 1;
  const uint32_t n = static_cast<uint32_t>(path->entries.size);
  // Called twice: with null ranges it just counts the chunks, and below it fills that many. Both
  // calls must get the same entry and worker counts.
  const uint32_t chunkCount = SplitGBufferChunks(n, workers, nullptr, 0);
  auto* ranges = static_cast<EntryRange*>(AllocateTagged(sizeof(EntryRange) * chunkCount, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__));
  auto** records = static_cast<GBufferJobRecord**>(
      AllocateTagged(sizeof(GBufferJobRecord*) * chunkCount, 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
  uint32_t made = 0;
  if (ranges != nullptr && records != nullptr) {
    SplitGBufferChunks(n, workers, ranges, chunkCount);
    for (; made < chunkCount; ++made) {
      GBufferJobRecord* record = NewTagged<GBufferJobRecord>(kMemoryTagFrame);
      // Leaves made below chunkCount, and the test below then draws nothing. Launching a partial
      // set would read record pointers that were never written.
      if (record == nullptr) break;
      if (globalState != nullptr) record->state.CopyFrom(*globalState);
      record->stencil = stencil;
      record->first = ranges[made].first;
      record->end = ranges[made].end;
      record->forwardLightmapped = sharedRecord->forwardLightmapped;
      // The record's destructor drops this reference, so the context outlives a record that the
      // device releases late.
      context.AddReference();
      record->context = &context;
      records[made] = record;
    }
  }
  if (made == chunkCount && records != nullptr) {
    // Passing the classify job makes the callbacks wait for the class bytes they read.
    device->RunParallelCallbacks(static_cast<int32_t>(chunkCount), &RenderGBufferChunkJob,
                                 reinterpret_cast<void* const*>(records), path, classifyJob);
    device->WaitForParallelJobs();
  } else {
    ENGINE_ERROR("No frame memory for %u G-buffer chunks; the opaque objects are not drawn", chunkCount);
  }
  // Needed on the failed path as well, where no chunk waited for it: the job still writes into the
  // path context and the forward list.
  WaitForJob(classifyJob);
  FireEvent(context, kEventAfterGBuffer, &path->eventQueue);
  // The device may still be using the records, so their release is left to it. The pointer array
  // and the ranges are finished with and are freed at once.
  for (uint32_t i = 0; i < made; ++i) device->ReleaseWhenDone(records[i], kMemoryTagFrame);
  if (records != nullptr) FreeTagged(records, kMemoryTagFrame);
  if (ranges != nullptr) FreeTagged(ranges, kMemoryTagThreadTemp);
}

// Makes a target holding a copy of the scene's depth for later passes to sample. On renderer kinds
// that are not listed, or when no target can be had, the out parameters keep the values the caller
// put in them.
void AcquireDepthTextureTarget(RenderDevice& device, CameraRenderLoop& loop, int32_t depthMode, RenderSurface* sceneDepth,
                               RenderTarget** outTexture, uint32_t* outTextureId, bool* outFlag) {
  const int32_t kind = device.GetRendererKind();
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  // Renderer kind 1 is accepted only with these extra capabilities; the other listed kinds are
  // taken without a check.
  const bool kindOne = kind == 1 && SupportsDepthTextures() && caps != nullptr &&
                       caps->renderTargets.depthTextureOfColorTarget != 0 && caps->renderTargets.shadowMapFormat != 0;
  // Vulkan (21) takes the copy too: its light passes keep the camera's depth bound as their depth
  // attachment while they sample the scene's depth, and one image cannot be both in a pass.
  if (!(kind == 2 || kind == 11 || kind == 14 || kind == 17 || kind == 18 || kind == kRendererVulkan || kindOne)) return;
  RenderTarget* target = AcquireNamed(depthMode, kDepthRenderTargetFormat, kPoolDepthSurfaceFlag, 1, 1, kDepthTargetName);
  if (target == nullptr) return;
  loop.SetBuiltinTarget(kBuiltinTargetDepthTexture, target);
  // The scene's depth so far goes into the target, which the later passes sample; the bound
  // surfaces stay as they are.
  if (sceneDepth != nullptr && target->depthSurface != nullptr) device.ResolveDepthToTexture(sceneDepth, target->depthSurface);
  *outTexture = target;
  *outTextureId = static_cast<uint32_t>(target->GetUnscaledTextureId());
  *outFlag = true;
}

// Forward objects are absent from the G-buffer, so their depth is added here. This has to come
// before AcquireDepthTextureTarget copies the depth, or the copy would lack them.
void RenderForwardObjectsDepth(RenderLoopContext& context, RenderTarget* cameraTarget,
                               const DynamicArray<RenderListEntry>& forwardList, RenderSurface* colour,
                               RenderSurface* depth, bool allObjects) {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr || forwardList.size == 0 || context.nodes == nullptr) return;
  DynamicArray<RenderListEntry> kept;
  kept.tag = kMemoryTagThreadTemp;
  const RenderNode* nodes = context.nodes->Nodes();
  for (const RenderListEntry& entry : forwardList) {
    // When not everything is wanted, an entry is kept if it receives shadows and its active
    // subshader has the pass that lightMode8Pass points at. A value below 0 means there is none.
    if (!allObjects) {
      const RenderNode& node = nodes[entry.nodeIndex];
      const ShaderData* data = GetShaderDataOf(entry.shader);
      const SubShader* sub = data != nullptr ? data->GetActiveSubShader() : nullptr;
      if ((node.block.flags & kRenderableReceivesShadowsFlag) == 0 || sub == nullptr || sub->lightMode8Pass < 0) continue;
    }
    if (kept.PushBack(entry) == nullptr) {
      ENGINE_ERROR("No memory for the depth of %zu forward objects", forwardList.size);
      // The entries gathered so far are still drawn; the remaining ones are left out.
      break;
    }
  }
  RenderSurface* colors[1] = {colour};
  RenderTarget* owners[1] = {cameraTarget};
  SetRenderTargetSurfaces(1, colors, depth, owners, 0, -1, 0, 0);
  device->SetDepthPrepassMode(1.0f, 0);
  RenderDepthPassForList(kept, context.renderData, nullptr, false, GetGlobalShaderRenderState());
  // Prepass mode is device state, so it is switched back before anything else is drawn.
  device->SetDepthPrepassMode(0.0f, 0);
  kept.FreeStorage();
}

// Returns null when the shader, the material or the target is missing. It leaves its own target
// bound, so the caller has to bind the camera's again afterwards.
RenderTarget* RenderDepthNormalsFromGBuffer(RenderLoopContext& context) {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr || context.camera == nullptr) return nullptr;
  Material* material = ResolveMaterial(gDepthNormalsMaterial);
  if (material == nullptr) {
    const BuiltinAssetTable* table = GetBuiltinAssetTable();
    // The table is asked first, so a build without this shader simply goes without the texture and
    // no material is requested for it.
    if (table != nullptr && table->FindId(&Shader::typeInfo, kDepthNormalsShaderName) != 0) {
      material = MakeBuiltinMaterial(kDepthNormalsShaderName);
      gDepthNormalsMaterial = material != nullptr ? material->GetObjectId() : 0;
    }
  }
  if (material == nullptr) return nullptr;
  RenderTarget* target = AcquireNamed(kNoDepthBuffer, 0, 0, 1, 1, kDepthNormalsTargetName);
  if (target == nullptr) return nullptr;
  RenderTarget::SetActive(target, 0, -1, 0, 0);
  device->Clear(kClearColor, kDepthNormalsClearColor, 1.0f, 0);
  ShaderRenderState* state = GetGlobalShaderRenderState();
  DeviceMatrixScope matrices;
  matrices.Save(*device);
  SetUnitOrthoMatrices(kOrthoNear, kOrthoFar, *device);
  if (state != nullptr) {
    const uint32_t* applied = material->ApplyPass(0, state);
    if (applied != nullptr) DrawFullScreenRaysAllEyes(*device, *context.camera, applied, FloatRect{0, 0, 1, 1}, 1.0f);
  }
  matrices.Restore();
  context.loop->SetBuiltinTarget(kBuiltinTargetDepthNormals, target);
  // The texture is published even if the pass could not be applied; it then holds the clear
  // colour.
  if (state != nullptr) {
    target->SetAsGlobalTexture(Ids().depthNormals);
    target->SetAsGlobalTexture(Ids().depthNormalsB);
  }
  return target;
}

// Draws the reflections target into the light target with pass 1 of the reflections material. A
// material of one pass has no composite step, hence the count check.
void CompositeDeferredReflections(RenderLoopContext& context, Material* reflections, RenderTarget* reflectionsTarget,
                                  RenderTarget* lightTarget) {
  RenderDevice* device = GetCurrentRenderDevice();
  ShaderRenderState* state = GetGlobalShaderRenderState();
  if (device == nullptr || state == nullptr || reflections == nullptr || reflections->GetPassCount() <= 1) return;
  const bool hdr = context.camera->IsHdrInEffect();
  const PathIds& ids = Ids();
  // These are the same two blend properties the probe draws use, and those leave the alpha-blend
  // pair behind, so they must be set again before pass 1 is applied. The destination factor is 1
  // for HDR and 0 otherwise.
  reflections->SetFloat(ids.reflectionsSource, hdr ? 1.0f : kReflectionsSourceBlend);
  reflections->SetFloat(ids.reflectionsDestination, hdr ? 1.0f : 0.0f);
  if (reflectionsTarget != nullptr) reflectionsTarget->SetAsGlobalTexture(ids.reflectionsTexture);
  state->globalValues.SetFloat(ids.reflectionsValue, 1.0f);
  RenderTarget::SetActive(lightTarget, 0, -1, 0, 0);
  DeviceMatrixScope matrices;
  matrices.Save(*device);
  SetUnitOrthoMatrices(kOrthoNear, std::max(context.camera->GetFarClip(), 1.0f), *device);
  const uint32_t* applied = reflections->ApplyPass(1, state);
  if (applied != nullptr) {
    DrawFullScreenRaysAllEyes(*device, *context.camera, applied, FloatRect{0, 0, 1, 1}, context.camera->GetFarClip());
  }
  matrices.Restore();
}

// Turns the light target into the camera's picture for cameras without HDR. It uses pass 1 of the
// same material whose pass 0 shades the lights.
void RenderDeferredFinalPass(RenderLoopContext& context, Material* material, RenderTarget* cameraTarget,
                             RenderTarget* lightTarget) {
  RenderDevice* device = GetCurrentRenderDevice();
  ShaderRenderState* state = GetGlobalShaderRenderState();
  if (device == nullptr || state == nullptr || material == nullptr) return;
  const PathIds& ids = Ids();
  device->ResetCameraRenderSwitch(false);
  RenderTarget::SetActive(cameraTarget, 0, -1, 0, 0);
  // The flag is cleared for this pass and its events and put back at the end, so the caller's
  // setting survives.
  const bool savedFlag = device->GetUserStateFlag();
  device->SetUserStateFlag(false);
  state->globalValues.SetFloat(ids.finalValue, kFinalPassValue);
  // The background where nothing deferred was drawn; the depth and stencil stay for what follows.
  if (context.camera != nullptr) context.camera->Clear(true);
  if (lightTarget != nullptr) {
    lightTarget->SetAsGlobalTexture(ids.lightBuffer);
  } else if (const Texture2D* texture = GetWhiteTexture()) {
    const SheetTextureSource white = DescribeTextureForSheet(*texture);
    state->globalValues.SetTextureWithScaleOffset(ids.lightBuffer, &white, 1.0f, 1.0f, 0.0f, 0.0f);
  }
  FireEvent(context, kEventBeforeFinalPass, nullptr);
  DeviceMatrixScope matrices;
  matrices.Save(*device);
  SetUnitOrthoMatrices(kOrthoNear, kOrthoFar, *device);
  const uint32_t* applied = material->ApplyPass(1, state);
  if (applied != nullptr) DrawFullScreenRaysAllEyes(*device, *context.camera, applied, FloatRect{0, 0, 1, 1}, 1.0f);
  matrices.Restore();
  FireEvent(context, kEventAfterFinalPass, nullptr);
  device->SetUserStateFlag(savedFlag);
}

// Runs the whole path for one camera. The three outputs are cleared before the checks, so a failed
// call leaves them null and false. Entries needing forward drawing are appended to forwardList,
// which must not be read until the classify job has been waited for.
void RenderPathThree(RenderLoopContext* context, DynamicArray<RenderListEntry>* opaqueList,
                     DynamicArray<RenderListEntry>* forwardList, CullingOutput* culling, RenderTarget** outTexture,
                     RenderTarget** outDepthNormals, bool* outFlag) {
  RenderDevice* device = GetCurrentRenderDevice();
  ShaderRenderState* globalState = GetGlobalShaderRenderState();
  *outTexture = nullptr;
  *outDepthNormals = nullptr;
  *outFlag = false;
  if (device == nullptr || globalState == nullptr || context == nullptr || context->camera == nullptr ||
      opaqueList == nullptr || forwardList == nullptr || culling == nullptr) {
    return;
  }
  Camera& camera = *context->camera;
  // The keywords are changed along the way and put back on the last line.
  const ShaderKeywordSet savedKeywords = globalState->keywords;
  Material* material = EnsureBuiltinPathMaterial(kBuiltinShaderDeferredShading);
  if (material == nullptr) {
    ReportMessageOnce("The deferred shading path has no deferred shading shader: its opaque objects are not drawn",
                      kReportWarning, static_cast<int32_t>(camera.GetObjectId()), __FILE__, __LINE__);
    return;
  }
  RenderLoopHooks& hooks = GetRenderLoopHooks();

  DeferredPathContext* path = NewTagged<DeferredPathContext>(kMemoryTagFrame);
  if (path == nullptr) {
    ENGINE_ERROR("No frame memory for the deferred path of a list of %zu entries", opaqueList->size);
    return;
  }
  // The path context holds its own reference, dropped by its destructor when the device releases
  // it after the frame's work.
  context->AddReference();
  path->context = context;
  // Dynamic batching is allowed just when graphics jobs are off.
  if (globalState->graphicsJobs == 0) path->flags |= kDeferredDynamicBatching;
  const size_t n = opaqueList->size;
  // Storage for all three arrays is reserved up front. The sizes are then set directly and the
  // class bytes zeroed by hand, since reserving does not fill them.
  if (!path->entries.ReserveElements(n) || !path->classes.ReserveElements(n) || !path->order.ReserveElements(n)) {
    ENGINE_ERROR("No frame memory for the deferred records of %zu entries", n);
    device->ReleaseWhenDone(path, kMemoryTagFrame);
    return;
  }
  if (n != 0) std::memcpy(path->entries.data, opaqueList->data, n * sizeof(RenderListEntry));
  path->entries.size = n;
  path->classes.size = n;
  if (n != 0) std::memset(path->classes.data, 0, n);
  for (size_t i = 0; i < n; ++i) path->order.data[i] = static_cast<int32_t>(i);
  path->order.size = n;

  // Sort, then classify, on the job system while the constants are prepared here.
  JobHandle sortJob{};
  const int32_t opaqueSortMode = 0;  // cameras have no opaque-sort setting yet: the default
  const bool distanceSortUnneeded = false;
  const bool coarse = (opaqueSortMode == 0 && !distanceSortUnneeded) || opaqueSortMode == 1;
  auto* sortArguments = static_cast<DeferredSortArguments*>(
      AllocateTagged(sizeof(DeferredSortArguments), 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
  // If the arguments cannot be allocated the entries simply stay in the caller's order; the empty
  // job handle then gives classification nothing to wait for.
  if (sortArguments != nullptr) {
    *sortArguments = {path->entries.data, path->entries.data + n, static_cast<uint32_t>(n), coarse,
                      context->nodes != nullptr ? context->nodes->Nodes() : nullptr};
    ScheduleJob(&sortJob, &SortDeferredNodesJob, sortArguments, JobHandle{}, kJobFlagNoDefaultDependency);
  }
  FillEnvironmentRecord(&path->environment, hooks.GetEnvironmentSources());
  GetSceneLightmapDecodeVectors(&path->lightmapDecode[0], &path->lightmapDecode[1]);
  // Must be set before the classify job is scheduled, because its probe test reads these flags.
  if (path->environment.tetrahedra != nullptr) path->flags |= kDeferredProbeMode | kDeferredProbeProxy;
  GBufferJobRecord* shared = NewTagged<GBufferJobRecord>(kMemoryTagFrame);
  if (shared == nullptr) {
    // The sort works on arrays inside the path context, so it has to end before the context is
    // given up.
    WaitForJob(&sortJob);
    device->ReleaseWhenDone(path, kMemoryTagFrame);
    return;
  }
  context->AddReference();
  shared->context = context;
  shared->first = 0;
  shared->end = static_cast<uint32_t>(n);
  // Record 0 is the main light when the flag is set. For a main light that is not an area light
  // and has baking mode 1, lightmapped and probe-lit nodes are drawn forward.
  if (culling->lights.hasMainLight != 0 && culling->lights.records.size > 0) {
    const LightRenderData* main = culling->lights.records[0].lightData;
    shared->forwardLightmapped = main != nullptr && main->type != kLightTypeArea && main->bakingMode == 1;
  }
  path->forwardList = forwardList;
  JobHandle classifyJob{};
  auto* classify = static_cast<ClassifyArguments*>(AllocateTagged(sizeof(ClassifyArguments), 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
  if (classify != nullptr) {
    *classify = {shared, path};
    // Chained behind the sort, so from here on waiting for the classify job covers both.
    ScheduleJob(&classifyJob, &ClassifyDeferredNodesJob, classify, sortJob, kJobFlagNoDefaultDependency);
  } else {
    // Classified here instead, once sorted.
    WaitForJob(&sortJob);
    ClassifyDeferredNodes(*path, shared->forwardLightmapped);
  }
  sortJob = JobHandle{};

  CameraViewAdapter view(camera);
  float sphere[4];
  float shadowDistance = 0.0f, sphereRadius = 0.0f;
  GetShadowSphere(view, sphere, &shadowDistance, &sphereRadius);
  SetShadowSphereValues(sphere, view.GetFar(), shadowDistance, sphereRadius, device, *globalState);
  Float4 fade{};
  ComputeShadowFadeParameters(view.GetFar(), 1.0f, shadowDistance, sphereRadius, &fade.x);
  std::memcpy(device->builtins.vectors[kBuiltinVectorShadowFade], &fade, sizeof fade);
  // The last two components are held at 1 while the G-buffer is drawn. The full fade vector is
  // written again just before the lights.
  device->builtins.vectors[kBuiltinVectorShadowFade][2] = 1.0f;
  device->builtins.vectors[kBuiltinVectorShadowFade][3] = 1.0f;
  if (SceneRenderSettings* settings = GetGlobalSlot25()) settings->ApplyAmbientToDevice();

  RenderTarget* cameraTarget = RenderTarget::CreateIfNeeded(camera.activeRenderTarget);
  // Built before the G-buffer pass, whose chunks look up the layer of each node in it to form the
  // stencil reference.
  path->layerTable.Build(ComputeLightExcludedLayers(culling->lights));
  Material* reflections = EnsureBuiltinPathMaterial(kBuiltinShaderDeferredReflections);
  GraphicsConfig* config = GetGraphicsConfig();
  const BuiltinShaderSlot* reflectionSlot =
      config != nullptr ? config->GetBuiltinShaderSetting(kBuiltinShaderDeferredReflections) : nullptr;
  if (reflections != nullptr && reflectionSlot != nullptr && reflectionSlot->mode != 0) path->flags |= kDeferredReflectionsOn;
  // Has to precede the G-buffer pass, since the chunk records copy the global state there. It goes
  // back to 1 after the lights.
  globalState->passStencil = 0;

  const bool hdr = camera.IsHdrInEffect();
  RenderTarget* targets[kGBufferTargetCount] = {};
  int32_t targetCount = 0;
  RenderGBufferPass(path, cameraTarget, targets, hdr, &classifyJob, shared, &targetCount);
  *outTexture = targets[0];
  WaitForJob(&classifyJob);

  MinMaxBox& bounds = path->receiverBounds;
  // True just when at least one receiver was found. A box from 2 to 5 on x then becomes 1.9 to
  // 5.1, while an empty box is left inverted.
  if (bounds.minimum.x <= bounds.maximum.x) {
    const Float3 margin{kReceiverBoundsMargin, kReceiverBoundsMargin, kReceiverBoundsMargin};
    bounds.minimum = bounds.minimum - margin;
    bounds.maximum = bounds.maximum + margin;
  }
  const RenderPresetTable* presets = GetRenderPresetTable();
  const RenderPreset* preset = presets != nullptr ? presets->GetCurrent() : nullptr;
  const int32_t shadowMode = preset != nullptr ? preset->shadowMode : 0;
  ActiveLightList lights{};
  BuildActiveLightList(&lights, *culling, static_cast<LightShadowTable*>(context->shadowMapCache), &bounds, shadowMode);

  const uint32_t depthModes = camera.GetAuxiliaryTextureFlags();
  const bool depthTextures = SupportsDepthTextures();
  if (depthTextures) {
    const bool mainDirectionalShadows = lights.hasMainLight && lights.mainLight.light->lightData != nullptr &&
                                        lights.mainLight.light->lightData->type == kLightTypeDirectional &&
                                        lights.mainLight.light->lightData->shadows.type != 0;
    // The forward objects' depth is needed for a shadowed directional main light or when the
    // camera asks for a depth texture. In the second case all of them are drawn, in the first just
    // the shadow receivers.
    if ((mainDirectionalShadows || (depthModes & kCameraDepthTexture) != 0) && targets[0] != nullptr) {
      RenderForwardObjectsDepth(*context, cameraTarget, *forwardList, targets[0]->colorSurface,
                                cameraTarget != nullptr ? cameraTarget->depthSurface : nullptr,
                                (depthModes & kCameraDepthTexture) != 0);
      if (hdr) RenderTarget::SetActive(cameraTarget, 0, -1, 0, 0);
    }
  }
  // The camera's own depth texture is the default; the call below replaces the id when it makes a
  // copy.
  uint32_t depthTextureId = cameraTarget != nullptr ? static_cast<uint32_t>(cameraTarget->depthTextureId) : 0;
  AcquireDepthTextureTarget(*device, *context->loop, cameraTarget != nullptr ? cameraTarget->depthMode : 0,
                            cameraTarget != nullptr ? cameraTarget->depthSurface : nullptr, outTexture, &depthTextureId,
                            outFlag);
  const PathIds& ids = Ids();
  if (depthTextures && cameraTarget != nullptr) {
    globalState->globalValues.SetTextureExplicit(ids.depthTexture, depthTextureId, cameraTarget->width,
                                                 cameraTarget->height, cameraTarget->texelSizeX, cameraTarget->texelSizeY);
    globalState->globalValues.SetTextureExplicit(ids.depthTextureB, depthTextureId, cameraTarget->width,
                                                 cameraTarget->height, cameraTarget->texelSizeX, cameraTarget->texelSizeY);
  }
  for (int32_t i = 0; i < kGBufferTargetCount; ++i) {
    if (targets[i] != nullptr) targets[i]->SetAsGlobalTexture(ids.gbuffer[i]);
  }
  // Reflections come before the lights and are composited into the target the lights draw to next.
  if ((path->flags & kDeferredReflectionsOn) != 0) {
    RenderTarget* reflectionsTarget = nullptr;
    RenderDeferredReflections(*context, reflections, cameraTarget, &reflectionsTarget);
    CompositeDeferredReflections(*context, reflections, reflectionsTarget, targets[3]);
  }
  std::memcpy(device->builtins.vectors[kBuiltinVectorShadowFade], &fade, sizeof fade);
  LightPassSetup setup{};
  setup.context = context;
  setup.material = material;
  setup.shadePass = 0;
  setup.lightTarget = targets[3];
  setup.cameraTarget = cameraTarget;
  setup.fade = fade;
  setup.table = &path->layerTable;
  setup.forwardReceivers = path->forwardReceivers.load(std::memory_order_acquire) != 0;
  setup.presetShadowMode = shadowMode;
  setup.presetShadowProjection = preset != nullptr ? preset->shadowProjection : 0;
  setup.state = globalState;
  RenderLightPasses(setup, lights);
  globalState->passStencil = 1;

  // With HDR the light target already is the camera's target, so there is nothing to copy. The two
  // events still fire, so commands attached to them run for both kinds of camera.
  if (!hdr) {
    RenderDeferredFinalPass(*context, material, cameraTarget, targets[3]);
  } else {
    FireEvent(*context, kEventBeforeFinalPass, &path->eventQueue);
    FireEvent(*context, kEventAfterFinalPass, &path->eventQueue);
  }
  if ((depthModes & kCameraDepthNormalsTexture) != 0) *outDepthNormals = RenderDepthNormalsFromGBuffer(*context);
  // The passes above leave other targets bound, and the stencil clear below must reach the
  // camera's own.
  RenderTarget::SetActive(cameraTarget, 0, -1, 0, 0);
  if (camera.GetClearStencilAfterLighting()) {
    const float black[4] = {0, 0, 0, 0};
    device->Clear(kClearStencil, black, 1.0f, 0);
  }
  device->SetViewMatrix(context->worldToCamera);
  device->ResetCameraRenderSwitch(false);
  SetPerDrawSign(device, false);
  ReleaseActiveLightList(&lights);
  // Both objects may still be in use by the device, so they are handed over for later release and
  // not deleted here.
  device->ReleaseWhenDone(shared, kMemoryTagFrame);
  device->ReleaseWhenDone(path, kMemoryTagFrame);
  globalState->keywords = savedKeywords;
}
