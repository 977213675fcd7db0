/*
 * Maps device texture ids to Texture pointers with a binary search over one array sorted by id.
 * Registration inserts at the place the search gives and removal closes the gap, so the order
 * holds without sorting. The registry borrows the textures: nothing here frees one, so an id
 * should be unregistered before its texture goes away.
 */
#include "render/textures/texture_id_registry.h"

#include <algorithm>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"

namespace {

struct RegistryEntry {
  uint32_t id;
  Texture* texture;
};

struct Registry {
  DynamicArray<RegistryEntry> entries;  // sorted by id
};

Registry* gRegistry = nullptr;

// Finds the first entry whose id is not below the given one: with ids 3, 7 and 9, asking for 8
// gives the entry of 9, and 10 gives end(). Callers must therefore test for end() and then compare
// the id, and must have checked gRegistry for null.
RegistryEntry* LowerBound(uint32_t id) {
  return std::lower_bound(gRegistry->entries.begin(), gRegistry->entries.end(), id,
                          [](const RegistryEntry& entry, uint32_t key) { return entry.id < key; });
}

}  // namespace

// A second call keeps the existing table and its entries and returns true.
bool CreateTextureIdRegistry() {
  if (gRegistry != nullptr) return true;
  gRegistry = NewTagged<Registry>(kMemoryTagTextureRegistry);
  if (gRegistry == nullptr) return false;
  gRegistry->entries.tag = kMemoryTagTextureRegistry;
  return true;
}

void DestroyTextureIdRegistry() {
  if (gRegistry == nullptr) return;
  // The array's storage is freed while the Registry that holds it still exists. Clearing the
  // pointer afterwards lets a later create start afresh.
  gRegistry->entries.FreeStorage();
  DeleteTagged(gRegistry, kMemoryTagTextureRegistry);
  gRegistry = nullptr;
}

bool HasTextureIdRegistry() { return gRegistry != nullptr; }

void RegisterTextureId(uint32_t textureId, Texture* texture) {
  if (gRegistry == nullptr) return;
  RegistryEntry* at = LowerBound(textureId);
  if (at != gRegistry->entries.end() && at->id == textureId) return;
  // Insert is given an index, not the pointer, which would no longer be valid if the array moved
  // to grow.
  const size_t position = static_cast<size_t>(at - gRegistry->entries.begin());
  if (gRegistry->entries.Insert(position, RegistryEntry{textureId, texture}) == nullptr) {
    ENGINE_ERROR("Out of memory registering texture id %u", textureId);
  }
}

void UnregisterTextureId(uint32_t textureId) {
  if (gRegistry == nullptr) return;
  RegistryEntry* at = LowerBound(textureId);
  if (at == gRegistry->entries.end() || at->id != textureId) return;
  // Moves the later entries down by one, which keeps them sorted; the storage itself is not
  // shrunk.
  std::copy(at + 1, gRegistry->entries.end(), at);
  --gRegistry->entries.size;
}

Texture* FindTextureById(uint32_t textureId) {
  if (gRegistry == nullptr) return nullptr;
  RegistryEntry* at = LowerBound(textureId);
  return at != gRegistry->entries.end() && at->id == textureId ? at->texture : nullptr;
}

int32_t GetRegisteredTextureIdCount() {
  return gRegistry != nullptr ? static_cast<int32_t>(gRegistry->entries.size) : 0;
}
