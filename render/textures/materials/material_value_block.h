// MaterialValueBlock: the built state of a material, shared by several materials after a copy and
// made private by every writer first (copy on write): the sheet handed to the shader's passes, the
// enabled keywords, the two state keys, tag overrides and, per pass, a small cache of recorded device
// calls. No lock guards the caches: one thread applies a block's passes at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/threads/mutex.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "serialization/shader/keyword_names.h"

class DeviceCommandList;
class Shader;
class ShaderPass;

constexpr MemoryTag kMemoryTagMaterialBlock = 21;

// One recorded variant of a pass: the device calls of one application, the keyword set it was made
// for and what the application returned.
struct MaterialPassStateEntry {
  DeviceCommandList* recorded = nullptr;  // one reference, the entry's
  ShaderKeywordSet key;
  const uint32_t* result = nullptr;
};

// Four variants, most recent first. Each order byte names a slot, with 0x80 once the slot holds an
// entry; a fresh cache orders 3, 2, 1, 0 so that slots fill in the order 0, 1, 2, 3.
struct MaterialPassStateCache {
  static constexpr int32_t kSlotCount = 4;
  static constexpr uint8_t kValid = 0x80;

  MaterialPassStateEntry slots[kSlotCount];
  uint8_t order[kSlotCount] = {3, 2, 1, 0};

  // The entry recorded for exactly this keyword set, made the most recent; null when none.
  MaterialPassStateEntry* Lookup(const ShaderKeywordSet& keywords);
  // Takes over the entry's reference, replacing the least recent slot.
  void Store(const MaterialPassStateEntry& entry);
  void Release();
};

struct TagOverride {
  int32_t name;
  int32_t value;
};

class MaterialValueBlock {
 public:
  enum : uint32_t { kPropertiesBuilt = 1, kStateKeysStale = 2, kBeingRebuilt = 4 };

  MaterialValueBlock();
  // Copies everything but the pass caches, which start empty; one reference.
  MaterialValueBlock(const MaterialValueBlock& other);
  ~MaterialValueBlock();
  MaterialValueBlock& operator=(const MaterialValueBlock&) = delete;

  void AddReference() { referenceCount.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; the last destroys and frees the block.
  void Release();
  bool IsShared() const { return referenceCount.load(std::memory_order_acquire) != 1; }

  // Draw chunks of one list record at once and share the block, so the pass caches are reached only
  // under passCacheLock: a look-up hands out the recorded list with a reference of the caller's (a
  // store may replace the entry the moment the lock is let go), and a store takes the lock again.
  // Null result: nothing recorded for these keywords.
  DeviceCommandList* TakeCachedPass(const ShaderPass* pass, const ShaderKeywordSet& keywords,
                                    const uint32_t** result);
  // Takes over the entry's reference.
  void StoreCachedPass(const ShaderPass* pass, const MaterialPassStateEntry& entry);
  void ClearPassCaches();
  // Entry point for tests' checks: the cached passes; game has no reader.
  size_t PassCacheCount() const;

  // The override value of a tag name, or -1.
  int32_t FindTagOverride(int32_t name) const;
  // Stores the value for the name (sorted by name), or removes the name's entry for a value < 0.
  void SetTagOverride(int32_t name, int32_t value);

  std::atomic<int32_t> referenceCount{1};
  Shader* shaderObject = nullptr;
  ShaderValueSheet sheet;
  ShaderKeywordSet keywordMask;
  int32_t specialPassKey = 0;
  int32_t renderStateKey = 0;
  uint32_t flags = 0;
  int32_t builderId = 0;
  std::vector<TagOverride> tagOverrides;
  std::vector<const ShaderPass*> passKeys;
  std::vector<MaterialPassStateCache> passCaches;

 private:
  MaterialPassStateCache& FindOrAddPassCache(const ShaderPass* pass);
  mutable Mutex passCacheLock;
};
