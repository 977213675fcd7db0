// The scene's collision dispatcher: Bullet's, with the manifolds and collision algorithms of its
// pairs taken from growable pools of the scene's own in place of the fixed pools of the collision
// configuration. Every actor pair makes an actor-pair algorithm and, per touching shape pair, an
// inner algorithm and a manifold, so a scene of thousands of bodies in contact runs far past the
// configuration's pools; past them every pair made or lost would cost a heap call.
#pragma once

#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>

#include "platform/physics_sdk/pair_object_pool.h"

class PairDispatcher : public btCollisionDispatcher {
 public:
  explicit PairDispatcher(btCollisionConfiguration* configuration);
  ~PairDispatcher() override = default;

  btPersistentManifold* getNewManifold(const btCollisionObject* body0, const btCollisionObject* body1) override;
  void releaseManifold(btPersistentManifold* manifold) override;
  void* allocateCollisionAlgorithm(int size) override;
  void freeCollisionAlgorithm(void* ptr) override;

  const PairObjectPool& ManifoldPool() const { return manifolds_; }
  const PairObjectPool& AlgorithmPool() const { return algorithms_; }

 private:
  PairObjectPool manifolds_;
  PairObjectPool algorithms_;
};
