/*
 * Answers a camera's questions about multisampling, clearing and targets with plain functions that
 * take their facts as arguments, and wraps them in Camera methods that fetch those facts from the
 * device, the render preset and the camera's settings. SetCameraShaderValues writes the camera's
 * vectors and matrices into slots of the device's built-in block, found by name. Binding, clearing
 * and resolving change state on the shared device, so viewport, stereo mode and eye mask are put
 * back where a step changes them briefly. BindTargetSurfaces reads and may replace
 * activeRenderTarget, so that field has to be chosen before the call.
 */
#include "render/lighting/cameras/camera_render_support.h"

#include "foundation/system/time_ticks.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/render_device.h"
#include "graphics/device/view/device_view.h"
#include "graphics/device/render_surface.h"
#include "objects/interfaces/managed_asset_lookup.h"
#include "objects/interfaces/managed_method_call.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/lighting/cameras/camera_render_services.h"
#include "render/lighting/cameras/effects/image_effect_chain.h"
#include "render/lighting/settings/render_preset_table.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "graphics/device/programs/builtin_property_names.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shaders/target_clears.h"
#include "render/textures/targets/render_target.h"

const char* const kFlippedViewPropertyName = "_ViewFlippedY";

uint32_t ComputeCameraClearMask(int32_t clearMode, bool skyDrawn, bool deviceWantsFullClears, bool colorOnly) {
  // Starting from a full clear means that an unknown mode, or the sky mode without a sky to draw,
  // still wipes colour, depth and stencil instead of leaving old pixels behind.
  uint32_t mask = 7;
  switch (clearMode) {
    case kCameraClearSky:
      // A sky covers the colour anyway, so colour is left out (6 = depth and stencil) unless the
      // device prefers whole clears.
      if (skyDrawn) mask = deviceWantsFullClears ? 7 : 6;
      break;
    case kCameraClearSolidColor:
      mask = 7;
      break;
    case kCameraClearDepthOnly:
      mask = 6;
      break;
    case kCameraClearNothing:
      return 0;
    default:
      break;
  }
  // Drops depth and stencil: 7 becomes 1, while 6 becomes 0, so a depth-only camera asked for a
  // colour-only clear ends up clearing nothing.
  if (colorOnly) mask &= ~6u;
  return mask;
}

float ReciprocalOrOne(float value) { return value != 0.0f ? 1.0f / value : 1.0f; }

// The first two values turn a depth-buffer value z into a fraction of the far distance through 1 /
// (x * z + y). With near 0.5 and far 100 the ratio is 200, giving (-199, 200, -1.99, 2): z = 0
// yields 1/200, the near plane, and z = 1 yields 1. Reversed depth gives (199, 1, 1.99, 0.01),
// where z = 1 is the near plane and z = 0 the far one. The last two are the same pair divided by
// far, which yields distance instead of a fraction.
Float4 ComputeCameraDepthValues(float nearPlane, float farPlane, bool reversedDepth) {
  const float ratio = farPlane * ReciprocalOrOne(nearPlane);
  const float inverseFar = ReciprocalOrOne(farPlane);
  if (reversedDepth) return {ratio - 1.0f, 1.0f, (ratio - 1.0f) * inverseFar, inverseFar};
  return {1.0f - ratio, ratio, (1.0f - ratio) * inverseFar, ratio * inverseFar};
}

Float4 ComputeCameraScreenValues(float width, float height) {
  // Subtracting 1 from the last two gives the size of a pixel in 0..1 coordinates. A width of 1920
  // gives about 1.00052, and a zero width gives 2 instead of a division by zero.
  return {width, height, 1.0f + ReciprocalOrOne(width), 1.0f + ReciprocalOrOne(height)};
}

Float4 ComputeCameraProjectionValues(bool flippedProjection, float nearPlane, float farPlane) {
  return {flippedProjection ? -1.0f : 1.0f, nearPlane, farPlane, ReciprocalOrOne(farPlane)};
}

// Gathers the facts once so that the decisions below can be worked out without touching the
// device. Missing capabilities count as no multisampling, and a missing preset table or current
// preset counts as one sample.
CameraMultisampleState GetCameraMultisampleState() {
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  const RenderPresetTable* presets = GetRenderPresetTable();
  const RenderPreset* preset = presets != nullptr ? presets->GetCurrent() : nullptr;
  CameraMultisampleState state{};
  state.supported = caps != nullptr && caps->renderTargets.multisampledRenderTargets != 0;
  // Nothing rules multisampling out yet; intermediate targets may be multisampled where targets may.
  state.ruledOut = false;
  state.intermediateTargetsAllowed = state.supported;
  state.presetSamples = preset != nullptr ? preset->antiAliasingSamples : 1;
  return state;
}

bool HasImageEffects(const ImageEffectChain* chain) { return chain != nullptr && chain->HasEffects(); }

bool NeedsIntermediateTarget(int32_t renderingPath, const CameraMultisampleState& multisample,
                             const ImageEffectChain* chain) {
  // Paths 2 and 3 draw through an intermediate target whatever the multisampling or the effects
  // say.
  if (renderingPath == 2 || renderingPath == 3) return true;
  // When multisampling is not in play, a filled first list of the chain decides; otherwise the
  // chain's own HasEffects does. A preset of 1 sample lands here, a preset of 4 on a supporting
  // device goes past it.
  if (!multisample.supported || multisample.presetSamples < 2 || multisample.ruledOut) {
    return chain != nullptr && chain->firstList.size != 0;
  }
  if (!multisample.intermediateTargetsAllowed) return false;
  return HasImageEffects(chain);
}

void ClearCameraPixelRect(RenderDevice& device, uint32_t mask, const FloatRect& pixelRect, const FloatColor& color) {
  const int32_t stereoMode = device.stereoMode;
  // Stereo goes off before the viewport is read and comes back after the viewport is restored, so
  // saving, clearing and restoring happen in the same mode.
  device.stereoMode = 0;
  RectInt previous;
  device.GetViewport(&previous);
  RectInt area;
  RoundRectToPixels(area, pixelRect);
  // The clear is confined to the camera's rectangle through the viewport, which keeps other
  // cameras' parts of a shared target intact.
  device.SetViewport(area);
  const float rgba[4] = {color.r, color.g, color.b, color.a};
  // The flag is read once, so a start time exists whenever the difference is added below, even if
  // the timer were switched during the clear.
  const bool measured = device.currentStatistics.timerRunning;
  const uint64_t start = measured ? GetTimeTicks() : 0;
  // ClearCurrentRenderTarget takes no device, so it can stand in just when this device is the
  // current one and capabilities are known; otherwise the device's own Clear is used. Both get
  // depth 1 and stencil 0.
  if (&device == GetCurrentRenderDevice() && GetGraphicsCapabilities() != nullptr) {
    ClearCurrentRenderTarget(mask, rgba, 1.0f, 0, GetGlobalShaderRenderState());
  } else {
    device.Clear(mask, rgba, 1.0f, 0);
  }
  if (measured) device.currentStatistics.clearTicks += GetTimeTicks() - start;
  device.SetViewport(previous);
  device.stereoMode = stereoMode;
}

void ClearCameraWithFlags(RenderDevice& device, int32_t clearMode, const FloatRect& pixelRect, const FloatColor& color,
                          bool skyDrawn, bool colorOnly, bool deviceWantsFullClears) {
  const uint32_t mask = ComputeCameraClearMask(clearMode, skyDrawn, deviceWantsFullClears, colorOnly);
  // Returning here spares the viewport and stereo changes when nothing is to be cleared.
  if (mask == 0) return;
  ClearCameraPixelRect(device, mask, pixelRect, color);
}

namespace {

// The camera's built-in slots, found by name once: the tables are filled from fixed name lists, so
// an index stays what it is for the life of the process. -1 where a table lacks the name.
struct CameraBuiltinSlots {
  int32_t viewPosition = -1;
  int32_t projectionInfo = -1;
  int32_t screenInfo = -1;
  int32_t depthInfo = -1;
  int32_t orthoInfo = -1;
  int32_t worldToCamera = -1;
  int32_t cameraToWorld = -1;
  int32_t projection = -1;
  int32_t inverseProjection = -1;
};

// The lookup's result is trusted before the index, so a failed search gives -1 whatever it left in
// the output.
int32_t VectorSlot(const char* name) {
  int32_t index = -1;
  return FindBuiltinVectorName(name, &index) ? index : -1;
}

int32_t MatrixSlot(const char* name) {
  int32_t index = -1;
  return FindBuiltinMatrixName(name, &index) ? index : -1;
}

CameraBuiltinSlots FindCameraBuiltinSlots() {
  CameraBuiltinSlots slots;
  slots.viewPosition = VectorSlot("_ViewPosition");
  slots.projectionInfo = VectorSlot("_ProjectionInfo");
  slots.screenInfo = VectorSlot("_ScreenInfo");
  slots.depthInfo = VectorSlot("_DepthInfo");
  slots.orthoInfo = VectorSlot("_OrthoInfo");
  slots.worldToCamera = MatrixSlot("_WorldToCamera");
  slots.cameraToWorld = MatrixSlot("_CameraToWorld");
  slots.projection = MatrixSlot("_CameraProjection");
  slots.inverseProjection = MatrixSlot("_InverseCameraProjection");
  return slots;
}

// Kept once the name tables exist (they are built on first use and can fail to allocate); until
// then the names are looked for on each call rather than a miss kept.
CameraBuiltinSlots GetCameraBuiltinSlots() {
  // The first call settles this value for the process, with one matrix name standing as the test
  // for whether the tables are filled.
  static const bool kept = [] {
    BuildBuiltinPropertyNameTables();
    int32_t probe = -1;
    return FindBuiltinMatrixName("_WorldToCamera", &probe);
  }();
  if (kept) {
    // This inner static is first initialised on a call that has passed the test above, so a set of
    // missing slots is not stored here.
    static const CameraBuiltinSlots found = FindCameraBuiltinSlots();
    return found;
  }
  BuildBuiltinPropertyNameTables();
  return FindCameraBuiltinSlots();
}

void SetBuiltinVector(RenderDevice& device, int32_t index, const Float4& value) {
  // A name the table lacks arrives as -1 and the write is skipped, so callers need no check. There
  // is no upper bound check: the index has to come from the matching name table.
  if (index < 0) return;
  float* slot = device.builtins.vectors[index];
  slot[0] = value.x;
  slot[1] = value.y;
  slot[2] = value.z;
  slot[3] = value.w;
}

void SetBuiltinMatrix(RenderDevice& device, int32_t index, const Matrix44& value) {
  if (index >= 0) device.builtins.matrices[index] = value;
}

Matrix44 ScaleMatrix(float x, float y, float z) {
  Matrix44 m;
  m.SetScale({x, y, z});
  return m;
}

// Returns the product by value so that it can be used within an expression; the result is built in
// its own matrix, so it cannot overwrite an operand while the product is formed.
Matrix44 Product(const Matrix44& a, const Matrix44& b) {
  Matrix44 out;
  MultiplyMatrices44(a, b, out);
  return out;
}

RenderDevice* CurrentDevice() { return GetCurrentOrMainRenderDevice(); }

}  // namespace

// Matrices and position come from the given view, while near, far, pixel rectangle, orthographic
// size and aspect come from the camera. A caller passing a view of its own has to keep the two in
// agreement.
void SetCameraShaderValues(Camera& camera, RenderDevice& device, ShaderRenderState* state, const CameraViewSummary& view) {
  const CameraBuiltinSlots slots = GetCameraBuiltinSlots();
  GetCameraRenderServices().RefreshTimeValues();
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  SetBuiltinVector(device, slots.viewPosition, {view.position.x, view.position.y, view.position.z, 0.0f});
  // The shaders' camera space looks down +z.
  const Matrix44 cameraView = Product(ScaleMatrix(1.0f, 1.0f, -1.0f), view.worldToCamera);
  Matrix44 inverseView;
  InvertAffineMatrix(cameraView, inverseView);
  SetBuiltinMatrix(device, slots.worldToCamera, cameraView);
  SetBuiltinMatrix(device, slots.cameraToWorld, inverseView);
  if (state != nullptr) {
    // Here the scale stands on the right, so y is mirrored before the view is applied. It goes to
    // the render state's global values, not the built-in block, which is why a null state leaves
    // it out.
    const Matrix44 flipped = Product(cameraView, ScaleMatrix(1.0f, -1.0f, 1.0f));
    state->globalValues.SetMatrix(ShaderPropertyName::IdFromString(kFlippedViewPropertyName), flipped.m);
  }
  // SetupRenderMatrices puts the projection and view on the device before it comes here, so the
  // planes are refreshed for this camera; keep that order.
  UpdateDeviceFrustumPlanes(device);
  const float n = camera.GetProjectionNear();
  const float f = camera.GetProjectionFar();
  SetBuiltinVector(device, slots.projectionInfo, ComputeCameraProjectionValues(device.invertProjection, n, f));
  const FloatRect rect = camera.ComputePixelRect();
  SetBuiltinVector(device, slots.screenInfo, ComputeCameraScreenValues(rect.width, rect.height));
  SetBuiltinVector(device, slots.depthInfo, ComputeCameraDepthValues(n, f, caps != nullptr && caps->reversedDepth != 0));
  const Matrix44& projection = view.projection;
  // A bottom row of 0, 0, 0, 1 leaves w at 1, which means no perspective divide. Testing the
  // matrix instead of the camera's setting also gives the right answer for a projection supplied
  // from elsewhere.
  const bool orthographic = projection.Get(3, 0) == 0.0f && projection.Get(3, 1) == 0.0f &&
                            projection.Get(3, 2) == 0.0f && projection.Get(3, 3) == 1.0f;
  const float size = camera.GetOrthographicSize();
  // Half extents of the view: size 5 at an aspect of 2 gives (10, 5, 0, 1) for an orthographic
  // projection. For a perspective one the last value is 0.
  SetBuiltinVector(device, slots.orthoInfo, {size * camera.GetAspect(), size, 0.0f, orthographic ? 1.0f : 0.0f});
  Matrix44 inverseProjection;
  // A perspective projection is not affine, so it needs the full inverse and not the affine one
  // used for the view.
  InvertMatrixFull(projection, inverseProjection);
  SetBuiltinMatrix(device, slots.projection, projection);
  SetBuiltinMatrix(device, slots.inverseProjection, inverseProjection);
}

int32_t ComputeCameraAntiAliasingSamples(int32_t renderingPath, const CameraMultisampleState& multisample,
                                         const RenderTarget* targetTexture) {
  if (!multisample.supported || renderingPath == 2 || renderingPath == 3) return 1;
  // A target texture's own sample count wins over the preset: with the preset at 4 and a texture
  // at 1 the answer is 1.
  if (targetTexture != nullptr) return targetTexture->antiAliasing;
  if (multisample.intermediateTargetsAllowed && multisample.presetSamples > 1 && !multisample.ruledOut) {
    return multisample.presetSamples;
  }
  return 1;
}

bool ComputeRendersStraightToTarget(bool needsIntermediate, bool hasTargetTexture,
                                    const RenderSurface* firstColorSurface, const CameraMultisampleState& multisample,
                                    int32_t clearFlags) {
  if (needsIntermediate || hasTargetTexture) return false;
  // A colour surface set on the camera that is not the back buffer rules out drawing straight.
  if (firstColorSurface != nullptr && firstColorSurface->backBuffer == 0) return false;
  // With multisampling in use the clear flags no longer matter, since the function answers yes
  // before it reads them.
  if (multisample.presetSamples > 1 && multisample.supported && !multisample.ruledOut) return true;
  // A camera that keeps the colour already in the target.
  return clearFlags != kCameraClearSky && clearFlags != kCameraClearSolidColor;
}

void ResolveSurfaces(RenderSurface* color, RenderSurface* depth) {
  // The colour surface decides for both: if it is null or single-sampled, depth is left alone too,
  // without a look at its own sample count.
  if (color == nullptr || color->samples <= 1) return;
  RenderDevice* device = CurrentDevice();
  if (device == nullptr) return;
  device->ResolveSurfaceSamples(color, kCameraResolveMode);
  if (depth != nullptr) device->ResolveSurfaceSamples(depth, kCameraResolveMode);
}

void ResolveTargetSurfaces(RenderTarget* target) {
  if (target != nullptr) {
    ResolveSurfaces(target->colorSurface, target->depthSurface);
    return;
  }
  RenderDevice* device = CurrentDevice();
  if (device == nullptr) return;
  // Both start as null, so a surface the device does not fill in is passed over by
  // ResolveSurfaces.
  RenderSurface* color = nullptr;
  RenderSurface* depth = nullptr;
  device->GetActiveColorSurface(&color, 0);
  device->GetActiveDepthSurface(&depth);
  ResolveSurfaces(color, depth);
}

bool Camera::NeedsIntermediateTarget() {
  // The leading :: is needed because this method hides the free function of the same name.
  return ::NeedsIntermediateTarget(GetEffectiveRenderingPath(), GetCameraMultisampleState(),
                                   GetCameraServices().GetImageEffectChain(renderLoop));
}

namespace {
// Yields null for a null object as well as for one of another type, so the sample count then falls
// back to the preset instead of reading a field through a wrong cast.
RenderTarget* AsRenderTarget(Object* object) {
  return object != nullptr && IsA(object, &RenderTarget::typeInfo) ? static_cast<RenderTarget*>(object) : nullptr;
}
}  // namespace

int32_t Camera::GetAntiAliasingSamples() {
  return ComputeCameraAntiAliasingSamples(GetEffectiveRenderingPath(), GetCameraMultisampleState(),
                                          AsRenderTarget(GetTargetTexture()));
}

// Takes the intermediate-target answer as an argument so that SetupRenderMatrices can work it out
// once and use it for both decisions.
bool Camera::RendersStraightToTarget(bool needsIntermediate) {
  return ComputeRendersStraightToTarget(needsIntermediate, GetTargetTexture() != nullptr, settings.colorSurfaces[0],
                                        GetCameraMultisampleState(), settings.clearFlags);
}

// Returns whether the first colour surface is the back buffer; SetupRenderMatrices picks the
// viewport from that. An active render target supplies one colour surface and its depth. Without
// one, the camera's own surface list is used, and missing first colour or depth surfaces come from
// the back buffer.
bool Camera::BindTargetSurfaces() {
  RenderDevice* device = CurrentDevice();
  if (device == nullptr) return false;
  RenderSurface* colors[kMaxCameraColorSurfaces] = {};
  RenderTarget* owners[kMaxCameraColorSurfaces] = {};
  RenderSurface* depth = nullptr;
  int32_t count = 1;
  if (activeRenderTarget != nullptr) {
    colors[0] = activeRenderTarget->colorSurface;
    depth = activeRenderTarget->depthSurface;
    owners[0] = activeRenderTarget;
  } else {
    // The count is held between 1 and the array size, so a camera with no surfaces still binds
    // entry 0 and a larger count cannot run past the local arrays.
    count = settings.colorSurfaceCount < 1 ? 1 : settings.colorSurfaceCount;
    if (count > kMaxCameraColorSurfaces) count = kMaxCameraColorSurfaces;
    for (int32_t i = 0; i < count; ++i) {
      colors[i] = settings.colorSurfaces[i];
      owners[i] = settings.colorSurfaceTextures[i];
    }
    if (colors[0] == nullptr) device->GetBackBufferColorSurface(&colors[0]);
    depth = settings.depthSurface;
    if (depth == nullptr) device->GetBackBufferDepthSurface(&depth);
    // The field now names the owner of what is really bound; it stays null when the first surface
    // has no owning texture, as with the back buffer.
    activeRenderTarget = owners[0];
  }
  const int32_t slice = GetStereoPackingMode() == 2 ? -1 : 0;
  SetRenderTargetSurfaces(count, colors, depth, owners, 0, -1, slice, 1);
  return colors[0] != nullptr && colors[0]->backBuffer != 0;
}

void Camera::ClearWithFlags(int32_t clearMode, const FloatRect& pixelRect, const FloatColor& color, bool skyDrawn,
                            bool colorOnly) {
  RenderDevice* device = CurrentDevice();
  if (device == nullptr) return;
  ClearCameraWithFlags(*device, clearMode, pixelRect, color, skyDrawn, colorOnly,
                       GetCameraServices().DeviceWantsFullClears());
}

void Camera::ClearPixelRect(uint32_t mask, const FloatRect& pixelRect, const FloatColor& color) {
  if (RenderDevice* device = CurrentDevice()) ClearCameraPixelRect(*device, mask, pixelRect, color);
}

void Camera::SetShaderValues(ShaderRenderState* state) {
  RenderDevice* device = CurrentDevice();
  if (device != nullptr) SetCameraShaderValues(*this, *device, state, GetViewRecord());
}

void Camera::DrawSky() {
  // The early exits come before the queue is constructed, so it needs no cleanup on those paths.
  if (settings.clearFlags != kCameraClearSky) return;
  CameraRenderServices& services = GetCameraRenderServices();
  Material* material = services.GetSkyMaterial(*this);
  if (material == nullptr) return;
  RenderNodeQueue queue;
  queue.Construct(kMemoryTagThreadTemp);
  // The events before and after the sky share one queue, which has to live until the second has
  // run.
  services.RunCommandBufferEvent(*this, kCameraEventBeforeSky, queue);
  services.DrawSky(material, *this);
  services.RunCommandBufferEvent(*this, kCameraEventAfterSky, queue);
  queue.Destroy();
}

// Entry point for callers outside the engine: nothing in game calls it.
void Camera::DrawSkyNow(bool clearFirst, Camera* camera) {
  // Works on the camera passed in, not on this one, and does not look at its clear flags.
  if (camera == nullptr) return;
  CameraRenderServices& services = GetCameraRenderServices();
  Material* material = services.GetSkyMaterial(*camera);
  if (material == nullptr) return;
  RenderDevice* device = CurrentDevice();
  if (device == nullptr) return;
  // Both matrices must be on the device before the frustum planes are updated. They are left there
  // afterwards, so whoever draws next sets its own.
  device->SetProjectionMatrix(camera->GetNonObliqueProjectionForNear(camera->GetNearClip()));
  device->SetViewMatrix(camera->GetWorldToCameraMatrix());
  UpdateDeviceFrustumPlanes(*device);
  if (clearFirst) {
    const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Colour is left out of the mask, so what is on the target stays until the sky covers it; the
    // black array just fills the parameter.
    device->Clear(kClearDepth | kClearStencil, black, 1.0f, 0);
  }
  services.DrawSky(material, *camera);
}

void Camera::RenderFlaresAndHalos(ViewRenderData* data, ShaderRenderState& state, uint32_t renderFlags) {
  CameraRenderServices& services = GetCameraRenderServices();
  RenderDevice* device = CurrentDevice();
  const bool flares = services.HasEnabledFlareSwitch(*this);
  if ((renderFlags & kRenderFlagStereoPacked) != 0 && device != nullptr) {
    for (int32_t eye = 0; eye < 2; ++eye) {
      // One bit per eye: 1 for the first, 2 for the second. The mask returns to 3, both eyes,
      // after the loop; otherwise later draws would reach the second eye alone.
      device->SetStereoEyeMask(eye == 0 ? 1 : 2);
      // The eye's view, refreshed from the VR runtime while it drives the camera.
      const Matrix44 view = GetStereoViewMatrix(eye);
      services.RenderHalos(data, state, view);
      if (flares) services.RenderFlares(data, state, view, *this);
    }
    device->SetStereoEyeMask(3);
  } else {
    // Also taken for a stereo-packed render when there is no device to set an eye mask on.
    const Matrix44 view = GetWorldToCameraMatrix();
    services.RenderHalos(data, state, view);
    if (flares) services.RenderFlares(data, state, view, *this);
  }
  // Runs after either branch, once for the camera and not once per eye.
  if (CameraRegistry* registry = GetCameraRegistry()) registry->RunAfterRenderScripts();
}

void Camera::RenderScreenElements() {
  CameraRenderServices& services = GetCameraRenderServices();
  if (services.HasEnabledScreenElementLayer(*this)) services.RenderScreenElements(*this);
}

void Camera::InvokeManagedHook(int32_t hook) {
  const ManagedMethodRef method = GetCameraRenderServices().GetManagedHookMethod(hook);
  // Leaving before the call is built means that no script object is created for a camera whose
  // hook has no method.
  if (method.IsEmpty()) return;
  ManagedMethodCall call;
  call.Construct(method.method, method.IsInstance());
  call.AddManagedObject(GetManagedAssetLookup().GetOrCreateScriptObject(this));
  ManagedObject* exception = nullptr;
  call.Invoke(&exception);
}

bool Camera::AreShadowsEnabled() { return GetCameraRenderServices().AreShadowsEnabled(); }
