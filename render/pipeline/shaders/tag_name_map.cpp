/*
 * Gives shader tag names stable numbers through one global map. Create has to run first; Lookup
 * then goes to Insert, which returns the known id or stores its own copy of the name under the
 * next number. Entries are never removed singly, so an id keeps its meaning until Destroy frees
 * the whole map. A read-write lock guards the map's contents, not the global pointer itself.
 */
#include "render/pipeline/shaders/tag_name_map.h"

#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"

namespace {

constexpr MemoryTag kMemoryTagTagNames = 20;

// In id order; the lengths are those the tag code expects (9, 12, 15, 6, 8, 12, 4, 5, 14, 20, 15,
// 13, 9).
const char* const kBuiltinTagNames[kBuiltinTagNameCount] = {
    "LightMode", "RenderFamily", "PreviewGeometry", "Sketch", "Overlays", "SceneCapture", "True", "Queue",
    "DisableBatches", "SubShaderEnabledWhen", "IgnoresLighting", "BatchedLights", "NoShadows"};

NameToIdMap* gMap = nullptr;

}  // namespace

bool NameToIdMap::NameLess::operator()(const char* a, const char* b) const {
  return CompareStringsIgnoreCase(a, b) < 0;
}

bool NameToIdMap::Create() {
  if (gMap != nullptr) return false;
  void* memory = AllocateTagged(sizeof(NameToIdMap), 16, kMemoryTagTagNames, 0, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "The shader tag name map cannot be made: out of memory");
    return false;
  }
  gMap = new (memory) NameToIdMap;
  // The array order fixes the ids: the map starts empty, so the first name gets 0 and the
  // thirteenth 12, matching BuiltinTagName.
  for (const char* name : kBuiltinTagNames) gMap->Insert(name);
  return true;
}

void NameToIdMap::Destroy() {
  NameToIdMap* map = gMap;
  if (map == nullptr) return;
  gMap = nullptr;
  // The map owns its key texts. Only its destructor runs after this, and that compares no keys.
  for (auto& entry : map->ids_) FreeTagged(const_cast<char*>(entry.first), kMemoryTagTagNames);
  map->~NameToIdMap();
  FreeTagged(map, kMemoryTagTagNames);
}

NameToIdMap* NameToIdMap::Get() { return gMap; }

int32_t NameToIdMap::Find(const char* name) {
  lock_.LockRead();
  auto found = ids_.find(name);
  const int32_t id = found != ids_.end() ? found->second : -1;
  lock_.UnlockRead();
  return id;
}

int32_t NameToIdMap::Insert(const char* name) {
  const int32_t known = Find(name);
  if (known >= 0) return known;
  const size_t length = std::strlen(name);
  // The copy is made before the write lock is taken, so other threads do not spin while memory is
  // allocated.
  char* copy = static_cast<char*>(AllocateTagged(length + 1, 16, kMemoryTagTagNames, 0, __FILE__, __LINE__));
  if (copy == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "The shader tag '%s' cannot be numbered: out of memory", name);
    return -1;
  }
  std::memcpy(copy, name, length + 1);
  lock_.LockWrite();
  // Searched again because another thread may have added the name between Find's unlock and this
  // lock; its id is then used and the spare copy freed.
  auto found = ids_.find(copy);
  if (found != ids_.end()) {
    const int32_t id = found->second;
    lock_.UnlockWrite();
    FreeTagged(copy, kMemoryTagTagNames);
    return id;
  }
  // The size before insertion is the next free id: 13 for the first name after the built-in ones.
  const int32_t id = static_cast<int32_t>(ids_.size());
  ids_.emplace(copy, id);
  lock_.UnlockWrite();
  return id;
}

int32_t NameToIdMap::Lookup(const char* name) {
  NameToIdMap* map = gMap;
  if (map == nullptr) {
    ENGINE_ERROR("The shader tag '%s' is looked up before the shader system started", name);
    return -1;
  }
  return map->Insert(name);
}

int32_t NameToIdMap::Lookup(const CoreString& name) { return Lookup(name.CStr()); }

CoreString NameToIdMap::GetName(int32_t id) {
  NameToIdMap* map = gMap;
  if (map != nullptr) {
    map->lock_.LockRead();
    // The map is ordered by name, so finding an id takes a walk over all entries. The text is
    // copied while the lock is still held.
    for (const auto& [name, number] : map->ids_) {
      if (number == id) {
        CoreString text(name);
        map->lock_.UnlockRead();
        return text;
      }
    }
    map->lock_.UnlockRead();
  }
  return CoreString(kUnknownTagNameText);
}

int32_t NameToIdMap::Count() {
  lock_.LockRead();
  const int32_t count = static_cast<int32_t>(ids_.size());
  lock_.UnlockRead();
  return count;
}
