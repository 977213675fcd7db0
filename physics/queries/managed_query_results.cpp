/*
 * Carries physics query results over to managed arrays. The overlap functions fill an array the
 * script supplies, through a temporary native list, and return how many colliders were found;
 * HitsToManagedArray allocates a new array of hit structs. Both turn native colliders into script
 * wrappers and store them through StoreManagedReferenceAt.
 */
#include "physics/queries/managed_query_results.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "physics/colliders/collision_component.h"
#include "physics/events/collision_script_object.h"
#include "physics/system/physics3d_system.h"
#include "scripting/classes/script_class_caches.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// The native colliders of one fill.
constexpr MemoryTag kMemoryTagTemporary = 1;

// The query receives a native buffer and its capacity, and must return no more than that capacity,
// since the count bounds the reads below. Elements of the managed array past the count keep what
// they held, so a script must go by the returned count.
template <class Query>
uint32_t FillManagedColliders(ManagedObject* array, Query query) {
  if (array == nullptr) return 0;
  const uintptr_t length = GetManagedArrayLength(array);
  // An empty array can hold no result, so the query is not run at all.
  if (length == 0) return 0;
  auto* native = static_cast<CollisionComponent**>(
      AllocateAligned(sizeof(CollisionComponent*) * length, kMemoryTagTemporary, 16, __FILE__, __LINE__));
  if (native == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the colliders of an overlap");
    return 0;
  }
  // The query writes native pointers to the temporary buffer, never to the managed array, whose
  // elements must be references to script objects.
  const uint32_t count = query(native, static_cast<uint32_t>(length));
  // Wrappers may be made here (and a collection may run): the array holds references only.
  for (uint32_t i = 0; i < count; ++i) {
    ManagedObject* wrapper = native[i] != nullptr ? GetOrCreateScriptObject(native[i]) : nullptr;
    StoreManagedReferenceAt(array, gScriptRuntimeApi.RuntimeArrayElementAddress(array, sizeof(ManagedObject*), i), wrapper);
  }
  FreeTagged(native, kMemoryTagTemporary);
  return count;
}

}  // namespace

uint32_t OverlapSphereIntoManagedArray(const Float3& centre, float radius, ManagedObject* colliders, uint32_t mask,
                                       int32_t trigger) {
  Physics3DSystem* system = GetPhysics3DSystem();
  if (system == nullptr) return 0;
  // The lambda captures by reference, which is sound because the query runs before this function
  // returns.
  return FillManagedColliders(colliders, [&](CollisionComponent** out, uint32_t capacity) {
    return system->CollectSphereOverlapsInto(centre, radius, out, capacity, mask, trigger);
  });
}

uint32_t OverlapCapsuleIntoManagedArray(const Float3& point1, const Float3& point2, float radius,
                                        ManagedObject* colliders, uint32_t mask, int32_t trigger) {
  Physics3DSystem* system = GetPhysics3DSystem();
  if (system == nullptr) return 0;
  return FillManagedColliders(colliders, [&](CollisionComponent** out, uint32_t capacity) {
    return system->CollectCapsuleOverlapsInto(point1, point2, radius, out, capacity, mask, trigger);
  });
}

// Gives null when the hit class is not cached or memory runs out; a query without hits asks for an
// array of length 0 instead.
ManagedObject* HitsToManagedArray(const DynamicArray<SceneQueryHit>& hits) {
  const Physics3DScriptClassCache* classes = GetPhysics3DScriptClassCache();
  ManagedClass* hitClass = classes != nullptr ? classes->hitClass : nullptr;
  if (hitClass == nullptr) return nullptr;
  // The element size is that of the native struct, so the managed hit type must have the same
  // layout for the offsets below to fit.
  ManagedObject* array = NewManagedArray(hitClass, sizeof(SceneQueryHit), hits.size);
  if (array == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the managed hits of a query");
    return nullptr;
  }
  for (size_t i = 0; i < hits.size; ++i) {
    char* element = gScriptRuntimeApi.RuntimeArrayElementAddress(array, sizeof(SceneQueryHit), i);
    // The copy stops before the collider field, so a raw native pointer never sits where the
    // garbage collector expects a managed reference. That field gets its wrapper separately.
    std::memcpy(element, &hits[i], offsetof(SceneQueryHit, collider));
    ManagedObject* wrapper = hits[i].collider != nullptr ? GetOrCreateScriptObject(hits[i].collider) : nullptr;
    StoreManagedReferenceAt(array, element + offsetof(SceneQueryHit, collider), wrapper);
  }
  return array;
}

// Passes the container together with the slot address, so the runtime learns which object holds
// the new reference; a plain pointer store would bypass it.
void StoreManagedReferenceAt(ManagedObject* container, void* address, ManagedObject* value) {
  ManagedObject* exception = nullptr;
  gScriptRuntimeApi.RuntimeEntry046(address, reinterpret_cast<uintptr_t>(container), reinterpret_cast<uintptr_t>(value),
                                    &exception);
}
