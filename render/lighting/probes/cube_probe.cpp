/*
 * Holds the capture settings of a probe and the textures it can supply, and leaves scheduling and
 * rendering to the probe manager, whose absence is checked for at each use. Changing the mode,
 * refresh mode or a texture marks the probe dirty, which queues a capture if it is a realtime one.
 * A finished capture comes back through StoreCapture, which copies it into the named target or
 * into a texture the probe owns, and GetCurrentTexture picks the one to show by mode. Deactivation
 * and destruction leave the manager first and then drop the owned texture.
 */
#include "render/lighting/probes/cube_probe.h"

#include <cmath>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/transforms/transform.h"
#include "app/frame_clock.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device_registry.h"
#include "objects/destruction/object_destruction.h"
#include "render/lighting/cameras/camera_constants.h"
#include "render/lighting/probes/cube_face_passes.h"
#include "render/lighting/probes/cube_probe_manager.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/texture.h"

TypeInfo CubeProbe::typeInfo;

CubeProbe::CubeProbe(MemoryTag memoryTag, int32_t creationMode) : EnableableComponent(memoryTag, creationMode) {
  nearClip = kDefaultNearClip;
  farClip = kDefaultFarClip;
  backgroundColor = {kDefaultBackgroundRed, kDefaultBackgroundGreen, kDefaultBackgroundBlue, 0.0f};
}

CubeProbe::~CubeProbe() = default;

Object* CubeProbe::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(CubeProbe), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) CubeProbe(memoryTag, creationMode) : nullptr;
}

bool DefineCubeProbeClass() {
  return DefineCoreClass(kClassIdCubeProbe, {&CubeProbe::typeInfo, &CubeProbe::Create,
                                             static_cast<int32_t>(sizeof(CubeProbe)), nullptr, nullptr, nullptr});
}

void UndefineCubeProbeClass() { UndefineCoreClass(kClassIdCubeProbe); }

void CubeProbe::ResetToDefaults() {
  EnableableComponent::ResetToDefaults();
  probeType = kProbeTypeCube;
  probeMode = kProbeModeBaked;
  refreshMode = 0;
  timeSlicing = 0;
  resolution = kCubeProbeDefaultResolution;
  spareInt = 0;
  importance = 1;
  boxSize = kDefaultProbeBoxSize;
  boxOffset = kDefaultCentre;
  nearClip = kDefaultNearClip;
  farClip = kDefaultFarClip;
  shadowDistance = kDefaultProbeShadowDistance;
  cullingMask = 0xFFFFFFFFu;
  clearFlags = 1;
  backgroundColor = {kDefaultBackgroundRed, kDefaultBackgroundGreen, kDefaultBackgroundBlue, 0.0f};
  bakedTexture = 0;
  customTexture = 0;
  intensity = 1.0f;
  spareFloat = 1.0f;
  hdr = true;
  boxProjection = false;
  spareFlag = false;
  occlusionCulling = true;
}

void CubeProbe::CheckConsistency() {
  EnableableComponent::CheckConsistency();
  resolution = resolution > kCubeProbeMinResolution ? resolution : kCubeProbeMinResolution;
  spareInt = spareInt > 0 ? spareInt : 0;
  // The near plane is settled before the far one, which is measured from it. A NaN fails these
  // comparisons, so it becomes kMinNearClip here and 0 in the shadow distance below.
  nearClip = nearClip > kMinClipRange ? nearClip : kMinNearClip;
  shadowDistance = shadowDistance > kRangeFloor ? shadowDistance : 0.0f;
  // Written so that a NaN far plane is also moved behind the near one.
  if (!(farClip > nearClip + kProbeMinClipRange)) farClip = nearClip + kProbeMinClipRange;
  // The negated test turns a NaN into 0 as well as a negative value.
  if (!(intensity >= 0.0f)) intensity = 0.0f;
  if (!(spareFloat >= 0.0f)) spareFloat = 0.0f;
  if (importance < 0) importance = 0;
}

void CubeProbe::SetImportance(int16_t value) {
  if (value < 0) {
    ReportFormatted(kReportLog, __FILE__, __LINE__, GetObjectId(),
                    "A probe's importance cannot be negative (%d was given); 0 is used", static_cast<int32_t>(value));
    value = 0;
  }
  // Unlike the mode and texture setters, this does not mark the probe dirty, so no new capture is
  // queued.
  importance = value;
}

void CubeProbe::SetMode(int32_t value) {
  // An unchanged value returns early, so setting it repeatedly does not queue further captures.
  if (value == probeMode) return;
  // Stored before MarkDirty, which reads the new mode: a switch to realtime queues a capture, a
  // switch away from it just sets the flag.
  probeMode = value;
  MarkDirty();
}

void CubeProbe::SetRefreshMode(int32_t value) {
  if (value == refreshMode) return;
  refreshMode = value;
  MarkDirty();
}

void CubeProbe::SetBakedTexture(GlobalObjectId texture) {
  if (texture == bakedTexture) return;
  bakedTexture = texture;
  MarkDirty();
  // The id is stored first, so that the manager refills the slot from the new texture.
  if (CubeProbeManager* manager = GetCubeProbeManager()) manager->FillSlot(this, dataSlot);
}

void CubeProbe::SetCustomTexture(GlobalObjectId texture) {
  if (texture == customTexture) return;
  customTexture = texture;
  MarkDirty();
  if (CubeProbeManager* manager = GetCubeProbeManager()) manager->FillSlot(this, dataSlot);
}

void CubeProbe::MarkDirty() {
  dirty = true;
  CubeProbeManager* manager = GetCubeProbeManager();
  // Baked and custom probes get no further than the flag; a realtime one asks for all six faces.
  if (probeMode == kProbeModeRealtime && manager != nullptr) manager->QueueRequest(kCaptureComplete, this, kAllCubeFaces);
}

int32_t CubeProbe::RenderProbe(GlobalObjectId target) {
  CubeProbeManager* manager = GetCubeProbeManager();
  if (manager == nullptr) {
    ENGINE_WARNING("A probe cannot be rendered before the probe manager exists");
    return -1;
  }
  return manager->RequestRender(this, timeSlicing, target, false);
}

void CubeProbe::CompleteSetup(int32_t mode) {
  EnableableComponent::CompleteSetup(mode);
  if (refreshMode != kProbeRefreshScriptOnly) MarkDirty();
  if (probeMode == kProbeModeRealtime && hdr) {
    const GraphicsCapabilities* caps = GetGraphicsCapabilities();
    // With no capabilities to ask, support is assumed and hdr stays on.
    const bool hdrTargets =
        caps == nullptr || caps->IsRenderTextureFormatSupported(ResolveRenderTargetFormat(kRenderTargetFormatDeviceDefaultHdr));
    if (!hdrTargets) {
      ReportFormatted(kReportWarning, __FILE__, __LINE__, GetObjectId(),
                      "This device has no high-dynamic-range render textures; the probe captures without them");
      hdr = false;
    }
  }
}

void CubeProbe::BecameActive() {
  CubeProbeManager* manager = GetCubeProbeManager();
  // A probe that the manager does not take is not marked dirty and queues nothing.
  if (manager == nullptr || !manager->AddProbe(this)) return;
  MarkDirty();
}

namespace {
void DropRealtimeTexture(CubeProbe& probe) {
  // The texture may already have been destroyed elsewhere, so the pointer is not followed until
  // the object table still gives the same object for the stored id. The fields are cleared in
  // either case.
  if (probe.realtimeTexture != nullptr && probe.realtimeTextureId != 0 &&
      FindRegisteredObjectById(probe.realtimeTextureId) == probe.realtimeTexture) {
    DestroyObjectNow(probe.realtimeTexture);
  }
  probe.realtimeTexture = nullptr;
  probe.realtimeTextureId = 0;
  probe.hasRealtimeTexture = false;
}
}  // namespace

void CubeProbe::BecameInactive() {
  CubeProbeManager* manager = GetCubeProbeManager();
  if (manager != nullptr) manager->RemoveProbe(this);
  DropRealtimeTexture(*this);
  captureContext = nullptr;
  // Comes after the drop, so that GetCurrentTexture cannot return the destroyed texture: a
  // realtime probe now gives its capture target or, failing that, its baked texture.
  if (manager != nullptr && dataSlot != -1) manager->RefreshSlotTexture(this, GetCurrentTexture());
}

void CubeProbe::CleanupBeforeDestroy() {
  // A probe destroyed while live leaves no pointer behind in the manager.
  CubeProbeManager* manager = GetCubeProbeManager();
  // BecameInactive may have removed the probe already, hence the check.
  if (manager != nullptr && manager->IsRegistered(this)) manager->RemoveProbe(this);
  DropRealtimeTexture(*this);
  captureContext = nullptr;
  EnableableComponent::CleanupBeforeDestroy();
}

void CubeProbe::StoreCapture(CaptureContext* context) {
  // Without a captured texture nothing changes, and renderPending keeps its value.
  if (context == nullptr || context->targetA == nullptr) return;
  // The lookup gets the address of a copy, so it cannot alter captureTarget.
  GlobalObjectId targetId = captureTarget;
  Object* object = targetId != 0 ? ResolveObjectReference(&targetId) : nullptr;
  auto* target = object != nullptr ? dynamic_cast<RenderTarget*>(object) : nullptr;
  if (target != nullptr) {
    // Blending a texture with itself at factor 1 is a plain copy, into every mip level if the
    // target has them.
    BlendCubemaps(context->targetA, context->targetA, 1.0f, target);
    DropRealtimeTexture(*this);
  } else {
    // The probe's own texture is created for the first capture and reused by later ones. If it
    // cannot be created, the pointer stays null and the id 0.
    if (realtimeTexture == nullptr) {
      CubeProbeManager* manager = GetCubeProbeManager();
      if (manager != nullptr) realtimeTexture = manager->CreateCaptureTarget(this, SupportsProbeMipmaps());
      realtimeTextureId = realtimeTexture != nullptr ? realtimeTexture->GetObjectId() : 0;
    }
    if (realtimeTexture != nullptr) BlendCubemaps(context->targetA, context->targetA, 1.0f, realtimeTexture);
  }
  // Must follow DropRealtimeTexture, which clears this flag. It is set even when the capture went
  // to a named target and realtimeTexture is null, so readers must test the pointer too.
  hasRealtimeTexture = true;
  renderPending = false;
  const FrameClock* clock = GetFrameClock();
  lastFinishedFrame = clock != nullptr ? clock->frameCount : 0;
}

Float3 CubeProbe::GetHalfSize() const {
  // A negative size counts as its absolute value: (-4, 2, 6) gives (2, 1, 3).
  return {std::fabs(boxSize.x) * 0.5f, std::fabs(boxSize.y) * 0.5f, std::fabs(boxSize.z) * 0.5f};
}

Float3 CubeProbe::GetSamplingPosition() const {
  const TransformComponent* transform = GetTransformOfEntity(GetOwner());
  return transform != nullptr ? transform->GetWorldPosition() : Float3{0.0f, 0.0f, 0.0f};
}

MinMaxBox CubeProbe::GetWorldBounds() const {
  const Float3 p = GetSamplingPosition();
  // The offset is added along the world axes; the entity's rotation and scale play no part. A
  // probe at (10, 0, 0) with offset (0, 1, 0) and size (4, 2, 6) spans (8, 0, -3) to (12, 2, 3).
  const Float3 c{p.x + boxOffset.x, p.y + boxOffset.y, p.z + boxOffset.z};
  const Float3 h{std::fabs(boxSize.x) * 0.5f, std::fabs(boxSize.y) * 0.5f, std::fabs(boxSize.z) * 0.5f};
  return MinMaxBox{{c.x - h.x, c.y - h.y, c.z - h.z}, {c.x + h.x, c.y + h.y, c.z + h.z}};
}

namespace {
Texture* ResolveTexture(GlobalObjectId id) {
  if (id == 0) return nullptr;
  Object* object = ResolveObjectReference(&id);
  // An id that resolves to an object of another class gives null, like an unknown one.
  return object != nullptr ? dynamic_cast<Texture*>(object) : nullptr;
}
}  // namespace

Texture* CubeProbe::GetCurrentTexture() const {
  switch (probeMode) {
    case kProbeModeBaked:
      return ResolveTexture(bakedTexture);
    case kProbeModeRealtime:
      // The named target comes first, then the probe's own capture; until one exists the baked
      // texture stands in.
      if (Texture* target = ResolveTexture(captureTarget)) return target;
      if (hasRealtimeTexture && realtimeTexture != nullptr) return realtimeTexture;
      return ResolveTexture(bakedTexture);
    case kProbeModeCustom:
      return ResolveTexture(customTexture);
    default:
      ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(), "A probe has the unknown mode %d; it gives no texture",
                      probeMode);
      return nullptr;
  }
}
