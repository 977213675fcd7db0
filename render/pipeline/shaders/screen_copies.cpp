/*
 * Serves screen copies by two routes that share one source of targets. The immediate route grabs
 * the screen and publishes the texture in one call; the prepared route first stores target,
 * rectangle and texture values in a per-camera map, and a later draw issues the device copy from
 * that entry. Both take their targets from GrabScreenToTexture, which records them in the two
 * file-level holders below. Those targets stay held until ReleaseScreenCopies, so prepared
 * entries, which keep only a raw surface pointer, must be used before it runs.
 */
#include "render/pipeline/shaders/screen_copies.h"

#include <new>

#include "foundation/containers/dynamic_array.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/surface_target_map.h"
#include "graphics/device/view/device_view.h"
#include "objects/core/object_table.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"

namespace {

constexpr const char* kScreenCopyTargetName = "ScreenCopyTarget";
constexpr const char* kDefaultScreenCopyName = "_ScreenCopyTexture";
constexpr int32_t kBilinearFilter = 1;

// The target may be null when the pool gave none; readers of the list have to test it.
struct NamedCopy {
  int32_t name;
  RenderTarget* target;
};

RenderTarget* gUnnamedCopy = nullptr;
DynamicArray<NamedCopy> gNamedCopies;

// Picks the HDR or the ordinary device default format. The caller owns the returned target and has
// to record it or release it to the pool; null is passed on.
RenderTarget* AcquireCopyTarget(int32_t width, int32_t height, bool hdr) {
  const int32_t format = hdr ? kRenderTargetFormatDeviceDefaultHdr : kRenderTargetFormatDeviceDefault;
  RenderTarget* target = GetRenderTargetPool().Acquire(width, height, 0, format, 0, 0, nullptr, 1);
  if (target != nullptr) target->SetName(kScreenCopyTargetName);
  return target;
}

void CopyArea(RenderTarget& target, const RectInt& area) {
  target.GrabFromActiveTarget(area.x, area.y, area.width, area.height);
}

// An active render target wins and is taken whole, so a 1024 by 512 target gives {0, 0, 1024, 512}
// whatever the camera's rectangle is. Without a device or an active target, the camera's pixel
// rectangle is rounded instead.
RectInt CopyArea(Camera& camera, RenderDevice* device) {
  RectInt area{0, 0, 0, 0};
  RenderTarget* active = device != nullptr ? GetActiveRenderTarget(*device, 0) : nullptr;
  if (active != nullptr) {
    area = {0, 0, active->width, active->height};
  } else {
    RoundRectToPixels(area, camera.ComputePixelRect());
  }
  return area;
}

// Scale 1 and offset 0, so shaders sample the copy with unchanged coordinates.
ShaderVector StandardScaleOffset() { return {1.0f, 1.0f, 0.0f, 0.0f}; }

void PublishTarget(ShaderValueSheet& sheet, int32_t name, const RenderTarget& target) {
  const SheetTextureSource source = DescribeTextureForSheet(target);
  const ShaderVector so = StandardScaleOffset();
  sheet.SetTextureWithScaleOffset(name, &source, so.x, so.y, so.z, so.w);
}

void CopyHook(int32_t name, ShaderRenderState* globalState) { ApplyScreenCopy(name, globalState); }

}  // namespace

ScreenCopyEntry* ScreenCopyEntry::Construct(MemoryTag memoryTag) {
  void* memory = AllocateAligned(sizeof(ScreenCopyEntry), memoryTag, alignof(ScreenCopyEntry), __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_ERROR("A screen copy could not be prepared: out of memory");
    return nullptr;
  }
  // The empty braces zero the texture, rectangle and surface, so an entry that is not filled yet
  // holds no stray pointer. The sheet still needs its own Construct with the same tag.
  auto* entry = new (memory) ScreenCopyEntry{};
  entry->values.Construct(memoryTag);
  entry->flags.store(0, std::memory_order_relaxed);
  return entry;
}

void ScreenCopyMap::Construct(MemoryTag tag) {
  memoryTag = tag;
  entries = DynamicArray<ScreenCopyMapItem>{};
  entries.tag = tag;
}

void ScreenCopyMap::Destroy() {
  for (size_t i = 0; i < entries.size; ++i) {
    // The sheet's storage goes first, then the entry's destructor, then the memory. The tag has to
    // be the one the entry was constructed with, which is why PrepareScreenCopy passes the map's
    // tag.
    ScreenCopyEntry* entry = entries[i].entry;
    entry->values.DestroyStorage();
    entry->~ScreenCopyEntry();
    FreeTagged(entry, memoryTag);
  }
  entries.FreeStorage();
}

// Binary search for the first name not below the wanted one. With names 3, 7, 9 and a search for
// 7, the range 0 to 3 shrinks to 0 to 1, then to 1 to 1, and entry 1 matches.
ScreenCopyEntry* ScreenCopyMap::Find(int32_t name) const {
  size_t low = 0, high = entries.size;
  while (low < high) {
    const size_t middle = (low + high) / 2;
    if (entries[middle].name < name) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low < entries.size && entries[low].name == name ? entries[low].entry : nullptr;
}

// Keeps the ascending order that Find depends on. Duplicates are not checked here, so the caller
// looks the name up first. On failure the entry still belongs to the caller.
bool ScreenCopyMap::Insert(int32_t name, ScreenCopyEntry* entry) {
  size_t position = 0;
  while (position < entries.size && entries[position].name < name) ++position;
  if (entries.Insert(position, ScreenCopyMapItem{name, entry}) == nullptr) {
    ENGINE_ERROR("A screen copy could not be recorded for the camera: out of memory");
    return false;
  }
  return true;
}

int32_t GetDefaultScreenCopyName() {
  // Looked up again when the name registry starts anew: ids asked for before it runs are -1.
  static thread_local RegistryKeptValue<int32_t> kept;
  return kept.Get([] { return ShaderPropertyName::IdFromString(kDefaultScreenCopyName); });
}

RenderTarget* GrabScreenToTexture(Camera& camera, int32_t name, bool unnamed, bool copyNow, bool* alreadyCopied) {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  const RectInt area = CopyArea(camera, device);
  *alreadyCopied = false;
  const bool hdr = camera.IsHdrInEffect();
  RenderTarget* target = nullptr;
  if (unnamed) {
    // The previous unnamed copy goes back before a new one is acquired, so at most one is held at
    // a time.
    if (gUnnamedCopy != nullptr) GetRenderTargetPool().Release(gUnnamedCopy);
    gUnnamedCopy = nullptr;
    target = AcquireCopyTarget(area.width, area.height, hdr);
    gUnnamedCopy = target;
  } else {
    for (size_t i = 0; i < gNamedCopies.size; ++i) {
      if (gNamedCopies[i].name == name && gNamedCopies[i].target != nullptr) {
        *alreadyCopied = true;
        return gNamedCopies[i].target;
      }
    }
    target = AcquireCopyTarget(area.width, area.height, hdr);
    // A null target is kept too: the search skips it, and later uses try the pool again.
    if (gNamedCopies.PushBack(NamedCopy{name, target}) == nullptr) {
      ENGINE_ERROR("A named screen copy could not be recorded: out of memory");
      // Without a list entry ReleaseScreenCopies could not find this target, so it goes back at
      // once.
      if (target != nullptr) GetRenderTargetPool().Release(target);
      return nullptr;
    }
  }
  if (target != nullptr) {
    // The target is created before any copy, and PrepareScreenCopy reads its texture id and
    // surface afterwards. With copyNow false the target is made ready but its content is not
    // written here.
    target->Create();
    target->SetTexelHeightPositive(false);
    if (copyNow) CopyArea(*target, area);
    target->SetFilterMode(kBilinearFilter);
  }
  return target;
}

void ApplyScreenCopy(int32_t name, ShaderRenderState* globalState) {
  CameraRegistry* registry = GetCameraRegistry();
  Camera* camera = registry != nullptr ? registry->GetCurrentCamera() : nullptr;
  if (camera == nullptr || globalState == nullptr) return;
  // Remembered before the name is replaced, because after that an unnamed copy looks like a named
  // one.
  const bool unnamed = name == -1;
  if (unnamed) name = GetDefaultScreenCopyName();
  bool alreadyCopied = false;
  RenderTarget* target = GrabScreenToTexture(*camera, name, unnamed, true, &alreadyCopied);
  // A named copy that already exists is published again, though nothing was copied this time.
  if (target != nullptr) PublishTarget(globalState->globalValues, name, *target);
}

bool PrepareScreenCopy(ScreenCopyMap* screenCopyMap, ShaderPass* pass, Camera& camera) {
  if (screenCopyMap == nullptr || pass == nullptr) return false;
  const bool unnamed = pass->screenCopyTextureName == -1;
  const int32_t name = unnamed ? GetDefaultScreenCopyName() : pass->screenCopyTextureName;
  // One entry serves every pass of that name in this map, unnamed passes included; they share the
  // default name.
  if (screenCopyMap->Find(name) != nullptr) return true;
  bool alreadyCopied = false;
  RenderTarget* target = GrabScreenToTexture(camera, name, unnamed, false, &alreadyCopied);
  if (target == nullptr || target->textureId == 0) return false;
  ScreenCopyEntry* entry = ScreenCopyEntry::Construct(screenCopyMap->memoryTag);
  if (entry == nullptr) return false;
  // The target itself stays with the file-level holders, so the failure paths below free the entry
  // but not the target.
  entry->texture = static_cast<int32_t>(target->textureId);
  entry->surface = target->colorSurface;
  // The rectangle follows the camera's pixel rectangle even when the target was sized from an
  // active render target, hence the clipping to the target's size.
  RectInt area{0, 0, 0, 0};
  RoundRectToPixels(area, camera.ComputePixelRect());
  ClampGrabRect(target->width, target->height, &area.x, &area.y, &area.width, &area.height);
  entry->rect[0] = area.x;
  entry->rect[1] = area.y;
  entry->rect[2] = area.width;
  entry->rect[3] = area.height;
  PublishTarget(entry->values, name, *target);
  // Starts as 1 for an unnamed copy, 2 for a named one whose target was already recorded, and 0
  // for a new named one. A start of 2 makes the draws skip the device copy.
  entry->flags.store(static_cast<uint8_t>((unnamed ? kScreenCopyUnnamed : 0) | (alreadyCopied ? kScreenCopyDone : 0)),
                     std::memory_order_relaxed);
  if (!screenCopyMap->Insert(name, entry)) {
    entry->values.DestroyStorage();
    entry->~ScreenCopyEntry();
    FreeTagged(entry, screenCopyMap->memoryTag);
    return false;
  }
  // The global values already refer to the target here, before a draw has filled it.
  if (ShaderRenderState* global = GetGlobalShaderRenderState()) {
    global->globalValues.CopyTextureProperty(name, entry->values);
  }
  return true;
}

void ApplyPreparedScreenCopy(int32_t name, ShaderRenderState* globalState, ScreenCopyMap* screenCopyMap) {
  if (screenCopyMap == nullptr) return;
  if (name == -1) name = GetDefaultScreenCopyName();
  ScreenCopyEntry* entry = screenCopyMap->Find(name);
  if (entry == nullptr) return;
  // The old flags decide who copies. A new named entry gives 0 to the first draw, which copies,
  // and 2 to the next, which does not. An unnamed entry gives 1, then 3, and both copy.
  const uint8_t before = entry->flags.fetch_or(kScreenCopyDone, std::memory_order_acq_rel);
  if ((before & kScreenCopyUnnamed) != 0 || (before & kScreenCopyDone) == 0) {
    if (RenderDevice* device = GetCurrentRenderDevice()) {
      device->GrabIntoRenderSurface(entry->surface, nullptr, entry->rect[0], entry->rect[1], entry->rect[2],
                                    entry->rect[3]);
    }
  }
  // Published even when another draw made the copy, since this draw may have its own state.
  if (globalState != nullptr) globalState->globalValues.CopyTextureProperty(name, entry->values);
}

void ReleaseScreenCopies() {
  RenderTargetPool& pool = GetRenderTargetPool();
  if (gUnnamedCopy != nullptr) pool.Release(gUnnamedCopy);
  gUnnamedCopy = nullptr;
  for (size_t i = 0; i < gNamedCopies.size; ++i) {
    if (gNamedCopies[i].target != nullptr) pool.Release(gNamedCopies[i].target);
  }
  // Only the count is reset, so the next camera starts with an empty list.
  gNamedCopies.size = 0;
}

void ResetScreenCopies() {
  gUnnamedCopy = nullptr;
  gNamedCopies.size = 0;
}

// Names recorded with a null target are counted too.
int32_t GetNamedScreenCopyCount() { return static_cast<int32_t>(gNamedCopies.size); }

void InstallScreenCopyHooks() {
  ScreenCopyHooks hooks;
  hooks.applyScreenCopy = &CopyHook;
  hooks.applyPreparedScreenCopy = &ApplyPreparedScreenCopy;
  SetScreenCopyHooks(hooks);
}
