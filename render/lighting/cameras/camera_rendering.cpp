// Rendering one camera from its culling output: the guard and the notifications around it, the depth
// textures, the target, viewport and matrices, the camera's render loop, flares and halos, screen
// elements and the last command-buffer event, and the release of what lived for the render.
#include <cmath>

#include "foundation/math/color_space.h"
#include "foundation/math/gradient.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/view/device_view.h"
#include "objects/entities/component_messages.h"
#include "objects/interfaces/engine_event_lists.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/lighting/cameras/camera_render_services.h"
#include "render/lighting/cameras/camera_render_support.h"
#include "render/lighting/cameras/culling/camera_culling_hooks.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/lighting/cameras/effects/image_effect_chain.h"
#include "render/lighting/lights/lighting_services.h"
#include "render/lighting/settings/render_preset_table.h"
#include "render/pipeline/impostors/impostor_camera_values.h"
#include "render/pipeline/loop/camera_render_loop.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/nodes/render_node_services.h"
#include "render/pipeline/nodes/scene_renderer_set.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shaders/target_clears.h"
#include "render/textures/materials/builtin_materials.h"
#include "render/textures/materials/material.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"

const char* const kCameraDepthTextureName = "CameraDepthTexture";
const char* const kCameraDepthNormalsTextureName = "CameraDepthNormalsTexture";

namespace {
// Raised on the camera while its pre-render message and managed hook run.
constexpr uint32_t kRenderingObjectBit = 0x40;
constexpr int32_t kEventBeforeDepthTexture = 0;
constexpr int32_t kEventAfterDepthTexture = 1;
constexpr int32_t kEventBeforeDepthNormals = 2;
constexpr int32_t kEventAfterDepthNormals = 3;
constexpr int32_t kEventAfterEverything = 20;
constexpr uint32_t kStereoFlags = kRenderFlagStereoPacked | kRenderFlagStereoInstanced;

RenderDevice* CurrentDevice() { return GetCurrentOrMainRenderDevice(); }

// Back to mono after a stereo pass: device stereo mode 0 and neither stereo keyword.
void ResetStereoMode(ShaderRenderState& state, uint32_t flags) {
  // Does nothing for a mono render, so callers can run it without checking. Pass the same flags
  // that SetPerEyeDeviceMatrices was given, or the stereo keywords stay set for whatever draws
  // next.
  if ((flags & kStereoFlags) == 0) return;
  if (RenderDevice* device = CurrentDevice()) device->stereoMode = 0;
  state.keywords.Clear(kStereoPackedKeyword);
  state.keywords.Clear(kStereoInstancedKeyword);
}

// Takes the pointer by reference and empties it, so releasing the same slot twice, as
// RenderDepthPass and then EndRender may do, returns the target to the pool once.
void ReleasePooled(RenderTarget*& target) {
  if (target != nullptr) GetRenderTargetPool().Release(target);
  target = nullptr;
}

// Runs one of the camera's command-buffer events with a node queue of its own.
void RunEvent(Camera& camera, int32_t event) {
  RenderNodeQueue queue;
  queue.Construct(kMemoryTagThreadTemp);
  GetCameraRenderServices().RunCommandBufferEvent(camera, event, queue);
  queue.Destroy();
}

// A replacement render keeps the screen-space shadow pass only when its shader is marked for it: the
// shader flag that the tag of its active sub-shader sets.
bool OverrideKeepsScreenShadows(Shader* overrideShader) {
  // No replacement shader means an ordinary render, which keeps the shadows; a replacement whose
  // data cannot be found does not.
  if (overrideShader == nullptr) return true;
  const ShaderData* data = GetShaderDataOf(overrideShader);
  return data != nullptr && data->shaderFlag != 0;
}

// The force flag lets a disabled camera render. The enabled state is read anew at each use,
// because handlers and callbacks run during the render can switch the camera off.
bool CameraIsOn(Camera& camera, uint32_t flags) { return (flags & kRenderFlagForce) != 0 || camera.GetEnabled(); }

}  // namespace

void Camera::Render(CullingOutput& output, ShaderRenderState& renderState, uint32_t flags) {
  RenderImpl(output, renderState, nullptr, flags, nullptr);
}

// Runs one camera from start to end: pre-render handlers, depth textures, matrices and target, the
// scene, flares and image effects, screen elements, then release. A null viewRecord means the
// camera's own view. The order matters, because the depth passes change the active target and the
// matrices, which SetupRenderMatrices then sets for the main view.
void Camera::RenderImpl(CullingOutput& output, ShaderRenderState& renderState, const CameraViewSummary* viewRecord,
                        uint32_t flags, void* extra) {
  (void)extra;
  if (!IsValidForRendering() || output.valid == 0) return;
  // Handlers and scripts run below could ask this same camera to render again; that would
  // overwrite its active target and temporary textures halfway through, so the inner call is
  // refused with a warning.
  if (renderGuard != 0) {
    ReportMessage("A camera cannot be rendered from its own rendering", 0, __FILE__, __LINE__, kReportWarning,
                  static_cast<int32_t>(GetObjectId()), 0, 0);
    return;
  }
  RenderDevice* device = CurrentDevice();
  if (device != nullptr && !device->inFrame) device->BeginFrame();
  renderGuard = 1;
  GetCameraServices().SetCurrentCamera(this);
  GetEngineEventList(kEventListCameraRender).InvokeAllWith<void, Object*>(this);
  if ((flags & kRenderFlagQuiet) == 0) {
    SceneRendererSet* scene = GetSceneRendererSetInstance();
    // The lock spans the handlers and is lifted straight after them, before any drawing. It is
    // skipped when there is no renderer set.
    if (scene != nullptr) scene->SetRenderingLock(true);
    const uint32_t bits = GetPerObjectBits();
    // Remembers whether the bit was already up, so that a caller who had set it finds it still set
    // afterwards.
    const bool wasSet = (bits & kRenderingObjectBit) != 0;
    SetPerObjectBits(bits | kRenderingObjectBit);
    SendMessageToEntity(CameraPreRenderMessage, kEmptyMessagePayload);
    if (GetCameraRenderServices().HasScriptManager()) InvokeManagedHook(kCameraManagedHookPreRender);
    // The bits are read again instead of writing back the saved value, so changes that the
    // handlers made to other bits survive.
    if (!wasSet) SetPerObjectBits(GetPerObjectBits() & ~kRenderingObjectBit);
    if (scene != nullptr) scene->SetRenderingLock(false);
  }
  // Checked a second time because the handlers just ran and may have changed the camera. The guard
  // has to be lowered on this exit, or the camera would refuse to render from then on.
  if (!IsValidForRendering()) {
    ReportMessage("A camera's pre-render handlers left it unable to render; nothing is drawn", 0, __FILE__, __LINE__,
                  kReportWarning, static_cast<int32_t>(GetObjectId()), 0, 0);
    renderGuard = 0;
    return;
  }
  ViewRenderData* renderData = output.GetRenderData();
  // Copied after the handlers have run, so a camera moved in its pre-render hook is drawn from its
  // new place.
  const CameraViewSummary ownRecord = viewRecord != nullptr ? *viewRecord : GetViewRecord();
  PrepareRenderState(output, renderData, flags);
  // The added flag lets the effect chain prepare itself for the main view; the depth passes call
  // the same method without it.
  SetupRenderMatrices(renderState, ownRecord, flags | kRenderFlagPrepareEffects);
  RenderScene(output, renderData, flags, nullptr, nullptr);
  device = CurrentDevice();
  CameraTargetTexture target;
  RenderTarget* targetTexture =
      settings.targetTexture != 0 && GetCameraServices().ResolveTargetTexture(settings.targetTexture, &target)
          ? target.target
          : nullptr;
  if (CameraIsOn(*this, flags)) {
    // RenderScene has put stereo back to mono, so the per-eye matrices are set again for the
    // flares and image effects, and reset after them.
    if (device != nullptr) SetPerEyeDeviceMatrices(*device, renderState, flags);
    // A render with a replacement shader leaves out flares and halos.
    if (output.overrideShader == nullptr) RenderFlaresAndHalos(renderData, renderState, flags);
    // The chain's last stage, into the camera's target texture (null: the screen).
    if (renderLoop != nullptr) CameraRenderLoop::RenderImageEffects(renderLoop, targetTexture, false);
    ResetStereoMode(renderState, flags);
  }
  activeRenderTarget = targetTexture;
  // The guard comes down before the screen elements and the last event, which therefore run with
  // the camera open to rendering again.
  renderGuard = 0;
  if (CameraIsOn(*this, flags)) {
    if ((flags & kRenderFlagQuiet) == 0) RenderScreenElements();
    RunEvent(*this, kEventAfterEverything);
  }
  // Jobs working on the culling output have to finish before EndRender hands back the textures and
  // shadow targets held for this render.
  output.WaitForJobs();
  EndRender(output);
}

// Works out which depth textures this camera needs and draws them ahead of the main view. The
// camera's request is the start; the rendering path and screen-space shadows then add or remove
// bits.
void Camera::PrepareRenderState(CullingOutput& output, ViewRenderData* renderData, uint32_t flags) {
  ShaderRenderState* global = GetGlobalShaderRenderState();
  // Cleared first so that a keyword set for the previous camera does not carry over to one without
  // depth effects.
  if (global != nullptr) global->keywords.Clear(kCameraDepthTextureKeyword);
  const RenderPresetTable* presets = GetRenderPresetTable();
  const RenderPreset* preset = presets != nullptr ? presets->GetCurrent() : nullptr;
  // Depth effects need a perspective camera and a preset that enables them.
  const bool depthEffects = !settings.orthographic && preset != nullptr && preset->depthEffectsEnabled;
  uint32_t mode = settings.auxiliaryTextureFlags & (kCameraDepthTexture | kCameraDepthNormalsTexture);
  const int32_t path = GetEffectiveRenderingPath();
  const bool deferred = path == 2 || path == 3;
  CameraRenderServices& services = GetCameraRenderServices();
  const bool deferredSuppliesDepth = services.DeferredPathSuppliesDepth();
  if (depthEffects && deferred && global != nullptr) global->keywords.Set(kCameraDepthTextureKeyword);
  // On paths 2 and 3 the request is overruled. If the path supplies its own depth, both bits go
  // and no pass is drawn; if not, the depth bit is forced on and the normals bit is still removed.
  // A path 3 camera asking just for normals thus gets a depth texture or nothing.
  if (deferred && !deferredSuppliesDepth) mode |= kCameraDepthTexture;
  // Other paths gain a depth texture the camera did not ask for when screen-space shadows will
  // read it. That takes directional shadows in the culling output, shadows enabled and no
  // replacement shader that drops the pass.
  if (!deferred && services.WantsScreenSpaceShadows() && OverrideKeepsScreenShadows(output.overrideShader) &&
      output.directionalShadows != 0 && AreShadowsEnabled()) {
    mode |= kCameraDepthTexture;
  }
  if (deferred && deferredSuppliesDepth) mode &= ~kCameraDepthTexture;
  if (deferred) mode &= ~kCameraDepthNormalsTexture;
  // The keyword set above for paths 2 and 3 stays set on this exit, since their depth does not
  // depend on a pass drawn here.
  if (mode == 0 || !services.HasDepthPasses() || !IsValidForRendering() || global == nullptr) return;
  if (depthEffects && (mode & kCameraDepthTexture) != 0) global->keywords.Set(kCameraDepthTextureKeyword);
  if ((mode & kCameraDepthTexture) != 0) RenderDepthTexture(output, renderData, *global, flags);
  if ((mode & kCameraDepthNormalsTexture) != 0) RenderDepthNormalsTexture(output, renderData, *global, flags);
  // The GL kinds lose the camera's target while a depth pass draws.
  RenderDevice* device = CurrentDevice();
  const int32_t kind = device != nullptr ? device->GetRendererKind() : 0;
  if (kind == 8 || kind == 11 || kind == 17) RenderTarget::SetActive(activeRenderTarget, 0, -1, 0, 0);
}

void Camera::RenderDepthTexture(CullingOutput& output, ViewRenderData* renderData, ShaderRenderState& renderState,
                                uint32_t flags) {
  // Pixels that nothing covers keep 1, the same value the depth buffer is cleared to.
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  RenderDepthPass(output, renderData, renderState, flags, false, white);
}

void Camera::RenderDepthNormalsTexture(CullingOutput& output, ViewRenderData* renderData,
                                       ShaderRenderState& renderState, uint32_t flags) {
  // Tested before a target is taken from the pool, so without the shader nothing is acquired or
  // cleared.
  if (!GetCameraRenderServices().HasDepthNormalsShader()) return;
  // Facing the camera at the far plane.
  const float facing[4] = {0.5f, 0.5f, 1.0f, 1.0f};
  RenderDepthPass(output, renderData, renderState, flags, true, facing);
}

// Into a pooled target of the camera's full size held in temporaryTargets until EndRender: the
// depth texture (depth format) or the depth-normals texture (default colour format).
void Camera::RenderDepthPass(CullingOutput& output, ViewRenderData* renderData, ShaderRenderState& renderState,
                             uint32_t flags, bool depthNormals, const float clearColor[4]) {
  // A reference to the slot itself: 0 for depth, 1 for depth with normals. The two passes can
  // therefore hold their textures side by side.
  RenderTarget*& held = temporaryTargets[depthNormals ? 1 : 0];
  // Returns a texture still held in the slot before it is overwritten; otherwise the pool would
  // not get it back.
  ReleasePooled(held);
  RenderTarget* target = GetRenderTargetPool().Acquire(-1, -1, 2, depthNormals ? 0 : 1, 0, 0, nullptr, 1);
  if (target == nullptr) return;
  // Stored before any drawing, so EndRender releases it.
  held = target;
  target->SetName(depthNormals ? kCameraDepthNormalsTextureName : kCameraDepthTextureName);
  RenderTarget::SetActive(target, 0, -1, 0, 0);
  RenderDevice* device = CurrentDevice();
  if (device != nullptr) device->Clear(kClearColor | kClearDepth | kClearStencil, clearColor, 1.0f, 0);
  // Flags of 0 keep this call from binding the camera's target over the one just made active, and
  // from preparing the effect chain. It still chooses activeRenderTarget anew, which
  // PrepareRenderState can then make active again.
  SetupRenderMatrices(renderState, GetViewRecord(), 0);
  if (device != nullptr) SetPerEyeDeviceMatrices(*device, renderState, flags);
  if (!depthNormals) GetLightingServices().OnVrDepthPass(*this);
  // The events before and after enclose the draw, so commands attached to the camera can add to
  // the texture or read it once it is finished.
  RunEvent(*this, depthNormals ? kEventBeforeDepthNormals : kEventBeforeDepthTexture);
  GetCameraRenderServices().DrawDepthPass(*this, output, renderData, target, depthNormals);
  // Undoes the per-eye setup above, so the event after the pass runs in mono.
  ResetStereoMode(renderState, flags);
  if (device != nullptr) device->ResetCameraRenderSwitch(false);
  RunEvent(*this, depthNormals ? kEventAfterDepthNormals : kEventAfterDepthTexture);
}

// A request alone is not enough: the device must support its default HDR format as a render
// texture. Outside paths 2 and 3, a preset with a non-zero sample count turns HDR off. Path 2 then
// passes, and path 3 asks the device once more.
bool Camera::IsHdrInEffect() {
  if (!settings.hdrRequested) return false;
  RenderDevice* device = CurrentDevice();
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  if (device == nullptr || caps == nullptr || !caps->IsRenderTextureFormatSupported(device->GetDefaultHDRFormat())) {
    return false;
  }
  const RenderPresetTable* presets = GetRenderPresetTable();
  const RenderPreset* preset = presets != nullptr ? presets->GetCurrent() : nullptr;
  const int32_t path = GetEffectiveRenderingPath();
  if (preset != nullptr && preset->antiAliasingSamples != 0 && path != 2 && path != 3) return false;
  return path != 3 || GetCameraRenderServices().DeviceAllowsDeferredHdr();
}

// Chooses the target the camera draws into, optionally binds it, and loads the matrices and shader
// values. It also refreshes settings.hdrActive and activeRenderTarget, which later steps of the
// render read.
void Camera::SetupRenderMatrices(ShaderRenderState& renderState, const CameraViewSummary& viewRecord, uint32_t flags) {
  // Settled first, because the keyword and the chain's preparation both depend on it.
  settings.hdrActive = IsHdrInEffect();
  if (settings.hdrActive) {
    renderState.keywords.Set(kCameraHdrKeyword);
  } else {
    renderState.keywords.Clear(kCameraHdrKeyword);
  }
  const bool needsIntermediate = NeedsIntermediateTarget();
  const int32_t samples = GetAntiAliasingSamples();
  ImageEffectChain* chain = renderLoop != nullptr ? GetCameraServices().GetImageEffectChain(renderLoop) : nullptr;
  // Preparation has to come before GetFirstTarget below, since it tells the chain about the
  // intermediate target, HDR and sample count.
  if ((flags & kRenderFlagPrepareEffects) != 0 && chain != nullptr) chain->Prepare(needsIntermediate, settings.hdrActive, samples);
  CameraTargetTexture texture;
  const bool hasTexture =
      settings.targetTexture != 0 && GetCameraServices().ResolveTargetTexture(settings.targetTexture, &texture);
  // Emptied so that the previous render's target cannot be mistaken for this one's choice.
  activeRenderTarget = nullptr;
  if (!RendersStraightToTarget(needsIntermediate) && chain != nullptr) {
    if ((flags & kRenderFlagEntryTarget) != 0) {
      activeRenderTarget = chain->entryTarget;
    } else {
      RenderTarget* first = chain->GetFirstTarget();
      const GraphicsCapabilities* caps = GetGraphicsCapabilities();
      // With an intermediate target but no image effects, the first target's samples are resolved
      // here on devices with multisampled targets.
      if (needsIntermediate && first != nullptr && caps != nullptr && caps->renderTargets.multisampledRenderTargets != 0 &&
          !HasImageEffects(chain)) {
        ResolveTargetSurfaces(first);
      }
      // With these clear flags the camera draws over what is already there, so the target
      // texture's picture is copied into the first target beforehand. Without the copy, that
      // picture would be missing from the result.
      if (first != nullptr && hasTexture && (settings.clearFlags == 3 || settings.clearFlags == 4) &&
          (flags & kRenderFlagNoTargetCopy) == 0) {
        GetCameraRenderServices().CopyTexture(renderState, texture.target, first);
      }
      activeRenderTarget = first;
    }
  }
  // No chain target was chosen, so the camera draws into its target texture. Null leaves the
  // choice of surfaces to BindTargetSurfaces.
  if (activeRenderTarget == nullptr) activeRenderTarget = hasTexture ? texture.target : nullptr;
  RenderDevice* device = CurrentDevice();
  if ((flags & kRenderFlagApplyTarget) != 0) {
    // A target without any surface cannot be bound; emptying the field lets BindTargetSurfaces
    // fall back to the camera's own surfaces or the back buffer.
    if (activeRenderTarget != nullptr && activeRenderTarget->colorSurface == nullptr &&
        activeRenderTarget->depthSurface == nullptr) {
      activeRenderTarget = nullptr;
    }
    const bool backBuffer = BindTargetSurfaces();
    // On the back buffer the camera covers its part of the screen in pixels; in any other target
    // the rectangle is measured against that target.
    const FloatRect pixels = backBuffer ? ComputePixelRect() : GetRenderTargetRect();
    RectInt rounded;
    RoundRectToPixels(rounded, pixels);
    if (device != nullptr) device->SetViewport(rounded);
  }
  if (device != nullptr) {
    device->SetProjectionMatrix(viewRecord.projection);
    device->SetViewMatrix(viewRecord.worldToCamera);
    // Impostor cards face this camera; the render preset's fourth switch turns their shaders on.
    const uint8_t* switches = GetRenderNodeServices().GetRenderPresetSwitches();
    SetImpostorCameraValues(renderState.keywords, device->builtins, switches != nullptr && switches[3] != 0,
                            viewRecord.worldToCamera, viewRecord.position);
  }
  // Comes last because the shader values include frustum planes and the projection sign, both
  // taken from the device set up above.
  SetShaderValues(&renderState);
}

void Camera::ApplyMatricesForViewport(ShaderRenderState& renderState, uint32_t flags) {
  SetupRenderMatrices(renderState, GetViewRecord(), flags);
}

// Makes the camera current and binds its target without drawing: no handlers, no render guard and
// no effect preparation.
void Camera::SetupAsCurrent(ShaderRenderState& renderState) {
  GetCameraServices().SetCurrentCamera(this);
  ApplyMatricesForViewport(renderState, kRenderFlagForce | kRenderFlagApplyTarget);
}

void Camera::RenderScene(CullingOutput& output, ViewRenderData* renderData, uint32_t flags,
                         RenderSceneCallback callback, void* userData) {
  if (!IsValidForRendering()) return;
  // The loop below runs just when BeginFrame succeeded; without a render loop the post-render
  // steps still happen.
  const bool begun = renderLoop != nullptr && CameraRenderLoop::BeginFrame(this, renderData, renderLoop);
  RenderDevice* device = CurrentDevice();
  ShaderRenderState* global = GetGlobalShaderRenderState();
  if (device != nullptr && global != nullptr) SetPerEyeDeviceMatrices(*device, *global, flags);
  if (callback != nullptr) {
    // A callback takes the place of the normal loop. It receives the caller's data if given, else
    // the render data's queue, or null when there is neither.
    callback(*this, renderLoop, userData != nullptr ? userData : (renderData != nullptr ? &renderData->queue : nullptr));
  } else if (begun) {
    CameraRenderLoop::Run(renderLoop, GetEffectiveRenderingPath(), &output, lightShadowTable,
                          (flags & kRenderFlagQuiet) != 0);
  }
  if ((flags & kRenderFlagQuiet) == 0) {
    for (size_t i = 0; i < postRenderCallbacks.size; ++i) {
      // The entry is copied and the size read again on each turn, so a callback that alters the
      // list cannot leave this loop holding a reference into moved storage.
      const CameraPostRenderCallback entry = postRenderCallbacks[i];
      if (entry.function != nullptr) entry.function(*this, entry.userData);
    }
    SendMessageToEntity(CameraPostRenderMessage, kEmptyMessagePayload);
    if (GetCameraRenderServices().HasScriptManager()) InvokeManagedHook(kCameraManagedHookPostRender);
  }
  LightingServices& lighting = GetLightingServices();
  if (CameraIsOn(*this, flags) && lighting.HasGiGlobalObject()) lighting.UpdateGiForCamera(*this);
  if (global != nullptr) ResetStereoMode(*global, flags);
  if (RenderDevice* current = CurrentDevice()) current->ResetCameraRenderSwitch(false);
  // What passes queued while this camera drew is handled before the next camera draws.
  ProcessPendingShadersAfterCamera();
}

// Gives back what the render held. It tolerates slots that were not filled, so it can follow a
// render without depth passes.
void Camera::EndRender(CullingOutput& output) {
  (void)output;
  GetCameraServices().EndCommandBufferUse(*this);
  if (renderLoop != nullptr) CameraRenderLoop::EndFrame(renderLoop);
  ReleasePooled(temporaryTargets[0]);
  ReleasePooled(temporaryTargets[1]);
  // Light shadow targets are kept for a camera that renders to a stereo display; others give them
  // up here.
  if (!RendersToStereoDisplay()) GetCameraServices().ReleaseLightShadowTargets(lightShadowTable);
}

void Camera::Clear(bool colorOnly) {
  Material* sky = GetCameraRenderServices().GetSkyMaterial(*this);
  // Stays transparent black when a sky will cover the colour; it reaches the target just when the
  // device wants full clears.
  FloatColor color{0.0f, 0.0f, 0.0f, 0.0f};
  if (sky == nullptr || settings.clearFlags != kCameraClearSky) {
    color = settings.backgroundColor;
    // In setting 1 the background is converted to linear, so a channel of 0.5 becomes about 0.214.
    // Alpha is not a colour channel and stays as it is.
    if (GetColorSpaceSetting() == 1) {
      color.r = SrgbToLinear(color.r);
      color.g = SrgbToLinear(color.g);
      color.b = SrgbToLinear(color.b);
    }
  }
  ClearWithFlags(settings.clearFlags, ComputePixelRect(), color, sky != nullptr, colorOnly);
}
