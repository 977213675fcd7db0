// Rigid actors: a static actor (a Bullet collision object) or a dynamic one (a Bullet rigid body),
// each holding its shapes as the children of one compound shape, so that the scene can filter and
// collide every pair of shapes on its own. Poses are the actor's frame. A dynamic actor keeps its
// centre-of-mass pose in the actor frame; Bullet puts the centre of mass at its body's origin, so
// the Bullet body sits at (actor pose x mass pose) and every pose read or written here converts.
// Shapes are placed in the body frame (inverse mass pose x local pose).
//
// Sleeping: the kit's threshold is a mass-normalised kinetic energy E; Bullet sleeps a body whose
// linear and angular speeds stay below its two thresholds for 2 s, so both thresholds take
// sqrt(2 E). Damping d (per second, as the kit takes it) becomes Bullet's 1 - exp(-d). The
// maximum angular velocity is clamped at the start of each internal tick; the world's solver runs
// the largest position-iteration count of the awake dynamic actors.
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

namespace PxRigidBodyFlag {
constexpr uint32_t eKINEMATIC = 1;
constexpr uint32_t eENABLE_CCD = 4;
}  // namespace PxRigidBodyFlag

namespace PxActorFlag {
constexpr uint32_t eDISABLE_GRAVITY = 2;
}  // namespace PxActorFlag

namespace PxForceMode {
constexpr int32_t eFORCE = 0;
constexpr int32_t eIMPULSE = 1;
constexpr int32_t eVELOCITY_CHANGE = 2;
constexpr int32_t eACCELERATION = 3;
}  // namespace PxForceMode

namespace PxActorTypeFlag {
constexpr uint32_t eRIGID_STATIC = 1;
constexpr uint32_t eRIGID_DYNAMIC = 2;
constexpr uint32_t eCLOTH = 32;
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
  // The actor frame's pose of the centre of mass (identity for a static actor).
  const PxTransform& getMassFramePose() const { return massPose_; }
  // Leaves its scene, frees its shapes and itself.
  void release();

  btCollisionObject* getBulletObject() const { return object_; }
  btCompoundShape* getBulletCompound() const { return compound_; }
  // The layer's own: a shape's pose or kind changed; a shape's Bullet geometry is replaced.
  void onShapeChanged(PxShape& shape);
  bool replaceShapeGeometry(PxShape& shape, const PxGeometry& geometry);
  void setSceneInternal(PxScene* scene) { scene_ = scene; }

  void* userData = nullptr;

 protected:
  PxRigidActor(uint16_t concreteType, btCollisionObject* object, btCompoundShape* compound);
  virtual void onShapesChanged() {}
  int childIndexOf(const PxShape& shape) const;
  void placeShape(PxShape& shape);

  uint16_t concreteType_;
  btCollisionObject* object_;
  btCompoundShape* compound_;
  PxScene* scene_ = nullptr;
  PxShape** shapes_ = nullptr;
  uint32_t shapeCount_ = 0;
  uint32_t shapeCapacity_ = 0;
  PxTransform massPose_;
  bool identityMassPose_ = true;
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
  PxTransform getCMassLocalPose() const { return massPose_; }
  // Keeps the actor's global pose; moves the body frame and the shapes in it.
  void setCMassLocalPose(const PxTransform& pose);
  float getLinearDamping() const { return linearDamping_; }
  void setLinearDamping(float damping);
  float getAngularDamping() const { return angularDamping_; }
  void setAngularDamping(float damping);
  float getMaxAngularVelocity() const { return maxAngularVelocity_; }
  void setMaxAngularVelocity(float value) { maxAngularVelocity_ = value > 0.0f ? value : 0.0f; }
  // A threshold kept for contact reports by force (this layer reports none by force).
  float getContactReportThreshold() const { return contactReportThreshold_; }
  void setContactReportThreshold(float value) { contactReportThreshold_ = value > 0.0f ? value : 0.0f; }
  bool isSleeping() const;
  void wakeUp();
  void putToSleep();
  float getSleepThreshold() const { return sleepThreshold_; }
  void setSleepThreshold(float threshold);
  void setSolverIterationCounts(uint32_t positionIterations, uint32_t velocityIterations = 1);
  void getSolverIterationCounts(uint32_t& positionIterations, uint32_t& velocityIterations) const {
    positionIterations = positionIterations_;
    velocityIterations = velocityIterations_;
  }
  uint32_t getRigidBodyFlags() const { return bodyFlags_; }
  void setRigidBodyFlag(uint32_t flag, bool value);
  uint32_t getActorFlags() const { return actorFlags_; }
  void setActorFlag(uint32_t flag, bool value);
  // Kinematic actors only: the pose reached at the end of the next step.
  void setKinematicTarget(const PxTransform& target);
  bool getKinematicTarget(PxTransform& target) const;
  void addForce(const PxVec3& force, int32_t mode = PxForceMode::eFORCE, bool autowake = true);
  void addTorque(const PxVec3& torque, int32_t mode = PxForceMode::eFORCE, bool autowake = true);
  btRigidBody* getBulletBody() const;

  // The layer's own, run by the scene on the stepping thread: before the step (the kinematic
  // target becomes the body's pose) and at each internal tick.
  void prepareStep();
  void finishStep() { hasTarget_ = false; }
  void clampAngularVelocity();

 private:
  void onShapesChanged() override;
  void applyMass();

  float mass_ = 1.0f;
  PxVec3 inertia_{1.0f, 1.0f, 1.0f};
  float sleepThreshold_ = 0.005f;
  float linearDamping_ = 0.0f;
  float angularDamping_ = 0.05f;
  float maxAngularVelocity_ = 7.0f;
  float contactReportThreshold_ = 3.402823466e+38f;
  uint32_t positionIterations_ = 4;
  uint32_t velocityIterations_ = 1;
  uint32_t bodyFlags_ = 0;
  uint32_t actorFlags_ = 0;
  PxTransform target_;
  bool hasTarget_ = false;
};

// Mass and force helpers over a dynamic actor. The mass properties come from the simulation shapes
// (box, sphere, capsule), the inertia tensor taken to its principal axes.
namespace PxRigidBodyExt {
// False when the actor has no simulation shape of volume (mass and inertia stay).
bool updateMassAndInertia(PxRigidDynamic& body, float density, const PxVec3* massLocalPose = nullptr,
                          bool includeNonSimShapes = false);
bool setMassAndUpdateInertia(PxRigidDynamic& body, float mass, const PxVec3* massLocalPose = nullptr,
                             bool includeNonSimShapes = false);
void addForceAtPos(PxRigidDynamic& body, const PxVec3& force, const PxVec3& position,
                   int32_t mode = PxForceMode::eFORCE, bool wakeup = true);
void addLocalForceAtLocalPos(PxRigidDynamic& body, const PxVec3& force, const PxVec3& position,
                             int32_t mode = PxForceMode::eFORCE, bool wakeup = true);
PxVec3 getVelocityAtPos(const PxRigidDynamic& body, const PxVec3& position);
}  // namespace PxRigidBodyExt
