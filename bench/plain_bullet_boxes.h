// The plain Bullet world the physics benchmarks compare with: a static ground box of (100, 1, 100)
// whose top is at y 0 and a set of unit boxes of mass 1, with the solver count, sleep speed and
// angular damping the engine's side runs, so that both sides simulate the same scene.
#pragma once

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <vector>

// Builds a complete Bullet world with a fixed ground and one heap-allocated body per given
// position, all sharing a single box shape. The settings are read only during construction;
// afterwards callers step the world, or add their own objects, through World(). An empty position
// list leaves just the ground. The class removes only its own bodies, so a caller must take out
// whatever it added before this object dies.
struct PlainBulletSettings {
  int positionIterations = 10;
  float sleepSpeed = 0.8f;
  float angularDamping = 0.0f;  // Bullet's own damping factor
  btVector3 boxInertia{1.0f, 1.0f, 1.0f};
};

class PlainBulletBoxes {
 public:
  PlainBulletBoxes(const std::vector<btVector3>& positions, const PlainBulletSettings& settings)
      : dispatcher_(&configuration_), world_(&dispatcher_, &broadphase_, &solver_, &configuration_) {
    world_.setGravity(btVector3(0.0f, -9.81f, 0.0f));
    world_.getSolverInfo().m_numIterations = settings.positionIterations;
    world_.addRigidBody(&ground_);
    boxes_.reserve(positions.size());
    for (const btVector3& position : positions) {
      // The inertia is taken from the settings, not computed from the shape; a unit cube of mass 1
      // would give 1/6 per axis.
      btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &boxShape_, settings.boxInertia);
      info.m_startWorldTransform.setIdentity();
      info.m_startWorldTransform.setOrigin(position);
      boxes_.push_back(new btRigidBody(info));
      boxes_.back()->setSleepingThresholds(settings.sleepSpeed, settings.sleepSpeed);
      boxes_.back()->setDamping(0.0f, settings.angularDamping);
      world_.addRigidBody(boxes_.back());
    }
  }
  // The ground body and both shapes are declared after the world and so die before it; every body
  // therefore has to leave the world here.
  ~PlainBulletBoxes() {
    for (btRigidBody* box : boxes_) {
      world_.removeRigidBody(box);
      delete box;
    }
    world_.removeRigidBody(&ground_);
  }
  PlainBulletBoxes(const PlainBulletBoxes&) = delete;
  PlainBulletBoxes& operator=(const PlainBulletBoxes&) = delete;

  btDiscreteDynamicsWorld& World() { return world_; }
  const std::vector<btRigidBody*>& Boxes() const { return boxes_; }

 private:
  static btRigidBody::btRigidBodyConstructionInfo GroundInfo(btBoxShape* shape) {
    // Mass 0 makes the body static. Centre -0.5 plus half-height 0.5 puts the top at 0.
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, shape);
    info.m_startWorldTransform.setIdentity();
    info.m_startWorldTransform.setOrigin(btVector3(0.0f, -0.5f, 0.0f));
    return info;
  }

  // Order matters: the dispatcher takes the configuration's address and the world those of all
  // four parts above it, so they must be built earlier and destroyed later.
  btDefaultCollisionConfiguration configuration_;
  btCollisionDispatcher dispatcher_;
  btDbvtBroadphase broadphase_;
  btSequentialImpulseConstraintSolver solver_;
  btDiscreteDynamicsWorld world_;
  btBoxShape groundShape_{btVector3(50.0f, 0.5f, 50.0f)};
  btBoxShape boxShape_{btVector3(0.5f, 0.5f, 0.5f)};
  btRigidBody ground_{GroundInfo(&groundShape_)};
  std::vector<btRigidBody*> boxes_;
};
