// The capture side of the probe registry: requests and their queues, the per-frame update that
// spreads captures over frames, the pool of capture targets keyed by their settings, the hidden
// capture camera and the cube and planar captures it renders.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/math/gradient.h"
#include "app/frame_clock.h"
#include "foundation/hashes/spooky_hash.h"
#include "foundation/math/rotation.h"
#include "foundation/math/unit_float.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/transforms/transform.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/probes/cube_face_passes.h"
#include "render/lighting/probes/cube_probe.h"
#include "render/lighting/probes/cube_probe_manager.h"
#include "render/lighting/scene/scene_render_settings.h"
#include "render/lighting/settings/render_preset_table.h"
#include "render/textures/targets/render_target.h"

namespace {

constexpr MemoryTag kMemoryTagCaptureContexts = 52;
constexpr const char* kCaptureCameraName = "Probe Capture Camera";
constexpr int32_t kCubeTargetDimension = 4;
constexpr int32_t kFlatTargetDimension = 2;
constexpr int32_t kRendererKindWithMipFlags = 8;
constexpr int32_t kMipShaderLevel = 20;
constexpr uint32_t kPlanarRenderFlags = 4;
constexpr int32_t kTrilinearFilter = 2;

// Raised around the camera render in CaptureCubeProbe. Relaxed order is enough because no other
// data is published through the counter.
std::atomic<int32_t> gCaptureDepth{0};

int32_t CurrentFrame() {
  const FrameClock* clock = GetFrameClock();
  return clock != nullptr ? clock->frameCount : 0;
}

int32_t ColorSpaceSetting() {
  const int setting = GetColorSpaceSetting();
  return setting < 0 ? 0 : setting;
}

// Used both for the pool key and for the target's conversion setting, so a pooled context matches
// what its targets were created with.
bool WantsSrgb(const CubeProbe& probe) { return ColorSpaceSetting() == 1 && !probe.hdr; }

// Yields null when the probe has no target, when the object is gone, or when the id names
// something other than a render target. Callers then use the probe's own resolution.
RenderTarget* ResolveCaptureTarget(const CubeProbe& probe) {
  GlobalObjectId id = probe.captureTarget;
  Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
  return object != nullptr ? dynamic_cast<RenderTarget*>(object) : nullptr;
}

int32_t ReflectionBounces() {
  const SceneRenderSettings* settings = GetGlobalSlot25();
  return settings != nullptr ? settings->reflectionBounces : 1;
}

void DestroyTargetNow(RenderTarget* target) {
  if (target != nullptr) DestroyObjectNow(target);
}

// Swaps the current preset's shadow distance for the probe's while it lives.
class ShadowDistanceSwap {
 public:
  // The old distance is saved before it is overwritten, and the destructor puts it back on leaving
  // the scope. Without a table both ends do nothing.
  explicit ShadowDistanceSwap(float distance) : table_(GetRenderPresetTable()) {
    if (table_ == nullptr) return;
    saved_ = table_->GetCurrentShadowDistance();
    table_->SetShadowDistance(distance);
  }
  ~ShadowDistanceSwap() {
    if (table_ != nullptr) table_->SetShadowDistance(saved_);
  }
  // A copy would restore the saved distance a second time, possibly over a newer value.
  ShadowDistanceSwap(const ShadowDistanceSwap&) = delete;
  ShadowDistanceSwap& operator=(const ShadowDistanceSwap&) = delete;

 private:
  RenderPresetTable* table_;
  float saved_ = 0.0f;
};

// Colour channels are snapped to the steps of kUnitFloatQuantizeScale, and alpha is fixed at 1
// whatever the probe stores.
FloatColor QuantizedBackground(const CubeProbe& probe) {
  const FloatColor& c = probe.backgroundColor;
  return {QuantizeUnitFloat(c.r) / kUnitFloatQuantizeScale, QuantizeUnitFloat(c.g) / kUnitFloatQuantizeScale,
          QuantizeUnitFloat(c.b) / kUnitFloatQuantizeScale, 1.0f};
}

// The capture camera is shared by all probes, so each capture must set these values again or it
// would render with those of the probe before it.
void SetCommonCameraValues(Camera& camera, const CubeProbe& probe, bool occlusionCulling) {
  camera.SetNearClip(probe.nearClip);
  camera.SetFarClip(probe.farClip);
  camera.SetClearFlags(static_cast<int32_t>(probe.clearFlags));
  camera.SetBackgroundColor(QuantizedBackground(probe));
  camera.SetCullingMask(probe.cullingMask);
  camera.SetOcclusionCulling(occlusionCulling);
}

}  // namespace

// Entry point for tests' checks: how deep probe captures are nested; game has no reader.
int32_t GetProbeCaptureDepth() { return gCaptureDepth.load(std::memory_order_relaxed); }

// One renderer kind is judged by two feature flags that must both be set, the others by a shader
// level strictly above kMipShaderLevel. Without capabilities or a device the answer is false, and
// capture targets are made without mips.
bool SupportsProbeMipmaps() {
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  const RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (caps == nullptr || device == nullptr) return false;
  if (device->GetRendererKind() == kRendererKindWithMipFlags) {
    return caps->featureFlags[kFeatureAutomaticMipmaps] != 0 && caps->featureFlags[kFeatureIndependentBlend] != 0;
  }
  return caps->shaderLevel > kMipShaderLevel;
}

// The order matters: requests made here can start in the same update, and the packed data is
// rebuilt before any capture renders with it. The result tells whether a finishing capture step
// was taken up.
bool CubeProbeManager::Update() {
  RequestEveryFrameCaptures();
  RebuildProbeData();
  return UpdateRealtimeProbes();
}

void CubeProbeManager::RequestEveryFrameCaptures() {
  for (size_t i = 0; i < probes.size; ++i) {
    CubeProbe* probe = probes[i];
    if (probe->refreshMode == kProbeRefreshEveryFrame && probe->probeMode == kProbeModeRealtime) {
      // Passing force as false leaves a capture that is still pending alone. Otherwise a sliced
      // capture would be restarted on each update and never reach its last step.
      RequestRender(probe, probe->timeSlicing, 0, false);
    }
  }
}

// Complete captures go to the immediate list, at most one per probe, and set the pending mark
// here. Single steps go to the ordered queue without a duplicate check, because one capture needs
// several of them; RequestRender sets the mark for those.
void CubeProbeManager::QueueRequest(int32_t kind, CubeProbe* probe, uint32_t faceMask) {
  if (!IsRegistered(probe)) return;
  if (kind == kCaptureComplete) {
    for (const CaptureRequest& request : immediateRequests) {
      if (request.probe == probe && request.kind == kCaptureComplete) return;
    }
    // On failure the pending mark stays unset, so a later request is not turned away for a capture
    // that was never queued.
    if (immediateRequests.PushBack(CaptureRequest{probe, faceMask, kind}) == nullptr) {
      ENGINE_ERROR("A probe capture could not be queued");
      return;
    }
    probe->renderPending = true;
    return;
  }
  if (queuedRequests.PushBack(CaptureRequest{probe, faceMask, kind}) == nullptr) {
    ENGINE_ERROR("A probe capture step could not be queued");
  }
}

// Turns one request into queued steps and returns the frame number that identifies it, or -1 when
// refused. A probe that is already pending returns the frame of its earlier request unless force
// is set.
int32_t CubeProbeManager::RequestRender(CubeProbe* probe, int32_t timeSlicing, GlobalObjectId target, bool force) {
  if (probe == nullptr) return -1;
  // Nothing can be queued for a probe the manager does not hold: the request is refused outright, so
  // that no pending mark is left that no capture would ever clear.
  if (!IsRegistered(probe)) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, probe->GetObjectId(),
                    "A probe that is not active cannot be rendered");
    return -1;
  }
  if (probe->renderPending && !force) return probe->requestFrame;
  probe->captureTarget = target;
  probe->renderPending = false;
  // The context goes back to the pool before the pointer is dropped. Otherwise it would stay
  // marked as taken and the pool would have to grow for the next capture.
  if (auto* context = static_cast<CaptureContext*>(probe->captureContext)) context->free = true;
  probe->captureContext = nullptr;
  // Mode 2 queues no steps here and relies on MarkDirty alone.
  if (timeSlicing == 2) {
    probe->MarkDirty();
  } else {
    if (timeSlicing == 1) {
      // One request per face. With the two filter steps this makes 8 requests, and as
      // UpdateRealtimeProbes takes one queued request per call, the capture spreads over at least
      // 8 updates. The branch below needs 3.
      for (uint32_t face = 0; face < 6; ++face) QueueRequest(kCaptureFaces, probe, 1u << face);
    } else {
      QueueRequest(kCaptureFaces, probe, kAllCubeFaces);
    }
    // Filtering must be queued after the faces, as it works on the target they were drawn into.
    // The second filter step also finishes the capture, so it has to be last.
    QueueRequest(kCaptureFilterFirst, probe, kAllCubeFaces);
    QueueRequest(kCaptureFilterSecond, probe, kAllCubeFaces);
    probe->renderPending = true;
  }
  probe->requestFrame = CurrentFrame();
  return probe->requestFrame;
}

// Works off every immediate request but only the front one of the step queue, which bounds the
// sliced work per frame. When the current preset forbids realtime probes it returns early and both
// queues keep their contents.
bool CubeProbeManager::UpdateRealtimeProbes() {
  const RenderPresetTable* table = GetRenderPresetTable();
  const RenderPreset* preset = table != nullptr ? table->GetCurrent() : nullptr;
  cachedRealtimeAllowed = preset != nullptr && preset->realtimeProbesEnabled ? 1 : 0;
  if (cachedRealtimeAllowed == 0) return false;
  bool finished = false;
  // Read by index: a capture's render may queue further immediate requests, handled in turn.
  for (size_t i = 0; i < immediateRequests.size; ++i) {
    // Taken by value: rendering may append to this list, and growth could move the storage under a
    // reference.
    const CaptureRequest request = immediateRequests[i];
    finished |= request.kind == kCaptureFilterSecond || request.kind == kCaptureComplete;
    ProcessRequest(request);
  }
  immediateRequests.Clear();
  immediateRequests.FreeStorage();
  immediateRequests.capacity = 0;
  if (queuedRequests.size != 0) {
    // The request is copied out and removed before it is processed, so anything the capture queues
    // is appended to a consistent list. The remaining entries move down by one, and with a single
    // entry the move covers zero bytes.
    const CaptureRequest request = queuedRequests[0];
    std::memmove(static_cast<void*>(queuedRequests.data), queuedRequests.data + 1,
                 (queuedRequests.size - 1) * sizeof(CaptureRequest));
    --queuedRequests.size;
    finished |= request.kind == kCaptureFilterSecond;
    ProcessRequest(request);
  }
  return finished;
}

// Renders the faces in the mask into the probe's context, acquiring one on the first step. Later
// steps find it in captureContext, so faces drawn in separate frames gather in the same target.
void CubeProbeManager::CaptureFaces(CubeProbe* probe, uint32_t mask) {
  const bool oneBounce = ReflectionBounces() == 1;
  // With one bounce no probe may see another probe's reflection in this capture.
  if (oneBounce) {
    for (CubeProbe* other : probes) RefreshSlotTexture(other, nullptr);
  }
  if (probe->captureContext == nullptr) probe->captureContext = AcquireCaptureContext(probe);
  CaptureProbe(static_cast<CaptureContext*>(probe->captureContext), probe, mask, probe->occlusionCulling);
  // Restores the slot textures cleared above, so that ordinary rendering sees the reflections
  // again.
  if (oneBounce) RebuildProbeData();
}

void CubeProbeManager::FilterCapture(CubeProbe* probe, bool second) {
  if (probe->captureContext == nullptr) probe->captureContext = AcquireCaptureContext(probe);
  auto* context = static_cast<CaptureContext*>(probe->captureContext);
  // There is nothing to filter if no context could be had, its target could not be made, or the
  // target is not created. The step is then skipped without a report, and FinishCapture still runs
  // after the second one.
  if (context == nullptr || context->targetA == nullptr || !context->targetA->IsCreated()) return;
  if (second) {
    FilterCubemapMips(context->targetA, context->targetB, true, kAllCubeFaces, 2, -1, true);
  } else {
    FilterCubemapMips(context->targetA, context->targetB, true, kAllCubeFaces, 1, 1, false);
  }
}

// The probe must take its result before the context is marked free, since from then on another
// probe with the same key may acquire it and draw over the targets. The slot is filled after
// StoreCapture so that it picks up the new state.
void CubeProbeManager::FinishCapture(CubeProbe* probe) {
  auto* context = static_cast<CaptureContext*>(probe->captureContext);
  probe->StoreCapture(context);
  FillSlot(probe, probe->dataSlot);
  probe->dirty = false;
  if (context != nullptr) context->free = true;
  probe->captureContext = nullptr;
}

void CubeProbeManager::ProcessRequest(const CaptureRequest& request) {
  CubeProbe* probe = request.probe;
  // A request holds a bare pointer and may have waited for many frames. The probe may have left
  // the registry meanwhile, so this comes before any of its fields are read.
  if (!IsRegistered(probe)) return;
  switch (request.kind) {
    case kCaptureFaces:
      CaptureFaces(probe, request.faceMask);
      break;
    case kCaptureFilterFirst:
      FilterCapture(probe, false);
      break;
    case kCaptureFilterSecond:
      FilterCapture(probe, true);
      FinishCapture(probe);
      break;
    case kCaptureComplete: {
      // Each bounce is a whole capture including FinishCapture, so the next one can render with
      // the reflection just stored. With reflectionBounces at 2, all faces are drawn, filtered and
      // stored twice within this one call.
      const int32_t bounces = ReflectionBounces();
      for (int32_t bounce = 0; bounce < bounces; ++bounce) {
        CaptureFaces(probe, kAllCubeFaces);
        FilterCapture(probe, false);
        FilterCapture(probe, true);
        FinishCapture(probe);
      }
      break;
    }
    default:
      ENGINE_ERROR("A probe capture request of the unknown kind %d is dropped", request.kind);
      break;
  }
}

// Returns a free pooled context whose settings match, or adds a new one. The caller holds it until
// free is set again, which FinishCapture and RequestRender do. Null means that memory ran out.
CaptureContext* CubeProbeManager::AcquireCaptureContext(CubeProbe* probe) {
  const RenderTarget* target = ResolveCaptureTarget(*probe);
  // An assigned target decides the size ahead of the probe's resolution, the same choice
  // CreateCaptureTarget makes.
  const int32_t size = target != nullptr ? target->width : probe->resolution;
  const uint8_t srgb = WantsSrgb(*probe) ? 1 : 0;
  const RenderDevice* device = GetCurrentOrMainRenderDevice();
  const int32_t deviceKind = device != nullptr ? device->GetRendererKind() : 0;
  const int32_t type = probe->probeType;
  const uint8_t hdr = probe->hdr ? 1 : 0;
  const int32_t colorSpace = ColorSpaceSetting();
  // One hash chain over the settings, each step seeded with the previous result.
  uint64_t key[2] = {0, 0};
  SpookyHash128(&deviceKind, sizeof deviceKind, &key[0], &key[1]);
  SpookyHash128(&type, sizeof type, &key[0], &key[1]);
  SpookyHash128(&size, sizeof size, &key[0], &key[1]);
  SpookyHash128(&hdr, sizeof hdr, &key[0], &key[1]);
  SpookyHash128(&colorSpace, sizeof colorSpace, &key[0], &key[1]);
  SpookyHash128(&srgb, sizeof srgb, &key[0], &key[1]);
  for (CaptureContext* context : captureContexts) {
    // Both key halves must match. Since each setting feeds the chain, changing the probe's type or
    // hdr switch, for example, leads to another context and not to targets of the wrong kind.
    if (context->free && context->key[0] == key[0] && context->key[1] == key[1]) {
      context->free = false;
      return context;
    }
  }
  void* memory = AllocateAligned(sizeof(CaptureContext), kMemoryTagCaptureContexts, 16, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_ERROR("A probe capture context could not be had");
    return nullptr;
  }
  auto* context = new (memory) CaptureContext{{key[0], key[1]}, false, nullptr, nullptr, true};
  // The context joins the pool before it has targets, so a failure here has only the block to free
  // and no render targets to destroy.
  if (captureContexts.PushBack(context) == nullptr) {
    ENGINE_ERROR("The probe capture pool could not grow");
    FreeTagged(memory, kMemoryTagCaptureContexts);
    return nullptr;
  }
  const bool mipmaps = SupportsProbeMipmaps();
  // Either target may come back null and the context is returned all the same; the capture and
  // filter functions test targetA before using it.
  context->targetA = CreateCaptureTarget(probe, mipmaps);
  context->targetB = CreateCaptureTarget(probe, mipmaps);
  return context;
}

// Makes one target fit for the probe's settings. Size, format, dimension and mip settings are all
// in place before CompleteSetup and Create are called.
RenderTarget* CubeProbeManager::CreateCaptureTarget(CubeProbe* probe, bool mipmaps) {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  // These device-independent formats remain only when there is no device to ask for its defaults.
  int32_t format = probe->hdr ? kRenderTargetFormatDeviceDefaultHdr : kRenderTargetFormatDeviceDefault;
  if (device != nullptr) format = probe->hdr ? device->GetDefaultHDRFormat() : device->GetDefaultColorFormat();
  const int32_t dimension = probe->probeType == kProbeTypeCube ? kCubeTargetDimension : kFlatTargetDimension;
  int32_t size = probe->resolution;
  if (const RenderTarget* target = ResolveCaptureTarget(*probe)) {
    size = target->width;
    // Mips need both device support and an assigned target that has them.
    mipmaps = mipmaps && target->HasMipMap();
  }
  // Sizes out of range are reported with the requested number and then clamped, so the probe is
  // still captured, only at another resolution.
  if (size < kMinCaptureSize) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, probe->GetObjectId(),
                    "Probe '%s' asks for %d pixels a side; captures take at least %d", probe->GetName(), size,
                    kMinCaptureSize);
    size = kMinCaptureSize;
  } else if (size > kMaxCaptureSize) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, probe->GetObjectId(),
                    "Probe '%s' asks for %d pixels a side; captures take at most %d", probe->GetName(), size,
                    kMaxCaptureSize);
    size = kMaxCaptureSize;
  }
  Object* object = CreateObjectOfType(&RenderTarget::typeInfo, 0, kMemoryTagCaptureTargets, kCreateRegisterLocked);
  if (object == nullptr) {
    ENGINE_ERROR("A probe capture target could not be had");
    return nullptr;
  }
  auto* target = static_cast<RenderTarget*>(object);
  target->ResetToDefaults();
  target->SetPerObjectBits(kCaptureObjectBits);
  char name[96];
  // A long probe name is cut so that the whole text fits the 96 bytes with its terminator.
  std::snprintf(name, sizeof name, "Probe capture of %s", probe->GetName());
  target->SetName(name);
  target->SetWidth(size);
  target->SetHeight(size);
  target->SetFormat(format);
  target->SetDepthMode(kDepthBufferNone);
  target->SetDimension(dimension);
  target->SetColorSpaceConversion(WantsSrgb(*probe));
  target->SetMipMaps(mipmaps);
  // Automatic generation stays off because the mip levels are left to the separate filter steps,
  // which run after the faces are drawn.
  target->SetAutoGenerateMips(false);
  if (mipmaps) target->SetFilterMode(kTrilinearFilter);
  target->SetAnisoLevel(0);
  target->CompleteSetup(0);
  target->Create();
  return target;
}

// Empties the pool, including contexts that are in use. With destroyTargets false, only the
// context blocks are freed and their render targets are left alone.
void CubeProbeManager::ReleaseCaptureContexts(bool destroyTargets) {
  for (CaptureContext* context : captureContexts) {
    if (destroyTargets && context->ownsTargets) {
      DestroyTargetNow(context->targetA);
      DestroyTargetNow(context->targetB);
    }
    FreeTagged(context, kMemoryTagCaptureContexts);
  }
  // No probe may keep a context that is gone.
  for (CubeProbe* probe : probes) probe->captureContext = nullptr;
  captureContexts.FreeStorage();
  captureContexts.size = 0;
  captureContexts.capacity = 0;
}

// The camera is remembered by object id and looked up on each call. If it has been destroyed in
// the meantime, the lookup gives null and a new one is made, where a stored pointer would dangle.
Camera* CubeProbeManager::GetCaptureCamera() {
  GlobalObjectId id = captureCamera;
  Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
  if (auto* camera = object != nullptr ? dynamic_cast<Camera*>(object) : nullptr) return camera;
  // The trailing nullptr ends the list of component names.
  Entity* entity =
      CreateEntityWithFlags(CoreString(kCaptureCameraName), true, kCaptureObjectBits, "TransformComponent", "Camera", nullptr);
  auto* camera = entity != nullptr ? static_cast<Camera*>(FindComponentOfType(entity, &Camera::typeInfo)) : nullptr;
  if (camera == nullptr) {
    ENGINE_ERROR("The probe capture camera could not be made");
    return nullptr;
  }
  captureCamera = camera->GetObjectId();
  // It renders only when a capture asks it to.
  camera->SetEnabled(false);
  return camera;
}

// Chooses the capture by probe type. A planar probe has a single view, so faceMask is not passed
// on; a probe of any other type draws nothing.
void CaptureProbe(CaptureContext* context, CubeProbe* probe, uint32_t faceMask, bool occlusionCulling) {
  if (context == nullptr || probe == nullptr) return;
  if (probe->probeType == kProbeTypeCube) {
    CaptureCubeProbe(context, probe, faceMask, occlusionCulling);
  } else if (probe->probeType == kProbeTypePlanar) {
    CapturePlanarProbe(context, probe, occlusionCulling);
  }
}

void CaptureCubeProbe(CaptureContext* context, CubeProbe* probe, uint32_t faceMask, bool occlusionCulling) {
  RenderTarget* target = context->targetA;
  CubeProbeManager* manager = GetCubeProbeManager();
  Camera* camera = manager != nullptr ? manager->GetCaptureCamera() : nullptr;
  if (target == nullptr || camera == nullptr) return;
  // Whole captures need none of the target's earlier contents.
  if (target->IsCreated()) target->DiscardContents(faceMask == kAllCubeFaces, true);
  TransformComponent* transform = GetTransformOfEntity(camera->GetOwner());
  if (transform != nullptr) {
    // The identity rotation keeps the cube faces aligned with the world axes, however the probe
    // itself is turned.
    transform->SetWorldPositionAndRotation(probe->GetSamplingPosition(), Quat{0.0f, 0.0f, 0.0f, 1.0f});
  }
  // CapturePlanarProbe leaves the shared camera orthographic, so this has to be reset here.
  camera->SetOrthographic(false);
  gCaptureDepth.fetch_add(1, std::memory_order_relaxed);
  {
    // The inner scope ends the swap right after the render, before the depth counter drops.
    ShadowDistanceSwap shadows(probe->shadowDistance);
    SetCommonCameraValues(*camera, *probe, occlusionCulling);
    camera->SetAspect(1.0f);
    camera->RenderToCubemap(target, faceMask);
  }
  gCaptureDepth.fetch_sub(1, std::memory_order_relaxed);
}

// Renders a flat view with an orthographic camera placed in front of the probe and looking back at
// it. The probe's world scale gives the size of the view.
void CapturePlanarProbe(CaptureContext* context, CubeProbe* probe, bool occlusionCulling) {
  RenderTarget* target = context->targetA;
  CubeProbeManager* manager = GetCubeProbeManager();
  Camera* camera = manager != nullptr ? manager->GetCaptureCamera() : nullptr;
  const TransformComponent* probeTransform = GetTransformOfEntity(probe->GetOwner());
  if (target == nullptr || camera == nullptr || probeTransform == nullptr) return;
  // The pose is taken without scale so that its axes have unit length and nearClip below is a true
  // world distance.
  const Matrix44 pose = probeTransform->GetLocalToWorldMatrixNoScale();
  const Float3 scale = probeTransform->GetWorldScaleDiagonal();
  // The floor keeps a zero scale out of the view size and of the division that gives the aspect.
  const float width = std::max(scale.x, kMinProbeScale);
  const float height = std::max(scale.y, kMinProbeScale);
  const Float3 axisY = pose.GetColumn3(1);
  const Float3 axisZ = pose.GetColumn3(2);
  // For an unrotated probe at the origin with nearClip 0.5, the camera stands at (0, 0, 0.5) and
  // faces (0, 0, -1), with the probe's negative Y axis as its up direction.
  const Float3 position = pose.GetTranslation() + axisZ * probe->nearClip;
  Quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
  LookRotationToQuaternion(axisZ * -1.0f, axisY * -1.0f, rotation);
  if (TransformComponent* transform = GetTransformOfEntity(camera->GetOwner())) {
    transform->SetWorldPositionAndRotation(position, rotation);
  }
  // This swap lasts to the end of the function, so it covers the render in the last line.
  ShadowDistanceSwap shadows(probe->shadowDistance);
  SetCommonCameraValues(*camera, *probe, occlusionCulling);
  camera->SetNormalizedViewportRect(FloatRect{0.0f, 0.0f, 1.0f, 1.0f});
  camera->SetOrthographic(true);
  camera->SetOrthographicSize(height);
  // A probe scaled 4 by 2 gets an orthographic size of 2 and an aspect of 2.
  camera->SetAspect(width / height);
  camera->SetTargetTexture(target);
  camera->RenderNow(kPlanarRenderFlags, nullptr, "");
}
