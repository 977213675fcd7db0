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
    auto bits = reinterpret_cast<uintptr_t>(key.klass);
    return key.nameHash ^ JenkinsHash32(static_cast<uint32_t>(bits >> 4) ^ static_cast<uint32_t>(bits >> 36));
  }
};
struct MethodCacheKeyEqual {
  bool operator()(const MethodCacheKey& a, const MethodCacheKey& b) const {
    return a.klass == b.klass && a.nameHash == b.nameHash;
  }
};
struct MethodCacheEntry {
  ManagedMethodRef method;
  char* name;  // the copy compared on a hit, under the cache's tag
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

char* CopyName(const char* name, size_t length) {
  auto* copy = static_cast<char*>(ENGINE_ALLOCATE(length + 1, kMemoryTagManagedMethodCache));
  if (copy != nullptr) std::memcpy(copy, name, length + 1);
  return copy;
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
    if (entry.name != nullptr && std::memcmp(entry.name, methodName, length + 1) == 0) return entry.method;
    // Another name of this class with the same hash holds the entry.
    return FindManagedMethodInHierarchy(klass, methodName, kMethodSearchInstanceOnly);
  }
  ManagedMethodRef method = FindManagedMethodInHierarchy(klass, methodName, kMethodSearchInstanceOnly);
  // Without room for the name nothing is cached; the next call searches again.
  char* name = CopyName(methodName, length);
  if (name == nullptr) return method;
  if (!map.Insert(key, {method, name}).second) ENGINE_FREE(name, kMemoryTagManagedMethodCache);
  return method;
}

void ClearManagedMethodCache() {
  if (gMap == nullptr) return;
  for (auto& bucket : *gMap) ENGINE_FREE(bucket.value.name, kMemoryTagManagedMethodCache);
  gMap->Clear();
}

uint32_t GetManagedMethodCacheSize() { return gMap != nullptr ? gMap->GetSize() : 0; }
