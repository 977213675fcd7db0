/*
 * Builds and owns the ring of textures that carry both eyes' pictures to the VR runtime. Create
 * decides whether the engine can draw straight into ring textures or must draw into one
 * intermediate entry whose picture is then copied into the ring. SelectFrame afterwards points
 * renderEntry and copyTarget at the right entries for a frame, and FindByTextureId maps a device
 * texture back to its eye and ring index. Target slots are shared between threads, so they are
 * written through PublishTarget; the entry array lives until the destructor, while DestroyTargets
 * only empties it.
 */
#include "input/vr/vr_eye_texture_set.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/surface_target_map.h"
#include "input/vr/vr_descriptor_registry.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity_creation.h"
#include "render/pipeline/shaders/target_clears.h"
#include "render/textures/targets/render_target.h"

// Halves round upwards, not away from zero: 2.5 gives 3, and -2.5 gives -2.
int32_t RoundVrPixels(float value) { return static_cast<int32_t>(std::floor(value + 0.5f)); }

// Each half is rounded up to a multiple of 128 before doubling: 1000 becomes 1024 and the target
// 2048 wide, while 1024 stays 1024.
int32_t DoubleWideTargetWidth(int32_t eyeWidth) { return ((eyeWidth + 127) & ~127) * 2; }

float ClampVrRenderScale(float scale) {
  return scale < kVrMinRenderScale ? kVrMinRenderScale : (scale > kVrMaxRenderScale ? kVrMaxRenderScale : scale);
}

// A sample count below 1 becomes 1, so msaa can serve as a plain multiplier in AcceptsScale. The
// eye size kept here is the unscaled one.
VrEyeTextureSet::VrEyeTextureSet(const VrEyeTextureDesc& source, const VrEyeTextureSetup& setup)
    : engineLayout(setup.engineLayout), desc(source), msaa(setup.msaa < 1 ? 1 : setup.msaa),
      linearColour(setup.linearColour ? 1 : 0) {
  eyeWidth = desc.eyeWidth;
  eyeHeight = desc.eyeHeight;
}

VrEyeTextureSet::~VrEyeTextureSet() {
  // Must come before the free, because it walks the entry array.
  DestroyTargets();
  if (entries != nullptr) FreeTagged(entries, kMemoryTagVrDevice);
}

// Returns a fully set up target, or null with nothing left behind. It does not create the device
// surfaces; CreateRingSurfaces does that for ring textures.
RenderTarget* VrEyeTextureSet::CreateTarget(int32_t width, int32_t height, int32_t samples, bool ring, bool array,
                                            const char* name) {
  Object* object = CreateObjectOfType(&RenderTarget::typeInfo, 0, kMemoryTagRunTimeObjects, kCreateRegisterLocked);
  if (object == nullptr) return nullptr;
  auto* target = static_cast<RenderTarget*>(object);
  target->ResetToDefaults();
  target->SetPerObjectBits(kPerObjectBitsEngineOwned);
  // The runtime takes eye textures the way the graphics interface draws them, in its own row order,
  // and the mirror copies them as drawn: drawn upside down they would also need their faces' winding
  // swapped.
  target->flipWhenRendering = false;
  // Eye textures are copied and warped in their own plane, never seen at a slant: anisotropic
  // sampling buys nothing there, and some drivers soften a plain one-to-one copy with it.
  target->SetAnisoLevel(0);
  target->SetName(name);
  target->SetWidth(width);
  target->SetHeight(height);
  target->SetFormat(desc.renderTargetFormat);
  // A ring texture that only receives copies needs no depth.
  const bool copiesOnly = ring && usesIntermediate;
  target->SetDepthMode(copiesOnly ? kDepthBufferNone : (desc.depthSelection != 0 ? kDepthBuffer16 : kDepthBufferWithStencil));
  target->SetColorSpaceConversion(desc.linearColour != 0);
  target->SetAntiAliasing(samples);
  if (array) {
    target->SetDimension(kTextureDimension2DArray);
    // One slice for each eye.
    target->SetVolumeDepth(2);
  }
  // Only ring textures carry the eye descriptor. It is passed as the address of this set's own
  // member, not of the caller's source.
  target->SetEyeTextureDesc(ring ? &desc : nullptr);
  target->CompleteSetup(0);
  // The size depends on dimensions, format, depth and samples, so it is tested only after all of
  // them are set.
  if (target->GetRuntimeMemorySize() <= 0) {
    ReportMessage("A VR eye texture of this size and format cannot be made.", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
    DestroyObjectNow(target);
    return nullptr;
  }
  return target;
}

namespace {
// Ring textures take their device surfaces at once, once they stand in their entry: the back-end
// asks for their native resources by texture id, and the runtime may give them.
bool CreateRingSurfaces(VrEyeTextureEntry& entry) {
  for (int32_t eye = 0; eye < 2; ++eye) {
    RenderTarget* target = entry.targets[eye];
    // Side-by-side and array entries fill only the first slot, so a null second slot is normal and
    // not a failure.
    if (target != nullptr && !target->Create()) return false;
  }
  return true;
}
}  // namespace

namespace {
// The back-end looks ring targets up by texture id on the render thread while the main thread still
// fills later entries: the target slots are read and written atomically, published once the rest of
// their entry is cleared.
void PublishTarget(RenderTarget*& slot, RenderTarget* target) {
  std::atomic_ref<RenderTarget*>(slot).store(target, std::memory_order_release);
}
RenderTarget* ReadTarget(RenderTarget*& slot) {
  return std::atomic_ref<RenderTarget*>(slot).load(std::memory_order_acquire);
}
}  // namespace

// Fills one entry with the first layout found in layoutFlags: two textures, then double wide, then
// array. The slots are overwritten without destroying what they held, so they must be empty on
// entry. On failure, targets already published stay in the entry for DestroyTargets to remove.
bool VrEyeTextureSet::CreateEntry(VrEyeTextureEntry& entry, int32_t layoutFlags, int32_t samples, int32_t ringIndex,
                                  bool ring) {
  PublishTarget(entry.targets[0], nullptr);
  PublishTarget(entry.targets[1], nullptr);
  std::memset(static_cast<void*>(entry.records), 0, sizeof(entry.records));
  std::memset(entry.recorded, 0, sizeof(entry.recorded));
  entry.layout = 0;
  entry.targetIds[0] = entry.targetIds[1] = 0;
  const int32_t width = GetTextureWidth();
  const int32_t height = GetTextureHeight();
  char name[64];
  if ((layoutFlags & kVrLayoutTwoTextures) != 0) {
    entry.layout = kVrLayoutTwoTextures;
    for (int32_t eye = 0; eye < 2; ++eye) {
      std::snprintf(name, sizeof name, "VR eye %d ring %d", eye, ringIndex);
      RenderTarget* target = CreateTarget(width, height, samples, ring, false, name);
      if (target == nullptr) return false;
      // The id is stored before the target is published, so whoever sees the pointer also sees its
      // id.
      entry.targetIds[eye] = target->GetObjectId();
      PublishTarget(entry.targets[eye], target);
    }
    // The intermediate entry passes ring as false and skips the immediate surface creation.
    return !ring || CreateRingSurfaces(entry);
  }
  if ((layoutFlags & kVrLayoutDoubleWide) != 0) {
    entry.layout = kVrLayoutDoubleWide;
    std::snprintf(name, sizeof name, "VR eyes side by side ring %d", ringIndex);
    RenderTarget* target = CreateTarget(DoubleWideTargetWidth(width), height, samples, ring, false, name);
    if (target == nullptr) return false;
    entry.targetIds[0] = target->GetObjectId();
    PublishTarget(entry.targets[0], target);
    return !ring || CreateRingSurfaces(entry);
  }
  if ((layoutFlags & kVrLayoutArray) != 0) {
    entry.layout = kVrLayoutArray;
    std::snprintf(name, sizeof name, "VR eye slices ring %d", ringIndex);
    RenderTarget* target = CreateTarget(width, height, samples, ring, true, name);
    if (target == nullptr) return false;
    entry.targetIds[0] = target->GetObjectId();
    PublishTarget(entry.targets[0], target);
    return !ring || CreateRingSurfaces(entry);
  }
  // With none of the three layout bits set, the entry stays empty and this still counts as
  // success.
  entry.layout = 0;
  return true;
}

namespace {
// Leaves the last cleared target active, so the caller has to restore the previous one.
void ClearTargets(const VrEyeTextureEntry& entry) {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) return;
  static const float kBlack[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (RenderTarget* target : entry.targets) {
    if (target == nullptr) continue;
    RenderTarget::SetActive(target, 0, -1, 0, 0);
    device->Clear(kClearColor | kClearDepth | kClearStencil, kBlack, 1.0f, 0);
  }
}
}  // namespace

bool VrEyeTextureSet::Create(float requestedScale) {
  scale = ClampVrRenderScale(requestedScale);
  // Direct drawing needs a layout bit shared by runtime and engine, and no request for a copy. If
  // either condition fails, the intermediate is used.
  usesIntermediate = !((desc.acceptedLayouts & engineLayout) != 0 && desc.intermediateCopy == 0);
  std::memset(scissor, 0, sizeof scissor);
  const int32_t count = desc.texturesPerEye;
  // The array is kept across DestroyTargets, so a later Create reuses it.
  if (entries == nullptr && count > 0) {
    entries = static_cast<VrEyeTextureEntry*>(
        AllocateTagged(sizeof(VrEyeTextureEntry) * static_cast<size_t>(count), 16, kMemoryTagVrDevice,
                       kAllocateNoFailureReport, __FILE__, __LINE__));
    if (entries == nullptr) {
      ReportMessage("No memory for the VR eye texture ring.", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
      return false;
    }
    // Zeroed slots let DestroyTargets run over entries that were never reached when creation stops
    // early.
    std::memset(static_cast<void*>(entries), 0, sizeof(VrEyeTextureEntry) * static_cast<size_t>(count));
    entryCount = count;
  }
  // When drawing directly, only shared layouts may be chosen; with a copy, the ring follows the
  // runtime's layouts and the intermediate the engine's.
  const int32_t ringFlags = usesIntermediate ? desc.acceptedLayouts : (desc.acceptedLayouts & engineLayout);
  // With a copy, multisampling belongs to the intermediate, and ring textures hold single samples.
  const int32_t ringSamples = usesIntermediate ? 1 : msaa;
  bool made = true;
  for (int32_t i = 0; i < entryCount && made; ++i) made = CreateEntry(entries[i], ringFlags, ringSamples, i, true);
  if (made && usesIntermediate) made = CreateEntry(intermediate, engineLayout, msaa, 0, false);
  if (!made) {
    DestroyTargets();
    return false;
  }
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  // Remembered because ClearTargets changes the active target.
  RenderTarget* previous = device != nullptr ? GetActiveRenderTarget(*device, 0) : nullptr;
  for (int32_t i = 0; i < entryCount; ++i) ClearTargets(entries[i]);
  if (usesIntermediate) ClearTargets(intermediate);
  if (device != nullptr) RenderTarget::SetActive(previous, 0, -1, 0, 0);
  renderEntry = entryCount > 0 ? (usesIntermediate ? &intermediate : &entries[0]) : nullptr;
  copyTarget = usesIntermediate && entryCount > 0 ? &entries[0] : nullptr;
  return true;
}

// Returns whether any slot held a target. Ids, slots and the frame pointers are reset, so a second
// call finds nothing and returns false.
bool VrEyeTextureSet::DestroyTargets() {
  bool any = false;
  auto destroy = [&any](VrEyeTextureEntry& entry) {
    for (int32_t i = 0; i < 2; ++i) {
      if (entry.targets[i] == nullptr) continue;
      // Only while it is still the object made here.
      Object* live = FindRegisteredObjectById(static_cast<GlobalObjectId>(entry.targetIds[i]));
      RenderTarget* target = entry.targets[i];
      // The slot is emptied before the object is destroyed, so a lookup starting afterwards cannot
      // pick up a dying target.
      PublishTarget(entry.targets[i], nullptr);
      if (live == target) DestroyObjectNow(live);
      entry.targetIds[i] = 0;
      any = true;
    }
  };
  for (int32_t i = 0; i < entryCount; ++i) destroy(entries[i]);
  destroy(intermediate);
  renderEntry = copyTarget = nullptr;
  return any;
}

void VrEyeTextureSet::SelectFrame(int32_t frameIndex) {
  if (entryCount <= 0) return;
  // The second modulo keeps negative frame indices in range: with 3 entries, -1 gives -1, then 2,
  // and the slot is 2.
  const int32_t slot = ((frameIndex % entryCount) + entryCount) % entryCount;
  if (usesIntermediate) {
    renderEntry = &intermediate;
    copyTarget = &entries[slot];
  } else {
    renderEntry = &entries[slot];
    copyTarget = nullptr;
  }
}

// Tests a new scale without changing anything, by estimating the size of a target like the first
// one in the ring. With no such target there is nothing to measure, and every scale is accepted.
bool VrEyeTextureSet::AcceptsScale(float newScale) const {
  const RenderTarget* first = entryCount > 0 ? entries[0].targets[0] : nullptr;
  if (first == nullptr) return true;
  const float clamped = ClampVrRenderScale(newScale);
  int32_t width = RoundVrPixels(static_cast<float>(eyeWidth) * clamped);
  const int32_t height = RoundVrPixels(static_cast<float>(eyeHeight) * clamped);
  // Applies the same widening as CreateEntry, so the estimate matches the texture that would be
  // made.
  if (entries[0].layout == kVrLayoutDoubleWide) width = DoubleWideTargetWidth(width);
  return RenderTarget::EstimateMemorySize(width, height, first->volumeDepth, first->format, first->depthMode,
                                          first->dimension, false) * msaa > 0;
}

// Searches the ring only, never the intermediate. For side-by-side and array entries the eye is
// always 0, since one texture holds both. When nothing matches, it returns null and leaves both
// outputs untouched.
VrEyeTextureEntry* VrEyeTextureSet::FindByTextureId(uint32_t textureId, int32_t* eye, int32_t* ringIndex) {
  for (int32_t i = 0; i < entryCount; ++i) {
    for (int32_t e = 0; e < 2; ++e) {
      const RenderTarget* target = ReadTarget(entries[i].targets[e]);
      if (target != nullptr && static_cast<uint32_t>(target->textureId) == textureId) {
        *eye = e;
        *ringIndex = i;
        return &entries[i];
      }
    }
  }
  return nullptr;
}
