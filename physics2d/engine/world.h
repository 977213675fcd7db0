// PhysicsWorld2D: everything that takes part in one 2D simulation. Its block pool holds every
// record (bodies, body shapes, proxy arrays, shape duplicates, contacts, constraints); its contact
// manager holds the broad phase and the contacts. While a step runs the world is locked and the
// operations that change its lists refuse, also when called from a listener.
#pragma once

#include <cstdint>

#include "physics2d/engine/block_pool.h"
#include "physics2d/engine/constraint.h"
#include "physics2d/engine/contact_manager.h"
#include "physics2d/engine/solver_data.h"
#include "physics2d/engine/step_stack.h"

enum WorldFlags2D : uint32_t {
  kWorldNewShapes = 0x1,
  kWorldLocked = 0x2,
  kWorldClearForces = 0x4,
};

struct StepTimings2D {
  float step;
  float contactUpdate;
  float islandSolve;
  float solverSetup;
  float velocityPasses;
  float positionPasses;
  float proxySync;
  float impactPhase;
};

class PhysicsWorld2D {
 public:
  explicit PhysicsWorld2D(const Float2& worldGravity);
  // Releases the shapes' proxy arrays and duplicates, then the broad phase and the pool; no
  // listener is called.
  ~PhysicsWorld2D();
  PhysicsWorld2D(const PhysicsWorld2D&) = delete;
  PhysicsWorld2D& operator=(const PhysicsWorld2D&) = delete;

  void SetCollisionFilter(CollisionFilter2D* filter) { contacts.filter = filter; }
  void SetContactCallbacks(ContactCallbacks2D* callbacks) { contacts.callbacks = callbacks; }
  void SetRemovalCallbacks(RemovalCallbacks2D* listener) { removalListener = listener; }

  Body2DCore* CreateBody(const BodyDescription2D& description);
  void DestroyBody(Body2DCore* body);
  Constraint2D* CreateConstraint(const ConstraintDef2D& description);
  void DestroyConstraint(Constraint2D* constraint);

  void QueryShapes(ShapeQueryCallback2D* callback, const Bounds2D& box);
  // entry point of the 2D engine's broad phase for callers outside the engine that want proxies; game's overlap tests
  // query shapes (QueryShapes).
  void QueryProxies(ProxyQueryCallback2D* callback, const Bounds2D& box);
  void CastRay(RayCastCallback2D* callback, const Float2& start, const Float2& end);

  // One simulation step: contacts are updated, the islands of awake bodies solved, bullets moved
  // back to their first time of impact and re-solved in sub-steps, and the trigger contacts
  // refreshed at the final poses. A step of timeStep <= 0 only updates contacts and triggers.
  void Advance(float timeStep, int32_t velocityPasses, int32_t positionPasses);
  void SolveIslands(const StepInfo2D& step);
  void SolveImpacts(const StepInfo2D& step);
  // Impact-phase helpers: proxies and cached impact times of a body that moved; a pair whose
  // contact has no sub-steps left, stopped at its impact.
  void SyncMovedBody(Body2DCore* body);
  void StopPairAtImpact(Body2DCore* bodyA, Body2DCore* bodyB, float fraction);

  bool IsLocked() const { return (worldFlags & kWorldLocked) != 0; }

  BlockPool2D blockPool;
  StepStack2D stepStack;
  uint32_t worldFlags;
  ContactManager2D contacts;
  Body2DCore* bodyList;
  Constraint2D* constraintList;
  int32_t bodyCount;
  int32_t constraintCount;
  Float2 gravity;
  uint8_t sleepingAllowed;
  RemovalCallbacks2D* removalListener;
  float inverseLastStep;
  uint8_t warmStart;
  uint8_t continuousCollision;
  uint8_t singleEventSubSteps;
  uint8_t stepFinished;
  StepTimings2D stepTimings;

 private:
  // Flags for re-filtering the contacts in body B's links whose other body is body A.
  static void RefilterContactsBetween(Body2DCore* bodyA, Body2DCore* bodyB);
};
