// JointComponent (class 57, abstract): ties the rigid body of its Entity (the own body) to a second
// rigid body (the other body) or, without one, to a point in the world, through one kit joint. It
// keeps the anchors and the axis, the break thresholds and the two constraint switches, computes
// the kit joint's two local frames from the bodies' transforms, and puts the actors in their
// slots. The concrete joints make their own kind of kit joint and map their settings onto it.
// Setters on a broken kit joint only store their value; the next rebuild applies it. Main thread.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"
#include "objects/entities/component.h"
#include "physics/joints/joint_constants.h"
#include "platform/physics_sdk/px_math.h"

class PxJoint;
class PxPhysics;
class PxRigidActor;
class RigidBodyComponent;
class TransformComponent;

// One side of a limit: value (distance or degrees), bounce in [0, 1], contact distance (0: chosen).
struct LimitBound {
  float value = 0.0f;
  float bounce = 0.0f;
  float contactDistance = 0.0f;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(value, "value");
    archive.Transfer(bounce, "bounce");
    archive.Transfer(contactDistance, "contactGap");
  }
};

// Makes a limit soft.
struct LimitSpring {
  float stiffness = 0.0f;
  float damping = 0.0f;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(stiffness, "stiffness");
    archive.Transfer(damping, "damping");
  }
};

// One drive of the six-axis joint.
struct DriveSettings {
  float stiffness = 0.0f;
  float damping = 0.0f;
  float forceLimit = kLargestFloat;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(stiffness, "stiffness");
    archive.Transfer(damping, "damping");
    archive.Transfer(forceLimit, "forceLimit");
  }
};

// Clamps shared by the joints' setters and their validation on load (NaN becomes the low end).
float ClampSetting(float value, float low, float high);
LimitSpring ClampLimitSpring(const LimitSpring& spring);
DriveSettings ClampDrive(const DriveSettings& drive);
// Bounce to [0, 1], contact distance to [0, ceiling]; a non-zero value to [low, high].
LimitBound ClampLimitBound(const LimitBound& bound, float low, float high);
// The limit rules: a stored contact distance above 0 is used (radians for angular limits), else the
// range's fraction capped; a bouncy limit takes the bouncy distance; then the floor.
float LimitContactDistance(float stored, float range, float bounce);
// The rotation whose matrix has the columns a, n and a x n (the trace method, normalised).
Quat FrameRotation(const Float3& a, const Float3& n);

class JointComponent : public Component {
 public:
  JointComponent(MemoryTag memoryTag, int32_t creationMode);
  ~JointComponent() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }

  void CleanupBeforeDestroy() override;
  void ResetToDefaults() override;
  void CompleteSetup(int32_t mode) override;
  void Deactivate(int32_t mode) override;

  // The script-reachable setters, then the frame operations.
  virtual void SetAnchor(const Float3& anchor);
  virtual void SetOtherAnchor(const Float3& anchor);
  virtual void SetAxis(const Float3& axis);
  virtual void SetDeriveOtherAnchor(bool derive);
  virtual void SetBodiesCollide(bool collide);
  virtual void ComputeWorldFrame(Float3& anchorWorld, Float3& axisWorld, Float3& normalWorld) const;
  virtual void RebuildKitJoint() = 0;
  // Flag 1: orientations; flag 2: positions.
  virtual void UpdateFrames(uint32_t flags);

  // A reference to the own body is reported and refused.
  void SetOtherBody(GlobalObjectId body);
  void SetBreakForce(float force);
  void SetBreakTorque(float torque);
  void SetSolverPreprocessing(bool enabled);
  void GetCurrentForces(Float3& force, Float3& torque) const;
  Float3 GetOtherAnchorWorld(bool deriveFirst);
  void WakeBodies();

  const Float3& GetAnchor() const { return anchor_; }
  const Float3& GetOtherAnchor() const { return otherAnchor_; }
  const Float3& GetAxis() const { return axis_; }
  bool GetDeriveOtherAnchor() const { return deriveOtherAnchor_; }
  GlobalObjectId GetOtherBody() const { return otherBody_; }
  float GetBreakForce() const { return breakForce_; }
  float GetBreakTorque() const { return breakTorque_; }
  bool GetBodiesCollide() const { return bodiesCollide_; }
  bool GetSolverPreprocessing() const { return solverPreprocessing_; }
  bool AreFramesStale() const { return framesStale_; }
  PxJoint* GetKitJoint() const { return kitJoint_; }
  bool IsKitJointBroken() const;
  // The own body, and the other body when its reference resolves (any state).
  RigidBodyComponent* GetOwnBody() const;
  RigidBodyComponent* ResolveOtherBody() const;

  static void RegisterClass();
  static TypeInfo typeInfo;

 protected:
  bool IsKitJointLive() const { return kitJoint_ != nullptr && !IsKitJointBroken(); }
  bool IsOwnerActive() const;
  // The own actor, and the other's when its reference resolves (null: the world).
  PxRigidActor* OwnActor() const;
  PxRigidActor* OtherActor() const;
  // The first steps of every rebuild: a broken kit joint is released; without one a new one is made
  // between the own actor and the other (or the world), both frames identity. False: none exists.
  using KitJointFactory = PxJoint* (*)(PxPhysics& physics, PxRigidActor* own, PxRigidActor* other);
  bool EnsureKitJoint(KitJointFactory create);
  // The own actor for a new kit joint: made (in the scene while the owner is active) when missing.
  PxRigidActor* PrepareOwnActor();
  void SetKitJoint(PxJoint* joint) { kitJoint_ = joint; }
  void SetFramesStale() { framesStale_ = true; }
  void ConfigureKitJoint(bool swapActors);
  void ReleaseKitJoint();
  // After the component's own check: a stored reference to the own body is cleared.
  void CheckOtherBody();
  // The stored head (with or without the axis), and the tail.
  template <class Archive>
  void TransferHead(Archive& archive, bool withAxis);
  template <class Archive>
  void TransferOtherBody(Archive& archive);
  template <class Archive>
  void TransferTail(Archive& archive);
  // The world frame of a joint from its axis and a normal (made orthonormal): the anchor placed by
  // the owner's transform, both vectors turned by its rotation unless keepLocal.
  void PlaceFrame(Float3 axis, Float3 normal, bool keepLocal, Float3& anchorWorld, Float3& axisWorld,
                  Float3& normalWorld) const;
  // A stored record that was cut short is reported once by its class.
  void ReportStoredDamage(const char* what) const;

 private:
  void ApplySolverPreprocessing();
  void ApplyBreakThresholds();
  Float3 AnchorWorld() const;

  PxJoint* kitJoint_ = nullptr;
  bool deriveOtherAnchor_ = true;
  Float3 anchor_{0.0f, 0.0f, 0.0f};
  Float3 otherAnchor_{0.0f, 0.0f, 0.0f};
  Float3 axis_{1.0f, 0.0f, 0.0f};
  bool framesStale_ = true;
  float breakForce_ = kUnbreakable;
  float breakTorque_ = kUnbreakable;
  bool bodiesCollide_ = false;
  bool solverPreprocessing_ = true;
  GlobalObjectId otherBody_ = 0;
};

// What every joint kind declares: construction, its class, its stored form, the check of a loaded
// record, the rebuild of its kit joint and its registration.
#define JOINT_KIND_3D_OPERATIONS(Class)                                                         \
  Class(MemoryTag memoryTag, int32_t creationMode) : JointComponent(memoryTag, creationMode) {} \
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }                                \
  ENGINE_DECLARE_TRANSFER_OPERATIONS;                                                          \
  void CheckConsistency() override;                                                            \
  void RebuildKitJoint() override;                                                             \
  static void RegisterClass();                                                                 \
  static TypeInfo typeInfo

// The length of the joint's current constraint force (0 for anything else).
float JointBreakForceOf(Object* joint);
