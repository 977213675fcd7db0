// The bodies of the 2D query bindings: casts and overlaps for scripts over the module's query
// functions. Scripts leave out no collider; a depth range comes in either order; an infinite cast
// distance runs as a long finite cast, its fractions over that length. Hits are nearest first.
// The single forms write the caller's record only when something was hit; the array forms make a
// new managed array; the IntoArray forms write at most the caller's array's length, allocate no
// managed memory, leave the elements past the count alone and return the count. Collider words
// become the colliders' wrappers, stored through the collector's write barrier. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"
#include "objects/interfaces/physics2d_module_interface.h"
#include "physics2d/queries/physics2d_queries.h"

struct ManagedObject;
class CollisionComponent2D;
class RigidBodyComponent2D;

// The options a script's mask and depth bounds give.
QueryOptions2D ScriptQueryOptions2D(int32_t layerMask, float minimumDepth, float maximumDepth);

void Body_Physics2DModuleInterface_CastLine(const Float2& start, const Float2& end, int32_t layerMask, float minDepth,
                                            float maxDepth, CastHit2D* hit);
ManagedObject* Body_Physics2DModuleInterface_CastLineAll(const Float2& start, const Float2& end, int32_t layerMask,
                                                         float minDepth, float maxDepth);
int32_t Body_Physics2DModuleInterface_CastLineIntoArray(const Float2& start, const Float2& end, ManagedObject* hits,
                                                        int32_t layerMask, float minDepth, float maxDepth);
void Body_Physics2DModuleInterface_CastRay(const Float2& origin, const Float2& direction, float distance,
                                           int32_t layerMask, float minDepth, float maxDepth, CastHit2D* hit);
ManagedObject* Body_Physics2DModuleInterface_CastRayAll(const Float2& origin, const Float2& direction, float distance,
                                                        int32_t layerMask, float minDepth, float maxDepth);
int32_t Body_Physics2DModuleInterface_CastRayIntoArray(const Float2& origin, const Float2& direction, ManagedObject* hits,
                                                       float distance, int32_t layerMask, float minDepth,
                                                       float maxDepth);
void Body_Physics2DModuleInterface_CastCircle(const Float2& origin, float radius, const Float2& direction,
                                              float distance, int32_t layerMask, float minDepth, float maxDepth,
                                              CastHit2D* hit);
ManagedObject* Body_Physics2DModuleInterface_CastCircleAll(const Float2& origin, float radius, const Float2& direction,
                                                           float distance, int32_t layerMask, float minDepth,
                                                           float maxDepth);
int32_t Body_Physics2DModuleInterface_CastCircleIntoArray(const Float2& origin, float radius, const Float2& direction,
                                                          ManagedObject* hits, float distance, int32_t layerMask,
                                                          float minDepth, float maxDepth);
void Body_Physics2DModuleInterface_CastBox(const Float2& origin, const Float2& size, float angle,
                                           const Float2& direction, float distance, int32_t layerMask, float minDepth,
                                           float maxDepth, CastHit2D* hit);
ManagedObject* Body_Physics2DModuleInterface_CastBoxAll(const Float2& origin, const Float2& size, float angle,
                                                        const Float2& direction, float distance, int32_t layerMask,
                                                        float minDepth, float maxDepth);
int32_t Body_Physics2DModuleInterface_CastBoxIntoArray(const Float2& origin, const Float2& size, float angle,
                                                       const Float2& direction, ManagedObject* hits, float distance,
                                                       int32_t layerMask, float minDepth, float maxDepth);
void Body_Physics2DModuleInterface_CastCapsule(const Float2& origin, const Float2& size, int32_t capsuleDirection,
                                               float angle, const Float2& direction, float distance,
                                               int32_t layerMask, float minDepth, float maxDepth, CastHit2D* hit);
ManagedObject* Body_Physics2DModuleInterface_CastCapsuleAll(const Float2& origin, const Float2& size,
                                                            int32_t capsuleDirection, float angle,
                                                            const Float2& direction, float distance,
                                                            int32_t layerMask, float minDepth, float maxDepth);
int32_t Body_Physics2DModuleInterface_CastCapsuleIntoArray(const Float2& origin, const Float2& size,
                                                           int32_t capsuleDirection, float angle,
                                                           const Float2& direction, ManagedObject* hits,
                                                           float distance, int32_t layerMask, float minDepth,
                                                           float maxDepth);
void Body_Physics2DModuleInterface_IntersectRay(const Float3& origin, const Float3& direction, float distance,
                                                int32_t layerMask, CastHit2D* hit);
ManagedObject* Body_Physics2DModuleInterface_IntersectRayAll(const Float3& origin, const Float3& direction,
                                                             float distance, int32_t layerMask);
int32_t Body_Physics2DModuleInterface_IntersectRayIntoArray(const Float3& origin, const Float3& direction,
                                                            ManagedObject* hits, float distance, int32_t layerMask);

ManagedObject* Body_Physics2DModuleInterface_FindColliderAtPoint(const Float2& point, int32_t layerMask,
                                                                 float minDepth, float maxDepth);
ManagedObject* Body_Physics2DModuleInterface_FindCollidersAtPoint(const Float2& point, int32_t layerMask,
                                                                  float minDepth, float maxDepth);
int32_t Body_Physics2DModuleInterface_FindCollidersAtPointIntoArray(const Float2& point, ManagedObject* colliders,
                                                                    int32_t layerMask, float minDepth, float maxDepth);
ManagedObject* Body_Physics2DModuleInterface_FindColliderInCircle(const Float2& centre, float radius, int32_t layerMask,
                                                                  float minDepth, float maxDepth);
ManagedObject* Body_Physics2DModuleInterface_FindCollidersInCircle(const Float2& centre, float radius,
                                                                   int32_t layerMask, float minDepth, float maxDepth);
int32_t Body_Physics2DModuleInterface_FindCollidersInCircleIntoArray(const Float2& centre, float radius,
                                                                     ManagedObject* colliders, int32_t layerMask,
                                                                     float minDepth, float maxDepth);
ManagedObject* Body_Physics2DModuleInterface_FindColliderInBox(const Float2& centre, const Float2& size, float angle,
                                                               int32_t layerMask, float minDepth, float maxDepth);
ManagedObject* Body_Physics2DModuleInterface_FindCollidersInBox(const Float2& centre, const Float2& size, float angle,
                                                                int32_t layerMask, float minDepth, float maxDepth);
int32_t Body_Physics2DModuleInterface_FindCollidersInBoxIntoArray(const Float2& centre, const Float2& size, float angle,
                                                                  ManagedObject* colliders, int32_t layerMask,
                                                                  float minDepth, float maxDepth);
ManagedObject* Body_Physics2DModuleInterface_FindColliderInArea(const Float2& cornerA, const Float2& cornerB,
                                                                int32_t layerMask, float minDepth, float maxDepth);
ManagedObject* Body_Physics2DModuleInterface_FindCollidersInArea(const Float2& cornerA, const Float2& cornerB,
                                                                 int32_t layerMask, float minDepth, float maxDepth);
int32_t Body_Physics2DModuleInterface_FindCollidersInAreaIntoArray(const Float2& cornerA, const Float2& cornerB,
                                                                   ManagedObject* colliders, int32_t layerMask,
                                                                   float minDepth, float maxDepth);
ManagedObject* Body_Physics2DModuleInterface_FindColliderInCapsule(const Float2& centre, const Float2& size,
                                                                   int32_t capsuleDirection, float angle,
                                                                   int32_t layerMask, float minDepth, float maxDepth);
ManagedObject* Body_Physics2DModuleInterface_FindCollidersInCapsule(const Float2& centre, const Float2& size,
                                                                    int32_t capsuleDirection, float angle,
                                                                    int32_t layerMask, float minDepth, float maxDepth);
int32_t Body_Physics2DModuleInterface_FindCollidersInCapsuleIntoArray(const Float2& centre, const Float2& size,
                                                                      int32_t capsuleDirection, float angle,
                                                                      ManagedObject* colliders, int32_t layerMask,
                                                                      float minDepth, float maxDepth);

// The body's colliders swept along the direction (each with its own layer's mask), nearest first,
// at most the array's length of hits into it; the count.
int32_t SweepBodyIntoScriptArray2D(RigidBodyComponent2D& body, const Float2& direction, ManagedObject* hits,
                                   float distance);
// A ray from the collider's offset point along the direction (the collider itself left out), and
// the collider's own shapes swept along it (with its own layer's mask; with ignoreSiblings the
// colliders of its own body left out), into the array as above.
int32_t TraceColliderRayIntoScriptArray2D(CollisionComponent2D& collider, const Float2& direction, ManagedObject* hits,
                                          float distance, int32_t layerMask, float minDepth, float maxDepth);
int32_t SweepColliderIntoScriptArray2D(CollisionComponent2D& collider, const Float2& direction, ManagedObject* hits,
                                       float distance, bool ignoreSiblings);
