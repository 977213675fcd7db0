// The collision of two actors shape by shape. Every actor is one Bullet object over a compound of its
// shapes, and the broadphase pairs actors; this algorithm, made for each actor pair, keeps one record
// per pair of shapes: the filter shader's result for it (run once when the pair is first seen, and
// again when either shape's simulation data generation moves), its pair flags, its contact
// manifold and narrow-phase algorithm, and whether it touched in the last step. Suppressed pairs
// never collide; pairs without the solve flag (triggers) are tested for overlap and their contacts
// kept from the solver. Touch changes are queued on the scene as events.
#pragma once

#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>
#include <LinearMath/btAlignedObjectArray.h>

#include <cstdint>

#include "platform/physics_sdk/px_filtering.h"

class PxScene;
class PxShape;
class PxRigidActor;
class btPersistentManifold;

// The scene's filter shader for one pair of shapes (the kit's defaults without one): the pair flags,
// and through result whether the pair is suppressed.
PxPairFlags FilterShapePair(const PxScene& scene, const PxRigidActor* actorA, const PxShape* shapeA,
                            const PxRigidActor* actorB, const PxShape* shapeB, PxFilterFlags& result);

struct ShapePairEvent {
  PxRigidActor* actors[2];
  PxShape* shapes[2];
  uint16_t events;   // 4 found, 8 persists, 16 lost
  uint16_t removed;  // 1 first shape, 2 second shape gone
  uint16_t actorRemoved;  // 1 first actor, 2 second actor gone
  bool trigger;      // shapes[0] is the trigger
  // With contact points asked for: the pair's manifold until the step ends, then the range of the
  // scene's contact points copied from it (position, normal, separation and applied impulse).
  const btPersistentManifold* manifold;
  uint32_t firstContact;
  uint32_t contactCount;
};

struct ShapePairRecord {
  PxShape* shapes[2];
  uint32_t generations[2];
  PxFilterFlags filterResult;
  PxPairFlags pairFlags;
  bool touching;
  bool seen;  // visited in the current pass
  btCollisionAlgorithm* algorithm;
  btPersistentManifold* manifold;  // ours, when the algorithm took the one offered
  btPersistentManifold* contacts;  // where the pair's points are: ours or the algorithm's own
};

// Where a thread's pair events go while the narrow phase shares the pairs among threads: each one
// tagged with its pair's place in the pair cache, so that the scene gets them in the order one
// thread would have queued them.
struct OrderedPairEvent {
  int pair;
  PxScene* scene;
  ShapePairEvent event;
};

struct PairEventSink {
  int pair = 0;  // the pair being processed
  btAlignedObjectArray<OrderedPairEvent> events;
};

class ShapePairAlgorithm : public btCollisionAlgorithm {
 public:
  ShapePairAlgorithm(const btCollisionAlgorithmConstructionInfo& info, PxScene* scene);
  ~ShapePairAlgorithm() override;
  void processCollision(const btCollisionObjectWrapper* body0Wrap, const btCollisionObjectWrapper* body1Wrap,
                        const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut) override;
  btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                 btManifoldResult*) override {
    return 1.0f;
  }
  void getAllContactManifolds(btManifoldArray& manifoldArray) override;
  // A shape about to be freed: its pairs end now (as removed) and their records go; the other
  // shapes' pairs stay.
  void DropShape(const PxShape& shape);
  // Records the filter shader has run for, over the algorithm's life.
  static uint64_t GetFilterRunCount();
  // Whether the next processCollision of the two objects only reads what other pairs share: one
  // shape each, its record made and filtered, and both shapes of a kind whose narrow phase keeps
  // to its own manifold (boxes and spheres). Such pairs may be processed on any thread at once.
  bool RunsAlone(const btCollisionObject* objectA, const btCollisionObject* objectB) const;
  // The calling thread's events go to the sink (none: to the scene).
  static void SetEventSink(PairEventSink* sink);

 private:
  ShapePairRecord* FindOrAdd(PxShape* a, PxShape* b);
  void Filter(ShapePairRecord& record, PxRigidActor* actorA, PxRigidActor* actorB);
  void EndRecord(ShapePairRecord& record, uint16_t removed);
  void ReleaseRecord(ShapePairRecord& record);
  void QueueEvent(const ShapePairEvent& event);
  // The two shapes' materials combined onto the pair's points.
  void CombineMaterials(const ShapePairRecord& record);

  PxScene* scene_;
  PxRigidActor* actors_[2] = {nullptr, nullptr};
  // Most actor pairs are one pair of shapes: its record lives in the algorithm itself.
  ShapePairRecord inlineRecord_[1];
  btAlignedObjectArray<ShapePairRecord> records_;
};

class ShapePairCreateFunction : public btCollisionAlgorithmCreateFunc {
 public:
  explicit ShapePairCreateFunction(PxScene* scene) : scene_(scene) {}
  btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                 const btCollisionObjectWrapper* body0Wrap,
                                                 const btCollisionObjectWrapper* body1Wrap) override;

 private:
  PxScene* scene_;
};
