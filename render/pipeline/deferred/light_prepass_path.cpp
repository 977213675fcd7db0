/*
 * Draws opaque objects twice with the lighting in between: a base pass writes normals, depth and
 * stencil classes, the lights accumulate in a light buffer by reading those, and a final pass
 * draws the same objects again with that buffer bound. RenderPathTwo runs the steps in this order
 * and shares one PathTwoContext between them, holding the sorted list, the layer table, the
 * receiver bounds and the active lights. Entries without a usable sub-shader go to the caller's
 * leftovers list. The final pass relies on the depth the base pass left in the camera's target.
 */
#include "render/pipeline/deferred/light_prepass_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/culling/camera_view_adapter.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/lighting/lights/light_shadow_table.h"
#include "render/lighting/scene/scene_render_settings.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/lighting/settings/render_preset_table.h"
#include "render/pipeline/deferred/deferred_entry_sort.h"
#include "render/pipeline/deferred/deferred_light_pass.h"
#include "render/pipeline/deferred/deferred_shading_path.h"
#include "render/pipeline/loop/camera_render_loop.h"
#include "render/pipeline/loop/forward_draw_loop.h"
#include "render/pipeline/loop/render_loop_hooks.h"
#include "render/pipeline/nodes/node_lightmaps.h"
#include "render/pipeline/nodes/render_node_batcher.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shadows/shadow_receiver_values.h"
#include "render/textures/builtin_textures.h"
#include "render/textures/materials/material.h"
#include "render/textures/materials/material_value_block.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"
#include "render/textures/texture2d.h"

namespace {
constexpr int32_t kClearModeDepthOnly = 4;
constexpr uint32_t kClearColor = 1, kClearStencil = 4, kClearAll = 7;
constexpr uint32_t kRenderableReceivesShadowsFlag = 0x100;
constexpr int32_t kPrePassDepthMode = 2;
constexpr int32_t kDepthRenderTargetFormat = 1;
constexpr float kReceiverBoxMargin = 0.1f;
// What MarkSurface gives the light buffer's surfaces once the final pass has read them.
constexpr int32_t kSurfaceModeKeep = 0;
constexpr int32_t kSurfaceModeDoneValue = -4;

// Depth and normals each have two shader names, and RenderLightPathTwo binds the same texture to
// both.
struct PrePassIds {
  int32_t lightBuffer, depth, depthB, normals, normalsB;
};
const PrePassIds& Ids() {
  // Looked up again when the name registry starts anew: ids asked for before it runs are -1, and a
  // registry started again numbers its names again.
  static thread_local RegistryKeptValue<PrePassIds> kept;
  return kept.Get([] {
    return PrePassIds{ShaderPropertyName::IdFromString("_LightBuffer"),
                      ShaderPropertyName::IdFromString("_CameraDepthTexture"),
                      ShaderPropertyName::IdFromString("_LastCameraDepthTexture"),
                      ShaderPropertyName::IdFromString("_CameraNormalsTexture"),
                      ShaderPropertyName::IdFromString("_LastCameraNormalsTexture")};
  });
}

// Gives -1 without shader data. SubShaderAt turns that, like an index out of range, into null, so
// the drawing loops need to check only the sub-shader pointer.
int32_t PrePassSubShaderOf(const Shader* shader) {
  const ShaderData* data = GetShaderDataOf(shader);
  return data != nullptr ? data->capabilitySubShaders[kPrePassSubShader] : -1;
}

const SubShader* SubShaderAt(const Shader* shader, int32_t index) {
  const ShaderData* data = GetShaderDataOf(shader);
  if (data == nullptr || index < 0 || static_cast<size_t>(index) >= data->subShaders.size()) return nullptr;
  return data->subShaders[static_cast<size_t>(index)];
}

// An entry whose material index lies past the node's materials is drawn with null values instead
// of reading beyond the array.
MaterialValueBlock* DrawDataOf(const RenderNode& node, const RenderListEntry& entry) {
  return entry.materialIndex < node.materialCount ? node.materials[entry.materialIndex].renderData : nullptr;
}

// Both lightmap indices must be empty, with the low bit ignored in each. A node with only the
// second one set therefore also goes without 0x40 in the stencil, and lights of mode 1 skip it.
bool IsRealtimeLit(const RenderNode& node) {
  return !IsNodeLightmapped(node) && (node.block.lightmapIndices[1] | 1u) == kNoLightmap;
}

// The clear colour is the value that leaves the first light's result unchanged: 1 where lights
// multiply into the buffer, 0 where they add to it (HDR).
void ClearLightBuffer(RenderDevice& device, bool hdr) {
  const float white[4] = {1, 1, 1, 1};
  const float black[4] = {0, 0, 0, 0};
  // Colour only, because the camera's depth and stencil are bound together with the full-size
  // light buffer and the light passes still need both.
  device.Clear(kClearColor, hdr ? black : white, 1.0f, 0);
}

// Reaches the two callbacks below through setup.user. It lives on the stack of RenderLightPathTwo,
// so it is valid only while RenderLightPasses runs.
struct LightBufferUser {
  PathTwoContext* path;
  bool hdr;
  RenderTarget** out;
};

// The light buffer, made at the first light of the camera.
void PrepareLightBuffer(LightPassSetup& setup) {
  auto& user = *static_cast<LightBufferUser*>(setup.user);
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  RenderTarget* buffer =
      AcquireDeferredPathTarget(kDeferredTargetCameraSized, kDeferredTargetCameraSized, 0,
                                user.hdr ? device->GetDefaultHDRFormat() : 0, 0, 0, 1, "LightBuffer");
  if (buffer == nullptr) return;
  RenderSurface* colors[1] = {buffer->colorSurface};
  RenderTarget* owners[1] = {buffer};
  // The camera's depth surface is bound beside the light buffer because its stencil holds the
  // classes that the light passes test.
  SetRenderTargetSurfaces(1, colors, setup.cameraTarget != nullptr ? setup.cameraTarget->depthSurface : nullptr, owners,
                          0, -1, 0, 4);
  ClearLightBuffer(*device, user.hdr);
  setup.lightTarget = buffer;
  *user.out = buffer;
}

// After the lights: the fade constant's last values back to 1, and the stand-in light buffer when no
// light made one.
void FinishLightBuffer(LightPassSetup& setup) {
  auto& user = *static_cast<LightBufferUser*>(setup.user);
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  const float fade[4] = {setup.fade.x, setup.fade.y, 1.0f, 1.0f};
  std::memcpy(device->builtins.vectors[kBuiltinVectorShadowFade], fade, sizeof fade);
  // Null means that no light asked for a buffer, or that making one failed. Either way the final
  // pass gets a cleared buffer, which reads as no realtime light.
  if (*user.out == nullptr) {
    RenderTarget* buffer =
        AcquireDeferredPathTarget(kEmptyLightBufferSize, kEmptyLightBufferSize, 0, 0, 0, 0, 1, "LightBuffer");
    // Leaves both the slot and the out pointer unset; RenderPrePassFinal then binds a plain white
    // or black texture instead.
    if (buffer == nullptr) return;
    RenderTarget::SetActive(buffer, 0, -1, 0, 0);
    ClearLightBuffer(*device, user.hdr);
    if (setup.cameraTarget != nullptr && setup.cameraTarget->depthSurface != nullptr) {
      device->MarkRenderSurfaceRestoreExpected(setup.cameraTarget->depthSurface);
    }
    *user.out = buffer;
  }
  user.path->context->loop->SetBuiltinTarget(kBuiltinTargetLightBuffer, *user.out);
}
}  // namespace

// Draws the base passes of the ordered entries into a normals target that shares the camera's
// depth surface, and writes every node's class into the stencil on the way. It also gathers the
// bounds of the shadow receivers, which the light list needs later. The device, context and camera
// must not be null; RenderPathTwo checks them. Null comes back when the normals target cannot be
// made, and then nothing has been drawn and the leftovers are untouched.
RenderTarget* RenderPrePassBase(PathTwoContext& path, RenderTarget* cameraTarget,
                                DynamicArray<RenderListEntry>* leftovers, bool* hasLeftoverReceivers) {
  RenderDevice* device = GetCurrentRenderDevice();
  RenderLoopContext& context = *path.context;
  Camera& camera = *context.camera;
  device->ResetCameraRenderSwitch(false);
  // One state serves the whole pass; only the reference changes from batch to batch.
  const StencilStateDesc stencilDesc = MakeClassificationStencil();
  const StencilState* stencil = device->CreateStencilState(&stencilDesc);
  // Takes the camera target's sample count, since surfaces bound together must have the same one.
  RenderTarget* normals =
      AcquireDeferredPathTarget(kDeferredTargetCameraSized, kDeferredTargetCameraSized, 0, 0, 0, 0,
                                cameraTarget != nullptr ? cameraTarget->antiAliasing : 1, "NormalsBuffer");
  if (normals == nullptr) return nullptr;
  // In this clear mode only the normals are cleared, so the depth and stencil already in the
  // camera's surface stay. Other modes clear everything, and the pixels start with class 0, not
  // drawn.
  const bool depthOnly = camera.GetClearFlags() == kClearModeDepthOnly;
  RenderSurface* colors[1] = {normals->colorSurface};
  RenderTarget* owners[1] = {normals};
  SetRenderTargetSurfaces(1, colors, cameraTarget != nullptr ? cameraTarget->depthSurface : nullptr, owners, 0, -1, 0,
                          depthOnly ? 4 : 12);
  context.loop->SetBuiltinTarget(kBuiltinTargetNormals, normals);
  const float black[4] = {0, 0, 0, 0};
  device->Clear(depthOnly ? kClearColor : kClearAll, black, 1.0f, 0);
  device->SetViewMatrix(context.worldToCamera);
  if (VrForwardHook vr = GetRenderLoopHooks().GetVrForwardHook()) vr();
  GetRenderLoopHooks().FireCameraEvent(camera, kEventBeforeGBuffer, &path.commandNodes);

  RenderNode* nodes = context.nodes != nullptr ? context.nodes->Nodes() : nullptr;
  DynamicArray<RenderListEntry>& list = *path.opaqueList;
  // Room for one leftover in sixteen entries. It is only a head start, so the result is not
  // checked here; each PushBack is.
  leftovers->ReserveElements(list.size / 16);
  ShaderRenderState& state = *path.state;
  RenderNodeBatcher batcher(&path, context.nodes, false, true);
  LodFadeState lodFade;
  ReflectionProbeState reflection;
  reflection.Init();
  ProbeBlendRecord probes;
  const float distance = context.view.shadowDistance;
  const Matrix44& view = context.worldToCamera;
  // How much each world axis contributes to view depth, without sign. Multiplied by a box's half
  // extents and summed, this gives the box's reach along the view direction.
  const Float3 v{std::fabs(view.m[2]), std::fabs(view.m[6]), std::fabs(view.m[10])};
  StencilledBatch previous{};
  for (size_t k = 0; k < path.order.size && nodes != nullptr; ++k) {
    const RenderListEntry& entry = list[static_cast<size_t>(path.order[k])];
    RenderNode& node = nodes[entry.nodeIndex];
    const Float3& extent = node.block.worldBounds.extent;
    // Compares the nearest depth of the box, not its centre, with the shadow distance. For a depth
    // of 50 and a reach of 4, a distance of 48 covers the node (46 is nearer), while 45 does not.
    // The same flag decides the 0x20 bit of the stencil reference.
    const bool inRange = !(distance < entry.viewDepth - (v.x * extent.x + v.y * extent.y + v.z * extent.z));
    // An index stored in the entry wins; -1 means that the shader's own pre-pass sub-shader is
    // looked up.
    const int32_t subShaderIndex = entry.subshaderIndex != -1 ? entry.subshaderIndex : PrePassSubShaderOf(entry.shader);
    const bool receives = inRange && (node.block.flags & kRenderableReceivesShadowsFlag) != 0;
    const SubShader* subShader = SubShaderAt(entry.shader, subShaderIndex);
    if (subShader == nullptr) {
      // Leftovers are drawn later by the caller but still receive shadows, so they extend the
      // receiver bounds too. The flag tells the light passes that such objects exist.
      if (receives) {
        path.receivers.EncapsulateCenterExtents(node.block.worldBounds);
        *hasLeftoverReceivers = true;
      }
      if (leftovers->PushBack(entry) == nullptr) ENGINE_ERROR("No memory for the pre-pass leftovers");
      continue;
    }
    const DrawKey key = RenderNodeBatcher::MakeDrawKey(node, entry.materialIndex, entry.shader, subShaderIndex);
    lodFade.Apply(node.detailFade, *device, batcher);
    GetRenderLoopHooks().BlendReflectionProbes(context.renderData, node, &probes);
    reflection.Apply(probes, *device, batcher);
    const int32_t reference =
        ComputeOpaqueStencilReference(IsRealtimeLit(node), inRange, node.layer, path.layerTable);
    for (int32_t p = 0; p < subShader->passCount; ++p) {
      ShaderPass* pass = subShader->passes[static_cast<size_t>(p)];
      if (pass == nullptr || pass->lightMode != kLightModePrePassBase) continue;
      // A batch is drawn with a single stencil reference, so a change of class splits it even when
      // key and pass match: a node with 0xC0 followed by one with 0x80 opens a second batch. The
      // batcher is asked only when the open batch would otherwise continue.
      if (!previous.Continues(key, pass, reference) || !batcher.CanBatchNode(node)) {
        OpenStencilledBatch(batcher, previous, state, *device, node, key, DrawDataOf(node, entry), entry.shader, pass,
                            p, stencil, device->stencilReferenceBits, reference);
      }
      // Runs once per matching pass; growing the box by the same bounds again changes nothing.
      if (receives) path.receivers.EncapsulateCenterExtents(node.block.worldBounds);
      batcher.AddNode(entry.nodeIndex, entry.submeshIndex);
    }
  }
  // The last batch is still pending when the loop ends. It has to be drawn before the event runs
  // the camera's own commands, and while the normals target is still bound.
  batcher.Flush();
  state.stateFlags &= ~kStateFlagPassChain;
  GetRenderLoopHooks().FireCameraEvent(camera, kEventAfterGBuffer, &path.commandNodes);
  return normals;
}

// Draws the base passes once more into a target with a depth of its own, which RenderPathTwo uses
// on the legacy OpenGL renderer in place of the camera's depth. Null comes back without a device,
// a state or a target, and the caller then goes on with the camera's depth.
RenderTarget* RenderPrePassDepth(RenderLoopContext& context, const DynamicArray<RenderListEntry>& opaqueList,
                                 const DynamicArray<int32_t>& order, ShaderRenderState* state) {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr || state == nullptr) return nullptr;
  RenderTarget* target =
      AcquireDeferredPathTarget(kDeferredTargetCameraSized, kDeferredTargetCameraSized, kPrePassDepthMode,
                                kDepthRenderTargetFormat, 0, 1, 1, "PrePassDepth");
  if (target == nullptr) return nullptr;
  RenderTarget::SetActive(target, 0, -1, 0, 0);
  context.loop->SetBuiltinTarget(kBuiltinTargetPrePassDepth, target);
  const float black[4] = {0, 0, 0, 0};
  device->Clear(kClearAll, black, 1.0f, 0);
  device->SetViewMatrix(context.worldToCamera);
  RenderNode* nodes = context.nodes != nullptr ? context.nodes->Nodes() : nullptr;
  RenderNodeBatcher batcher(nullptr, context.nodes, false, false);
  LodFadeState lodFade;
  for (size_t k = 0; k < order.size && nodes != nullptr; ++k) {
    const RenderListEntry& entry = opaqueList[static_cast<size_t>(order[k])];
    const SubShader* subShader = SubShaderAt(entry.shader, PrePassSubShaderOf(entry.shader));
    if (subShader == nullptr) continue;
    RenderNode& node = nodes[entry.nodeIndex];
    lodFade.Apply(node.detailFade, *device, batcher);
    // Each node is drawn at once, so its sign is set here for every entry rather than at the start
    // of a batch.
    SetPerDrawSign(device, (node.block.transformType & 4u) != 0);
    for (int32_t p = 0; p < subShader->passCount; ++p) {
      ShaderPass* pass = subShader->passes[static_cast<size_t>(p)];
      if (pass == nullptr || pass->lightMode != kLightModePrePassBase) continue;
      // One node at a time: nothing is batched here.
      batcher.DrawNodeNow(state, DrawDataOf(node, entry), entry.shader, pass, p, entry.nodeIndex, entry.submeshIndex,
                          false);
    }
  }
  return target;
}

// Binds the depth and normals textures that the lights read, then hands the light loop two
// callbacks, so that the full-size light buffer is made only when a light needs it. Returning
// early leaves *lightBuffer null, which the final pass handles with a constant texture.
void RenderLightPathTwo(PathTwoContext& path, RenderTarget* cameraTarget, uint32_t depthTextureId,
                        RenderTarget* normals, RenderTarget** lightBuffer, const float fade[4],
                        bool hasLeftoverReceivers) {
  *lightBuffer = nullptr;
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr || path.context->camera == nullptr) return;
  Material* material = EnsureBuiltinPathMaterial(kBuiltinShaderPrePassLighting);
  if (material == nullptr) return;
  const RenderPresetTable* presets = GetRenderPresetTable();
  const RenderPreset* preset = presets != nullptr ? presets->GetCurrent() : nullptr;
  LoadLightVolumeMeshes();
  const PrePassIds& ids = Ids();
  ShaderRenderState& state = *path.state;
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  if (caps != nullptr && caps->IsRenderTextureFormatSupported(kDepthRenderTargetFormat) && normals != nullptr &&
      cameraTarget != nullptr) {
    for (int32_t id : {ids.depth, ids.depthB}) {
      // Only an id is known for the depth texture, so its size is taken from the normals target,
      // which was made at the camera's size.
      state.globalValues.SetTextureExplicit(id, depthTextureId, normals->width, normals->height, cameraTarget->texelSizeX,
                                            cameraTarget->texelSizeY);
    }
    normals->SetAsGlobalTexture(ids.normals);
    normals->SetAsGlobalTexture(ids.normalsB);
  }
  const bool hdr = path.context->camera->IsHdrInEffect();
  LightBufferUser user{&path, hdr, lightBuffer};
  LightPassSetup setup{};
  setup.context = path.context;
  setup.material = material;
  // The pass has to match the clear colour and format of the light buffer: adding onto black for
  // HDR, multiplying into white otherwise. All three follow the same hdr value.
  setup.shadePass = hdr ? 1 : 0;
  setup.cameraTarget = cameraTarget;
  setup.fade = {fade[0], fade[1], fade[2], fade[3]};
  setup.table = &path.layerTable;
  setup.forwardReceivers = hasLeftoverReceivers;
  setup.presetShadowMode = preset != nullptr ? preset->shadowMode : 0;
  setup.presetShadowProjection = preset != nullptr ? preset->shadowProjection : 0;
  setup.state = &state;
  setup.prepareTarget = &PrepareLightBuffer;
  setup.finishLights = &FinishLightBuffer;
  setup.user = &user;
  RenderLightPasses(setup, path.lights);
}

// Draws the entries of the base pass again, in the same order, with their final passes into the
// camera's target, where the shaders pick up the accumulated light. A null light buffer is
// allowed. The device, context and camera must not be null.
void RenderPrePassFinal(PathTwoContext& path, RenderTarget* cameraTarget, RenderTarget* lightBuffer, bool hdr) {
  RenderDevice* device = GetCurrentRenderDevice();
  RenderLoopContext& context = *path.context;
  Camera& camera = *context.camera;
  device->ResetCameraRenderSwitch(false);
  RenderTarget::SetActive(cameraTarget, 0, -1, 0, 0);
  // The background only: the depth the base pass wrote stays for the final pass.
  camera.Clear(true);
  ShaderRenderState& state = *path.state;
  if (lightBuffer != nullptr) {
    lightBuffer->SetAsGlobalTexture(Ids().lightBuffer);
  } else {
    // Objects then receive no realtime light: white multiplies, black adds (HDR).
    if (const Texture2D* texture = hdr ? GetBlackTexture() : GetWhiteTexture()) {
      const SheetTextureSource fallback = DescribeTextureForSheet(*texture);
      state.globalValues.SetTextureWithScaleOffset(Ids().lightBuffer, &fallback, 1.0f, 1.0f, 0.0f, 0.0f);
    }
  }
  GetRenderLoopHooks().FireCameraEvent(camera, kEventBeforeFinalPass, &path.commandNodes);
  SetSceneLightmapDecodeProperties(state);
  RenderNode* nodes = context.nodes != nullptr ? context.nodes->Nodes() : nullptr;
  DynamicArray<RenderListEntry>& list = *path.opaqueList;
  RenderNodeBatcher batcher(&path, context.nodes, false, true);
  ProbeShState probeSh;
  LightmapStState lightmapSt;
  LodFadeState lodFade;
  const NodeLightmapData noLightmaps{};
  // Like StencilledBatch but without a stencil reference: the classes were written in the base
  // pass and this loop sets none, so nodes of different classes can share a batch here.
  struct Previous {
    DrawKey key;
    const ShaderPass* pass;
    bool valid;
  } previous{};
  for (size_t k = 0; k < path.order.size && nodes != nullptr; ++k) {
    const RenderListEntry& entry = list[static_cast<size_t>(path.order[k])];
    const int32_t subShaderIndex = entry.subshaderIndex != -1 ? entry.subshaderIndex : PrePassSubShaderOf(entry.shader);
    const SubShader* subShader = SubShaderAt(entry.shader, subShaderIndex);
    // The sub-shader is looked up just as in the base pass, so the entries skipped here are those
    // it put into the leftovers, and no object is drawn by both.
    if (subShader == nullptr) continue;
    RenderNode& node = nodes[entry.nodeIndex];
    lightmapSt.Apply(node, *device, batcher);
    lodFade.Apply(node.detailFade, *device, batcher);
    probeSh.Apply(path.environment.ambientSh, *device, batcher);
    const DrawKey key = RenderNodeBatcher::MakeDrawKey(node, entry.materialIndex, entry.shader, subShaderIndex);
    for (int32_t p = 0; p < subShader->passCount; ++p) {
      ShaderPass* pass = subShader->passes[static_cast<size_t>(p)];
      if (pass == nullptr || pass->lightMode != kLightModePrePassFinal) continue;
      if (!previous.valid || !(previous.key == key) || previous.pass != pass || !batcher.CanBatchNode(node)) {
        // Pending nodes must go out before the keywords, sign and lightmaps change, or they would
        // be drawn with this node's values. ApplyPass comes last because it reads the state
        // prepared by the calls before it.
        batcher.Flush();
        SetLodFadeKeywords(state, node.detailFade);
        SetPerDrawSign(device, (node.block.transformType & 4u) != 0);
        ApplyNodeLightmaps(noLightmaps, key.lightmapWord, state);
        batcher.ApplyPass(&state, DrawDataOf(node, entry), entry.shader, pass, p, 0, false);
        previous = {key, pass, true};
      }
      batcher.AddNode(entry.nodeIndex, entry.submeshIndex);
    }
  }
  batcher.Flush();
  state.stateFlags &= ~kStateFlagPassChain;
  GetRenderLoopHooks().FireCameraEvent(camera, kEventAfterFinalPass, &path.commandNodes);
}

// Runs the whole path for one camera. The outputs are reset first, so they are defined even on an
// early return. *depthTexture ends up as the normals target, or as a separate depth target when
// one was made, in which case *keepTarget is set.
void RenderPathTwo(RenderLoopContext* context, DynamicArray<RenderListEntry>* opaqueList,
                   DynamicArray<RenderListEntry>* leftovers, CullingOutput* output, RenderTarget** depthTexture,
                   RenderTarget** depthNormalsTexture, bool* keepTarget) {
  *depthTexture = nullptr;
  *depthNormalsTexture = nullptr;
  *keepTarget = false;
  RenderDevice* device = GetCurrentRenderDevice();
  ShaderRenderState* globalState = GetGlobalShaderRenderState();
  if (device == nullptr || globalState == nullptr || context == nullptr || context->camera == nullptr ||
      opaqueList == nullptr || leftovers == nullptr || output == nullptr) {
    return;
  }
  Camera& camera = *context->camera;
  // Put back at the end, so the steps in between may change the flag without affecting the caller.
  const bool savedFlag = device->GetUserStateFlag();
  PathTwoContext path{};
  path.context = context;
  path.opaqueList = opaqueList;
  path.commandNodes.Construct(kMemoryTagThreadTemp);
  FillEnvironmentRecord(&path.environment, GetRenderLoopHooks().GetEnvironmentSources());
  path.order.tag = kMemoryTagThreadTemp;
  path.state = globalState;
  path.receivers = EmptyMinMaxBox();
  const size_t n = opaqueList->size;
  if (!path.order.ReserveElements(n)) {
    ENGINE_ERROR("No memory for the pre-pass order of %zu entries", n);
    // The queue was constructed above, so this exit has to destroy it; the light list has not been
    // built yet and needs no release.
    path.commandNodes.Destroy();
    return;
  }
  // The order is the plain sequence 0 to n - 1, because the sort below rearranges the entries
  // themselves. order[3] therefore means the fourth entry after sorting.
  for (size_t i = 0; i < n; ++i) path.order.data[i] = static_cast<int32_t>(i);
  path.order.size = n;
  const bool coarse = true;  // cameras have no opaque-sort setting yet: the default mode
  SortDeferredEntries(opaqueList->data, static_cast<uint32_t>(n),
                      context->nodes != nullptr ? context->nodes->Nodes() : nullptr, coarse, true);

  CameraViewAdapter view(camera);
  float sphere[4];
  float distance = 0.0f, radius = 0.0f;
  // Distance and radius feed both the global sphere values and the fade parameters, which the
  // light passes receive later.
  GetShadowSphere(view, sphere, &distance, &radius);
  SetShadowSphereValues(sphere, view.GetFar(), distance, radius, device, *globalState);
  float fade[4];
  ComputeShadowFadeParameters(view.GetFar(), 1.0f, distance, radius, fade);
  if (SceneRenderSettings* settings = GetGlobalSlot25()) settings->ApplyAmbientToDevice();

  RenderTarget* cameraTarget = RenderTarget::CreateIfNeeded(camera.activeRenderTarget);
  // Needed before the base pass, which writes the layers' bits into the stencil. The light passes
  // use this same table, so it must not be rebuilt in between.
  path.layerTable.Build(ComputeLightExcludedLayers(output->lights));
  // Stays 0 from the base pass through the lights, while the stencil holds the classification, and
  // is set to 1 again before the final pass.
  globalState->passStencil = 0;
  bool hasLeftoverReceivers = false;
  path.normals = RenderPrePassBase(path, cameraTarget, leftovers, &hasLeftoverReceivers);
  *depthTexture = path.normals;

  // An empty box has its minimum above its maximum and is left as it is, so it still reads as
  // empty. Otherwise each side moves out by the margin: 2 to 5 becomes 1.9 to 5.1, and a flat
  // receiver gets some thickness.
  if (path.receivers.minimum.x <= path.receivers.maximum.x) {
    const Float3 margin{kReceiverBoxMargin, kReceiverBoxMargin, kReceiverBoxMargin};
    path.receivers.minimum = path.receivers.minimum - margin;
    path.receivers.maximum = path.receivers.maximum + margin;
  }
  const RenderPresetTable* presets = GetRenderPresetTable();
  const RenderPreset* preset = presets != nullptr ? presets->GetCurrent() : nullptr;
  // Has to follow the base pass, because it takes the receiver bounds gathered there. The list is
  // released at the end of this function.
  BuildActiveLightList(&path.lights, *output, static_cast<LightShadowTable*>(context->shadowMapCache), &path.receivers,
                       preset != nullptr ? preset->shadowMode : 0);

  RenderSurface* colour = path.normals != nullptr ? path.normals->colorSurface : nullptr;
  RenderSurface* depth = cameraTarget != nullptr ? cameraTarget->depthSurface : nullptr;
  uint32_t depthTextureId = cameraTarget != nullptr ? static_cast<uint32_t>(cameraTarget->depthTextureId) : 0;
  const bool openGL = device->GetRendererKind() == kRendererOpenGLLegacy;
  if (openGL) {
    // The camera's surfaces and texture id chosen above stay in use when this target cannot be
    // made.
    RenderTarget* own = RenderPrePassDepth(*context, *opaqueList, path.order, globalState);
    if (own != nullptr) {
      *depthTexture = own;
      *keepTarget = true;
      depthTextureId = static_cast<uint32_t>(own->GetUnscaledTextureId());
      colour = own->colorSurface;
      depth = own->depthSurface;
    }
  }
  const uint32_t depthModes = camera.GetAuxiliaryTextureFlags();
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  if (caps != nullptr && caps->IsRenderTextureFormatSupported(kDepthRenderTargetFormat)) {
    const LightRenderData* main = path.lights.hasMainLight ? path.lights.mainLight.light->lightData : nullptr;
    const bool mainShadows = main != nullptr && main->type == kLightTypeDirectional && main->shadows.type != 0;
    // The leftovers were not drawn in the base pass, so their depth is still missing. A camera
    // that asks for a depth texture needs all of them in it; shadows of a directional main light
    // need only the receivers.
    if (mainShadows || (depthModes & kCameraDepthTexture) != 0) {
      RenderForwardObjectsDepth(*context, cameraTarget, *leftovers, colour, depth, (depthModes & kCameraDepthTexture) != 0);
    }
  }
  // Comes after the leftovers' depth, because the device resolves the depth surface as it stands
  // at this moment. The OpenGL branch has already chosen its texture.
  if (!openGL) {
    AcquireDepthTextureTarget(*device, *context->loop, cameraTarget != nullptr ? cameraTarget->depthMode : 0, depth,
                              depthTexture, &depthTextureId, keepTarget);
  }
  RenderTarget* lightBuffer = nullptr;
  RenderLightPathTwo(path, cameraTarget, depthTextureId, path.normals, &lightBuffer, fade, hasLeftoverReceivers);
  path.lightBuffer = lightBuffer;
  globalState->passStencil = 1;
  if (camera.GetClearStencilAfterLighting()) {
    RenderTarget::SetActive(cameraTarget, 0, -1, 0, 0);
    const float black[4] = {0, 0, 0, 0};
    // Clears the stencil alone, since the final pass still tests against the depth of the base
    // pass.
    device->Clear(kClearStencil, black, 1.0f, 0);
  }
  RenderPrePassFinal(path, cameraTarget, lightBuffer, camera.IsHdrInEffect());
  if (lightBuffer != nullptr) {
    // The final pass has read the light buffer: the device may drop its contents.
    if (lightBuffer->colorSurface != nullptr) {
      device->SetRenderSurfaceMode(lightBuffer->colorSurface, kSurfaceModeKeep, kSurfaceModeDoneValue);
    }
    if (lightBuffer->depthSurface != nullptr) {
      device->SetRenderSurfaceMode(lightBuffer->depthSurface, kSurfaceModeKeep, kSurfaceModeDoneValue);
    }
  }
  if ((depthModes & kCameraDepthNormalsTexture) != 0) {
    *depthNormalsTexture = RenderDepthNormalsFromGBuffer(*context);
    // Making the depth-normals texture binds another target, so the camera's is made active again
    // for whatever the caller draws next.
    RenderTarget::SetActive(cameraTarget, 0, -1, 0, 0);
  }
  device->SetViewMatrix(context->worldToCamera);
  device->SetUserStateFlag(savedFlag);
  // The lights, the order and the queue are given up in the reverse of the order in which they
  // were set up.
  ReleaseActiveLightList(&path.lights);
  path.order.FreeStorage();
  path.commandNodes.Destroy();
}
