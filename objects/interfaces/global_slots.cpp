/*
 * Keeps one table that pairs each slot's object with the class it must have, and fills slots from
 * files at start-up. The class half has to be looked up first: the essential loader fails on a
 * slot whose class is unknown, and the mask loader skips it. Both loaders find objects by path and
 * local id through the object file registry and store plain pointers, which
 * ClearGlobalSlotsHolding takes out again.
 */
#include "objects/interfaces/global_slots.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "foundation/containers/dynamic_array.h"
#include "foundation/reporting/report.h"
#include "objects/interfaces/object_file_registry_interface.h"
#include "objects/core/object_table.h"

namespace {

GlobalSlotTable gGlobalSlots{};
PreloadIdReader gPreloadIdReader = nullptr;

// The class each slot's object must have. Null where the subsystem that uses the slot has not named
// its manager.
constexpr const char* kSlotClassNames[kGlobalSlotCount] = {
    "ApplicationSettings",      // 0
    "InputConfig",              // 1
    "TagAndLayerRegistry",      // 2
    "AudioSystemManager",       // 3
    "BuiltinResourceRegistry",  // 4
    "ScriptManager",            // 5
    "GraphicsConfig",           // 6
    "FrameClock",               // 7
    "TimedCallScheduler",       // 8
    "Physics3DSystem",          // 9
    "ContentManifest",          // 10: the build settings
    "RenderPresetTable",        // 11
    "ResourceIndex",            // 12
    "NetworkManager",           // 13
    "SecondaryNetworkManager",  // 14
    "NavigationAreaTable",      // 15
    "Physics2DSystem",          // 16
    nullptr,                    // 17
    "VrpnDeviceRegistry",       // 18
    "SceneLoadMethodTable",     // 19
    "UploadChannelRegistry",    // 20
    "AnalyticsManager",         // 21
    "ServiceSettings",          // 22: the web-service settings
    "ExceptionReporterManager", // 23
    "SceneVisibilitySettings",  // 24
    "SceneRenderSettings",      // 25
    "LightingDataHolder",       // 26
    "SceneNavigationBinding",   // 27
};

// Start-up cannot go on without these, loaded in this order.
constexpr int32_t kEssentialSlots[] = {0, 1, 10, 6, 11, 19};

CoreString FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
CoreString FormatText(const char* format, ...) {
  char buffer[512];
  va_list arguments;
  va_start(arguments, format);
  // Text past 511 characters is cut off, so a long path shortens the message instead of
  // overrunning the buffer.
  std::vsnprintf(buffer, sizeof(buffer), format, arguments);
  va_end(arguments);
  return CoreString(buffer);
}

// An object that is not an Object of a numbered class counts as absent.
Object* AsObject(Object* object) {
  return object != nullptr && IsA(object, Object::GetRootTypeInfo()) ? object : nullptr;
}

// The object of localId in the file at path: the registered one, else loaded.
Object* ResolveFileObject(const char* path, int64_t localId) {
  // An id of 0 counts as no such object, and nothing is resolved for it.
  const GlobalObjectId id = GetObjectFileRegistryInterface().GetIdOfFileObject(path, localId);
  if (id == 0) return nullptr;
  return AsObject(ResolveObjectReference(&id));
}

}  // namespace

GlobalSlotTable& GetGlobalSlotTable() { return gGlobalSlots; }

void ClearGlobalSlotsHolding(const Object* object) {
  if (object == nullptr) return;
  // The walk goes on after a match, since nothing stops one object from sitting in several slots.
  // The expected classes stay.
  for (Object*& slot : gGlobalSlots.objects) {
    if (slot == object) slot = nullptr;
  }
}

// The expected classes go too, so they must be looked up again before either loader can fill a
// slot successfully.
void ResetGlobalSlotTable() { gGlobalSlots = GlobalSlotTable{}; }

const char* GetGlobalSlotClassName(int32_t index) {
  return index >= 0 && index < kGlobalSlotCount ? kSlotClassNames[index] : nullptr;
}

void LookUpGlobalSlotTypes() {
  for (int32_t slot = 0; slot < kGlobalSlotCount; ++slot) {
    // Cleared first, so a repeated look-up leaves no old class behind for a slot without a name,
    // such as 17.
    gGlobalSlots.expectedTypes[slot] = nullptr;
    if (kSlotClassNames[slot] != nullptr) {
      gGlobalSlots.expectedTypes[slot] = FindTypeByName(kSlotClassNames[slot], kTypeNameExact);
    }
  }
}

void InitializeGlobalSlotTypes() { LookUpGlobalSlotTypes(); }

void SetPreloadIdReader(PreloadIdReader reader) { gPreloadIdReader = reader; }

CoreString LoadEssentialGlobalManagers(const char* globalManagersPath) {
  for (int32_t slot : kEssentialSlots) {
    Object* object = ResolveFileObject(globalManagersPath, slot + 1);
    // Stored before the check, so an object of the wrong class is still in its slot when the error
    // is returned.
    SetGlobalSlot(slot, object);
    const TypeInfo* expected = gGlobalSlots.expectedTypes[slot];
    if (object == nullptr || expected == nullptr || !IsA(object, expected)) {
      // The table's name stands in when the class itself was not found, which is one of the ways
      // to get here.
      const char* className = expected != nullptr ? expected->className : kSlotClassNames[slot];
      return FormatText("The global manager of class '%s' for slot %d is missing or of another class in '%s'",
                        className != nullptr ? className : "", slot, globalManagersPath);
    }
  }
  return CoreString();
}

CoreString LoadGlobalManagersByMask(const char* globalManagersPath, const char* preloadFilePath, uint32_t mask) {
  for (int32_t slot = 0; slot < kGlobalManagerSlotCount; ++slot) {
    // A mask of 0x60 selects slots 5 and 6. A selected slot whose object cannot be resolved is
    // overwritten with null, and no error is returned for it.
    if ((mask & (1u << slot)) == 0 || gGlobalSlots.expectedTypes[slot] == nullptr) continue;
    SetGlobalSlot(slot, ResolveFileObject(globalManagersPath, slot + 1));
  }

  // The preload asset is local id 1 of its own file. Errors from here on leave the slots filled
  // above as they are.
  Object* preload = ResolveFileObject(preloadFilePath, 1);
  const TypeInfo* preloadType = FindTypeById(kPreloadTableClassId);
  if (preload == nullptr || preloadType == nullptr || !IsA(preload, preloadType)) {
    return FormatText("The preload table of '%s' is missing", preloadFilePath);
  }
  DynamicArray<GlobalObjectId> ids;
  ids.tag = kMemoryTagThreadTemp;
  // Without an installed reader the list stays empty and the registry is asked to load zero
  // objects.
  if (gPreloadIdReader != nullptr) gPreloadIdReader(preload, ids);
  ObjectFileRegistryInterface& registry = GetObjectFileRegistryInterface();
  registry.LoadObjectsById(ids.data, ids.size);
  // Released before the file load, so both return paths below leave no temporary storage behind.
  ids.FreeStorage();
  if (registry.LoadFileByPath(preloadFilePath) != 0) {
    return FormatText("The preloaded objects of '%s' could not be loaded", preloadFilePath);
  }
  return CoreString();
}

namespace {
// Atomic with relaxed order: threads may read it while it is set, but seeing a new value says
// nothing about other data written before it.
std::atomic<bool> gWorldRunning{true};
}  // namespace

bool GetGlobalModeFlag() { return gWorldRunning.load(std::memory_order_relaxed); }
// Tests replace the mode here; `game` is the player and keeps it set.
void SetGlobalModeFlag(bool running) { gWorldRunning.store(running, std::memory_order_relaxed); }
