// Query results handed to scripts. Overlaps fill a managed array of colliders: the query runs into
// native storage of the array's length first, then each collider's managed wrapper is stored into
// the array through the runtime's reference store, so the array only ever holds managed references
// (never native pointers a collection could trip over). Hits become a new managed array of the
// managed hit record, each collider replaced by its wrapper the same way. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/vector_math.h"
#include "physics/queries/scene_query_hit.h"

struct ManagedObject;

// The count written; 0 without a system, an array or memory (reported).
// entry point for scripts' sphere overlap into an array (no binding row in game's tables): nothing in game calls it.
uint32_t OverlapSphereIntoManagedArray(const Float3& centre, float radius, ManagedObject* colliders, uint32_t mask,
                                       int32_t trigger);
// entry point for scripts' capsule overlap into an array (no binding row in game's tables): nothing in game calls it.
uint32_t OverlapCapsuleIntoManagedArray(const Float3& point1, const Float3& point2, float radius,
                                        ManagedObject* colliders, uint32_t mask, int32_t trigger);
// Null while the hit class is not loaded or without memory (reported).
ManagedObject* HitsToManagedArray(const DynamicArray<SceneQueryHit>& hits);
// Stores a reference at an address inside a managed array (container) or inside a managed record
// the caller passed by reference (container null), with the collector's write barrier.
void StoreManagedReferenceAt(ManagedObject* container, void* address, ManagedObject* value);
