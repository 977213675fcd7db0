// The casts and overlap tests against the scene's 2D world: rays and segments, the circle, box,
// capsule and collider sweeps, the 3D ray through the depth planes, the point, circle, box and
// capsule overlaps, and the particles' batched sweeps. Each normalises its arguments, runs a query
// object over the world's broad phase and hands back ordered results: casts by fraction, overlaps
// by the colliders' world z. Without a world every query finds nothing.
//
// Every query has a buffer form (at most maximum results into the caller's buffer; the count) and
// an all form (every result into a DynamicArray, cleared first except by the collider sweep, which
// appends; the count); the overlaps also a first form (the first collider of the order, or null).
// A distance of kNoLimit is unlimited: the fractions the caller reads are then distances.
//
// The queries only read the world and the objects. The particle batch casts, the collider id look-up
// and the particle containment test run on the particle update's worker threads: that is sound only
// while nothing changes the world, its colliders or their transforms, which the particle update
// guarantees by finishing its jobs before the next fixed step and any script phase. Everything else
// runs on the main thread between fixed steps.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "objects/interfaces/physics2d_module_interface.h"
#include "objects/interfaces/particle_query_records.h"
#include "physics2d/physics2d_constants.h"

class CollisionComponent2D;

// What the queries share: the layer mask, the depth range and, for component-driven calls, the
// collider to leave out (and for shape casts whether its body goes too). Scripts leave out nothing.
struct QueryOptions2D {
  uint32_t layerMask = 0xFFFFFFFFu;
  float minimumDepth = -kNoLimit;
  float maximumDepth = kNoLimit;
  CollisionComponent2D* leftOutCollider = nullptr;
  bool leftOutBodyRequest = false;
  // Line casts: report the colliders at the start (fraction 0), as the setting also asks.
  bool reportStartOverlaps = false;
};

// The particle sweeps' depth bound: they meet colliders whose world z lies in [-limit, limit]. It
// starts unlimited so that particles meet colliders at every depth; the sweeps only read it.
extern float ParticleDepthLimit;

int32_t TraceSegment(const Float2& start, const Float2& end, const QueryOptions2D& options, CastHit2D* results,
                     int32_t maximum);
int32_t TraceSegmentAll(const Float2& start, const Float2& end, const QueryOptions2D& options,
                        DynamicArray<CastHit2D>& out);
int32_t TraceRay(const Float2& origin, const Float2& direction, float distance, const QueryOptions2D& options,
                 CastHit2D* results, int32_t maximum);
int32_t TraceRayAll(const Float2& origin, const Float2& direction, float distance, const QueryOptions2D& options,
                    DynamicArray<CastHit2D>& out);

int32_t SweepCircle(const Float2& origin, float radius, const Float2& direction, float distance,
                    const QueryOptions2D& options, CastHit2D* results, int32_t maximum);
int32_t SweepCircleAll(const Float2& origin, float radius, const Float2& direction, float distance,
                       const QueryOptions2D& options, DynamicArray<CastHit2D>& out);
int32_t SweepBox(const Float2& origin, const Float2& size, float angleDegrees, const Float2& direction, float distance,
                 const QueryOptions2D& options, CastHit2D* results, int32_t maximum);
int32_t SweepBoxAll(const Float2& origin, const Float2& size, float angleDegrees, const Float2& direction,
                    float distance, const QueryOptions2D& options, DynamicArray<CastHit2D>& out);
int32_t SweepCapsule(const Float2& origin, const Float2& size, int32_t capsuleDirection, float angleDegrees,
                     const Float2& direction, float distance, const QueryOptions2D& options, CastHit2D* results,
                     int32_t maximum);
int32_t SweepCapsuleAll(const Float2& origin, const Float2& size, int32_t capsuleDirection, float angleDegrees,
                        const Float2& direction, float distance, const QueryOptions2D& options,
                        DynamicArray<CastHit2D>& out);

// Every child of every body shape of the collider swept from its body's pose (depths unlimited, the
// collider itself left out); each collider met keeps the hit of the smallest travel. Appends.
int32_t SweepColliderAll(CollisionComponent2D* collider, const Float2& direction, float distance, uint32_t layerMask,
                         bool leftOutBodyRequest, DynamicArray<CastHit2D>& out);
int32_t SweepCollider(CollisionComponent2D* collider, const Float2& direction, float distance, uint32_t layerMask,
                      bool leftOutBodyRequest, CastHit2D* results, int32_t maximum);

// A 3D ray through the colliders' depth planes: hits nearest the ray's start first, each where the
// ray meets the collider's plane inside its shapes. 0 for a ray parallel to the plane.
int32_t TraceDepthRayAll(const Float3& origin, const Float3& direction, float distance, uint32_t layerMask,
                         CollisionComponent2D* leftOutCollider, DynamicArray<CastHit2D>& out);
int32_t TraceDepthRay(const Float3& origin, const Float3& direction, float distance, uint32_t layerMask,
                      CollisionComponent2D* leftOutCollider, CastHit2D* results, int32_t maximum);

int32_t FindCollidersAtPointAll(const Float2& point, const QueryOptions2D& options,
                                DynamicArray<CollisionComponent2D*>& out);
int32_t FindCollidersAtPoint(const Float2& point, const QueryOptions2D& options, CollisionComponent2D** results,
                             int32_t maximum);
CollisionComponent2D* FindColliderAtPoint(const Float2& point, const QueryOptions2D& options);
int32_t FindCollidersInCircleAll(const Float2& centre, float radius, const QueryOptions2D& options,
                                 DynamicArray<CollisionComponent2D*>& out);
int32_t FindCollidersInCircle(const Float2& centre, float radius, const QueryOptions2D& options,
                              CollisionComponent2D** results, int32_t maximum);
CollisionComponent2D* FindColliderInCircle(const Float2& centre, float radius, const QueryOptions2D& options);
int32_t FindCollidersInBoxAll(const Float2& centre, const Float2& size, float angleDegrees,
                              const QueryOptions2D& options, DynamicArray<CollisionComponent2D*>& out);
int32_t FindCollidersInBox(const Float2& centre, const Float2& size, float angleDegrees, const QueryOptions2D& options,
                           CollisionComponent2D** results, int32_t maximum);
CollisionComponent2D* FindColliderInBox(const Float2& centre, const Float2& size, float angleDegrees,
                                        const QueryOptions2D& options);
int32_t FindCollidersInCapsuleAll(const Float2& centre, const Float2& size, int32_t capsuleDirection,
                                  float angleDegrees, const QueryOptions2D& options,
                                  DynamicArray<CollisionComponent2D*>& out);
int32_t FindCollidersInCapsule(const Float2& centre, const Float2& size, int32_t capsuleDirection, float angleDegrees,
                               const QueryOptions2D& options, CollisionComponent2D** results, int32_t maximum);
CollisionComponent2D* FindColliderInCapsule(const Float2& centre, const Float2& size, int32_t capsuleDirection,
                                            float angleDegrees, const QueryOptions2D& options);

// Per lane of every group: a circle of the lane's radius swept from the previous to the current
// position; a hit appends one record (the collider's id, its rigid body's or else its own). Lanes
// whose index is not below particleCount are skipped. Safe on worker threads (see above).
void CastParticleBatches2D(const ParticleBlock<ParticleGroup>& blocks, uint32_t particleCount,
                           DynamicArray<ParticleCollisionRecord>& out, uint32_t layerMask);
// The first collider of each loaded object's Entity, in order, looked up without loading; the count.
int32_t ResolveColliderIds2D(const GlobalObjectId* ids, CollisionComponent2D** out, int32_t count);
