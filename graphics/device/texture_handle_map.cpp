/*
 * Keeps one hash map behind a global pointer, with a single spin word guarding both the pointer
 * and the contents. Create publishes the map and Destroy takes it away; the other operations test
 * the pointer under the word, so they may run before the one or after the other. The native
 * records are only pointed to, and destroying the map does not free them.
 */
#include "graphics/device/texture_handle_map.h"

#include "foundation/containers/int_hash_map.h"
#include "foundation/threads/spin_read_write_word.h"

namespace {
constexpr MemoryTag kMemoryTagTextureHandleMap = 52;
// This id and the next mark empty and deleted buckets, so neither can be used for a texture.
constexpr TextureId kEmptyKey = -1;
constexpr TextureId kDeletedKey = -2;
using HandleMap = IntHashMap<TextureId, void*>;
// Written by the thread that owns the back-end device and by texture removal on the main thread:
// every access holds the word (look-ups as readers).
HandleMap* gMap = nullptr;
SpinReadWriteWord gWord;
}  // namespace

namespace TextureHandleMap {
bool Create() {
  SpinWriteHold hold(gWord);
  if (gMap != nullptr) return true;
  HandleMap* map = NewTagged<HandleMap>(kMemoryTagTextureHandleMap, 0u, kMemoryTagHashMapBuckets);
  if (map == nullptr) return false;
  map->SetEmptyKey({kEmptyKey, nullptr});
  map->SetDeletedKey({kDeletedKey, nullptr});
  // Published only once both marker keys are set.
  gMap = map;
  return true;
}

void Destroy() {
  SpinWriteHold hold(gWord);
  DeleteTagged(gMap, kMemoryTagTextureHandleMap);
  gMap = nullptr;
}

bool Exists() {
  SpinReadHold hold(gWord);
  return gMap != nullptr;
}

bool Set(TextureId texture, void* nativeTexture) {
  SpinWriteHold hold(gWord);
  if (gMap == nullptr) return false;
  auto found = gMap->Find(texture);
  if (found != gMap->end()) {
    found->value = nativeTexture;
    return true;
  }
  return gMap->Insert(texture, nativeTexture).second;
}

void Remove(TextureId texture) {
  SpinWriteHold hold(gWord);
  if (gMap != nullptr) gMap->Erase(texture);
}

void* Find(TextureId texture) {
  SpinReadHold hold(gWord);
  if (gMap == nullptr) return nullptr;
  auto found = gMap->Find(texture);
  return found != gMap->end() ? found->value : nullptr;
}
}  // namespace TextureHandleMap
