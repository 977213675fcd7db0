/*
 * Keeps interface pointers in one array sorted by id, and hands plug-ins a two-function table that
 * leads to the same array. Looking up and registering build a missing registry, while withdrawing
 * and counting leave it missing. One mutex covers making and destroying the registry; another,
 * inside it, covers the array. The stored pointers are borrowed: withdrawing or destroying does
 * not free what they point at.
 */
#include "app/plugins/plugin_interface_table.h"

#include <new>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/threads/mutex.h"

namespace {

constexpr MemoryTag kMemoryTagPluginInterfaces = 6;

struct InterfaceEntry {
  PluginGuid id;
  void* pointer;
};

// Kept sorted by id: a look-up is a lower bound and an equality test.
struct InterfaceRegistry {
  Mutex mutex;
  DynamicArray<InterfaceEntry> entries;
};

// Never freed while plug-ins may run: static destructors of plug-ins may still ask for interfaces.
InterfaceRegistry* gRegistry = nullptr;
// Separate from the registry's own mutex, which does not exist until the registry does.
Mutex gCreationMutex;

void* TableGetInterface(PluginGuid id) { return GetPluginInterface(id); }
void TableRegisterInterface(PluginGuid id, void* pointer) { RegisterPluginInterface(id, pointer); }

PluginInterfaceTable gTable = {nullptr, nullptr};

InterfaceRegistry* EnsureRegistry() {
  if (gRegistry == nullptr) CreatePluginInterfaceRegistry();
  return gRegistry;
}

// Index of the first entry not below id, or the size when there is none. With w0 values 10, 20, 30
// and the other words zero, 20 gives 1 and 25 gives 2, which is also where inserting 25 keeps the
// order.
size_t LowerBound(const DynamicArray<InterfaceEntry>& entries, const PluginGuid& id) {
  size_t low = 0;
  size_t high = entries.size;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (entries[middle].id < id) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

}  // namespace

PluginInterfaceTable* GetPluginInterfaceTable() {
  EnsureRegistry();
  return &gTable;
}

bool CreatePluginInterfaceRegistry() {
  MutexLock lock(gCreationMutex);
  // Filled before the allocation can fail, so the table's functions can be called either way.
  gTable.GetInterface = TableGetInterface;
  gTable.RegisterInterface = TableRegisterInterface;
  if (gRegistry != nullptr) return true;
  void* memory = AllocateAligned(sizeof(InterfaceRegistry), kMemoryTagPluginInterfaces, 16, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the plug-in interface registry; no interface can be published");
    return false;
  }
  auto* registry = new (memory) InterfaceRegistry();
  registry->entries.tag = kMemoryTagPluginInterfaces;
  gRegistry = registry;
  return true;
}

void DestroyPluginInterfaceRegistry() {
  MutexLock lock(gCreationMutex);
  if (gRegistry == nullptr) return;
  InterfaceRegistry* registry = gRegistry;
  gRegistry = nullptr;
  registry->entries.FreeStorage();
  // Placement new made the object, so its destructor is called by hand before the memory is
  // returned under its tag.
  registry->~InterfaceRegistry();
  FreeTagged(registry, kMemoryTagPluginInterfaces);
}

void* GetPluginInterface(const PluginGuid& id) {
  InterfaceRegistry* registry = EnsureRegistry();
  if (registry == nullptr) return nullptr;
  MutexLock lock(registry->mutex);
  const size_t at = LowerBound(registry->entries, id);
  // An id above all others gives the size, so the bound is tested before the entry is read.
  return at < registry->entries.size && registry->entries[at].id == id ? registry->entries[at].pointer : nullptr;
}

void RegisterPluginInterface(const PluginGuid& id, void* pointer) {
  InterfaceRegistry* registry = EnsureRegistry();
  if (registry == nullptr || pointer == nullptr) return;
  MutexLock lock(registry->mutex);
  DynamicArray<InterfaceEntry>& entries = registry->entries;
  const size_t at = LowerBound(entries, id);
  if (at < entries.size && entries[at].id == id) return;
  if (entries.Insert(at, {id, pointer}) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory to publish a plug-in interface");
  }
}

void WithdrawPluginInterface(const PluginGuid& id) {
  InterfaceRegistry* registry = gRegistry;
  if (registry == nullptr) return;
  MutexLock lock(registry->mutex);
  DynamicArray<InterfaceEntry>& entries = registry->entries;
  const size_t at = LowerBound(entries, id);
  if (at >= entries.size || !(entries[at].id == id)) return;
  // Closes the gap in order: removing index 1 of 4 moves 2 to 1 and 3 to 2.
  for (size_t i = at; i + 1 < entries.size; ++i) entries[i] = entries[i + 1];
  --entries.size;
}

size_t GetPluginInterfaceCount() {
  InterfaceRegistry* registry = gRegistry;
  if (registry == nullptr) return 0;
  MutexLock lock(registry->mutex);
  return registry->entries.size;
}
