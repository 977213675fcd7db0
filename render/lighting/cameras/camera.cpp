/*
 * Keeps a camera's settings block, its cached-matrix flags and its place in the camera registry in
 * step as properties, targets, pose and activation change. Setters store a value and raise dirty
 * flags instead of rebuilding matrices. A live camera is in the registry: activation adds it,
 * deactivation removes it, and a new depth or target makes it leave and join again. The ways of
 * choosing a target all end in SetTargetBuffers, which swaps the surfaces, derives the aspect and
 * then rejoins the registry. Registry, render loop and command buffers are reached through
 * GetCameraServices, whose handles the constructor obtains and the destructor gives back.
 */
#include "render/lighting/cameras/camera.h"

#include <cmath>
#include <cstring>
#include <new>

#include "app/frame_clock.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/render_surface.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/component_script_interface.h"
#include "objects/transforms/transform.h"
#include "objects/transforms/transform_change_tracking.h"
#include "render/lighting/cameras/camera_constants.h"
#include "render/lighting/cameras/culling/camera_culling_hooks.h"
#include "serialization/layouts/named_field_reader.h"

TypeInfo Camera::typeInfo;

const char* const kCameraOrthographicFieldName = "orthographic";
const char* const kCameraOrthographicFormerFieldName = "isOrthographic";

namespace {

// The managed method a script component answers when a new camera on its Entity asks it for its
// image effect.
// Activation mode bits: 1 keeps the registry order, 4 marks a newly created object.
constexpr int32_t kActivationKeepsRegistryOrder = 0x1;
constexpr int32_t kActivationNewObject = 0x4;

Matrix44 IdentityMatrix() {
  Matrix44 m;
  m.SetIdentity();
  return m;
}

// The cast relies on InitializeClass registering this handler under Camera's own type info, so the
// receiver is a Camera.
void HandleTransformChanged(Object* receiver, int32_t, const MessagePayload&) {
  static_cast<Camera*>(receiver)->OnTransformChanged();
}

RenderDevice* CurrentDevice() { return GetCurrentOrMainRenderDevice(); }

// Null when there is no device, because the local starts as null and is then never filled in.
// Callers store that null as an empty surface slot.
RenderSurface* BackBufferColor() {
  RenderDevice* device = CurrentDevice();
  RenderSurface* surface = nullptr;
  if (device != nullptr) device->GetBackBufferColorSurface(&surface);
  return surface;
}

RenderSurface* BackBufferDepth() {
  RenderDevice* device = CurrentDevice();
  RenderSurface* surface = nullptr;
  if (device != nullptr) device->GetBackBufferDepthSurface(&surface);
  return surface;
}

// Two missing surfaces count as equal, while a missing one never equals a real one. With no
// device, display buffers are all null and so still pass the size checks of
// SetTargetBuffersFromRecords.
bool SameSize(const RenderSurface* a, const RenderSurface* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->width == b->width && a->height == b->height;
}

}  // namespace

// Lens and viewport values start at zero here, so a camera is usable only after ResetToDefaults or
// stored data has filled them in.
CameraSettings::CameraSettings() {
  const Matrix44 identity = IdentityMatrix();
  worldToCameraMatrix = identity;
  projectionMatrix = identity;
  worldToClipMatrix = identity;
  nonObliqueProjectionMatrix = identity;
  fieldOfView = 0.0f;
  for (int eye = 0; eye < 2; ++eye) {
    stereoViewMatrices[eye] = identity;
    stereoProjectionMatrices[eye] = identity;
  }
  cullingMatrix = identity;
  targetTexture = 0;
  for (int i = 0; i < kMaxCameraColorSurfaces; ++i) {
    colorSurfaces[i] = nullptr;
    colorSurfaceTextures[i] = nullptr;
  }
  // The count is 1 even though slot 0 is empty. SetTargetBuffers and OnSurfaceReleased also keep
  // it at 1 or more, so loops over the surfaces always have a first slot to look at.
  colorSurfaceCount = 1;
  depthSurface = nullptr;
  targetDisplay = 0;
  stereoEyeMask = 3;
  overrideShader = 0;
  clearFlags = 0;
  backgroundColor = {0, 0, 0, 0};
  normalizedViewportRect = {0, 0, 0, 0};
  cullingMask.bits = ~0u;
  secondaryLayerMask = ~0u;
  depth = 0.0f;
  velocity = {0, 0, 0};
  previousPosition = {0, 0, 0};
  orthographicSize = 0.0f;
  nearClip = 0.0f;
  farClip = 0.0f;
  renderingPath = 0;
  for (float& distance : layerCullDistances) distance = 0.0f;
  aspect = 1.0f;
  renderOptionOverride = 0;
  objectSortMode = 0;
  auxiliaryTextureFlags = 0;
  // The identity matrices above are placeholders; with the caches marked dirty, the getters
  // rebuild them before use.
  worldToCameraDirty = projectionDirty = worldToClipDirty = nonObliqueProjectionDirty = 1;
  // An implicit flag of 1 means the value is derived by the camera. Setting one explicitly clears
  // its flag, as SetAspect and SetFieldOfView do, and later automatic updates then leave it alone.
  implicitWorldToCamera = implicitProjection = implicitNonObliqueProjection = implicitStereoView = 1;
  implicitStereoProjection = implicitCullingMatrix = implicitAspect = implicitFieldOfView = 1;
  orthographic = false;
  occlusionCulling = true;
  layerCullByRadius = false;
  hdrRequested = false;
  hdrActive = false;
  clearStencilAfterLighting = false;
  stereoSeparation = kDefaultStereoSeparation;
  stereoConvergence = kDefaultStereoConvergence;
  cameraKind = 1;
  stereoSingleEye = false;
  unusedWord = 0;
}

// The render loop is created with a reference to a camera still under construction; the settings
// block is already initialised by then, but the handles assigned after it are still null.
Camera::Camera(MemoryTag memoryTag, int32_t creationMode) : EnableableComponent(memoryTag, creationMode) {
  postRenderCallbacks.tag = memoryTag;
  CameraServices& services = GetCameraServices();
  commandBufferEvents = services.CreateCommandBufferEvents(kCameraCommandBufferEventCount);
  renderLoop = services.CreateRenderLoop(*this);
  lightShadowTable = services.CreateLightShadowTable();
  temporaryRenderers = services.CreateTemporaryRendererList(memoryTag);
}

// The temporary renderer list is returned with the camera's memory tag, matching the tag it was
// created with. The command buffers themselves were released earlier, in CleanupBeforeDestroy,
// which needs the event table that is destroyed here.
Camera::~Camera() {
  CameraServices& services = GetCameraServices();
  services.DestroyTemporaryRendererList(temporaryRenderers, GetMemoryTag());
  services.DestroyRenderLoop(renderLoop);
  services.DestroyLightShadowTable(lightShadowTable);
  postRenderCallbacks.FreeStorage();
  services.DestroyCommandBufferEvents(commandBufferEvents);
}

// The block is aligned to 16 bytes, and a failed allocation returns null without running the
// constructor.
Object* Camera::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(Camera), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) Camera(memoryTag, creationMode) : nullptr;
}

void Camera::InitializeClass() {
  GetMessageRegistry().RegisterHandler(&typeInfo, TransformChangedMessage, &HandleTransformChanged, nullptr);
  // Data stored under the former field name is read into the current one. The literal name serves
  // when the type info has no class name yet.
  RegisterFieldRename(typeInfo.className != nullptr ? typeInfo.className : "Camera",
                      kCameraOrthographicFormerFieldName, kCameraOrthographicFieldName);
}

void Camera::CleanupClass() {}

// Runs while the handles and the settings are still intact, since each service call here reads
// them. The base class cleanup comes last for the same reason.
void Camera::CleanupBeforeDestroy() {
  CameraServices& services = GetCameraServices();
  services.ReleaseAllCommandBuffers(commandBufferEvents);
  CameraTargetTexture target;
  // The stored id can outlive its render texture, so the surfaces are released only if the id
  // still resolves.
  if (settings.targetTexture != 0 && services.ResolveTargetTexture(settings.targetTexture, &target)) {
    services.ReleaseTargetSurfaces(settings.targetTexture);
  }
  services.EndRender(*this);
  services.DropDetailRecords(*this);
  EnableableComponent::CleanupBeforeDestroy();
}

// The active state is updated first because IsLive depends on it. Mode 4 on a live camera rejoins
// the registry and gathers script effects; mode 5 also has bit 1 set, so it gathers the effects
// but leaves the registry order alone.
void Camera::CompleteSetup(int32_t mode) {
  UpdateActiveState(mode);
  if ((mode & kActivationKeepsRegistryOrder) == 0 && IsLive()) Reregister();
  if ((mode & kActivationNewObject) != 0) RegisterScriptImageEffects();
  settings.worldToCameraDirty = settings.projectionDirty = settings.worldToClipDirty = 1;
  settings.nonObliqueProjectionDirty = 1;
  if (settings.implicitAspect != 0) ResetAspect();
}

// Brings loaded or edited values into range: a rendering path of -5 becomes -1 and one of 7
// becomes 3. The near plane is raised only for a perspective camera, as an orthographic one may
// have a near plane at or behind its position.
void Camera::CheckConsistency() {
  EnableableComponent::CheckConsistency();
  if (settings.renderingPath < kCameraRenderingPathFromConfig) settings.renderingPath = kCameraRenderingPathFromConfig;
  if (settings.renderingPath > kCameraLastRenderingPath) settings.renderingPath = kCameraLastRenderingPath;
  if (!settings.orthographic && settings.nearClip < kMinNearClip) settings.nearClip = kMinNearClip;
  // This follows the near plane correction because the smallest far plane is measured from the
  // corrected near plane. The sum is formed and compared in double, and rounded to float only when
  // stored.
  const double minimumFar = static_cast<double>(settings.nearClip) + static_cast<double>(kMinClipRange);
  if (static_cast<double>(settings.farClip) < minimumFar) settings.farClip = static_cast<float>(minimumFar);
}

// The target, the layer masks and the implicit flags are not touched. The aspect of 1 holds until
// ResetAspect derives one, which CompleteSetup does while the aspect is implicit.
void Camera::ResetToDefaults() {
  EnableableComponent::ResetToDefaults();
  settings.normalizedViewportRect = {0, 0, 1, 1};
  settings.backgroundColor = {kDefaultBackgroundRed, kDefaultBackgroundGreen, kDefaultBackgroundBlue, 0.0f};
  settings.depth = 0.0f;
  settings.nearClip = kDefaultNearClip;
  settings.farClip = kDefaultFarClip;
  settings.orthographicSize = kDefaultOrthographicSize;
  settings.fieldOfView = kDefaultFieldOfView;
  settings.renderingPath = kCameraRenderingPathFromConfig;
  settings.aspect = 1.0f;
  settings.orthographic = false;
  settings.hdrRequested = false;
  settings.renderOptionOverride = 0;
  settings.objectSortMode = 0;
  settings.clearFlags = kCameraClearSky;
  settings.worldToCameraDirty = settings.projectionDirty = settings.worldToClipDirty = 1;
  settings.nonObliqueProjectionDirty = 1;
  settings.targetDisplay = 0;
  settings.stereoEyeMask = 3;
}

// The motion history restarts at the present position. Without this, a camera moved 100 units
// while disabled would report a velocity of 6000 at 60 frames per second on its first update. The
// previous world-to-clip matrix is stored last, once the aspect is settled.
void Camera::BecameActive() {
  GetCameraServices().AddCamera(*this);
  if (settings.implicitAspect != 0) ResetAspect();
  TransformComponent* transform = GetTransformOfEntity(GetOwner());
  settings.previousPosition = transform != nullptr ? transform->GetWorldPosition() : Float3{0, 0, 0};
  settings.velocity = {0, 0, 0};
  GetCameraServices().StorePreviousWorldToClip(*this);
}

void Camera::BecameInactive() {
  ClearTemporaryRenderers(0);
  GetCameraServices().RemoveCamera(*this);
}

// World-to-clip is built from the projection, so it goes stale with it; the view cache does not
// depend on these values and stays valid.
void Camera::MarkProjectionDirty() {
  settings.projectionDirty = settings.worldToClipDirty = settings.nonObliqueProjectionDirty = 1;
}

void Camera::SetFieldOfView(float value) {
  settings.implicitFieldOfView = 0;
  settings.fieldOfView = value;
  MarkProjectionDirty();
}

void Camera::ResetFieldOfView() {
  settings.implicitFieldOfView = 1;
  settings.fieldOfView = kDefaultFieldOfView;
}

// The value is stored as given; the limits on the clip planes are applied in CheckConsistency.
void Camera::SetNearClip(float value) {
  settings.nearClip = value;
  MarkProjectionDirty();
}

void Camera::SetFarClip(float value) {
  settings.farClip = value;
  MarkProjectionDirty();
}

void Camera::SetOrthographicSize(float value) {
  settings.orthographicSize = value;
  MarkProjectionDirty();
}

void Camera::SetOrthographic(bool value) {
  settings.orthographic = value;
  MarkProjectionDirty();
}

void Camera::SetAspect(float value) {
  settings.aspect = value;
  MarkProjectionDirty();
  settings.implicitAspect = 0;
}

// A viewport covering the left half of a 1920 by 1080 target is 960 by 1080, which gives about
// 0.889. This also turns the implicit flag back on, so callers reacting to a size change test the
// flag first; otherwise they would discard an aspect set by the user.
void Camera::ResetAspect() {
  const FloatRect rect = ComputePixelRect();
  settings.aspect = rect.height != 0.0f ? rect.width / rect.height : 1.0f;
  settings.implicitAspect = 1;
  MarkProjectionDirty();
}

// A live camera goes through full deactivation and activation, not just Reregister, so its
// temporary renderers are cleared and its velocity and previous position start afresh.
void Camera::SetDepth(float value) {
  settings.depth = value;
  if (IsLive()) {
    BecameInactive();
    BecameActive();
  }
}

// The aspect follows the new rectangle only while it is implicit; an explicit one is kept, even if
// the image is then stretched.
void Camera::SetNormalizedViewportRect(const FloatRect& value) {
  settings.normalizedViewportRect = value;
  if (settings.implicitAspect != 0) ResetAspect();
}

void Camera::SetTargetDisplay(int32_t value) {
  settings.targetDisplay = value;
  if (settings.implicitAspect != 0) ResetAspect();
}

// A value of 4 (frame history alone) is stored as 5, with the depth texture bit added.
void Camera::SetAuxiliaryTextureFlags(uint32_t value) {
  if ((value & kCameraFrameHistory) != 0 && (value & kCameraDepthTexture) == 0) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, GetObjectId(),
                    "The frame history of a camera needs its depth texture; the depth texture is turned on");
    value |= kCameraDepthTexture;
  }
  settings.auxiliaryTextureFlags = value;
}

// The array parameter is really a pointer, so the size is taken from the member. The caller must
// provide room for kLayerCount floats.
void Camera::GetLayerCullDistances(float out[kLayerCount]) const {
  std::memcpy(out, settings.layerCullDistances, sizeof settings.layerCullDistances);
}

// The shader is held by id, not by pointer, and a null tag is stored as an empty string.
void Camera::SetOverrideShader(Object* shader, const char* tag) {
  settings.overrideShader = GetGlobalObjectIdOf(shader);
  settings.overrideShaderTag.Assign(tag != nullptr ? tag : "");
}

void Camera::ResetOverrideShader() {
  settings.overrideShader = 0;
  settings.overrideShaderTag.Assign("");
}

// Call once per frame: a second call in the same frame finds no movement and sets the velocity to
// zero. A move of 0.5 units at a rate of 60 gives 30 units per second. Without a clock the
// velocity is zero but the position still advances; without a transform both keep their old
// values.
void Camera::UpdateVelocity() {
  TransformComponent* transform = GetTransformOfEntity(GetOwner());
  if (transform == nullptr) return;
  const Float3 position = transform->GetWorldPosition();
  FrameClock* clock = GetFrameClock();
  const float inverseFrameTime = clock != nullptr ? clock->current.rate : 0.0f;
  settings.velocity = (position - settings.previousPosition) * inverseFrameTime;
  settings.previousPosition = position;
}

Object* Camera::GetTargetTexture() const { return ResolveObjectReference(&settings.targetTexture); }

// A texture id counts only while it still resolves. Buffers given by scripts leave the id at 0, so
// for them the owner of the first colour surface decides.
bool Camera::HasTarget() const {
  CameraTargetTexture target;
  return (settings.targetTexture != 0 && GetCameraServices().ResolveTargetTexture(settings.targetTexture, &target)) ||
         settings.colorSurfaceTextures[0] != nullptr;
}

// Unlike SetDepth, this keeps the velocity, the previous position and the temporary renderers.
void Camera::Reregister() {
  CameraServices& services = GetCameraServices();
  services.RemoveCamera(*this);
  services.AddCamera(*this);
}

void Camera::SetTargetBuffers(GlobalObjectId texture, int32_t count, RenderSurface* const* colorSurfaces,
                              RenderSurface* depthSurface, RenderTarget* const* owners) {
  // A count of 0 becomes 1 and 12 becomes 8, so colorSurfaces must have at least one readable
  // entry whatever count is passed.
  if (count < 1) count = 1;
  if (count > kMaxCameraColorSurfaces) count = kMaxCameraColorSurfaces;
  // The same texture again needs no work. Id 0 covers both the display and script-given buffers,
  // so there the surface pointers themselves are compared before the call is treated as a repeat.
  if (texture == settings.targetTexture) {
    if (texture != 0) return;
    if (count == settings.colorSurfaceCount && depthSurface == settings.depthSurface &&
        std::memcmp(colorSurfaces, settings.colorSurfaces, sizeof(RenderSurface*) * static_cast<size_t>(count)) == 0) {
      return;
    }
  }
  CameraServices& services = GetCameraServices();
  // Both answers are taken before the settings are overwritten, because HasTarget reads the very
  // fields replaced below.
  const bool wasCurrent = services.GetCurrentCamera() == this;
  const bool hadTarget = HasTarget();
  settings.targetTexture = texture;
  // Slots past the count are cleared so that no pointer to an earlier target's surface is left
  // behind.
  for (int32_t i = 0; i < kMaxCameraColorSurfaces; ++i) {
    settings.colorSurfaces[i] = i < count ? colorSurfaces[i] : nullptr;
    settings.colorSurfaceTextures[i] = i < count && owners != nullptr ? owners[i] : nullptr;
  }
  settings.colorSurfaceCount = count;
  settings.depthSurface = depthSurface;
  // The aspect is measured from the target, so it is derived after the new surfaces are in place.
  // Rejoining follows because the camera's place in the registry depends on its target.
  if (settings.implicitAspect != 0) ResetAspect();
  if (IsLive()) Reregister();
  // The camera is made current again only when it goes from one texture target to another; a move
  // to or from the display leaves the current camera as it is.
  if (wasCurrent && hadTarget && (texture != 0 || settings.colorSurfaceTextures[0] != nullptr)) {
    services.SetCurrentCamera(this);
  }
}

void Camera::SetTargetTexture(Object* renderTexture) {
  const GlobalObjectId id = GetGlobalObjectIdOf(renderTexture);
  CameraTargetTexture target;
  if (id == 0 || !GetCameraServices().ResolveTargetTexture(id, &target)) {
    // No render texture (or one the render targets do not know): the device's back buffer.
    target = CameraTargetTexture{};
    target.colorSurface = BackBufferColor();
    target.depthSurface = BackBufferDepth();
  }
  // These arrays live only for this call; SetTargetBuffers copies the pointers out of them into
  // the settings.
  RenderSurface* colors[1] = {target.colorSurface};
  RenderTarget* owners[1] = {target.target};
  SetTargetBuffers(id, 1, colors, target.depthSurface, owners);
}

// Surfaces and owners are first collected into local arrays and then checked for kind and size.
// The settings are touched only by the final call, so each refusal leaves the camera as it was.
bool Camera::SetTargetBuffersFromRecords(int32_t count, const CameraBufferRecord* colorBuffers,
                                         const CameraBufferRecord& depthBuffer) {
  // A count out of range is refused here, not clamped as in SetTargetBuffers; the local arrays
  // below hold exactly the maximum.
  if (count < 1 || count > kMaxCameraColorSurfaces || colorBuffers == nullptr) {
    ENGINE_ERROR("A camera takes 1 to %d colour buffers, not %d", kMaxCameraColorSurfaces, count);
    return false;
  }
  CameraServices& services = GetCameraServices();
  RenderSurface* colors[kMaxCameraColorSurfaces];
  RenderTarget* owners[kMaxCameraColorSurfaces];
  int32_t ownedCount = 0;
  for (int32_t i = 0; i < count; ++i) {
    CameraTargetTexture target;
    const bool resolved = colorBuffers[i].renderTexture != 0 &&
                          services.ResolveTargetTexture(colorBuffers[i].renderTexture, &target);
    // A null owner marks a display buffer, and the count of owned buffers below tells the two
    // kinds apart.
    owners[i] = resolved ? target.target : nullptr;
    colors[i] = colorBuffers[i].surface != nullptr ? colorBuffers[i].surface : BackBufferColor();
    ownedCount += owners[i] != nullptr ? 1 : 0;
  }
  CameraTargetTexture depthTarget;
  const bool depthResolved =
      depthBuffer.renderTexture != 0 && services.ResolveTargetTexture(depthBuffer.renderTexture, &depthTarget);
  RenderTarget* depthOwner = depthResolved ? depthTarget.target : nullptr;
  RenderSurface* depth = depthBuffer.surface != nullptr ? depthBuffer.surface : BackBufferDepth();
  // With three colour buffers, an owned count of 0 (all display) or 3 (all render textures)
  // passes, while 1 or 2 is a mixture and is refused.
  if (ownedCount != 0 && ownedCount != count) {
    ENGINE_ERROR("A camera cannot draw into display and render texture buffers at once");
    return false;
  }
  // After the check above the owned count is either 0 or the full count, so comparing it with 0
  // gives the kind of the whole colour set.
  if ((depthOwner == nullptr) != (ownedCount == 0)) {
    ENGINE_ERROR("A camera's depth buffer must be of the same kind as its colour buffers (display or render texture)");
    return false;
  }
  for (int32_t i = 1; i < count; ++i) {
    if (!SameSize(colors[i], colors[0])) {
      ENGINE_ERROR("A camera's colour buffers must all have the size of the first");
      return false;
    }
  }
  if (!SameSize(depth, colors[0])) {
    ENGINE_ERROR("A camera's depth buffer must have the size of its colour buffers");
    return false;
  }
  // Id 0 is passed because the camera now draws into separate surfaces and not into one texture as
  // a whole; the owners record which render targets they belong to.
  SetTargetBuffers(0, count, colors, depth, owners);
  return true;
}

// Id 0 is rejected first, since it would otherwise match each camera that draws to the display.
void Camera::OnTargetTextureDestroyed(GlobalObjectId texture) {
  if (texture == 0 || texture != settings.targetTexture) return;
  RenderSurface* colors[1] = {BackBufferColor()};
  RenderTarget* owners[1] = {nullptr};
  SetTargetBuffers(0, 1, colors, BackBufferDepth(), owners);
  ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(),
                  "The target texture of a camera was destroyed while in use; the camera draws to the display");
}

// Null surfaces and id 0 are excluded from the comparisons, because a camera without a depth
// surface or a texture holds exactly those values and would match by accident.
void Camera::OnSurfaceReleased(const RenderSurface* surface, GlobalObjectId texture) {
  bool ownSurface = surface != nullptr && surface == settings.depthSurface;
  for (int32_t i = 0; i < settings.colorSurfaceCount && !ownSurface; ++i) {
    ownSurface = surface != nullptr && settings.colorSurfaces[i] == surface;
  }
  const bool ownTexture = texture != 0 && texture == settings.targetTexture;
  if (!ownTexture && !ownSurface) return;
  settings.colorSurfaces[0] = nullptr;
  settings.depthSurface = nullptr;
  settings.colorSurfaceCount = 1;
  // The error is reported only for a camera without a target texture; one that has a texture loses
  // its surfaces here without a message.
  if (settings.targetTexture == 0 && ownSurface) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(),
                    "A buffer a camera draws into was released while in use; the camera has no buffers now");
  }
}

void Camera::CopyFrom(const Camera* other) {
  if (other == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(), "A camera cannot copy the settings of no camera");
    return;
  }
  TransformComponent* transform = GetTransformOfEntity(GetOwner());
  TransformComponent* source = GetTransformOfEntity(other->GetOwner());
  // The pose is copied only when both cameras have a transform; the layer and the settings are
  // still copied without one.
  if (transform != nullptr && source != nullptr) {
    transform->SetLocalScale(source->GetLocalScale());
    transform->SetWorldPosition(source->GetWorldPosition());
    Quat rotation = source->GetWorldRotation();
    // The rotation is scaled to unit length before it is applied: (0, 0, 0, 2) has length 2 and
    // becomes (0, 0, 0, 1). A zero quaternion is passed on unchanged to avoid dividing by zero.
    const float length = std::sqrt(rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z +
                                   rotation.w * rotation.w);
    if (length > 0.0f) rotation = {rotation.x / length, rotation.y / length, rotation.z / length, rotation.w / length};
    transform->SetWorldRotation(rotation);
  }
  if (GetOwner() != nullptr && other->GetOwner() != nullptr) GetOwner()->SetLayer(other->GetOwner()->GetLayer());
  if (&other->settings != &settings) settings = other->settings;
}

void Camera::ReleaseCommandBuffers() { GetCameraServices().ReleaseAllCommandBuffers(commandBufferEvents); }

void Camera::ClearTemporaryRenderers(int32_t index) {
  GetCameraServices().TruncateTemporaryRenderers(temporaryRenderers, index);
}

void Camera::AddImageEffect(const ImageEffectEntry& entry) { GetCameraServices().AddImageEffect(renderLoop, entry); }

void Camera::RemoveImageEffect(const ImageEffectEntry& entry) {
  GetCameraServices().RemoveImageEffect(renderLoop, entry);
}

// Movement changes the view and what is built from it, so the projection caches stay valid.
void Camera::OnTransformChanged() { settings.worldToCameraDirty = settings.worldToClipDirty = 1; }

// Lets scripts that were on the Entity before this camera join its image effects; CompleteSetup
// calls it only for a newly created camera.
void Camera::RegisterScriptImageEffects() {
  Entity* owner = GetOwner();
  const TypeInfo* scriptType = GetCoreClassTypeInfo(kClassIdScriptComponent);
  if (owner == nullptr || scriptType == nullptr) return;
  for (size_t i = 0; i < owner->GetComponentCount(); ++i) {
    Component* component = owner->GetComponentAt(i);
    // The type test must come before the cast below, which is valid only for script components;
    // empty slots are skipped as well.
    if (component == nullptr || !IsA(component, scriptType)) continue;
    if (!static_cast<EnableableComponent*>(component)->IsActiveAndEnabled()) continue;
    // The script bridge decides whether the script has an effect; without a runtime nothing joins.
    GetComponentScriptInterface().JoinNewCameraImageEffects(component);
  }
}

bool DefineCameraClass() {
  // The culling messages are numbered with the built-in ones when the object system starts.
  RegisterCameraCullingMessages();
  return DefineCoreClass(kClassIdCamera, {&Camera::typeInfo, &Camera::Create, static_cast<int32_t>(sizeof(Camera)),
                                          &Camera::InitializeClass, nullptr, &Camera::CleanupClass});
}

// Removes only the class definition; the culling messages registered by DefineCameraClass are not
// touched here.
void UndefineCameraClass() { UndefineCoreClass(kClassIdCamera); }
