/*
 * Serves managed script code with 2D physics queries: a binding packs the script's arguments, runs
 * a native query and turns the native results into managed ones. The casts and the overlaps with
 * many results wrap their native call in a lambda and hand it to one of five templates, which own
 * the buffers and the conversion. The result is one hit written to a record, a new managed array,
 * or the front of an array that the caller supplies. Native results carry collider pointers, so
 * each pointer is replaced by its script wrapper and stored through the runtime. Nothing is kept
 * here between calls.
 */
#include "physics2d/queries/script_queries_2d.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "physics2d/bodies/rigid_body_component_2d.h"
#include "physics2d/colliders/collision_component_2d.h"
#include "physics2d/contacts/collision_script_object_2d.h"
#include "physics2d/physics2d_constants.h"
#include "physics2d/queries/query_objects_2d.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// Results of an IntoArray form up to this many stay on the stack (below 2,000 bytes of hits).
constexpr int32_t kStackResults = 48;

// An infinite distance runs as the longest finite cast, its fractions over that length.
float CastDistance(float distance) { return distance == kNoLimit ? LargeFiniteValue : distance; }

// Writes one managed reference through the runtime instead of by plain assignment, so that the
// garbage collector learns of the store. The address is the slot itself and the container is the
// object that holds it, so the two must belong together; a null container is passed for a slot
// whose holder is not known.
void StoreReference(ManagedObject* container, void* address, ManagedObject* value) {
  ManagedObject* exception = nullptr;
  gScriptRuntimeApi.RuntimeEntry046(address, reinterpret_cast<uintptr_t>(container), reinterpret_cast<uintptr_t>(value),
                                    &exception);
}

// A null collider gives a null reference, so a single overlap that finds nothing returns null to
// the script and a result without a collider is stored as null.
ManagedObject* WrapperOf(CollisionComponent2D* collider) {
  return collider != nullptr ? GetOrCreateScriptObject(collider) : nullptr;
}

// The hit's values, then its collider's wrapper through the barrier (container: the array or heap
// object holding the record, null for a record on the stack or of unknown holder).
void StoreScriptHit(char* destination, ManagedObject* container, const CastHit2D& hit) {
  // Only the bytes before hitCollider are copied: the native field holds a CollisionComponent2D
  // pointer, which must not land in a slot that the runtime reads as a managed reference. This
  // rests on two rules of CastHit2D: the fields before hitCollider are plain values laid out as in
  // the managed record, and a field added after hitCollider would not reach the script unless it
  // were copied here as well.
  std::memcpy(destination, &hit, offsetof(CastHit2D, hitCollider));
  // The reference slot lies at the same offset in the managed record as the pointer does in the
  // native one.
  StoreReference(container, destination + offsetof(CastHit2D, hitCollider), WrapperOf(hit.hitCollider));
}

// Gives the class cache only when managed hits can be built from it: the cache exists, the hit
// class was found, and its managed size equals sizeof(CastHit2D). The array templates step through
// elements by the native size, so with a different size the second element onwards would be
// written at wrong addresses. Null tells the caller to produce no hits at all.
const Physics2DScriptClassCache* HitClasses() {
  const Physics2DScriptClassCache* classes = GetPhysics2DBindingsClassCache();
  return classes != nullptr && classes->castHitClass != nullptr && classes->castHitSize == sizeof(CastHit2D) ? classes
                                                                                                            : nullptr;
}

// The number of results an array supplied by the script can take. A null array counts as empty, so
// the templates return 0 for it without running the query. The runtime's length is pointer-sized
// while the queries take an int32_t maximum, hence the clamp: a length of 3,000,000,000 becomes
// 2,147,483,647 instead of turning negative in the cast.
int32_t CapacityOf(ManagedObject* array) {
  if (array == nullptr) return 0;
  const uintptr_t length = GetManagedArrayLength(array);
  return length > static_cast<uintptr_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                              : static_cast<int32_t>(length);
}

// A native buffer of capacity results: on the stack when small, else allocated (null: reported).
template <class T>
struct ResultBuffer {
  // Starts on the in-place array and moves to the heap only above kStackResults: a capacity of 48
  // stays on the stack, 49 allocates room for 49. After a failed allocation data is null, so every
  // user must test it before running a query. The capacity is that of the script's array, not the
  // number of results expected, so a large array costs a large allocation even when little is
  // found.
  explicit ResultBuffer(int32_t capacity) : data(stack) {
    if (capacity <= kStackResults) return;
    // The alignment is at least 16 bytes, and more when T itself asks for more.
    data = static_cast<T*>(AllocateAligned(sizeof(T) * static_cast<size_t>(capacity), kMemoryTagCastCandidates2D,
                                           alignof(T) < 16 ? 16 : alignof(T), __FILE__, __LINE__));
    if (data == nullptr) ENGINE_REPORT(kReportMemoryError, "No memory for the results of a 2D query");
  }
  // Frees with the tag used for the allocation, and only what came from the heap; data equal to
  // stack means there is nothing to free.
  ~ResultBuffer() {
    if (data != nullptr && data != stack) FreeTagged(data, kMemoryTagCastCandidates2D);
  }
  // A copy would take over data as it is: either a pointer into the other object's stack array or
  // a heap block that both destructors would free.
  ResultBuffer(const ResultBuffer&) = delete;
  ResultBuffer& operator=(const ResultBuffer&) = delete;
  // This array is part of the object even when the heap is used, so kStackResults sets the stack
  // cost of each IntoArray call, whatever its capacity.
  T stack[kStackResults];
  T* data;
};

// Runs a query for at most one hit and converts it into the script's record. The query fills a
// local native hit first, because its collider pointer has to be exchanged for a wrapper before it
// reaches the record. Without a hit the record is left untouched, so its content on a miss is
// whatever the caller put there.
template <class Query>
void NearestHit(CastHit2D* out, Query&& query) {
  if (out == nullptr) return;
  CastHit2D hit;
  // The record may lie on the stack or inside some object, and nothing here tells which, so the
  // container is null.
  if (query(&hit, 1) > 0) StoreScriptHit(reinterpret_cast<char*>(out), nullptr, hit);
}

// Runs a query without a limit on its results and returns them in a new managed array of exactly
// that length, in the order the query left them. The native list has to be complete first, since a
// managed array cannot grow. A query that finds nothing still asks for an array of length 0; null
// means that the hit class is unusable or that the array could not be created.
template <class Query>
ManagedObject* AllHits(Query&& query) {
  const Physics2DScriptClassCache* classes = HitClasses();
  // Returns before the list exists, so this path has no storage to release.
  if (classes == nullptr) return nullptr;
  DynamicArray<CastHit2D> hits;
  // The tag is set before the query can allocate storage for the list.
  hits.tag = kMemoryTagCastCandidates2D;
  query(hits);
  // The length comes from the list itself; the count that the query returns is not used.
  ManagedObject* array = NewManagedArray(classes->castHitClass, sizeof(CastHit2D), hits.size);
  if (array == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the managed hits of a 2D query");
  } else {
    for (size_t i = 0; i < hits.size; ++i) {
      StoreScriptHit(gScriptRuntimeApi.RuntimeArrayElementAddress(array, sizeof(CastHit2D), i), array, hits[i]);
    }
  }
  // Reached with and without an array, and only after the last hit has been read, so the list's
  // storage is released on both paths.
  hits.FreeStorage();
  return array;
}

// Fills the front of an array that the script owns and returns the number of hits written. With an
// array of 10 and 3 hits, elements 0 to 2 are overwritten, 3 to 9 keep their old content and 3 is
// returned, so the script must read no further than the count. A null or empty array, an unusable
// hit class or a failed allocation gives 0 and leaves the array as it was.
template <class Query>
int32_t HitsIntoArray(ManagedObject* array, Query&& query) {
  const int32_t capacity = CapacityOf(array);
  if (capacity == 0 || HitClasses() == nullptr) return 0;
  ResultBuffer<CastHit2D> buffer(capacity);
  if (buffer.data == nullptr) return 0;
  // The query writes to native memory and not to the array, whose elements need managed
  // references. It must return no more than the capacity it is given, because the loop below
  // trusts that count for both the buffer and the array.
  const int32_t count = query(buffer.data, capacity);
  for (int32_t i = 0; i < count; ++i) {
    StoreScriptHit(gScriptRuntimeApi.RuntimeArrayElementAddress(array, sizeof(CastHit2D), static_cast<uintptr_t>(i)),
                   array, buffer.data[i]);
  }
  return count;
}

// The collider counterpart of AllHits. The elements are plain references, so only the collider
// class is needed and no record size has to agree.
template <class Query>
ManagedObject* AllColliders(Query&& query) {
  const Physics2DScriptClassCache* classes = GetPhysics2DBindingsClassCache();
  if (classes == nullptr || classes->colliderClass == nullptr) return nullptr;
  DynamicArray<CollisionComponent2D*> found;
  found.tag = kMemoryTagCastCandidates2D;
  query(found);
  ManagedObject* array = NewManagedArray(classes->colliderClass, sizeof(ManagedObject*), found.size);
  if (array == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the managed colliders of a 2D query");
  } else {
    for (size_t i = 0; i < found.size; ++i) {
      // Each native pointer becomes its wrapper here, and the stride is that of a managed
      // reference; the new array is the container of every store.
      StoreReference(array, gScriptRuntimeApi.RuntimeArrayElementAddress(array, sizeof(ManagedObject*), i),
                     WrapperOf(found[i]));
    }
  }
  found.FreeStorage();
  return array;
}

// The collider counterpart of HitsIntoArray, with the same contract: elements past the returned
// count keep their old references, which also keeps those objects reachable. No class is looked
// up, since no array is created and the stride is the size of a reference.
template <class Query>
int32_t CollidersIntoArray(ManagedObject* array, Query&& query) {
  const int32_t capacity = CapacityOf(array);
  if (capacity == 0) return 0;
  ResultBuffer<CollisionComponent2D*> buffer(capacity);
  if (buffer.data == nullptr) return 0;
  const int32_t count = query(buffer.data, capacity);
  for (int32_t i = 0; i < count; ++i) {
    StoreReference(array,
                   gScriptRuntimeApi.RuntimeArrayElementAddress(array, sizeof(ManagedObject*), static_cast<uintptr_t>(i)),
                   WrapperOf(buffer.data[i]));
  }
  return count;
}

// The axis-aligned box two corners span: its centre and its size.
void AreaBox(const Float2& a, const Float2& b, Float2& centre, Float2& size) {
  // The corners may come in any order, since the centre is their mean and the size takes
  // magnitudes: (3, 1) and (1, 5) give the centre (2, 3) and the size (2, 4), as do (1, 5) and (3,
  // 1). Corners that share an x or a y give a size of 0 on that axis.
  centre = Float2{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
  size = Float2{std::fabs(a.x - b.x), std::fabs(a.y - b.y)};
}

}  // namespace

// Packs the filter arguments the way the native queries take them. The script's mask is signed but
// is used as 32 separate bits, so -1 becomes 0xFFFFFFFF, every layer. The depths are passed on as
// given, with no check of their order here.
QueryOptions2D ScriptQueryOptions2D(int32_t layerMask, float minimumDepth, float maximumDepth) {
  QueryOptions2D options;
  options.layerMask = static_cast<uint32_t>(layerMask);
  options.minimumDepth = minimumDepth;
  options.maximumDepth = maximumDepth;
  return options;
}

// ---- Casts ----------------------------------------------------------------------------------------

void Body_Physics2DModuleInterface_CastLine(const Float2& start, const Float2& end, int32_t layerMask, float minDepth,
                                            float maxDepth, CastHit2D* hit) {
  const QueryOptions2D options = ScriptQueryOptions2D(layerMask, minDepth, maxDepth);
  // The lambda captures the arguments by reference, which holds because NearestHit calls it before
  // returning and does not store it; the same goes for the other templates. A line is given by its
  // two ends, so it needs no CastDistance.
  NearestHit(hit, [&](CastHit2D* out, int32_t maximum) { return TraceSegment(start, end, options, out, maximum); });
}

ManagedObject* Body_Physics2DModuleInterface_CastLineAll(const Float2& start, const Float2& end, int32_t layerMask,
                                                         float minDepth, float maxDepth) {
  const QueryOptions2D options = ScriptQueryOptions2D(layerMask, minDepth, maxDepth);
  return AllHits([&](DynamicArray<CastHit2D>& out) { return TraceSegmentAll(start, end, options, out); });
}

int32_t Body_Physics2DModuleInterface_CastLineIntoArray(const Float2& start, const Float2& end, ManagedObject* hits,
                                                        int32_t layerMask, float minDepth, float maxDepth) {
  const QueryOptions2D options = ScriptQueryOptions2D(layerMask, minDepth, maxDepth);
  return HitsIntoArray(hits,
                       [&](CastHit2D* out, int32_t maximum) { return TraceSegment(start, end, options, out, maximum); });
}

void Body_Physics2DModuleInterface_CastRay(const Float2& origin, const Float2& direction, float distance,
                                           int32_t layerMask, float minDepth, float maxDepth, CastHit2D* hit) {
  const QueryOptions2D options = ScriptQueryOptions2D(layerMask, minDepth, maxDepth);
  // Only a distance equal to kNoLimit is replaced; any other value, 0 and negative ones included,
  // goes to the trace as it is. The conversion has to come before the call, as the native trace is
  // given the length and not the script's distance.
  const float length = CastDistance(distance);
  NearestHit(hit, [&](CastHit2D* out, int32_t maximum) {
    return TraceRay(origin, direction, length, options, out, maximum);
  });
}

ManagedObject* Body_Physics2DModuleInterface_CastRayAll(const Float2& origin, const Float2& direction, float distance,
                                                        int32_t layerMask, float minDepth, float maxDepth) {
  const QueryOptions2D options = ScriptQueryOptions2D(layerMask, minDepth, maxDepth);
  const float length = CastDistance(distance);
  return AllHits([&](DynamicArray<CastHit2D>& out) { return TraceRayAll(origin, direction, length, options, out); });
}

// In the IntoArray casts the managed array stands between the direction and the distance, whereas
// the other two forms have the distance right after the direction. The native call takes the same
// leading arguments in all three.
int32_t Body_Physics2DModuleInterface_CastRayIntoArray(const Float2& origin, const Float2& direction, ManagedObject* hits,
                                                       float distance, int32_t layerMask, float minDepth,
                                                       float maxDepth) {
  const QueryOptions2D options = ScriptQueryOptions2D(layerMask, minDepth, maxDepth);
  const float length = CastDistance(distance);
  return HitsIntoArray(hits, [&](CastHit2D* out, int32_t maximum) {
    return TraceRay(origin, direction, length, options, out, maximum);
  });
}

void Body_Physics2DModuleInterface_CastCircle(const Float2& origin, float radius, const Float2& direction,
                                              float distance, int32_t layerMask, float minDepth, float maxDepth,
                                              CastHit2D* hit) {
  const QueryOptions2D options = ScriptQueryOptions2D(layerMask, minDepth, maxDepth);
  const float length = CastDistance(distance);
  NearestHit(hit, [&](CastHit2D* out, int32_t maximum) {
    // The maximum that NearestHit passes is 1, so this single form and the IntoArray form share
    // one native sweep and differ only in how much they let it write.
    return SweepCircle(origin, radius, direction, length, options, out, maximum);
  });
}

ManagedObject* Body_Physics2DModuleInterface_CastCircleAll(const Float2& origin, float radius, const Float2& direction,
                                                           float distance, int32_t layerMask, float minDepth,
                                                           float maxDepth) {
  const QueryOptions2D options = ScriptQueryOptions2D(layerMask, minDepth, maxDepth);
  const float length = CastDistance(distance);
  return AllHits([&](DynamicArray<CastHit2D>& out) {
    return SweepCircleAll(origin, radius, direction, length, options, out);
  });
}

int32_t Body_Physics2DModuleInterface_CastCircleIntoArray(const Float2& origin, float radius, const Float2& direction,
                                                          ManagedObject* hits, float distance, int32_t layerMask,
                                                          float minDepth, float maxDepth) {
  const QueryOptions2D options = ScriptQueryOptions2D(layerMask, minDepth, maxDepth);
  const float length = CastDistance(distance);
  return HitsIntoArray(hits, [&](CastHit2D* out, int32_t maximum) {
    return SweepCircle(origin, radius, direction, length, options, out, maximum);
  });
}

void Body_Physics2DModuleInterface_CastBox(const Float2& origin, const Float2& size, float angle,
                                           const Float2& direction, float distance, int32_t layerMask, float minDepth,
                                           float maxDepth, CastHit2D* hit) {
  const QueryOptions2D options = ScriptQueryOptions2D(layerMask, minDepth, maxDepth);
  const float length = CastDistance(distance);
  NearestHit(hit, [&](CastHit2D* out, int32_t maximum) {
    // The angle is handed on as the script gave it; no unit is converted at this level.
    return SweepBox(origin, size, angle, direction, length, options, out, maximum);
  });
}

ManagedObject* Body_Physics2DModuleInterface_CastBoxAll(const Float2& origin, const Float2& size, float angle,
                                                        const Float2& direction, float distance, int32_t layerMask,
                                                        float minDepth, float maxDepth) {
  const QueryOptions2D options = ScriptQueryOptions2D(layerMask, minDepth, maxDepth);
  const float length = CastDistance(distance);
  return AllHits([&](DynamicArray<CastHit2D>& out) {
    return SweepBoxAll(origin, size, angle, direction, length, options, out);
  });
}

int32_t Body_Physics2DModuleInterface_CastBoxIntoArray(const Float2& origin, const Float2& size, float angle,
                                                       const Float2& direction, ManagedObject* hits, float distance,
                                                       int32_t layerMask, float minDepth, float maxDepth) {
  const QueryOptions2D options = ScriptQueryOptions2D(layerMask, minDepth, maxDepth);
  const float length = CastDistance(distance);
  return HitsIntoArray(hits, [&](CastHit2D* out, int32_t maximum) {
    return SweepBox(origin, size, angle, direction, length, options, out, maximum);
  });
}

void Body_Physics2DModuleInterface_CastCapsule(const Float2& origin, const Float2& size, int32_t capsuleDirection,
                                               float angle, const Float2& direction, float distance,
                                               int32_t layerMask, float minDepth, float maxDepth, CastHit2D* hit) {
  const QueryOptions2D options = ScriptQueryOptions2D(layerMask, minDepth, maxDepth);
  const float length = CastDistance(distance);
  NearestHit(hit, [&](CastHit2D* out, int32_t maximum) {
    // Two directions are in play: capsuleDirection selects the capsule's axis and is passed on as
    // an integer without a range check, while direction is where the sweep goes.
    return SweepCapsule(origin, size, capsuleDirection, angle, direction, length, options, out, maximum);
  });
}

ManagedObject* Body_Physics2DModuleInterface_CastCapsuleAll(const Float2& origin, const Float2& size,
                                                            int32_t capsuleDirection, float angle,
                                                            const Float2& direction, float distance,
                                                            int32_t layerMask, float minDepth, float maxDepth) {
  const QueryOptions2D options = ScriptQueryOptions2D(layerMask, minDepth, maxDepth);
  const float length = CastDistance(distance);
  return AllHits([&](DynamicArray<CastHit2D>& out) {
    return SweepCapsuleAll(origin, size, capsuleDirection, angle, direction, length, options, out);
  });
}

int32_t Body_Physics2DModuleInterface_CastCapsuleIntoArray(const Float2& origin, const Float2& size,
                                                           int32_t capsuleDirection, float angle,
                                                           const Float2& direction, ManagedObject* hits,
                                                           float distance, int32_t layerMask, float minDepth,
                                                           float maxDepth) {
  const QueryOptions2D options = ScriptQueryOptions2D(layerMask, minDepth, maxDepth);
  const float length = CastDistance(distance);
  return HitsIntoArray(hits, [&](CastHit2D* out, int32_t maximum) {
    return SweepCapsule(origin, size, capsuleDirection, angle, direction, length, options, out, maximum);
  });
}

// The three IntersectRay forms take a ray with a z component and filter by layer only. They have
// no depth range, so they build no QueryOptions2D and convert the mask to unsigned themselves.
void Body_Physics2DModuleInterface_IntersectRay(const Float3& origin, const Float3& direction, float distance,
                                                int32_t layerMask, CastHit2D* hit) {
  const float length = CastDistance(distance);
  NearestHit(hit, [&](CastHit2D* out, int32_t maximum) {
    return TraceDepthRay(origin, direction, length, static_cast<uint32_t>(layerMask), nullptr, out, maximum);
  });
}

ManagedObject* Body_Physics2DModuleInterface_IntersectRayAll(const Float3& origin, const Float3& direction,
                                                             float distance, int32_t layerMask) {
  const float length = CastDistance(distance);
  return AllHits([&](DynamicArray<CastHit2D>& out) {
    return TraceDepthRayAll(origin, direction, length, static_cast<uint32_t>(layerMask), nullptr, out);
  });
}

int32_t Body_Physics2DModuleInterface_IntersectRayIntoArray(const Float3& origin, const Float3& direction,
                                                            ManagedObject* hits, float distance, int32_t layerMask) {
  const float length = CastDistance(distance);
  return HitsIntoArray(hits, [&](CastHit2D* out, int32_t maximum) {
    return TraceDepthRay(origin, direction, length, static_cast<uint32_t>(layerMask), nullptr, out, maximum);
  });
}

// ---- Overlaps -------------------------------------------------------------------------------------

ManagedObject* Body_Physics2DModuleInterface_FindColliderAtPoint(const Float2& point, int32_t layerMask,
                                                                 float minDepth, float maxDepth) {
  // The single overlaps need neither a buffer nor a template: the native call returns one collider
  // or null, and WrapperOf carries the null through to the script.
  return WrapperOf(FindColliderAtPoint(point, ScriptQueryOptions2D(layerMask, minDepth, maxDepth)));
}

ManagedObject* Body_Physics2DModuleInterface_FindCollidersAtPoint(const Float2& point, int32_t layerMask,
                                                                  float minDepth, float maxDepth) {
  const QueryOptions2D options = ScriptQueryOptions2D(layerMask, minDepth, maxDepth);
  return AllColliders(
      [&](DynamicArray<CollisionComponent2D*>& out) { return FindCollidersAtPointAll(point, options, out); });
}

int32_t Body_Physics2DModuleInterface_FindCollidersAtPointIntoArray(const Float2& point, ManagedObject* colliders,
                                                                    int32_t layerMask, float minDepth, float maxDepth) {
  const QueryOptions2D options = ScriptQueryOptions2D(layerMask, minDepth, maxDepth);
  return CollidersIntoArray(colliders, [&](CollisionComponent2D** out, int32_t maximum) {
    return FindCollidersAtPoint(point, options, out, maximum);
  });
}

ManagedObject* Body_Physics2DModuleInterface_FindColliderInCircle(const Float2& centre, float radius, int32_t layerMask,
                                                                  float minDepth, float maxDepth) {
  return WrapperOf(FindColliderInCircle(centre, radius, ScriptQueryOptions2D(layerMask, minDepth, maxDepth)));
}

ManagedObject* Body_Physics2DModuleInterface_FindCollidersInCircle(const Float2& centre, float radius,
                                                                   int32_t layerMask, float minDepth, float maxDepth) {
  const QueryOptions2D options = ScriptQueryOptions2D(layerMask, minDepth, maxDepth);
  return AllColliders([&](DynamicArray<CollisionComponent2D*>& out) {
    return FindCollidersInCircleAll(centre, radius, options, out);
  });
}

int32_t Body_Physics2DModuleInterface_FindCollidersInCircleIntoArray(const Float2& centre, float radius,
                                                                     ManagedObject* colliders, int32_t layerMask,
                                                                     float minDepth, float maxDepth) {
  const QueryOptions2D options = ScriptQueryOptions2D(layerMask, minDepth, maxDepth);
  return CollidersIntoArray(colliders, [&](CollisionComponent2D** out, int32_t maximum) {
    return FindCollidersInCircle(centre, radius, options, out, maximum);
  });
}

ManagedObject* Body_Physics2DModuleInterface_FindColliderInBox(const Float2& centre, const Float2& size, float angle,
                                                               int32_t layerMask, float minDepth, float maxDepth) {
  return WrapperOf(FindColliderInBox(centre, size, angle, ScriptQueryOptions2D(layerMask, minDepth, maxDepth)));
}

ManagedObject* Body_Physics2DModuleInterface_FindCollidersInBox(const Float2& centre, const Float2& size, float angle,
                                                                int32_t layerMask, float minDepth, float maxDepth) {
  const QueryOptions2D options = ScriptQueryOptions2D(layerMask, minDepth, maxDepth);
  return AllColliders([&](DynamicArray<CollisionComponent2D*>& out) {
    return FindCollidersInBoxAll(centre, size, angle, options, out);
  });
}

int32_t Body_Physics2DModuleInterface_FindCollidersInBoxIntoArray(const Float2& centre, const Float2& size, float angle,
                                                                  ManagedObject* colliders, int32_t layerMask,
                                                                  float minDepth, float maxDepth) {
  const QueryOptions2D options = ScriptQueryOptions2D(layerMask, minDepth, maxDepth);
  return CollidersIntoArray(colliders, [&](CollisionComponent2D** out, int32_t maximum) {
    return FindCollidersInBox(centre, size, angle, options, out, maximum);
  });
}

// The three area forms are box overlaps at angle 0: they turn the corners into a centre and a size
// and call the matching box binding, so a change to a box binding changes its area form too.
ManagedObject* Body_Physics2DModuleInterface_FindColliderInArea(const Float2& cornerA, const Float2& cornerB,
                                                                int32_t layerMask, float minDepth, float maxDepth) {
  Float2 centre, size;
  AreaBox(cornerA, cornerB, centre, size);
  return Body_Physics2DModuleInterface_FindColliderInBox(centre, size, 0.0f, layerMask, minDepth, maxDepth);
}

ManagedObject* Body_Physics2DModuleInterface_FindCollidersInArea(const Float2& cornerA, const Float2& cornerB,
                                                                 int32_t layerMask, float minDepth, float maxDepth) {
  Float2 centre, size;
  AreaBox(cornerA, cornerB, centre, size);
  return Body_Physics2DModuleInterface_FindCollidersInBox(centre, size, 0.0f, layerMask, minDepth, maxDepth);
}

int32_t Body_Physics2DModuleInterface_FindCollidersInAreaIntoArray(const Float2& cornerA, const Float2& cornerB,
                                                                   ManagedObject* colliders, int32_t layerMask,
                                                                   float minDepth, float maxDepth) {
  Float2 centre, size;
  AreaBox(cornerA, cornerB, centre, size);
  // The array is passed through untouched, so the limit, the return value and the handling of a
  // null array are those of the box form.
  return Body_Physics2DModuleInterface_FindCollidersInBoxIntoArray(centre, size, 0.0f, colliders, layerMask, minDepth,
                                                                   maxDepth);
}

ManagedObject* Body_Physics2DModuleInterface_FindColliderInCapsule(const Float2& centre, const Float2& size,
                                                                   int32_t capsuleDirection, float angle,
                                                                   int32_t layerMask, float minDepth, float maxDepth) {
  // As with the other single overlaps, the options are a temporary that lives until the whole
  // expression is done, which covers the native call.
  return WrapperOf(FindColliderInCapsule(centre, size, capsuleDirection, angle,
                                         ScriptQueryOptions2D(layerMask, minDepth, maxDepth)));
}

ManagedObject* Body_Physics2DModuleInterface_FindCollidersInCapsule(const Float2& centre, const Float2& size,
                                                                    int32_t capsuleDirection, float angle,
                                                                    int32_t layerMask, float minDepth, float maxDepth) {
  const QueryOptions2D options = ScriptQueryOptions2D(layerMask, minDepth, maxDepth);
  return AllColliders([&](DynamicArray<CollisionComponent2D*>& out) {
    return FindCollidersInCapsuleAll(centre, size, capsuleDirection, angle, options, out);
  });
}

int32_t Body_Physics2DModuleInterface_FindCollidersInCapsuleIntoArray(const Float2& centre, const Float2& size,
                                                                      int32_t capsuleDirection, float angle,
                                                                      ManagedObject* colliders, int32_t layerMask,
                                                                      float minDepth, float maxDepth) {
  const QueryOptions2D options = ScriptQueryOptions2D(layerMask, minDepth, maxDepth);
  return CollidersIntoArray(colliders, [&](CollisionComponent2D** out, int32_t maximum) {
    return FindCollidersInCapsule(centre, size, capsuleDirection, angle, options, out, maximum);
  });
}

// Sweeps a rigid body's colliders from a body that the caller has already resolved, as the
// reference cannot be null. It takes no mask or depth range, so any filtering is up to
// SweepColliders. The array follows the rules of HitsIntoArray.
int32_t SweepBodyIntoScriptArray2D(RigidBodyComponent2D& body, const Float2& direction, ManagedObject* hits,
                                   float distance) {
  const float length = CastDistance(distance);
  return HitsIntoArray(hits, [&](CastHit2D* out, int32_t maximum) {
    return body.SweepColliders(direction, length, out, maximum);
  });
}

// Casts a ray from a collider. The member function takes the mask and the depths as separate
// arguments, so no QueryOptions2D is built, and the mask is converted bit for bit as in
// ScriptQueryOptions2D.
int32_t TraceColliderRayIntoScriptArray2D(CollisionComponent2D& collider, const Float2& direction, ManagedObject* hits,
                                          float distance, int32_t layerMask, float minDepth, float maxDepth) {
  const float length = CastDistance(distance);
  return HitsIntoArray(hits, [&](CastHit2D* out, int32_t maximum) {
    return collider.TraceRayFromCollision(direction, length, static_cast<uint32_t>(layerMask), minDepth, maxDepth, out,
                                          maximum);
  });
}

// Sweeps the collider itself along the direction. ignoreSiblings goes to CastCollider unchanged,
// ahead of the output buffer and its limit.
int32_t SweepColliderIntoScriptArray2D(CollisionComponent2D& collider, const Float2& direction, ManagedObject* hits,
                                       float distance, bool ignoreSiblings) {
  const float length = CastDistance(distance);
  return HitsIntoArray(hits, [&](CastHit2D* out, int32_t maximum) {
    return collider.CastCollider(direction, length, ignoreSiblings, out, maximum);
  });
}
