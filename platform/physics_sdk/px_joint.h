// Joints between two actors (or an actor and the world): the six-axis, revolute, fixed and distance
// joints, each a Bullet constraint that the layer builds from the joint's actors, local poses and
// settings. A joint keeps its kit-side state and rebuilds or updates its Bullet constraint at the
// start of the next step of its actors' scene, so it may be changed freely outside a step.
//
// Bullet breaks constraints on an impulse only: after each step the layer reads the constraint's
// feedback, takes force = impulse / dt (the torque about the joint point likewise), compares both
// with the joint's thresholds and marks the joint broken (constraint flag 1); the scene reports it
// through onConstraintBreak inside fetchResults. Projection (flags 2 and 4, the projection
// tolerances) of the six-axis joint puts the moving actor back onto its locked axes after a step
// whose error passed a tolerance (the linear one for the locked translations, the angular one when
// every rotation is locked); the solver-preprocessing flag and the minimum response threshold are
// kept and read back but change nothing: Bullet has no such stages. The six-axis joint's drives are rows of the
// layer's own (F = stiffness (target - position) + damping (target velocity - velocity), at most the
// force limit), solved implicitly for the step. Bullet has no slerp drive: a slerp drive acts as the
// twist and both swing drives together. With both swing axes limited the swing cone is one
// limit row of the layer's own (the ellipse of the two angles' quarter tangents); a single limited
// swing axis is Bullet's angle limit. A limit spring makes a limit soft through the limit's error
// reduction and mixing (the cone row is hard).
#pragma once

#include <cstdint>

#include "platform/physics_sdk/px_math.h"

class btTypedConstraint;
class btRigidBody;
class btTransform;
class PxPhysics;
class PxRigidActor;
class PxScene;
class PxJoint;
struct btJointFeedback;

namespace PxConstraintFlag {
constexpr uint32_t eBROKEN = 1;
constexpr uint32_t ePROJECT_TO_ACTOR0 = 2;
constexpr uint32_t ePROJECT_TO_ACTOR1 = 4;
constexpr uint32_t ePROJECTION = 6;
constexpr uint32_t eCOLLISION_ENABLED = 8;
constexpr uint32_t eVISUALIZATION = 32;
constexpr uint32_t eDISABLE_PREPROCESSING = 512;
}  // namespace PxConstraintFlag

namespace PxJointConcreteType {
constexpr uint16_t eREVOLUTE = 257;
constexpr uint16_t eFIXED = 259;
constexpr uint16_t eDISTANCE = 260;
constexpr uint16_t eD6 = 261;
}  // namespace PxJointConcreteType

namespace PxConstraintExtIDs {
constexpr uint32_t eJOINT = 1;
}  // namespace PxConstraintExtIDs

// The constraint behind a joint: its last step's force and torque and its external reference.
class PxConstraint {
 public:
  explicit PxConstraint(PxJoint* joint) : joint_(joint) {}
  // Force and torque (world space, on actor 0, the torque about the joint point) of the last step.
  void getForce(PxVec3& linear, PxVec3& angular) const {
    linear = force_;
    angular = torque_;
  }
  void setMinResponseThreshold(float threshold) { minResponseThreshold_ = threshold; }
  float getMinResponseThreshold() const { return minResponseThreshold_; }
  // The joint, with typeId eJOINT.
  void* getExternalReference(uint32_t& typeId) const {
    typeId = PxConstraintExtIDs::eJOINT;
    return joint_;
  }
  uint32_t getFlags() const;

  // The layer's own.
  void setForceInternal(const PxVec3& linear, const PxVec3& angular) {
    force_ = linear;
    torque_ = angular;
  }

 private:
  PxJoint* joint_;
  PxVec3 force_;
  PxVec3 torque_;
  float minResponseThreshold_ = 0.0f;
};

class PxJoint {
 public:
  virtual ~PxJoint();
  uint16_t getConcreteType() const { return concreteType_; }
  void getActors(PxRigidActor*& actor0, PxRigidActor*& actor1) const {
    actor0 = actors_[0];
    actor1 = actors_[1];
  }
  void setActors(PxRigidActor* actor0, PxRigidActor* actor1);
  // actor 0 or 1; the pose of the joint frame in that actor's frame (in the world without an actor).
  PxTransform getLocalPose(uint32_t actor) const { return poses_[actor & 1u]; }
  void setLocalPose(uint32_t actor, const PxTransform& pose);
  void setBreakForce(float force, float torque) {
    breakForce_ = force;
    breakTorque_ = torque;
  }
  void getBreakForce(float& force, float& torque) const {
    force = breakForce_;
    torque = breakTorque_;
  }
  uint32_t getConstraintFlags() const { return flags_; }
  void setConstraintFlag(uint32_t flag, bool value);
  PxConstraint* getConstraint() { return &constraint_; }
  const PxConstraint* getConstraint() const { return &constraint_; }
  // The scene of its actors (null while neither is in one).
  PxScene* getScene() const;
  void release();

  void* userData = nullptr;

  // The layer's own, run by a scene on its stepping thread: bring the Bullet constraint up to date
  // (or take it out of the world) before the step; after it, read the forces and answer whether the
  // joint broke in this step.
  void prepareStep(PxScene& scene, float dt);
  bool finishStep(PxScene& scene, float dt);
  // An actor leaves its scene (released: the joint forgets it).
  void onActorLeaving(PxRigidActor& actor, bool released);
  btTypedConstraint* getBulletConstraint() const { return bullet_; }
  PxJoint* nextInternal() const { return next_; }

 protected:
  explicit PxJoint(uint16_t concreteType);
  // Links the joint into the layer's list; false (reported) without memory for the feedback.
  bool initialize(PxRigidActor* actor0, const PxTransform& pose0, PxRigidActor* actor1, const PxTransform& pose1);
  // A new Bullet constraint between the two bodies with the frames in their body frames.
  virtual btTypedConstraint* createBullet(btRigidBody& body0, btRigidBody& body1, const btTransform& frame0,
                                          const btTransform& frame1) = 0;
  // Settings into the live Bullet constraint (after settingsChanged, and once after each rebuild).
  virtual void applySettings(float dt) = 0;
  // Every step, after the rebuild and the settings.
  virtual void beforeStep(float) {}
  // After each step the joint held (not broken in it).
  virtual void afterStep() {}
  void settingsChanged() { settingsDirty_ = true; }
  void structureChanged() { structureDirty_ = true; }
  btRigidBody* bodyOf(uint32_t slot);

  btTypedConstraint* bullet_ = nullptr;

 private:
  void removeFromWorld();

  uint16_t concreteType_;
  PxRigidActor* actors_[2] = {nullptr, nullptr};
  PxTransform poses_[2];
  PxTransform massPoses_[2];
  float breakForce_ = 3.402823466e+38f;
  float breakTorque_ = 3.402823466e+38f;
  uint32_t flags_ = 0;
  PxConstraint constraint_;
  btJointFeedback* feedback_ = nullptr;
  btRigidBody* anchor_ = nullptr;
  PxScene* world_ = nullptr;
  bool structureDirty_ = true;
  bool settingsDirty_ = true;
  PxJoint* previous_ = nullptr;
  PxJoint* next_ = nullptr;
};

// The first of the layer's joints (each joint names the next).
PxJoint* PxGetFirstJointInternal();
// Releases every joint (the physics object's release).
void PxReleaseAllJoints();
// Every joint that uses the actor hears that it leaves its scene (or is released).
void PxJointsOnActorLeaving(PxRigidActor& actor, bool released);

struct PxJointLimitParameters {
  float restitution = 0.0f;
  float bounceThreshold = 0.0f;
  float stiffness = 0.0f;
  float damping = 0.0f;
  float contactDistance = 0.0f;
};
struct PxJointLinearLimit : PxJointLimitParameters {
  float value = 3.402823466e+38f;
};
struct PxJointAngularLimitPair : PxJointLimitParameters {
  float upper = 1.5707963f;
  float lower = -1.5707963f;
};
struct PxJointLimitCone : PxJointLimitParameters {
  float yAngle = 1.5707963f;
  float zAngle = 1.5707963f;
};

namespace PxD6Axis {
constexpr uint32_t eX = 0, eY = 1, eZ = 2, eTWIST = 3, eSWING1 = 4, eSWING2 = 5;
}  // namespace PxD6Axis
namespace PxD6Motion {
constexpr uint32_t eLOCKED = 0, eLIMITED = 1, eFREE = 2;
}  // namespace PxD6Motion
namespace PxD6Drive {
constexpr uint32_t eX = 0, eY = 1, eZ = 2, eSWING = 3, eTWIST = 4, eSLERP = 5;
}  // namespace PxD6Drive

struct PxD6JointDrive {
  float stiffness = 0.0f;
  float damping = 0.0f;
  float forceLimit = 3.402823466e+38f;
  uint32_t flags = 0;
};

class PxD6Joint : public PxJoint {
 public:
  PxD6Joint() : PxJoint(PxJointConcreteType::eD6) {}
  bool init(PxRigidActor* a0, const PxTransform& p0, PxRigidActor* a1, const PxTransform& p1) {
    return initialize(a0, p0, a1, p1);
  }
  void setMotion(uint32_t axis, uint32_t motion);
  uint32_t getMotion(uint32_t axis) const { return motions_[axis < 6 ? axis : 0]; }
  void setLinearLimit(const PxJointLinearLimit& limit);
  PxJointLinearLimit getLinearLimit() const { return linearLimit_; }
  void setTwistLimit(const PxJointAngularLimitPair& limit);
  PxJointAngularLimitPair getTwistLimit() const { return twistLimit_; }
  void setSwingLimit(const PxJointLimitCone& limit);
  PxJointLimitCone getSwingLimit() const { return swingLimit_; }
  void setDrive(uint32_t index, const PxD6JointDrive& drive);
  PxD6JointDrive getDrive(uint32_t index) const { return drives_[index < 6 ? index : 0]; }
  void setDrivePosition(const PxTransform& pose);
  PxTransform getDrivePosition() const { return drivePose_; }
  void setDriveVelocity(const PxVec3& linear, const PxVec3& angular);
  void getDriveVelocity(PxVec3& linear, PxVec3& angular) const {
    linear = driveLinear_;
    angular = driveAngular_;
  }
  void setProjectionLinearTolerance(float tolerance) { projectionLinear_ = tolerance; }
  float getProjectionLinearTolerance() const { return projectionLinear_; }
  void setProjectionAngularTolerance(float tolerance) { projectionAngular_ = tolerance; }
  float getProjectionAngularTolerance() const { return projectionAngular_; }

 private:
  btTypedConstraint* createBullet(btRigidBody& body0, btRigidBody& body1, const btTransform& frame0,
                                  const btTransform& frame1) override;
  void applySettings(float dt) override;
  // Projection: a joint whose locked axes drifted past the tolerances has the moving actor put back.
  void afterStep() override;

  uint32_t motions_[6] = {0, 0, 0, 0, 0, 0};
  PxJointLinearLimit linearLimit_;
  PxJointAngularLimitPair twistLimit_;
  PxJointLimitCone swingLimit_;
  PxD6JointDrive drives_[6];
  PxTransform drivePose_;
  PxVec3 driveLinear_;
  PxVec3 driveAngular_;
  float projectionLinear_ = 1e10f;
  float projectionAngular_ = 3.14159265f;
};

namespace PxRevoluteJointFlag {
constexpr uint32_t eLIMIT_ENABLED = 1;
constexpr uint32_t eDRIVE_ENABLED = 2;
constexpr uint32_t eDRIVE_FREESPIN = 4;
}  // namespace PxRevoluteJointFlag

// Turns about the joint frames' X axis. Its angle is that of actor 1's frame against actor 0's
// about that axis; a drive velocity v drives actor 1's angular velocity minus actor 0's, along the
// axis, towards v.
class PxRevoluteJoint : public PxJoint {
 public:
  PxRevoluteJoint() : PxJoint(PxJointConcreteType::eREVOLUTE) {}
  bool init(PxRigidActor* a0, const PxTransform& p0, PxRigidActor* a1, const PxTransform& p1) {
    return initialize(a0, p0, a1, p1);
  }
  void setLimit(const PxJointAngularLimitPair& limit) {
    limit_ = limit;
    settingsChanged();
  }
  PxJointAngularLimitPair getLimit() const { return limit_; }
  void setDriveVelocity(float velocity) {
    driveVelocity_ = velocity;
    settingsChanged();
  }
  float getDriveVelocity() const { return driveVelocity_; }
  void setDriveForceLimit(float limit) {
    driveForceLimit_ = limit;
    settingsChanged();
  }
  float getDriveForceLimit() const { return driveForceLimit_; }
  void setRevoluteJointFlag(uint32_t flag, bool value);
  uint32_t getRevoluteJointFlags() const { return revoluteFlags_; }
  // The angle now (radians), from the actors' poses.
  float getAngle() const;

 private:
  btTypedConstraint* createBullet(btRigidBody& body0, btRigidBody& body1, const btTransform& frame0,
                                  const btTransform& frame1) override;
  void applySettings(float dt) override;
  void beforeStep(float dt) override;

  PxJointAngularLimitPair limit_;
  float driveVelocity_ = 0.0f;
  float driveForceLimit_ = 3.402823466e+38f;
  uint32_t revoluteFlags_ = 0;
};

class PxFixedJoint : public PxJoint {
 public:
  PxFixedJoint() : PxJoint(PxJointConcreteType::eFIXED) {}
  bool init(PxRigidActor* a0, const PxTransform& p0, PxRigidActor* a1, const PxTransform& p1) {
    return initialize(a0, p0, a1, p1);
  }

 private:
  btTypedConstraint* createBullet(btRigidBody& body0, btRigidBody& body1, const btTransform& frame0,
                                  const btTransform& frame1) override;
  void applySettings(float) override {}
};

namespace PxDistanceJointFlag {
constexpr uint32_t eMAX_DISTANCE_ENABLED = 2;
constexpr uint32_t eMIN_DISTANCE_ENABLED = 4;
constexpr uint32_t eSPRING_ENABLED = 8;
}  // namespace PxDistanceJointFlag

// Keeps the distance between the two joint points within [min, max]; with the spring the band's
// ends pull back softly. The ends engage once the distance comes within the tolerance of them.
class PxDistanceJoint : public PxJoint {
 public:
  PxDistanceJoint() : PxJoint(PxJointConcreteType::eDISTANCE) {}
  bool init(PxRigidActor* a0, const PxTransform& p0, PxRigidActor* a1, const PxTransform& p1) {
    return initialize(a0, p0, a1, p1);
  }
  void setMinDistance(float distance) { set(minDistance_, distance); }
  float getMinDistance() const { return minDistance_; }
  void setMaxDistance(float distance) { set(maxDistance_, distance); }
  float getMaxDistance() const { return maxDistance_; }
  void setTolerance(float tolerance) { set(tolerance_, tolerance); }
  float getTolerance() const { return tolerance_; }
  void setStiffness(float stiffness) { set(stiffness_, stiffness); }
  float getStiffness() const { return stiffness_; }
  void setDamping(float damping) { set(damping_, damping); }
  float getDamping() const { return damping_; }
  void setDistanceJointFlags(uint32_t flags) {
    distanceFlags_ = flags;
    settingsChanged();
  }
  uint32_t getDistanceJointFlags() const { return distanceFlags_; }
  // The distance between the two joint points now.
  float getDistance() const;

 private:
  void set(float& field, float value) {
    field = value;
    settingsChanged();
  }
  btTypedConstraint* createBullet(btRigidBody& body0, btRigidBody& body1, const btTransform& frame0,
                                  const btTransform& frame1) override;
  void applySettings(float dt) override;

  float minDistance_ = 0.0f;
  float maxDistance_ = 0.0f;
  float tolerance_ = 0.025f;
  float stiffness_ = 0.0f;
  float damping_ = 0.0f;
  uint32_t distanceFlags_ = PxDistanceJointFlag::eMAX_DISTANCE_ENABLED;
};

// Null (reported) without memory or without a physics object. Both actors may not be null.
PxD6Joint* PxD6JointCreate(PxPhysics& physics, PxRigidActor* actor0, const PxTransform& localFrame0,
                           PxRigidActor* actor1, const PxTransform& localFrame1);
PxRevoluteJoint* PxRevoluteJointCreate(PxPhysics& physics, PxRigidActor* actor0, const PxTransform& localFrame0,
                                       PxRigidActor* actor1, const PxTransform& localFrame1);
PxFixedJoint* PxFixedJointCreate(PxPhysics& physics, PxRigidActor* actor0, const PxTransform& localFrame0,
                                 PxRigidActor* actor1, const PxTransform& localFrame1);
PxDistanceJoint* PxDistanceJointCreate(PxPhysics& physics, PxRigidActor* actor0, const PxTransform& localFrame0,
                                       PxRigidActor* actor1, const PxTransform& localFrame1);
