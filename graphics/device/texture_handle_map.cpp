#include "graphics/device/texture_handle_map.h"

#include "foundation/containers/int_hash_map.h"

namespace {
constexpr MemoryTag kMemoryTagTextureHandleMap = 52;
constexpr TextureId kEmptyKey = -1;
constexpr TextureId kDeletedKey = -2;
using HandleMap = IntHashMap<TextureId, void*>;
// Used by the thread that owns the back-end device.
HandleMap* gMap = nullptr;
}  // namespace

namespace TextureHandleMap {
bool Create() {
  if (gMap != nullptr) return true;
  HandleMap* map = NewTagged<HandleMap>(kMemoryTagTextureHandleMap, 0u, kMemoryTagHashMapBuckets);
  if (map == nullptr) return false;
  map->SetEmptyKey({kEmptyKey, nullptr});
  map->SetDeletedKey({kDeletedKey, nullptr});
  gMap = map;
  return true;
}

void Destroy() {
  DeleteTagged(gMap, kMemoryTagTextureHandleMap);
  gMap = nullptr;
}

bool Exists() { return gMap != nullptr; }

bool Set(TextureId texture, void* nativeTexture) {
  if (gMap == nullptr) return false;
  auto found = gMap->Find(texture);
  if (found != gMap->end()) {
    found->value = nativeTexture;
    return true;
  }
  return gMap->Insert(texture, nativeTexture).second;
}

void Remove(TextureId texture) {
  if (gMap != nullptr) gMap->Erase(texture);
}

void* Find(TextureId texture) {
  if (gMap == nullptr) return nullptr;
  auto found = gMap->Find(texture);
  return found != gMap->end() ? found->value : nullptr;
}
}  // namespace TextureHandleMap
