// The scene's collision dispatcher: Bullet's, with the manifolds and collision algorithms of its
// pairs taken from growable pools of the scene's own in place of the fixed pools of the collision
// configuration. Every actor pair makes an actor-pair algorithm and, per touching shape pair, an
// inner algorithm and a manifold, so a scene of thousands of bodies in contact runs far past the
// configuration's pools; past them every pair made or lost would cost a heap call.
//
// With a CPU dispatcher of workers the narrow phase shares the pairs among lanes on the workers and
// the calling thread. A lane processes the pairs whose processing only reads what others share
// (ShapePairAlgorithm::RunsAlone) and leaves the rest (pairs made, filtered or dropped in this pass,
// meshes and other shapes whose algorithms allocate) to the calling thread, which processes them
// afterwards in the pair cache's order: the two kinds touch nothing of each other's. Every pair's
// events reach the scene in the pair cache's order, as one thread would have queued them, so the
// results are the same whatever the number of workers.
#pragma once

#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <LinearMath/btAlignedObjectArray.h>

#include <atomic>

#include "platform/physics_sdk/pair_object_pool.h"
#include "platform/physics_sdk/px_task.h"
#include "platform/physics_sdk/shape_pair_algorithm.h"
#include "platform/physics_sdk/task_lanes.h"

class PairDispatcher : public btCollisionDispatcher {
 public:
  explicit PairDispatcher(btCollisionConfiguration* configuration);
  ~PairDispatcher() override = default;

  btPersistentManifold* getNewManifold(const btCollisionObject* body0, const btCollisionObject* body1) override;
  void releaseManifold(btPersistentManifold* manifold) override;
  void* allocateCollisionAlgorithm(int size) override;
  void freeCollisionAlgorithm(void* ptr) override;
  void dispatchAllCollisionPairs(btOverlappingPairCache* pairCache, const btDispatcherInfo& dispatchInfo,
                                 btDispatcher* dispatcher) override;

  // The dispatcher whose workers share the pairs of the next passes (none: one thread).
  void SetCpuDispatcher(PxCpuDispatcher* dispatcher) { cpuDispatcher_ = dispatcher; }

  const PairObjectPool& ManifoldPool() const { return manifolds_; }
  const PairObjectPool& AlgorithmPool() const { return algorithms_; }

 private:
  // Takes batches of the pairs until none is left; lane 0 is the calling thread.
  static void RunLane(void* dispatcher, int lane);

  PairObjectPool manifolds_;
  PairObjectPool algorithms_;
  PxCpuDispatcher* cpuDispatcher_ = nullptr;
  // The pass being shared: its pairs, their places, and each lane's events.
  btBroadphasePair* pairs_ = nullptr;
  const btDispatcherInfo* dispatchInfo_ = nullptr;
  int pairCount_ = 0;
  struct Lane {
    PairEventSink sink;
    btAlignedObjectArray<int> leftOver;  // pairs for the calling thread
  };
  btAlignedObjectArray<Lane> laneStates_;
  TaskLanes lanes_;
  int laneCount_ = 0;
  std::atomic<int> nextPair_{0};
};
