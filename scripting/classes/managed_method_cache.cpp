#include "scripting/classes/managed_method_cache.h"

#include <cstring>
#include <new>

#include "foundation/containers/int_hash_map.h"
#include "foundation/hashes/murmur_hash.h"
#include "objects/interfaces/engine_event_lists.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_class_helpers.h"

namespace {

struct MethodCacheKey {
  ManagedClass* klass;
  uint32_t nameHash;
};
struct MethodCacheKeyHash {
  uint32_t operator()(const MethodCacheKey& key) const {
    // The name hash is mixed already; the class's address (16-byte aligned) only spreads it.
    auto bits = reinterpret_cast<uintptr_t>(key.klass);
    return key.nameHash ^ (static_cast<uint32_t>(bits >> 4) * 0x9E3779B1u);
  }
};
struct MethodCacheKeyEqual {
  bool operator()(const MethodCacheKey& a, const MethodCacheKey& b) const {
    return a.klass == b.klass && a.nameHash == b.nameHash;
  }
};
// Names up to kShortNameLength bytes are kept in the bucket itself, so that a hit reads no other
// memory; longer ones in a copy under the cache's tag.
constexpr uint8_t kShortNameLength = 22;
constexpr uint8_t kLongName = 0xFF;
struct MethodCacheEntry {
  ManagedMethod* method;
  uint8_t isInstance;
  uint8_t shortLength;  // kLongName: the name is longName
  char shortName[kShortNameLength];
  char* longName;

  bool Holds(const char* name, size_t length) const {
    if (shortLength == kLongName) return std::memcmp(longName, name, length + 1) == 0;
    return shortLength == length && std::memcmp(shortName, name, length) == 0;
  }
};
using MethodCacheMap = IntHashMap<MethodCacheKey, MethodCacheEntry, MethodCacheKeyHash, MethodCacheKeyEqual>;

// Made on first use and kept for the whole run (never destroyed: reports and lookups may come late).
alignas(MethodCacheMap) unsigned char gMapStorage[sizeof(MethodCacheMap)];
MethodCacheMap* gMap = nullptr;

MethodCacheMap& Map() {
  if (gMap == nullptr) {
    gMap = new (gMapStorage) MethodCacheMap(0, kMemoryTagManagedMethodCache);
    gMap->SetEmptyKey({{nullptr, 0}, {}});
    gMap->SetDeletedKey({{nullptr, 1}, {}});
  }
  return *gMap;
}

// False when a long name could not be copied (nothing is then cached).
bool MakeEntry(ManagedMethodRef method, const char* name, size_t length, MethodCacheEntry& entry) {
  entry = MethodCacheEntry{method.method, method.isInstance, 0, {}, nullptr};
  if (length <= kShortNameLength) {
    entry.shortLength = static_cast<uint8_t>(length);
    std::memcpy(entry.shortName, name, length);
    return true;
  }
  entry.shortLength = kLongName;
  entry.longName = static_cast<char*>(ENGINE_ALLOCATE(length + 1, kMemoryTagManagedMethodCache));
  if (entry.longName == nullptr) return false;
  std::memcpy(entry.longName, name, length + 1);
  return true;
}

// Every assembly load starts with an empty cache.
[[maybe_unused]] const bool gClearsAfterLoads =
    AddCallbackOnce(GetEngineEventList(kEventListScriptManager), &ClearManagedMethodCache);

}  // namespace

ManagedMethodRef FindManagedMethodCached(ManagedClass* klass, const char* methodName) {
  if (klass == nullptr || methodName == nullptr) return {};
  size_t length = std::strlen(methodName);
  uint32_t hash = MurmurHash2(methodName, static_cast<uint32_t>(length), kManagedMethodCacheSeed);
  MethodCacheMap& map = Map();
  MethodCacheKey key{klass, hash};
  auto found = map.Find(key);
  if (found != map.end()) {
    const MethodCacheEntry& entry = found->value;
    if (entry.Holds(methodName, length)) return {entry.method, entry.isInstance};
    // Another name of this class with the same hash holds the entry.
    return FindManagedMethodInHierarchy(klass, methodName, kMethodSearchInstanceOnly);
  }
  ManagedMethodRef method = FindManagedMethodInHierarchy(klass, methodName, kMethodSearchInstanceOnly);
  MethodCacheEntry entry;
  if (!MakeEntry(method, methodName, length, entry)) return method;  // the next call searches again
  if (!map.Insert(key, entry).second) ENGINE_FREE(entry.longName, kMemoryTagManagedMethodCache);
  return method;
}

void ClearManagedMethodCache() {
  if (gMap == nullptr) return;
  for (auto& bucket : *gMap) ENGINE_FREE(bucket.value.longName, kMemoryTagManagedMethodCache);
  gMap->Clear();
}

uint32_t GetManagedMethodCacheSize() { return gMap != nullptr ? gMap->GetSize() : 0; }
