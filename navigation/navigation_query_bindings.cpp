// GameEngine.NavigationManager's queries and GameEngine.NavigationPath: the hand bodies of the
// navigation query block. Every query builds its filter from the area mask (and, for planning, the
// area table's costs); without a manager or a loaded mesh the queries fill the nothing-found values.
#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "navigation/core/navigation_query.h"
#include "navigation/navigation_area_table.h"
#include "navigation/navigation_manager.h"
#include "navigation/navigation_script_hit.h"
#include "navigation/navigation_module.h"
#include "navigation/navigation_script_path.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"

#include "navigation_bindings.gen.h"

namespace {

// Stack room for the corners up to this many bytes; more come from the temporary heap.
constexpr size_t kCornerStackBytes = 2000;
constexpr size_t kCornerBytes = sizeof(Float3);

// The mask's bits pass unchanged into IncludeMask, so -1 from a script becomes 0xFFFFFFFF with
// every bit set. Without costs, or when there is no area table, each area costs 1.0 and none is
// dearer than another.
PolygonFilter FilterOfMask(int32_t areaMask, bool withCosts) {
  PolygonFilter filter{};
  filter.IncludeMask = static_cast<uint32_t>(areaMask);
  const NavigationAreaTable* table = withCosts ? GetNavigationAreaTable() : nullptr;
  for (uint32_t i = 0; i < kNavigationAreaCount; ++i) {
    filter.AreaCost[i] = table != nullptr ? table->areas[i].cost : 1.0f;
  }
  return filter;
}

// A null out drops the record but not the answer, since the callers still return found. On a miss
// ToScriptHit forces distance to infinity and mask to 0, while position, normal and the hit flag
// are copied from the record as it stands.
void WriteHit(NavigationScriptHit* out, const NavigationHit& hit, bool found) {
  if (out != nullptr) *out = ToScriptHit(hit, found);
}

// A new managed array of count 32-bit elements of the class, copied from data.
ManagedObject* NewWordArray(ManagedClass* klass, const void* data, size_t count) {
  // The fixed element size of 4 limits this to classes such as Single and Int32. With count 0 the
  // data pointer, which may be null, is not read.
  ManagedObject* array = NewManagedArray(klass, 4, count);
  if (array != nullptr && count > 0) std::memcpy(ManagedArrayElementAddress(array, 0, 4), data, count * 4);
  return array;
}

}  // namespace

bool Body_NavigationManager_CastRayOnMesh(const Float3& start, const Float3& end, NavigationScriptHit* hit,
                                          int32_t areaMask) {
  NavigationHit result;
  // Must come before the query: without a manager the && below stops short of CastRay, and these
  // values are what WriteHit then reads.
  result.SetFailure();
  const NavigationManager* manager = GetNavigationManager();
  const bool found = manager != nullptr && manager->CastRay(result, start, end, FilterOfMask(areaMask, false));
  WriteHit(hit, result, found);
  return found;
}

bool Body_NavigationManager_FindNearestEdge(const Float3& position, NavigationScriptHit* hit, int32_t areaMask) {
  NavigationHit result;
  result.SetFailure();
  const NavigationManager* manager = GetNavigationManager();
  const bool found =
      manager != nullptr && manager->FindNearestBoundaryEdge(result, position, FilterOfMask(areaMask, false));
  WriteHit(hit, result, found);
  return found;
}

bool Body_NavigationManager_FindNearestPoint(const Float3& position, NavigationScriptHit* hit, float maxDistance,
                                             int32_t areaMask) {
  NavigationHit result;
  result.SetFailure();
  const NavigationManager* manager = GetNavigationManager();
  const bool found = manager != nullptr &&
                     manager->FindNearestSurfacePoint(result, position, FilterOfMask(areaMask, false), maxDistance);
  WriteHit(hit, result, found);
  return found;
}

bool Body_NavigationManager_ComputePath(const Float3& start, const Float3& end, int32_t areaMask, ManagedObject* path) {
  NavigationManager* manager = GetNavigationManager();
  NavigationPath* record = NativePathOfScriptObject(path);
  if (manager == nullptr || record == nullptr) return false;
  // Planning weighs areas against each other, so this filter carries the table's costs, unlike the
  // hit queries' filters. PlanPath's number becomes the script's boolean: 0 or less is false, 1 or
  // more is true.
  return manager->PlanPath(*record, start, end, FilterOfMask(areaMask, true)) > 0;
}

void Body_NavigationPath_Create(ManagedObject* path) {
  if (path == nullptr) return;
  // A failed allocation leaves the pointer word null; the path's bindings then raise.
  NavigationPath* record = new (std::nothrow) NavigationPath();
  // The record is not an Object; the cast only fits it to the wrapper's pointer word, and
  // NativePathOfScriptObject casts it back. The managed path owns the record until Destroy.
  SetWrapperNativeObject(path, reinterpret_cast<Object*>(record));
}

void Body_NavigationPath_Destroy(ManagedObject* path) {
  NavigationPath* record = NativePathOfScriptObject(path);
  if (record == nullptr) return;
  // Cleared before the delete so that the word does not point at freed memory; a second Destroy
  // then finds null and returns. The record's destructor frees the polygon storage.
  SetWrapperNativeObject(path, nullptr);
  delete record;
}

int32_t Body_NavigationPath_GetCornersIntoArray(NavigationPath& native, ManagedObject* corners) {
  const NavigationManager* manager = GetNavigationManager();
  const uintptr_t length = GetManagedArrayLength(corners);
  if (manager == nullptr || corners == nullptr || length == 0) return 0;
  // The manager takes a signed 32-bit capacity, so a longer array is clamped: length 3000000000
  // gives 2147483647 instead of a negative number.
  const int32_t capacity = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(length);
  auto* buffer = reinterpret_cast<Float3*>(ManagedArrayElementAddress(corners, 0, kCornerBytes));
  return manager->CalculatePathCorners(buffer, capacity, native);
}

ManagedObject* Body_NavigationPath_GetCorners(NavigationPath& native) {
  const NavigationManager* manager = GetNavigationManager();
  const size_t capacity = native.polygons.size + 2;
  const size_t bytes = capacity * kCornerBytes;
  alignas(Float3) unsigned char stack[kCornerStackBytes];
  Float3* buffer = reinterpret_cast<Float3*>(stack);
  // With 12-byte corners the stack holds up to 166 of them: 164 polygons give capacity 166 and
  // 1992 bytes, and 1992 + 3 is below 2000. One polygon more makes 2004 bytes and goes to the
  // heap.
  const bool onHeap = bytes + 3 >= kCornerStackBytes;
  if (onHeap) {
    buffer = static_cast<Float3*>(AllocateTagged(bytes, 4, kMemoryTagThreadTemp, kAllocateNoFailureReport, __FILE__,
                                                 __LINE__));
  }
  int32_t count = 0;
  // Without a manager or a buffer, count stays 0 and the script is given a zero-length array.
  if (manager != nullptr && buffer != nullptr) {
    count = manager->CalculatePathCorners(buffer, static_cast<int32_t>(capacity), native);
  }
  ManagedObject* array =
      NewManagedArray(GetCommonManagedTypes().vector3Class, kCornerBytes, static_cast<uintptr_t>(count));
  if (array != nullptr && count > 0) {
    std::memcpy(ManagedArrayElementAddress(array, 0, kCornerBytes), buffer, static_cast<size_t>(count) * kCornerBytes);
  }
  if (onHeap && buffer != nullptr) FreeTagged(buffer, kMemoryTagThreadTemp);
  return array;
}

void Body_NavigationPath_ClearCorners(NavigationPath& native) {
  // Start, end and stamp keep their values; the empty polygon list and the invalid status are what
  // mark the path as unplanned.
  native.polygons.Clear();
  native.status = kNavigationPathInvalid;
}

ManagedObject* Body_NavigationManager_ExportTriangulation() {
  NavigationScriptClassCache* cache = GetNavigationScriptClassCache();
  if (cache == nullptr) return nullptr;
  // classes[0] alone decides whether both lookups run. While NavigationTriangulation is not found
  // it stays null, so the next call looks again.
  if (cache->classes[0] == nullptr) {
    cache->classes[0] = FindManagedClass(kEngineAssemblyName, "GameEngine", "NavigationTriangulation");
    cache->classes[1] = FindManagedClass(kEngineAssemblyName, "GameEngine", "NavigationPath");
  }
  ManagedClass* klass = cache->classes[0];
  if (klass == nullptr) return nullptr;
  NavigationTriangulation triangulation;
  // Without a manager the triangulation stays empty, and the result is built from zero-length
  // arrays.
  if (const NavigationManager* manager = GetNavigationManager()) manager->ExportTriangulation(triangulation);
  // The arrays live on this frame until they are stored; the collector scans native stacks.
  ManagedObject* vertices = NewWordArray(FindManagedClass(kCoreLibraryName, "System", "Single"),
                                         triangulation.vertices.data, triangulation.vertices.size * 3);
  ManagedClass* int32 = FindManagedClass(kCoreLibraryName, "System", "Int32");
  ManagedObject* indices = NewWordArray(int32, triangulation.indices.data, triangulation.indices.size);
  ManagedObject* areas = NewWordArray(int32, triangulation.areas.data, triangulation.areas.size);
  ManagedObject* result = NewManagedObject(klass);
  if (result == nullptr) return nullptr;
  // Fields are found by name, so these strings must match the managed class. The vertices are flat
  // Single values, three to a point: 4 points give 12 elements.
  StoreManagedFieldReference(result, FindManagedFieldOrReport(klass, "vertices"), vertices);
  StoreManagedFieldReference(result, FindManagedFieldOrReport(klass, "indices"), indices);
  StoreManagedFieldReference(result, FindManagedFieldOrReport(klass, "areas"), areas);
  return result;
}
