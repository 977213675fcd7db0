// The pair filter the kit calls for every new pair of shapes: suppresses pairs whose layers do not
// collide, pairs of excluded colliders and shapes that never collide; otherwise gives the contact or
// trigger defaults, the shapes' extra pair flags and continuous detection where both sides ask.
#pragma once

#include "platform/physics_sdk/px_filtering.h"
#include "platform/physics_sdk/px_shape.h"

PxFilterFlags PhysicsFilterShader(PxFilterObjectAttributes attributes0, PxFilterData filterData0,
                                  PxFilterObjectAttributes attributes1, PxFilterData filterData1,
                                  PxPairFlags& pairFlags, const void* constantBlock, uint32_t constantBlockSize);

// Whether the colliders of two collider handles (word 1 of the filter data) exclude each other.
// The colliders keep the exclusion; until they are built no pair is excluded.
using ColliderPairExcludedQuery = bool (*)(uint32_t colliderA, uint32_t colliderB);
void SetColliderPairExcludedQuery(ColliderPairExcludedQuery query);
bool IsColliderPairExcluded(uint32_t colliderA, uint32_t colliderB);
// The same for two shapes, by the collider handles of their simulation filter data (the character
// controller, the query pre-filter and the wheels ask it).
bool IsShapePairCollisionIgnored(const PxShape* shapeA, const PxShape* shapeB);
