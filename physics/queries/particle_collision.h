// The auxiliary physics interface: a stateless object the physics system publishes while it runs,
// through which particle systems collide particles with the world and with listed colliders, and
// other code casts rays, without linking to physics internals. Particles come in groups of four in
// structure-of-arrays form; every group's lane boxes are tested against all candidate boxes before
// any kit sweep, so groups far from everything cost one box test each. Outside the step; the particle
// queries may run on several particle jobs at once (they take turns on the kit).
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/vector_math.h"
#include "objects/core/object.h"
#include "objects/interfaces/particle_query_records.h"
#include "physics/queries/scene_query_hit.h"

class CollisionComponent;
class Entity;

class Physics3DAuxiliaryInterface {
 public:
  virtual ~Physics3DAuxiliaryInterface() = default;
  // Appends one record per colliding particle (lanes at or past particleCount give none). The mode
  // flag lets particles that start inside a collider through, with the normal out of it.
  virtual void CollideParticles(const ParticleBlock<ParticleGroup>& particles, uint32_t particleCount,
                                DynamicArray<ParticleCollisionRecord>& out, uint32_t layerMask, bool includeDynamic,
                                uint32_t maxCandidates, int32_t triggerMode, bool modeFlag);
  // Writes 1 or 0 into each lane's result (every lane, also those past the count).
  virtual void FindParticlesTouchingColliders(const ParticleBlock<ParticleGroupWithResults>& particles,
                                              CollisionComponent* const* colliders, uint32_t colliderCount);
  virtual bool CastRay(const Float3& origin, const Float3& direction, float distance, uint32_t layerMask,
                       int32_t triggerMode, SceneQueryHit& hit);
  virtual void CastRayAll(const Float3& origin, const Float3& direction, float distance, uint32_t layerMask,
                          int32_t triggerMode, DynamicArray<SceneQueryHit>& out);
  // The entity of the hit collider's owning body, else the collider's own; null without a collider.
  virtual Entity* GetHitEntity(const SceneQueryHit& hit);
};

// Made and published by the kit's start, destroyed and withdrawn by its stop.
void PublishPhysics3DAuxiliaryInterface();
void WithdrawPhysics3DAuxiliaryInterface();
