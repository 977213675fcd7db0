/*
 * Keeps render targets on two lists, in use and free; Acquire moves an entry to the first and
 * Release moves it back. Entries hold object ids, not pointers, so a target destroyed elsewhere
 * resolves to null and is passed over. Release stamps an entry with the frame count that
 * ReleaseUnused advances, and free entries whose stamp is too old are destroyed. One global pool
 * is made at the engine's start or on first use, and an event raised before the objects are
 * destroyed empties it.
 */
#include "render/textures/targets/render_target_pool.h"

#include <cstdio>
#include <cstring>

#include "foundation/math/gradient.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/engine_event_lists.h"
#include "render/textures/targets/render_target.h"
#include "graphics/device/texture_size_rules.h"

namespace {
constexpr MemoryTag kMemoryTagPoolNodes = 1;
constexpr MemoryTag kMemoryTagRunTimeObjects = 50;
constexpr MemoryTag kMemoryTagSingletons = 25;

// Default query, also put back when a null query is set, so Acquire can call gCameraPixelSize
// without a null check.
bool NoCamera(int32_t*, int32_t*) { return false; }
bool (*gCameraPixelSize)(int32_t*, int32_t*) = &NoCamera;
RenderTargetPool* gPool = nullptr;
void (*gTextMeshExpiryHook)() = nullptr;

// Closes the gap by moving the later entries down, which keeps their order. The index must be
// below the size: the byte count is unsigned and would wrap otherwise. Erasing the last entry
// moves zero bytes.
void EraseAt(DynamicArray<PoolEntry>& array, size_t index) {
  std::memmove(static_cast<void*>(array.data + index), array.data + index + 1,
               (array.size - index - 1) * sizeof(PoolEntry));
  --array.size;
}

// Gives null for an id whose object is gone and for an object whose type is not exactly
// RenderTarget.
RenderTarget* Resolve(GlobalObjectId id) {
  Object* object = ResolveObjectReference(&id);
  return object != nullptr && object->GetTypeInfo() == &RenderTarget::typeInfo ? static_cast<RenderTarget*>(object)
                                                                              : nullptr;
}
}  // namespace

RenderTargetPool::RenderTargetPool() {
  free_.tag = kMemoryTagPoolNodes;
  inUse_.tag = kMemoryTagPoolNodes;
}

RenderTargetPool::~RenderTargetPool() {
  free_.FreeStorage();
  inUse_.FreeStorage();
}

RenderTarget* RenderTargetPool::Acquire(int32_t width, int32_t height, int32_t depthMode, int32_t format,
                                        uint32_t flags, int32_t colorSpaceMode, void* eyeTextureDesc,
                                        int32_t antiAliasing) {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  // Resolved before the description is built, so requests are matched by the resolved format and
  // not by the value the caller passed.
  format = ResolveRenderTargetFormat(format);
  const int32_t hdr = device != nullptr ? device->GetDefaultHDRFormat() : kRenderTargetFormatDeviceDefaultHdr;
  const bool cube = (flags & kPoolCube) != 0;
  const bool srgb = GetColorSpaceSetting() == 1 && colorSpaceMode != 1 && format != hdr;
  if (width <= 0 || height <= 0) {
    if (cube) return nullptr;
    int32_t cameraWidth = 0, cameraHeight = 0;
    if (!gCameraPixelSize(&cameraWidth, &cameraHeight)) return nullptr;
    // A negative size is a divisor of the camera's size and zero means the full size: -2 with a
    // camera 1280 wide gives 640. The description stores the computed pixels, so a later explicit
    // request for 640 can match.
    width = width < 0 ? cameraWidth / -width : cameraWidth;
    height = height < 0 ? cameraHeight / -height : cameraHeight;
  } else if (cube && (!IsPowerOfTwo(width) || width != height)) {
    return nullptr;
  }
  if (antiAliasing != 1 && antiAliasing != 2 && antiAliasing != 4 && antiAliasing != 8) return nullptr;
  const PooledTargetDesc desc{depthMode,      format,       cube ? kTextureDimensionCube : kTextureDimension2D,
                              srgb ? uint8_t{1} : uint8_t{0}, eyeTextureDesc, antiAliasing,
                              (flags & kPoolDepthSurfaceFlag) != 0 ? uint8_t{1} : uint8_t{0}, width, height,
                              stereoSetting_};
  // Room is reserved before a target is moved or created, so the later push needs no growth and a
  // target cannot end up on neither list.
  if (!inUse_.ReserveElements(inUse_.size + 1)) {
    ENGINE_ERROR("The render target pool could not grow");
    return nullptr;
  }
  for (size_t i = 0; i < free_.size; ++i) {
    RenderTarget* target = Resolve(free_[i].target);
    if (target == nullptr || !(free_[i].desc == desc)) continue;
    // Copied first, because erasing overwrites this slot with the entries behind it.
    PoolEntry entry = free_[i];
    EraseAt(free_, i);
    inUse_.PushBack(entry);
    // The sampling settings are not part of the description, so whatever the last user set is put
    // back to a fixed state here.
    target->settings.Reset();
    target->settings.wrapMode = kWrapClamp;
    target->settings.anisoLevel = 0;
    target->ApplySettings();
    target->transientSurfaces = (flags & kPoolTransient) != 0;
    if (target->transientSurfaces) target->DiscardContents();
    target->SetTexelHeightPositive(true);
    return target;
  }
  ++createdCount_;
  Object* object = CreateObjectOfType(&RenderTarget::typeInfo, 0, kMemoryTagRunTimeObjects, kCreateRegisterLocked);
  if (object == nullptr) return nullptr;
  RenderTarget* target = static_cast<RenderTarget*>(object);
  target->ResetToDefaults();
  target->SetPerObjectBits(kPerObjectBitsEngineOwned);
  char name[64];
  // The counter also advances when creation fails, so numbers can have gaps; the first target made
  // at 128 by 64 is called "TempBuffer 1 128x64".
  std::snprintf(name, sizeof name, "TempBuffer %d %dx%d", createdCount_, width, height);
  target->SetName(name);
  target->SetWidth(width);
  target->SetHeight(height);
  target->SetFormat(format);
  target->SetDepthMode(depthMode);
  target->SetDimension(desc.dimension);
  target->SetColorSpaceConversion(srgb);
  target->SetEyeTextureDesc(eyeTextureDesc);
  target->SetAntiAliasing(antiAliasing);
  target->depthSurfaceFlag = desc.depthSurfaceFlag != 0;
  target->CompleteSetup(0);
  // A transient target is handed out without surfaces; its user or a later binding has to bring
  // them about.
  if ((flags & kPoolTransient) == 0) target->Create();
  inUse_.PushBack({target->GetObjectId(), desc, 0});
  return target;
}

void RenderTargetPool::Release(RenderTarget* target) {
  if (target == nullptr) return;
  const GlobalObjectId id = target->GetObjectId();
  for (size_t i = 0; i < inUse_.size; ++i) {
    if (inUse_[i].target != id) continue;
    PoolEntry entry = inUse_[i];
    entry.releaseFrame = frame_;
    // Pushed before it is erased from the other list, so when the free list cannot grow the target
    // stays recorded as in use.
    if (free_.PushBack(entry) == nullptr) {
      ENGINE_ERROR("The render target pool could not take the target back");
      return;
    }
    EraseAt(inUse_, i);
    return;
  }
  ReportFormatted(kReportError, __FILE__, __LINE__, id, "The render target '%s' is not in use from the pool",
                  target->GetName());
}

// Counts one frame per call. A target released at frame 0 with a maximum age of 15 survives calls
// 1 to 15 and is destroyed by the 16th. A negative age counts as expired too.
void RenderTargetPool::ReleaseUnused(int32_t maximumAge) {
  ++frame_;
  for (size_t i = 0; i < free_.size;) {
    const int32_t age = frame_ - free_[i].releaseFrame;
    if (age <= maximumAge && age >= 0) {
      ++i;
      continue;
    }
    const GlobalObjectId id = free_[i].target;
    // The index is not advanced after an erase, since the next entry has moved into this slot. The
    // entry leaves the list before its target is destroyed.
    EraseAt(free_, i);
    if (RenderTarget* target = Resolve(id)) DestroyObjectNow(target);
  }
}

// Targets still in use are destroyed as well, so pointers that callers hold from Acquire are
// invalid afterwards. The pool itself stays usable.
void RenderTargetPool::DestroyAll() {
  while (inUse_.size > 0) {
    const GlobalObjectId id = inUse_[inUse_.size - 1].target;
    --inUse_.size;
    if (RenderTarget* target = Resolve(id)) DestroyObjectNow(target);
  }
  while (free_.size > 0) {
    const GlobalObjectId id = free_[0].target;
    EraseAt(free_, 0);
    if (RenderTarget* target = Resolve(id)) DestroyObjectNow(target);
  }
}

RenderTargetPool& GetRenderTargetPool() {
  if (gPool == nullptr) gPool = NewTagged<RenderTargetPool>(kMemoryTagSingletons);
  return *gPool;
}

void DestroyRenderTargetPool() {
  if (gPool == nullptr) return;
  gPool->DestroyAll();
  DeleteTagged(gPool, kMemoryTagSingletons);
  gPool = nullptr;
}

void ReleasePooledRenderTargets() {
  if (gPool != nullptr) gPool->DestroyAll();
}

bool StartRenderTargetPool() {
  if (gPool == nullptr) gPool = NewTagged<RenderTargetPool>(kMemoryTagSingletons);
  if (gPool == nullptr) {
    ENGINE_ERROR("The pool of temporary render targets could not be made");
    return false;
  }
  AddCallbackOnce(GetEngineEventList(kEventListBeforeDestroyAllObjects), &ReleasePooledRenderTargets);
  return true;
}

void StopRenderTargetPool() {
  // Unsubscribed before the pool is deleted, so the event no longer refers to it.
  GetEngineEventList(kEventListBeforeDestroyAllObjects).Remove(&ReleasePooledRenderTargets);
  DestroyRenderTargetPool();
}

void RunRenderTargetPoolFrameHook() {
  if (gPool != nullptr) gPool->ReleaseUnused(kPoolMaximumAge);
  if (gTextMeshExpiryHook != nullptr) gTextMeshExpiryHook();
}

void SetTextMeshExpiryHook(void (*hook)()) { gTextMeshExpiryHook = hook; }

void SetPoolCameraPixelSize(bool (*query)(int32_t*, int32_t*)) { gCameraPixelSize = query != nullptr ? query : &NoCamera; }
