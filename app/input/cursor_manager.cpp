#include "app/input/cursor_manager.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "foundation/containers/dynamic_array.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"

namespace {

const CursorBackend kOsBackend = {&CreateOsCursor, &DestroyOsCursor, &GetSystemArrowCursor, &ShowOsCursor,
                                  &GetOsCursorSize};
const CursorBackend* gBackend = &kOsBackend;

int32_t ObjectIdAsTextureId(Object* texture) { return texture->GetObjectId(); }
bool NoImageSize(Object*, int32_t&, int32_t&) { return false; }
bool NoImage(Object*, ImageView&) { return false; }
Object* ResolveThroughObjectTable(GlobalObjectId id) { return ResolveObjectReference(&id); }
bool CursorShown() { return true; }
const CursorTextureServices kNoTextures = {&ObjectIdAsTextureId, &NoImageSize, &NoImage, &ResolveThroughObjectTable,
                                           &CursorShown};
const CursorTextureServices* gTextures = &kNoTextures;

// The hotspot a cursor was asked for is kept apart from the record's: a hardware cursor's hotspot is
// scaled to the cursor size, and comparing a request with the scaled one would remake the cursor of
// every texture whose size is not the cursor size on every call.
struct CacheEntry {
  int32_t textureId;
  CursorRecord record;
  float requestedX;
  float requestedY;
};

struct CursorManager {
  CursorRecord defaultCursor;
  CursorRecord active;
  bool defaultIsSystem = false;
  bool activeIsDefault = false;
  DynamicArray<CacheEntry> cache;  // sorted by texture id

  CursorManager() {
    ZeroFourWords(&cache);
    cache.tag = kMemoryTagDefault;
  }
  CacheEntry* Find(int32_t id) {
    CacheEntry* at = LowerBound(id);
    return at != cache.end() && at->textureId == id ? at : nullptr;
  }
  CacheEntry* LowerBound(int32_t id) {
    return std::lower_bound(cache.begin(), cache.end(), id,
                            [](const CacheEntry& entry, int32_t key) { return entry.textureId < key; });
  }
  void Erase(CacheEntry* entry) {
    std::move(entry + 1, cache.end(), entry);
    --cache.size;
  }
};

CursorManager* gManager = nullptr;

CursorManager* Manager() {
  if (gManager == nullptr) {
    gManager = new (std::nothrow) CursorManager();
    if (gManager == nullptr) ENGINE_REPORT(kReportMemoryError, "Could not create the cursor manager");
  }
  return gManager;
}

void DestroyHandle(OsCursorHandle handle) {
  if (handle != 0) gBackend->destroy(handle);
}

bool SameHotspot(const CacheEntry& entry, float x, float y) {
  return std::fabs(x - entry.requestedX) <= kCursorHotspotTolerance &&
         std::fabs(y - entry.requestedY) <= kCursorHotspotTolerance;
}

}  // namespace

void SetCursorBackend(const CursorBackend* backend) { gBackend = backend != nullptr ? backend : &kOsBackend; }

void SetCursorTextureServices(const CursorTextureServices* services) {
  gTextures = services != nullptr ? services : &kNoTextures;
}

OsCursorHandle CreateCursorFromPixels(const uint32_t* pixels, int32_t width, int32_t height, float hotspotX,
                                      float hotspotY) {
  return gBackend->create(pixels, width, height, static_cast<int32_t>(std::trunc(hotspotX)),
                          static_cast<int32_t>(std::trunc(hotspotY)));
}

CursorRecord MakeCursorRecord(Object* texture, float hotspotX, float hotspotY, int32_t mode) {
  if (mode == kCursorModeSoftware) return {0, texture->GetObjectId(), hotspotX, hotspotY};
  int32_t cursorWidth = 0, cursorHeight = 0;
  gBackend->cursorSize(cursorWidth, cursorHeight);
  int32_t textureWidth = 0, textureHeight = 0;
  CursorRecord record{0, 0, hotspotX, hotspotY};
  if (!gTextures->imageSize(texture, textureWidth, textureHeight) || textureWidth <= 0 || textureHeight <= 0) {
    return record;  // no image data: a record without a cursor
  }
  record.hotspotX = static_cast<float>(cursorWidth) / static_cast<float>(textureWidth) * hotspotX;
  record.hotspotY = static_cast<float>(cursorHeight) / static_cast<float>(textureHeight) * hotspotY;
  ImageView image;
  if (!image.Allocate(cursorWidth, cursorHeight, kPixelFormatRGBA32) || image.pixels == nullptr) return record;
  if (gTextures->blitLevel0(texture, image)) {
    record.handle = CreateCursorFromPixels(reinterpret_cast<const uint32_t*>(image.pixels), cursorWidth, cursorHeight,
                                           record.hotspotX, record.hotspotY);
  }
  image.Free();
  return record;
}

void ApplyActiveCursor() {
  CursorManager* manager = Manager();
  if (manager == nullptr || !gTextures->isCursorShown()) return;
  // The settings name the default before the window's display exists; the arrow is fetched once it
  // does, rather than showing the invisible cursor for good.
  if (manager->defaultIsSystem && manager->defaultCursor.handle == 0) {
    manager->defaultCursor.handle = gBackend->systemArrow();
    if (manager->activeIsDefault) manager->active.handle = manager->defaultCursor.handle;
  }
  gBackend->show(manager->active.handle);
}

void SetCursorImage(Object* texture, float hotspotX, float hotspotY, int32_t mode) {
  CursorManager* manager = Manager();
  if (manager == nullptr) return;
  if (texture == nullptr) {
    manager->active = manager->defaultCursor;
    manager->activeIsDefault = true;
    ApplyActiveCursor();
    return;
  }
  // Room for the new entry first, so a refusal changes nothing.
  DynamicArray<CacheEntry>& cache = manager->cache;
  if (cache.Capacity() < cache.size + 1 && !cache.ReserveElements(std::max<size_t>(cache.Capacity() * 2, 16))) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for another cursor");
    return;
  }
  const int32_t id = gTextures->textureId(texture);
  if (CacheEntry* entry = manager->Find(id)) {
    const CursorRecord& cached = entry->record;
    bool usable = true;
    if (mode == kCursorModeAuto) {
      usable = cached.handle != 0;
    } else if (mode == kCursorModeSoftware) {
      usable = cached.texture != 0 && gTextures->resolve(cached.texture) != nullptr;
    }
    if (usable && SameHotspot(*entry, hotspotX, hotspotY)) {
      manager->active = cached;
      manager->activeIsDefault = false;
      ApplyActiveCursor();
      return;
    }
    DestroyHandle(cached.handle);
    manager->Erase(entry);
  }
  // Full: the cursors of the smallest texture ids go first.
  while (manager->cache.size >= kCursorCacheLimit) {
    DestroyHandle(manager->cache[0].record.handle);
    manager->Erase(manager->cache.begin());
  }
  const CursorRecord made = MakeCursorRecord(texture, hotspotX, hotspotY, mode);
  const size_t at = static_cast<size_t>(manager->LowerBound(id) - manager->cache.begin());
  cache.Insert(at, CacheEntry{id, made, hotspotX, hotspotY});  // cannot fail: room was made above
  manager->active = made;
  manager->activeIsDefault = false;
  ApplyActiveCursor();
}

void SetDefaultCursor(Object* texture, float hotspotX, float hotspotY) {
  CursorManager* manager = Manager();
  if (manager == nullptr) return;
  // A default made from a texture belongs to the manager alone: the one it replaces goes.
  if (!manager->defaultIsSystem) DestroyHandle(manager->defaultCursor.handle);
  if (texture != nullptr) {
    manager->defaultCursor = MakeCursorRecord(texture, hotspotX, hotspotY, kCursorModeAuto);
    manager->defaultIsSystem = false;
  } else {
    manager->defaultCursor = {gBackend->systemArrow(), 0, manager->defaultCursor.hotspotX,
                              manager->defaultCursor.hotspotY};
    manager->defaultIsSystem = true;
  }
  manager->active = manager->defaultCursor;
  manager->activeIsDefault = true;
}

bool HandleCursorMessage(uint32_t message) {
  if (message != kCursorMessageSetCursor && message != kCursorMessageMouseMove) return false;
  if (!gTextures->isCursorShown()) return false;
  ApplyActiveCursor();
  return message == kCursorMessageSetCursor;
}

Object* GetSoftwareCursorTexture() {
  CursorManager* manager = Manager();
  if (manager == nullptr || manager->active.handle != 0 || manager->active.texture == 0) return nullptr;
  return gTextures->resolve(manager->active.texture);
}

void GetCursorHotspot(float& x, float& y) {
  CursorManager* manager = Manager();
  x = manager != nullptr ? manager->active.hotspotX : 0.0f;
  y = manager != nullptr ? manager->active.hotspotY : 0.0f;
}

void DestroyCursorManager() {
  if (gManager == nullptr) return;
  if (!gManager->defaultIsSystem) DestroyHandle(gManager->defaultCursor.handle);
  for (const CacheEntry& entry : gManager->cache) DestroyHandle(entry.record.handle);
  gManager->cache.FreeStorage();
  delete gManager;
  gManager = nullptr;
}

uint32_t GetCursorCacheCount() { return gManager != nullptr ? static_cast<uint32_t>(gManager->cache.size) : 0; }
