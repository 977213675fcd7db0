// The filter of every scene query: the per-candidate decision (ignored actor, trigger shapes, bodies
// that do not detect collisions, the layer mask) and the post-filter that refuses hits at distance 0
// or less (rays and sweeps that start inside). Built on the stack per query.
#pragma once

#include <cstdint>

#include "platform/physics_sdk/px_query.h"

class SceneQueryFilter : public PxQueryFilterCallback {
 public:
  SceneQueryFilter(uint32_t type, const PxRigidActor* ignored, uint32_t mask, bool triggers)
      : hitType(type), ignoredActor(ignored), layerMask(mask), includeTriggers(triggers) {}
  // The decision order: own actor, trigger shape, collisions off, then the layer.
  uint32_t Decide(const PxFilterData& queryData, const PxShape* shape, const PxRigidActor* actor) const;
  uint32_t preFilter(const PxFilterData& queryData, const PxShape* shape, const PxRigidActor* actor,
                     uint32_t&) override {
    return Decide(queryData, shape, actor);
  }
  // Only ray and sweep queries run it (their hits carry a distance).
  uint32_t postFilter(const PxFilterData&, const PxQueryHit& hit) override;

  uint32_t hitType;  // touch 1 or block 2
  const PxRigidActor* ignoredActor;
  uint32_t layerMask;
  bool includeTriggers;
};
