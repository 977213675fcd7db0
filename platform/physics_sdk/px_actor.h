// Rigid actors: a static actor (a Bullet collision object) or a dynamic one (a Bullet rigid body),
// each holding its shapes as the children of one compound shape, so that the scene can filter and
// collide every pair of shapes on its own. Poses are the actor's frame; the centre of mass sits at
// the actor's origin.
#pragma once

#include <cstdint>

#include "platform/physics_sdk/px_math.h"
#include "platform/physics_sdk/px_shape.h"

class btCollisionObject;
class btCompoundShape;
class btRigidBody;
class PxPhysics;
class PxScene;

namespace PxConcreteType {
constexpr uint16_t eRIGID_DYNAMIC = 5;
constexpr uint16_t eRIGID_STATIC = 6;
}  // namespace PxConcreteType

namespace PxActorTypeFlag {
constexpr uint32_t eRIGID_STATIC = 1;
constexpr uint32_t eRIGID_DYNAMIC = 2;
}  // namespace PxActorTypeFlag

class PxRigidActor {
 public:
  virtual ~PxRigidActor();
  uint16_t getConcreteType() const { return concreteType_; }
  PxScene* getScene() const { return scene_; }

  // Null (reported) for a geometry of another kind or without memory.
  PxShape* createShape(const PxGeometry& geometry, PxMaterial& material, uint32_t flags);
  void detachShape(PxShape& shape);
  uint32_t getNbShapes() const;
  // Copies up to bufferSize shapes from startIndex on; returns how many were written.
  uint32_t getShapes(PxShape** buffer, uint32_t bufferSize, uint32_t startIndex = 0) const;
  PxShape* getShape(uint32_t index) const;

  PxTransform getGlobalPose() const;
  void setGlobalPose(const PxTransform& pose, bool autowake = true);
  // Leaves its scene, frees its shapes and itself.
  void release();

  btCollisionObject* getBulletObject() const { return object_; }
  btCompoundShape* getBulletCompound() const { return compound_; }
  // The layer's own: a shape's pose or kind changed.
  void onShapeChanged(PxShape& shape);
  void setSceneInternal(PxScene* scene) { scene_ = scene; }

  void* userData = nullptr;

 protected:
  PxRigidActor(uint16_t concreteType, btCollisionObject* object, btCompoundShape* compound);
  virtual void onShapesChanged() {}

  uint16_t concreteType_;
  btCollisionObject* object_;
  btCompoundShape* compound_;
  PxScene* scene_ = nullptr;
  PxShape** shapes_ = nullptr;
  uint32_t shapeCount_ = 0;
  uint32_t shapeCapacity_ = 0;
};

class PxRigidStatic : public PxRigidActor {
 public:
  static PxRigidStatic* Create(const PxTransform& pose);
  // Use Create (or the physics object's createRigidStatic).
  PxRigidStatic(btCollisionObject* object, btCompoundShape* compound);
};

class PxRigidDynamic : public PxRigidActor {
 public:
  static PxRigidDynamic* Create(const PxTransform& pose);
  // Use Create (or the physics object's createRigidDynamic).
  PxRigidDynamic(btRigidBody* body, btCompoundShape* compound);

  PxVec3 getLinearVelocity() const;
  void setLinearVelocity(const PxVec3& velocity, bool autowake = true);
  PxVec3 getAngularVelocity() const;
  void setAngularVelocity(const PxVec3& velocity, bool autowake = true);
  float getMass() const { return mass_; }
  void setMass(float mass);
  PxVec3 getMassSpaceInertiaTensor() const { return inertia_; }
  void setMassSpaceInertiaTensor(const PxVec3& inertia);
  bool isSleeping() const;
  void wakeUp();
  void putToSleep();
  float getSleepThreshold() const { return sleepThreshold_; }
  void setSleepThreshold(float threshold);
  void setSolverIterationCounts(uint32_t positionIterations, uint32_t velocityIterations);
  btRigidBody* getBulletBody() const;

 private:
  void onShapesChanged() override;
  void applyMass();

  float mass_ = 1.0f;
  PxVec3 inertia_{1.0f, 1.0f, 1.0f};
  float sleepThreshold_ = 0.005f;
  uint32_t positionIterations_ = 4;
  uint32_t velocityIterations_ = 1;
};
