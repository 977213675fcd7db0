// The scene's Bullet world with continuous detection for bodies whose shape is a compound, as every
// actor's is here: Bullet's own pass sweeps only bodies of one convex shape. A body with a motion
// threshold that moves further than it in a step sweeps a sphere along its path and stops at the
// first object it would hit, when the filter shader gives one of their shape pairs continuous
// detection; the next step's contact then stops it.
#pragma once

#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

class PxScene;

class ContinuousDynamicsWorld : public btDiscreteDynamicsWorld {
 public:
  ContinuousDynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase, btConstraintSolver* solver,
                          btCollisionConfiguration* configuration, const PxScene* scene)
      : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration), scene_(scene) {}

 protected:
  void integrateTransforms(btScalar timeStep) override;

 private:
  const PxScene* scene_;
};
