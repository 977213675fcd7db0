// A camera rendered outside the frame's own walk: on demand (scripts, with or without an override
// shader), into the six faces of a cube map, and as the two eyes of a stereo display. Each culls
// and renders through CullImpl and RenderImpl and puts the camera, the device and the global render
// state back as they were.
#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/surface_target_map.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/before_render_hooks.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/transforms/transform.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/lighting/cameras/effects/material_blits.h"
#include "render/lighting/cameras/saved_render_context.h"
#include "objects/interfaces/vr_module_interface.h"
#include "render/lighting/lights/light_shadow_table.h"
#include "render/lighting/settings/render_preset_table.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/cube_texture.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"
#include "serialization/shader/shader.h"

namespace {

// A camera of this kind renders for the editor's previews: no before-render calls.
constexpr uint32_t kCameraKindPreview = 4;
constexpr uint32_t kCubeCullFlags = 5;  // even when inactive, with lights and casters
constexpr uint32_t kCubeRenderFlags = 5;
constexpr int32_t kCubeDepthMode = 2;
constexpr int32_t kCubeDimension = 4;
// Six square 90-degree views meet edge to edge: half the angle is 45 degrees and tan 45 is 1, so
// each view spans -1 to 1 at distance 1, exactly one side of a cube.
constexpr float kCubeFieldOfView = 90.0f;
// RenderToCubemap relies on the numeric order of the paths: it lowers any value above this one to
// it and leaves smaller ones alone.
constexpr int32_t kForwardPath = 1;
constexpr int32_t kDeferredShadingPath = 3;
constexpr int32_t kColorSpaceSrgb = 1;
// The uncompressed 8-bit colour formats a cube texture can take a render into.
bool IsCubeRenderFormat(int32_t format) { return format == 3 || format == 4 || format == 5; }

Float3 CameraPosition(Camera& camera) { return camera.GetCameraToWorldMatrix().GetTranslation(); }

// Dereferences without a test, so the global state must already exist; RenderNow and
// RenderToCubemap return early when it is null, before their first call here.
ShaderRenderState& GlobalState() { return *GetGlobalShaderRenderState(); }

void DestroyOneFrameRenderers(Camera& camera) { camera.ClearTemporaryRenderers(0); }

}  // namespace

// Culls first, then opens a device frame and draws from the culling output. The force flag is
// added whatever the caller passed. A caller that sets kRenderFlagOnDemand gets no capture or
// restore of the global state.
void Camera::RenderNow(uint32_t flags, Shader* overrideShader, const char* overrideTag) {
  flags |= kRenderFlagForce;
  if (GetGlobalShaderRenderState() == nullptr) return;
  if (CameraRegistry* registry = GetCameraRegistry()) registry->PrepareSceneForRendering();
  // Hooks and canvas callbacks run ahead of the capture and the culling, so what they change in
  // the scene is seen by this render, and what they change in the global state belongs to what is
  // restored.
  if (settings.cameraKind != kCameraKindPreview) {
    RunBeforeRenderHooks(this);
    RunCallbackList(GetEngineEventList(kEventListCameraRenderCanvases), this);
  }
  SavedRenderContext saved;
  saved.Construct();
  // Must test the same flag as the Restore below; otherwise Restore would apply a context that was
  // never captured.
  if ((flags & kRenderFlagOnDemand) == 0) saved.Capture(GlobalState());
  GetCameraServices().SetCurrentCamera(this);
  if (settings.implicitAspect != 0) ResetAspect();

  CullingOutput output;
  output.Construct();
  // Culling comes before the device frame begins, so it runs even if the device then cannot
  // render. That is why the output is destroyed outside the canRender block.
  CullWithOverrideShader(overrideShader, overrideTag, output);
  DeviceFrameScope frame;
  frame.Begin();
  if (frame.canRender != 0) {
    if (overrideShader != nullptr) flags |= kRenderFlagQuiet;
    UpdateVelocity();
    if (output.valid != 0) RenderImpl(output, GlobalState(), nullptr, flags, nullptr);
    DestroyOneFrameRenderers(*this);
    if ((flags & kRenderFlagOnDemand) == 0) saved.Restore(GlobalState());
  }
  frame.End();
  output.Destroy();
}

// Draws each selected face into one pooled 2D target and copies it into the cube before the next
// face reuses that target. Bit n of faceMask selects face n, so a mask of 5 renders faces 0 and 2,
// and bits above 5 are ignored. All failing returns come before the camera's settings are touched.
bool Camera::RenderToCubemap(Object* target, uint32_t faceMask, CullingCallback filter, void* filterData) {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) return false;
  int32_t format = device->GetDefaultColorFormat();
  // At most one of the two pointers is set, and the later code picks its branch by testing cube
  // alone. A null or unrelated target fails both casts and ends in the last error.
  auto* cube = dynamic_cast<CubeTexture*>(target);
  auto* texture = cube == nullptr ? dynamic_cast<RenderTarget*>(target) : nullptr;
  int32_t antiAliasing = 1;
  if (cube != nullptr) {
    if (!cube->readable) {
      ENGINE_ERROR("A cube texture must be readable to take a camera's render");
      return false;
    }
    const int32_t cubeFormat = cube->GetFormat();
    if (cubeFormat != -1 && !IsCubeRenderFormat(cubeFormat)) {
      ENGINE_ERROR("Camera '%s' cannot render into a cube texture of format %d (only uncompressed 8-bit colour)",
                   GetName(), cubeFormat);
      return false;
    }
  } else if (texture != nullptr) {
    if (texture->dimension != kCubeDimension) {
      ENGINE_ERROR("Camera '%s' can render faces only into a render texture of cube dimension", GetName());
      return false;
    }
    format = texture->format;
    // The pooled target takes the render texture's own format and sample count; for a cube texture
    // it keeps the device's default colour format and one sample.
    antiAliasing = texture->antiAliasing;
  } else {
    ENGINE_ERROR("Camera '%s' renders faces into a cube texture or a cube render texture only", GetName());
    return false;
  }
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  // The default format is an alias the support table does not list: ask for the device's own.
  if (caps == nullptr || !caps->IsRenderTextureFormatSupported(ResolveRenderTargetFormat(kDefaultRenderTextureFormat))) {
    return false;
  }
  if (GetGlobalShaderRenderState() == nullptr) return false;

  DeviceFrameScope frame;
  // From here every way out has to call End, including when canRender is zero or the pool has no
  // target.
  frame.Begin();
  if (frame.canRender == 0) {
    frame.End();
    return false;
  }
  if (CameraRegistry* registry = GetCameraRegistry()) registry->PrepareSceneForRendering();
  const int32_t size = cube != nullptr ? cube->GetDataWidth() : texture->width;
  RenderTarget* faceTarget =
      GetRenderTargetPool().Acquire(size, size, kCubeDepthMode, format, 0, 0, nullptr, antiAliasing);
  if (faceTarget == nullptr) {
    ENGINE_ERROR("Camera '%s' found no %d x %d target for its cube faces", GetName(), size, size);
    frame.End();
    return false;
  }

  SavedRenderContext saved;
  saved.Construct();
  // Taken before the camera becomes current and its target is replaced, so Restore brings back
  // what was in force before the call.
  saved.Capture(GlobalState());
  GetCameraServices().SetCurrentCamera(this);
  // Kept as an id, not a pointer, and resolved again after the faces are drawn; zero stands for no
  // target texture.
  const GlobalObjectId savedTarget = settings.targetTexture;
  SetTargetTexture(faceTarget);
  const ProjectionSettingsRecord projection = SaveProjectionSettings();
  settings.fieldOfView = kCubeFieldOfView;
  settings.aspect = 1.0f;
  // With the implicit flags cleared, the square aspect and the 90-degree angle count as set
  // explicitly and are not derived again from the target or the lens.
  settings.implicitAspect = settings.implicitFieldOfView = 0;
  // The fields above are written directly, not through setters, so the matrices that depend on
  // them must be marked stale by hand.
  settings.projectionDirty = settings.worldToClipDirty = settings.nonObliqueProjectionDirty = 1;
  if (settings.renderingPath > kForwardPath) settings.renderingPath = kForwardPath;

  Matrix44 translation;
  // Moves the camera's position to the origin; the face matrix is then applied on top. For a
  // camera at (2, 0, 5), the world point (2, 0, 6) becomes (0, 0, 1) before the face turns it. The
  // camera's own rotation takes no part, so the faces follow the world axes.
  translation.SetTranslate(-CameraPosition(*this));
  device->SetInvertCulling(true);
  for (int32_t face = 0; face < 6; ++face) {
    if ((faceMask & (1u << face)) == 0) continue;
    // Needed on every pass, because the render texture branch below leaves the destination face
    // active.
    RenderTarget::SetActive(faceTarget, 0, -1, 0, 0);
    MultiplyMatrices44(CubeFaceViewMatrix(face), translation, settings.worldToCameraMatrix);
    // Keeps the matrix just written from being replaced by one derived from the transform; the
    // flag is set again after the loop.
    settings.implicitWorldToCamera = 0;
    settings.worldToClipDirty = 1;
    // Each face looks in another direction and sees other objects, so the culling output is built
    // and destroyed once per pass.
    CullingOutput output;
    output.Construct();
    uint32_t cullFlags = kCubeCullFlags;
    if (settings.occlusionCulling) cullFlags |= kCullWithVisibilityData;
    const CullParameters parameters{this, nullptr, -1, cullFlags, {0, 0}, filter, filterData};
    CullImpl(parameters, output);
    UpdateVelocity();
    if (output.valid != 0) RenderImpl(output, GlobalState(), nullptr, kCubeRenderFlags, nullptr);
    DestroyOneFrameRenderers(*this);
    if (cube != nullptr) {
      const bool flip = caps->renderTargets.noRenderTargetFlip == 0;
      cube->ReadPixels(face, 0, 0, size, size, 0, 0, flip, false);
    } else {
      // Here the face index goes in as the destination slice, whereas the pooled target was bound
      // with -1, as it has no faces to choose from.
      RenderTarget::SetActive(texture, 0, face, 0, 0);
      // The blit overwrites the face, so its old content need not be kept or loaded.
      if (texture->colorSurface != nullptr) device->DiscardRenderSurface(texture->colorSurface);
      if (Material* material = GetBuiltinBlitMaterialA()) {
        BlitWithMaterialObject(GlobalState(), faceTarget, texture, *material, -1, 0, face, kBlitDefaultScale,
                               kBlitDefaultOffset);
      }
    }
    output.Destroy();
  }

  RestoreProjectionSettings(projection);
  settings.implicitWorldToCamera = 1;
  GlobalObjectId previousTarget = savedTarget;
  // The camera lets go of the pooled target here, before Release hands it back for others to use.
  SetTargetTexture(previousTarget != 0 ? ResolveObjectReference(&previousTarget) : nullptr);
  saved.Restore(GlobalState());
  device->SetInvertCulling(false);
  GetRenderTargetPool().Release(faceTarget);
  if (cube != nullptr) {
    cube->colorSpace = kColorSpaceSrgb;
    // Runs once after the loop, so all the faces read back are applied together, not one at a
    // time.
    cube->Apply(false, false);
  }
  frame.End();
  return true;
}

// Culls once for both eyes or once per eye, then draws both in a single packed pass or eye by eye
// through renderFunction. The viewport and matrices change along the way and are put back at the
// end.
void Camera::RenderStereo(uint32_t renderFlags, uint32_t cullFlags, StereoRenderFunction renderFunction,
                          void* extra) {
  const FloatRect savedRect = settings.normalizedViewportRect;
  const MatrixStateRecord savedMatrices = SaveMatrixState();
  stereoIntoTargetTexture = 1;
  VrModuleInterface* vr = GetVrModuleInterface();
  // Leaves before anything but the flag has changed, so clearing the flag is all the undoing
  // needed.
  if (vr == nullptr) {
    stereoIntoTargetTexture = 0;
    return;
  }
  const bool singleEye = settings.stereoSingleEye;
  const uint32_t eyes = settings.stereoEyeMask;
  // The eyes drawn are the range from firstEye up to but excluding eyeEnd. Mask 3 gives 0 to 2,
  // mask 1 gives 0 to 1, mask 2 gives 1 to 2, and mask 0 gives 1 to 1, an empty range. Single-eye
  // mode gives 0 to 1 whatever the mask.
  const int32_t firstEye = singleEye || (eyes & 1u) != 0 ? 0 : 1;
  const int32_t eyeEnd = singleEye ? 1 : ((eyes & 2u) != 0 ? 2 : 1);
  // One shared culling pass needs both eyes and views and projections that are still implicit;
  // single-eye mode takes it regardless.
  const bool combined = (RendersToStereoDisplay() && settings.implicitStereoView != 0 &&
                         settings.implicitStereoProjection != 0 && eyes == 3) ||
                        singleEye;
  vr->BeginStereoCamera(*this, combined);
  CullingOutput outputs[2];
  outputs[0].Construct();
  outputs[1].Construct();
  const uint32_t occlusion = settings.occlusionCulling ? kCullWithVisibilityData : 0u;

  // The eye's view and projection, refreshed from the runtime while implicit.
  auto takeEye = [&](int32_t eye) {
    // Both matrices are read before either is set, so setting the view cannot influence the
    // projection that is read.
    const Matrix44 view = GetStereoViewMatrix(eye);
    const Matrix44 projection = GetStereoProjectionMatrix(eye);
    SetWorldToCameraMatrix(view);
    SetProjectionMatrix(projection);
  };
  if (combined) {
    Matrix44 view;
    Matrix44 projection;
    vr->GetCombinedCullingMatrices(*this, &view, &projection);
    SetWorldToCameraMatrix(view);
    SetProjectionMatrix(projection);
    const CullParameters parameters{this, nullptr, -1, cullFlags | kCullStereoCombined | kCullLightsAndShadowCasters |
                                                           occlusion, {0, 0}};
    // Only outputs[0] is filled on this path; both eyes draw from it, and outputs[1] stays as
    // constructed.
    CullImpl(parameters, outputs[0]);
  } else {
    stereoIntoTargetTexture = 0;
    for (int32_t eye = firstEye; eye < eyeEnd; ++eye) {
      takeEye(eye);
      const CullParameters parameters{this, nullptr, -1, cullFlags | kCullLightsAndShadowCasters | occlusion, {0, 0}};
      // Stored under the eye's own index, which the drawing loop uses again: with mask 2 only
      // outputs[1] is filled.
      CullImpl(parameters, outputs[eye]);
    }
  }
  UpdateVelocity();
  const int32_t mode = GetStereoPackingMode();
  ShaderRenderState& state = GlobalState();
  // Single-eye mode is combined too, but its eyeEnd of 1 sends it to the loop below. Mode 2
  // selects instancing and any other non-zero mode packing. This pass calls RenderImpl directly
  // and does not use renderFunction.
  if (firstEye == 0 && eyeEnd == 2 && combined && mode != 0) {
    vr->BeginEye(*this, 0, mode);
    takeEye(0);
    const CameraViewSummary record = GetViewRecord();
    const uint32_t packing = mode == 2 ? kRenderFlagStereoInstanced : kRenderFlagStereoPacked;
    if (outputs[0].valid != 0) RenderImpl(outputs[0], state, &record, renderFlags | packing, extra);
    vr->EndEyes(*this, 0);
  } else {
    for (int32_t eye = firstEye; eye < eyeEnd; ++eye) {
      vr->BeginEye(*this, eye, 0);
      takeEye(eye);
      // Has to follow takeEye, so that the record describes this eye and not the previous one.
      const CameraViewSummary record = GetViewRecord();
      CullingOutput& output = combined ? outputs[0] : outputs[eye];
      if (output.valid != 0 && renderFunction != nullptr) {
        (this->*renderFunction)(output, state, &record, renderFlags, extra);
      }
      vr->EndEyes(*this, eye);
      // Gives the next eye the camera's own viewport to start from, with the aspect derived again
      // from it when implicit.
      SetNormalizedViewportRect(savedRect);
      if (settings.implicitAspect != 0) ResetAspect();
    }
  }
  DestroyOneFrameRenderers(*this);
  // The eyes were drawn into the surfaces the runtime bound: the camera's buffers follow them.
  if (RenderDevice* device = GetCurrentOrMainRenderDevice()) {
    RenderSurface* color = nullptr;
    RenderSurface* depth = nullptr;
    device->GetActiveColorSurface(&color, 0);
    device->GetActiveDepthSurface(&depth);
    RenderTarget* owners[1] = {nullptr};
    SetTargetBuffers(settings.targetTexture, 1, &color, depth, owners);
  }
  vr->FinishStereoCamera(*this);
  CameraTargetTexture texture;
  // Becomes null both when the camera has no target texture and when its id no longer resolves.
  activeRenderTarget = settings.targetTexture != 0 && GetCameraServices().ResolveTargetTexture(settings.targetTexture, &texture)
                           ? texture.target
                           : nullptr;
  BindTargetSurfaces();
  if (lightShadowTable != nullptr) GetCameraServices().ReleaseLightShadowTargets(lightShadowTable);

  SetNormalizedViewportRect(savedRect);
  if (settings.implicitAspect != 0) ResetAspect();
  // Comes after ResetAspect, so the saved matrices have the last word over anything the aspect
  // change recomputed.
  RestoreMatrixState(savedMatrices);
  stereoIntoTargetTexture = 0;
  outputs[0].Destroy();
  outputs[1].Destroy();
}

// Fills the array from the front and returns how many entries were written; those past the count
// are left untouched. The tests are independent, so several notes can appear together.
int32_t Camera::GetConfigurationNotes(CameraNote notes[kMaxCameraNotes]) {
  int32_t count = 0;
  const int32_t path = GetEffectiveRenderingPath();
  const RenderPresetTable* presets = GetRenderPresetTable();
  const RenderPreset* preset = presets != nullptr ? presets->GetCurrent() : nullptr;
  if (preset != nullptr && preset->antiAliasingSamples > 0 && path == kForwardPath) {
    notes[count++] = {"Anti-aliasing of the render preset is applied to this camera's forward rendering", 0};
  }
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  // Missing capabilities are treated like a device without support, here and in the deferred
  // shading test below.
  if (caps == nullptr || !caps->IsRenderTextureFormatSupported(ResolveRenderTargetFormat(kRenderTargetFormatDeviceDefaultHdr))) {
    notes[count++] = {"This device cannot render into high-dynamic-range targets; the camera renders without them", 0};
  }
  // The effective path already falls back where the device lacks deferred shading: the camera's own
  // setting tells that it asked for it.
  if (settings.renderingPath == kDeferredShadingPath && (caps == nullptr || caps->path3Capable == 0)) {
    notes[count++] = {"This device cannot use deferred shading; the camera falls back to forward rendering", 0};
  }
  return count;
}
