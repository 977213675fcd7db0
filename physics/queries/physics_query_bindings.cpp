// The bodies of the 3D query bindings. Each cast normalises its direction first (a direction not
// longer than the small length hits nothing), runs the system's query and hands the hits over with
// each collider replaced by its wrapper. Wrappers are made before the element they go into is
// addressed, and every reference is stored through the collector's barrier. The non-allocating forms
// query into native scratch (on the stack for short arrays) and copy into the caller's array, so
// they allocate no managed memory.
#include <cmath>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "physics/bodies/rigid_body_component.h"
#include "physics/colliders/collision_component.h"
#include "physics/events/collision_script_object.h"
#include "physics/queries/managed_query_results.h"
#include "physics/system/physics3d_system.h"
#include "physics_bindings.gen.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// The scratch arrays below pass this tag both when allocated and when freed; the two have to
// match.
constexpr MemoryTag kMemoryTagQueryScratch = 1;
// Hits of a non-allocating cast that fit on the stack (below the stack scratch limit).
constexpr uint32_t kStackHits = kStackListBytes / sizeof(SceneQueryHit);

// A null collider becomes a null reference, so callers can store the result without testing it.
ManagedObject* WrapperOf(CollisionComponent* collider) {
  return collider != nullptr ? GetOrCreateScriptObject(collider) : nullptr;
}

// The unit direction, or false when the direction is too short to give one.
bool UnitDirection(const Float3& direction, Float3& unit) {
  // Written as a negated greater-than so that a NaN length fails too. An infinite length is
  // refused because its reciprocal is 0 and would give no unit vector. (0, 3, 4) has length 5 and
  // becomes (0, 0.6, 0.8). On false, unit is left unset and must not be read.
  const float length = direction.Magnitude();
  if (!(length > kSmallLength) || !std::isfinite(length)) return false;
  unit = direction * (1.0f / length);
  return true;
}

// A caller's hit record (on a managed stack or inside an object): the values, then the collider's
// wrapper through the barrier.
void StoreHit(SceneQueryHit* out, const SceneQueryHit& hit) {
  // The collider field of out holds a managed reference, while the same field of hit holds a
  // native pointer, so the copy stops just before it. A field placed after collider in
  // SceneQueryHit would not be copied, here or in HitsIntoManagedArray.
  ManagedObject* wrapper = WrapperOf(hit.collider);
  std::memcpy(out, &hit, offsetof(SceneQueryHit, collider));
  StoreManagedReferenceAt(nullptr, &out->collider, wrapper);
}

// The single-hit casts call this first, so a miss or an early return leaves no collider from an
// earlier cast in the caller's record. The other fields keep what they held, which makes the
// returned bool the test for a hit.
void ClearHitCollider(SceneQueryHit* out) {
  if (out != nullptr) StoreManagedReferenceAt(nullptr, &out->collider, nullptr);
}

// Runs query into native room for the array's length and copies the hits into the managed array.
template <class Query>
int32_t HitsIntoManagedArray(ManagedObject* array, Query query) {
  // With a null or zero-length array the query isn't run at all.
  if (array == nullptr) return 0;
  const uintptr_t length = GetManagedArrayLength(array);
  if (length == 0) return 0;
  // Capped at the largest int32_t, because the count goes back to the script as one.
  const uint32_t capacity = length > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<uint32_t>(length);
  SceneQueryHit stackHits[kStackHits];
  SceneQueryHit* hits = stackHits;
  // The array's length decides, not the number of hits: a long array takes heap scratch even if
  // the cast finds nothing.
  if (capacity > kStackHits) {
    hits = static_cast<SceneQueryHit*>(
        AllocateAligned(sizeof(SceneQueryHit) * capacity, kMemoryTagQueryScratch, 16, __FILE__, __LINE__));
    if (hits == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No memory for the hits of a cast");
      return 0;
    }
  }
  // The query has to return how many hits it wrote, at most capacity, because the loop reads that
  // many entries from the scratch.
  const uint32_t count = query(hits, capacity);
  // Elements from count onward keep their old contents, so the script must go by the returned
  // count and not by the array's length.
  for (uint32_t i = 0; i < count; ++i) {
    ManagedObject* wrapper = WrapperOf(hits[i].collider);
    char* element = ManagedArrayElementAddress(array, i, sizeof(SceneQueryHit));
    std::memcpy(element, &hits[i], offsetof(SceneQueryHit, collider));
    StoreManagedReferenceAt(array, element + offsetof(SceneQueryHit, collider), wrapper);
  }
  // Only heap scratch is freed; the pointer still equals stackHits when the array on the stack was
  // used.
  if (hits != stackHits) FreeTagged(hits, kMemoryTagQueryScratch);
  return static_cast<int32_t>(count);
}

// Lets the casts that return arrays answer "no hits" with a zero-length array and not null,
// provided HitsToManagedArray can make one.
ManagedObject* EmptyHits() { return HitsToManagedArray(DynamicArray<SceneQueryHit>()); }

ManagedObject* CollidersToManagedArray(const DynamicArray<CollisionComponent*>& colliders) {
  // Null while the script classes aren't loaded, without a report; a failed allocation also gives
  // null but is reported. No colliders is not a failure and gives an array of length 0.
  const Physics3DScriptClassCache* classes = GetPhysics3DScriptClassCache();
  if (classes == nullptr || classes->colliderClass == nullptr) return nullptr;
  ManagedObject* array = NewManagedArray(classes->colliderClass, sizeof(ManagedObject*), colliders.size);
  if (array == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the colliders of an overlap");
    return nullptr;
  }
  // The assertion covers only the pointer size. The cast reads the slots as Object pointers
  // without adjusting them, so Object also has to sit at the start of CollisionComponent.
  static_assert(sizeof(CollisionComponent*) == sizeof(Object*), "colliders pass as objects");
  FillManagedArrayFromObjects(array, reinterpret_cast<Object* const*>(colliders.data), colliders.size, 0);
  return array;
}

// Scripts pass the mask as a signed number; the cast keeps its bits, so -1 becomes 0xFFFFFFFF with
// all 32 layer bits set.
uint32_t Mask(int32_t layerMask) { return static_cast<uint32_t>(layerMask); }

}  // namespace

bool Body_Physics3DSystem_Raycast(const Float3& origin, const Float3& direction, SceneQueryHit* hit, float maxDistance,
                                  int32_t layerMask, int32_t triggerMode) {
  ClearHitCollider(hit);
  Physics3DSystem* system = GetPhysics3DSystem();
  Float3 unit;
  // UnitDirection comes last and a failure returns at once, so unit is read only after it has been
  // filled.
  if (system == nullptr || hit == nullptr || !UnitDirection(direction, unit)) return false;
  // The query writes into a native record first. Passing the caller's record straight to the
  // system would put a native pointer where the collector expects a reference.
  SceneQueryHit found;
  if (!system->CastRay(origin, unit, maxDistance, found, Mask(layerMask), triggerMode)) return false;
  StoreHit(hit, found);
  return true;
}

bool Body_Physics3DSystem_RaycastTest(const Float3& origin, const Float3& direction, float maxDistance,
                                      int32_t layerMask, int32_t triggerMode) {
  Physics3DSystem* system = GetPhysics3DSystem();
  Float3 unit;
  if (system == nullptr || !UnitDirection(direction, unit)) return false;
  // Only a yes or no is needed, so no hit record is filled and no wrapper is made.
  return system->CastRayAny(origin, unit, maxDistance, Mask(layerMask), triggerMode);
}

ManagedObject* Body_Physics3DSystem_RaycastAll(const Float3& origin, const Float3& direction, float maxDistance,
                                               int32_t layerMask, int32_t triggerMode) {
  Physics3DSystem* system = GetPhysics3DSystem();
  Float3 unit;
  // The script gets an empty array and not null here, so it can loop over the result without a
  // special case.
  if (system == nullptr || !UnitDirection(direction, unit)) return EmptyHits();
  return HitsToManagedArray(system->CastRayAll(origin, unit, maxDistance, Mask(layerMask), triggerMode));
}

int32_t Body_Physics3DSystem_RaycastNonAlloc(const Float3& origin, const Float3& direction, ManagedObject* results,
                                             float maxDistance, int32_t layerMask, int32_t triggerMode) {
  Physics3DSystem* system = GetPhysics3DSystem();
  Float3 unit;
  if (system == nullptr || !UnitDirection(direction, unit)) return 0;
  // The lambda captures by reference, which works because HitsIntoManagedArray calls it before
  // returning and doesn't keep it. The capacity it receives is the length of results after the
  // cap.
  return HitsIntoManagedArray(results, [&](SceneQueryHit* hits, uint32_t capacity) {
    return system->CastRayInto(origin, unit, hits, capacity, maxDistance, Mask(layerMask), triggerMode);
  });
}

bool Body_Physics3DSystem_CapsuleCast(const Float3& point1, const Float3& point2, float radius, const Float3& direction,
                                      SceneQueryHit* hit, float maxDistance, int32_t layerMask, int32_t triggerMode) {
  ClearHitCollider(hit);
  Physics3DSystem* system = GetPhysics3DSystem();
  Float3 unit;
  if (system == nullptr || hit == nullptr || !UnitDirection(direction, unit)) return false;
  SceneQueryHit found;
  // maxDistance counts in units of distance, not in multiples of the direction as passed:
  // direction (0, 0, 10) with maxDistance 5 sweeps 5 units, because unit is (0, 0, 1).
  if (!system->SweepCapsule(point1, point2, radius, unit, maxDistance, found, Mask(layerMask), triggerMode)) {
    return false;
  }
  StoreHit(hit, found);
  return true;
}

ManagedObject* Body_Physics3DSystem_CapsuleCastAll(const Float3& point1, const Float3& point2, float radius,
                                                   const Float3& direction, float maxDistance, int32_t layerMask,
                                                   int32_t triggerMode) {
  Physics3DSystem* system = GetPhysics3DSystem();
  Float3 unit;
  if (system == nullptr || !UnitDirection(direction, unit)) return EmptyHits();
  // The system's hits are native records; HitsToManagedArray makes the managed copy that the
  // script keeps.
  return HitsToManagedArray(
      system->SweepCapsuleAll(point1, point2, radius, unit, maxDistance, Mask(layerMask), triggerMode));
}

int32_t Body_Physics3DSystem_CapsuleCastNonAlloc(const Float3& point1, const Float3& point2, float radius,
                                                 const Float3& direction, ManagedObject* results, float maxDistance,
                                                 int32_t layerMask, int32_t triggerMode) {
  Physics3DSystem* system = GetPhysics3DSystem();
  Float3 unit;
  if (system == nullptr || !UnitDirection(direction, unit)) return 0;
  return HitsIntoManagedArray(results, [&](SceneQueryHit* hits, uint32_t capacity) {
    // The system's Into form takes the buffer and its capacity right after the direction, ahead of
    // maxDistance.
    return system->SweepCapsuleInto(point1, point2, radius, unit, hits, capacity, maxDistance, Mask(layerMask),
                                    triggerMode);
  });
}

bool Body_Physics3DSystem_BoxCast(const Float3& centre, const Float3& halfExtents, const Quat& orientation,
                                  const Float3& direction, SceneQueryHit* hit, float maxDistance, int32_t layerMask,
                                  int32_t triggerMode) {
  ClearHitCollider(hit);
  Physics3DSystem* system = GetPhysics3DSystem();
  Float3 unit;
  if (system == nullptr || hit == nullptr || !UnitDirection(direction, unit)) return false;
  SceneQueryHit found;
  // The system takes the direction before the orientation, while this binding receives them the
  // other way round. centre, halfExtents and unit share the type Float3, so the compiler wouldn't
  // notice two of them being swapped.
  if (!system->SweepBox(centre, halfExtents, unit, orientation, maxDistance, found, Mask(layerMask), triggerMode)) {
    return false;
  }
  StoreHit(hit, found);
  return true;
}

// Here the direction comes before the orientation, unlike in the single-hit box cast, so the
// parameter lists can't be copied from one to the other.
ManagedObject* Body_Physics3DSystem_BoxCastAll(const Float3& centre, const Float3& halfExtents,
                                               const Float3& direction, const Quat& orientation, float maxDistance,
                                               int32_t layerMask, int32_t triggerMode) {
  Physics3DSystem* system = GetPhysics3DSystem();
  Float3 unit;
  if (system == nullptr || !UnitDirection(direction, unit)) return EmptyHits();
  return HitsToManagedArray(
      system->SweepBoxAll(centre, halfExtents, unit, orientation, maxDistance, Mask(layerMask), triggerMode));
}

int32_t Body_Physics3DSystem_BoxCastNonAlloc(const Float3& centre, const Float3& halfExtents, const Float3& direction,
                                             ManagedObject* results, const Quat& orientation, float maxDistance,
                                             int32_t layerMask, int32_t triggerMode) {
  Physics3DSystem* system = GetPhysics3DSystem();
  Float3 unit;
  if (system == nullptr || !UnitDirection(direction, unit)) return 0;
  return HitsIntoManagedArray(results, [&](SceneQueryHit* hits, uint32_t capacity) {
    // The orientation follows the capacity in this call, whereas SweepBox and SweepBoxAll take it
    // right after the direction.
    return system->SweepBoxInto(centre, halfExtents, unit, hits, capacity, orientation, maxDistance, Mask(layerMask),
                                triggerMode);
  });
}

ManagedObject* Body_Physics3DSystem_OverlapSphere(const Float3& centre, float radius, int32_t layerMask,
                                                  int32_t triggerMode) {
  Physics3DSystem* system = GetPhysics3DSystem();
  // An overlap has no direction to check, so a missing system is the one case that gives an empty
  // array without running a query.
  if (system == nullptr) return CollidersToManagedArray(DynamicArray<CollisionComponent*>());
  return CollidersToManagedArray(system->CollectSphereOverlaps(centre, radius, Mask(layerMask), triggerMode));
}

ManagedObject* Body_Physics3DSystem_OverlapCapsule(const Float3& point1, const Float3& point2, float radius,
                                                   int32_t layerMask, int32_t triggerMode) {
  Physics3DSystem* system = GetPhysics3DSystem();
  if (system == nullptr) return CollidersToManagedArray(DynamicArray<CollisionComponent*>());
  // The colliders come back as a native list first, so the managed array can be made with exactly
  // the right length.
  return CollidersToManagedArray(
      system->CollectCapsuleOverlaps(point1, point2, radius, Mask(layerMask), triggerMode));
}

ManagedObject* Body_Physics3DSystem_OverlapBox(const Float3& centre, const Float3& halfExtents,
                                               const Quat& orientation, int32_t layerMask, int32_t triggerMode) {
  Physics3DSystem* system = GetPhysics3DSystem();
  if (system == nullptr) return CollidersToManagedArray(DynamicArray<CollisionComponent*>());
  return CollidersToManagedArray(
      system->CollectBoxOverlaps(centre, halfExtents, orientation, Mask(layerMask), triggerMode));
}

// Takes the same steps as HitsIntoManagedArray, but an element here is a single reference and not
// a hit record, so there are no values to copy beside it.
int32_t Body_Physics3DSystem_OverlapBoxNonAlloc(const Float3& centre, const Float3& halfExtents, ManagedObject* results,
                                                const Quat& orientation, int32_t layerMask, int32_t triggerMode) {
  Physics3DSystem* system = GetPhysics3DSystem();
  if (system == nullptr || results == nullptr) return 0;
  const uintptr_t length = GetManagedArrayLength(results);
  const uint32_t capacity = length > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<uint32_t>(length);
  if (capacity == 0) return 0;
  // The stack room is counted in pointers and not in hit records, so for the same number of bytes
  // it covers longer arrays than kStackHits does.
  CollisionComponent* stackColliders[kStackListBytes / sizeof(CollisionComponent*)];
  CollisionComponent** colliders = stackColliders;
  if (capacity > std::size(stackColliders)) {
    colliders = static_cast<CollisionComponent**>(AllocateAligned(sizeof(CollisionComponent*) * capacity,
                                                                  kMemoryTagQueryScratch, 16, __FILE__, __LINE__));
    if (colliders == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No memory for the colliders of an overlap");
      return 0;
    }
  }
  // The count is at most capacity if the system respects the limit it is given; the loop below
  // relies on that for both arrays.
  const uint32_t count =
      system->CollectBoxOverlapsInto(centre, halfExtents, orientation, colliders, capacity, Mask(layerMask), triggerMode);
  // References past count stay as they were, and so keep their old objects reachable until the
  // script overwrites them.
  for (uint32_t i = 0; i < count; ++i) {
    ManagedObject* wrapper = WrapperOf(colliders[i]);
    StoreManagedReferenceAt(results, ManagedArrayElementAddress(results, i, sizeof(ManagedObject*)), wrapper);
  }
  if (colliders != stackColliders) FreeTagged(colliders, kMemoryTagQueryScratch);
  return static_cast<int32_t>(count);
}

void Body_Physics3DSystem_SetPairCollisionIgnored(CollisionComponent* first, CollisionComponent* second, bool ignore) {
  // Nothing is set when the pair already has the wanted state, so repeating a call from a script
  // costs only this lookup.
  if (first->IsPairExcluded(second) == ignore) return;
  first->SetPairExcluded(second, ignore);
}

void Body_Physics3DSystem_GetHitTextureCoord(CollisionComponent* collider, const Float2& barycentric,
                                             const Float3& point, int32_t triangle, int32_t channel, Float2* out) {
  // A temporary native hit carrying just the fields the script passed in; the rest stay zero. The
  // raw collider pointer is fine in it because the record never reaches managed memory.
  SceneQueryHit hit{};
  hit.point = point;
  hit.faceIndex = triangle;
  hit.u = barycentric.x;
  hit.v = barycentric.y;
  hit.collider = collider;
  // Starts at (0, 0), which is what the script reads if GetTextureCoord leaves the values alone.
  Float2 coord{0.0f, 0.0f};
  hit.GetTextureCoord(channel, coord.x, coord.y);
  std::memcpy(out, &coord, sizeof coord);
}

bool Body_RigidBodyComponent_SweepNearest(RigidBodyComponent& native, const Float3& direction, SceneQueryHit* hit,
                                          float maxDistance, int32_t triggerMode) {
  ClearHitCollider(hit);
  Float3 unit;
  if (hit == nullptr || !UnitDirection(direction, unit)) return false;
  SceneQueryHit found;
  // The body itself runs the sweep, so no system is looked up here and there is no layer mask to
  // pass.
  if (!native.CastBody(unit, maxDistance, found, triggerMode)) return false;
  StoreHit(hit, found);
  return true;
}

ManagedObject* Body_RigidBodyComponent_SweepAll(RigidBodyComponent& native, const Float3& direction, float maxDistance,
                                                int32_t triggerMode) {
  Float3 unit;
  if (!UnitDirection(direction, unit)) return EmptyHits();
  const DynamicArray<SceneQueryHit>* hits = native.CastBodyAll(unit, maxDistance, triggerMode);
  // CastBodyAll may return null; the script then gets an empty array, the same answer as for a
  // direction that is too short.
  return hits != nullptr ? HitsToManagedArray(*hits) : EmptyHits();
}

void Body_RigidBodyComponent_NearestPointOnBounds(RigidBodyComponent& native, const Float3& position, Float3* out) {
  // Filled as a native value and then copied out whole. The squared distance is required by the
  // call but not handed to the script.
  Float3 nearest{0.0f, 0.0f, 0.0f};
  float squaredDistance = 0.0f;
  native.NearestPointOnBounds(position, nearest, squaredDistance);
  std::memcpy(out, &nearest, sizeof nearest);
}

void Body_CollisionComponent_NearestPointOnBounds(CollisionComponent& native, const Float3& position, Float3* out) {
  Float3 nearest{0.0f, 0.0f, 0.0f};
  float squaredDistance = 0.0f;
  native.NearestBoundsPoint(position, nearest, squaredDistance);
  std::memcpy(out, &nearest, sizeof nearest);
}

void Body_CollisionComponent_GetBounds(CollisionComponent& native, AABB* out) {
  // Centre and extent start at zero and are filled through references. The copy takes the whole
  // struct, so the script's bounds type must have the same layout as AABB.
  AABB bounds{};
  native.GetWorldBounds(bounds.center, bounds.extent);
  std::memcpy(out, &bounds, sizeof bounds);
}

bool Body_CollisionComponent_Raycast(CollisionComponent& native, const Ray& ray, SceneQueryHit* hit, float maxDistance) {
  ClearHitCollider(hit);
  // The kit casts along a unit direction.
  Float3 unit;
  SceneQueryHit found;
  // The order of the tests matters: IntersectRay runs only once hit is known to be non-null and
  // unit has been set. Just this one collider is tested, so neither a layer mask nor a trigger
  // mode is involved.
  if (hit == nullptr || !UnitDirection(ray.direction, unit) || !native.IntersectRay(ray.origin, unit, maxDistance, found)) {
    return false;
  }
  StoreHit(hit, found);
  return true;
}
