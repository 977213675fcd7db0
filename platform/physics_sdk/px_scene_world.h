// The Bullet objects behind a scene, shared by the scene's stepping and its queries (the layer's
// own; nothing outside the layer includes it).
#pragma once

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <LinearMath/btAlignedObjectArray.h>

#include "platform/physics_sdk/island_iteration_solver.h"
#include "platform/physics_sdk/pair_dispatcher.h"
#include "platform/physics_sdk/px_scene.h"
#include "platform/physics_sdk/shape_pair_algorithm.h"

class PxCloth;

struct PxSceneWorld {
  btDefaultCollisionConfiguration* configuration = nullptr;
  PairDispatcher* dispatcher = nullptr;
  btDbvtBroadphase* broadphase = nullptr;
  IslandIterationSolver* solver = nullptr;
  btDiscreteDynamicsWorld* world = nullptr;
  ShapePairCreateFunction* createFunction = nullptr;
  btAlignedObjectArray<PxRigidActor*> actors;
  btAlignedObjectArray<PxCloth*> cloths;
  btAlignedObjectArray<ShapePairEvent> events;
  btAlignedObjectArray<PxContactPairPoint> contacts;
  // The constraints of joints that broke in the step.
  btAlignedObjectArray<PxConstraint*> brokenConstraints;
};
