/*
 * Keeps a material's built state and, for each shader pass, four recorded command lists keyed by
 * keyword set. A caller first asks TakeCachedPass for a list; on null it applies the pass itself
 * and may hand the recording to StoreCachedPass. Both go through FindOrAddPassCache under
 * passCacheLock, and passKeys and passCaches stay parallel by index. The caches hold counted
 * references through raw pointers, so they must be emptied by Release, not merely destroyed. Tag
 * overrides form a separate list sorted by name.
 */
#include "render/textures/materials/material_value_block.h"

#include <algorithm>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "graphics/device/threaded/device_command_list.h"

MaterialPassStateEntry* MaterialPassStateCache::Lookup(const ShaderKeywordSet& keywords) {
  for (int32_t position = 0; position < kSlotCount; ++position) {
    const uint8_t byte = order[position];
    if ((byte & kValid) == 0) continue;
    MaterialPassStateEntry& entry = slots[byte & 3];
    if (!(entry.key == keywords)) continue;
    // Shifts the more recent bytes back over the hit's own place: a hit at position 3 turns 0x83,
    // 0x82, 0x81, 0x80 into 0x80, 0x83, 0x82, 0x81. The ranges overlap, hence memmove.
    std::memmove(order + 1, order, static_cast<size_t>(position));
    order[0] = byte;
    return &entry;
  }
  return nullptr;
}

void MaterialPassStateCache::Store(const MaterialPassStateEntry& entry) {
  const uint8_t victim = order[kSlotCount - 1] & 3;
  MaterialPassStateEntry& slot = slots[victim];
  // The old occupant's reference is dropped before the assignment overwrites its pointer; a slot
  // not filled yet passes null.
  ReleaseDeviceCommandList(slot.recorded);
  slot = entry;
  std::memmove(order + 1, order, kSlotCount - 1);
  order[0] = static_cast<uint8_t>(victim | kValid);
}

void MaterialPassStateCache::Release() {
  for (MaterialPassStateEntry& slot : slots) {
    ReleaseDeviceCommandList(slot.recorded);
    slot = MaterialPassStateEntry{};
  }
  for (int32_t i = 0; i < kSlotCount; ++i) order[i] = static_cast<uint8_t>(kSlotCount - 1 - i);
}

MaterialValueBlock::MaterialValueBlock() { sheet.Construct(kMemoryTagMaterialBlock); }

MaterialValueBlock::MaterialValueBlock(const MaterialValueBlock& other)
    : shaderObject(other.shaderObject),
      keywordMask(other.keywordMask),
      specialPassKey(other.specialPassKey),
      renderStateKey(other.renderStateKey),
      flags(other.flags & (kPropertiesBuilt | kStateKeysStale)),
      builderId(other.builderId),
      tagOverrides(other.tagOverrides) {
  sheet.Construct(kMemoryTagMaterialBlock);
  if (!sheet.CopyFrom(other.sheet)) flags &= ~kPropertiesBuilt;  // reported by the sheet; rebuilt on next use
}

MaterialValueBlock::~MaterialValueBlock() {
  // Destroying the vectors would not drop the command list references, so the caches are released
  // explicitly.
  ClearPassCaches();
  sheet.DestroyStorage();
}

void MaterialValueBlock::Release() {
  if (referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1) DeleteTagged(this, kMemoryTagMaterialBlock);
}

DeviceCommandList* MaterialValueBlock::TakeCachedPass(const ShaderPass* pass, const ShaderKeywordSet& keywords,
                                                      const uint32_t** result) {
  MutexLock hold(passCacheLock);
  MaterialPassStateEntry* entry = FindOrAddPassCache(pass).Lookup(keywords);
  if (entry == nullptr || entry->recorded == nullptr) return nullptr;
  // Taken while the lock is held, or a concurrent store could release the list first.
  entry->recorded->AddReference();
  *result = entry->result;
  return entry->recorded;
}

void MaterialValueBlock::StoreCachedPass(const ShaderPass* pass, const MaterialPassStateEntry& entry) {
  MutexLock hold(passCacheLock);
  FindOrAddPassCache(pass).Store(entry);
}

size_t MaterialValueBlock::PassCacheCount() const {
  MutexLock hold(passCacheLock);
  return passKeys.size();
}

// Call with passCacheLock held; the reference lasts only until the next addition or clear.
MaterialPassStateCache& MaterialValueBlock::FindOrAddPassCache(const ShaderPass* pass) {
  for (size_t i = 0; i < passKeys.size(); ++i) {
    if (passKeys[i] == pass) return passCaches[i];
  }
  passKeys.push_back(pass);
  passCaches.emplace_back();
  return passCaches.back();
}

void MaterialValueBlock::ClearPassCaches() {
  MutexLock hold(passCacheLock);
  for (MaterialPassStateCache& cache : passCaches) cache.Release();
  passKeys.clear();
  passCaches.clear();
}

int32_t MaterialValueBlock::FindTagOverride(int32_t name) const {
  auto found = std::lower_bound(tagOverrides.begin(), tagOverrides.end(), name,
                                [](const TagOverride& entry, int32_t key) { return entry.name < key; });
  return found != tagOverrides.end() && found->name == name ? found->value : -1;
}

void MaterialValueBlock::SetTagOverride(int32_t name, int32_t value) {
  // Gives the match or the insertion point that keeps the order: with names 2 and 5, name 4 goes
  // before 5.
  auto found = std::lower_bound(tagOverrides.begin(), tagOverrides.end(), name,
                                [](const TagOverride& entry, int32_t key) { return entry.name < key; });
  const bool present = found != tagOverrides.end() && found->name == name;
  if (value < 0) {
    if (present) tagOverrides.erase(found);
  } else if (present) {
    found->value = value;
  } else {
    tagOverrides.insert(found, {name, value});
  }
}
