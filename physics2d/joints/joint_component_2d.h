// JointComponent2D (class 230, abstract) ties the rigid body of its Entity to a second rigid body, or
// to the scene's static body, through one engine constraint it owns: it decides when the constraint
// is built, rebuilt and destroyed, and keeps its place in the module's list of breakable joints.
// PointPairJointComponent2D (class 229, abstract) adds the two attach points and their automatic
// configuration from the current poses. The kinds only fill a constraint definition. Main thread
// only.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "objects/core/object_ids.h"
#include "objects/entities/enableable_component.h"
#include "physics/system/physics_list.h"
#include "physics2d/engine/constraint.h"
#include "physics2d/module/step_participants_2d.h"

class RigidBodyComponent2D;

constexpr ClassId kClassIdJointComponent2D = 230;
constexpr ClassId kClassIdPointPairJointComponent2D = 229;
// The attach point key the point pair layer and the drag kind share.
constexpr char kJointBodyPointField2D[] = "bodyPoint";

class JointComponent2D : public EnableableComponent, public BreakableJoint2D {
 public:
  JointComponent2D(MemoryTag memoryTag, int32_t creationMode);
  ~JointComponent2D() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static constexpr int16_t kTransferVersion = 4;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // The object model's operations.
  void CompleteSetup(int32_t mode) override;
  void ResetToDefaults() override;
  void CheckConsistency() override;
  void Deactivate(int32_t mode) override;
  void BecameActive() override;
  void BecameInactive() override;
  // A joint destroyed without a deactivation leaves no constraint behind either.
  void CleanupBeforeDestroy() override;

  // Each class runs its parent's version first.
  virtual void Reset();
  virtual void ValidateSettings();
  // The kind's operations, in this order.
  virtual void CreateConstraint() = 0;
  virtual void DestroyConstraint(bool otherBodyChanged);
  // True puts the other body first in the definition.
  virtual bool OtherBodyIsFirst() const { return false; }
  // False for a kind that never takes an other body.
  virtual bool UsesOtherBody() const { return true; }
  // Activation with flag 16: the kind checks its values again and writes them into the live
  // constraint without a rebuild.
  virtual void ReapplySettings() {}

  // Setters (each stores first).
  void SetOtherBody(GlobalObjectId reference);
  void SetBodiesCollide(bool collide);
  void SetForceToBreak(float value);
  void SetTorqueToBreak(float value);

  // The break pass's view.
  float GetForceToBreak() const override { return forceToBreak; }
  float GetTorqueToBreak() const override { return torqueToBreak; }
  Float2 GetConstraintForce(float dt) override;
  float GetConstraintTorque(float dt) override;
  Component* GetJointComponent() override { return this; }
  TypeInfo* GetAbstractJointType() const override { return &typeInfo; }

  Body2DCore* GetOwnEngineBody();
  Body2DCore* GetOtherEngineBody();
  // The rigid body otherBody names when it is live, else null.
  RigidBodyComponent2D* ResolveOtherRigidBody() const;

  void RecreateConstraint(bool otherBodyChanged);
  // The common creation step every kind's CreateConstraint ends with.
  void CreateConstraintFromDefinition(ConstraintDef2D& definition);
  // The guard every kind's CreateConstraint starts with: the owner, and the other body's Entity
  // when otherBody names a component, are active in the hierarchy.
  bool CanCreateConstraint() const;
  Constraint2D* GetConstraint() const { return constraint; }
  // The world is going away with the constraint in it: the joint drops it without touching it.
  void ForgetConstraint() { constraint = nullptr; }
  bool IsBreakable() const { return breakListLink.IsLinked(); }

  static void RegisterClass();
  static TypeInfo typeInfo;

  GlobalObjectId otherBody = 0;
  uint8_t bodiesCollide = 0;
  float forceToBreak;
  float torqueToBreak;
  uint8_t skipAutoConfigure = 0;
  GlobalObjectId builtOtherBody = 0;
  Constraint2D* constraint = nullptr;
  PhysicsListNode breakListLink;

 protected:
  // Creation, a setter and activation rebuild only while this holds.
  bool IsLiveForConstraint();
  void UpdateBreakListMembership();
};

class PointPairJointComponent2D : public JointComponent2D {
 public:
  PointPairJointComponent2D(MemoryTag memoryTag, int32_t creationMode) : JointComponent2D(memoryTag, creationMode) {}
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void Reset() override;
  void ValidateSettings() override;

  void SetBodyPoint(const Float2& point);
  void SetOtherBodyPoint(const Float2& point);
  void SetAutoOtherBodyPoint(bool automatic);

  // The attach points in the two engine bodies' frames; with automatic configuration the other
  // point is taken from the current poses and stored back.
  void ComputeLocalPoints(Float2& pointA, Float2& pointB);
  float GetPointDistance(const Float2& pointA, const Float2& pointB);

  static void RegisterClass();
  static TypeInfo typeInfo;

  Float2 bodyPoint;
  Float2 otherBodyPoint;
  uint8_t autoOtherBodyPoint;
};

// Whether an object is of the joint classes.
bool IsJointComponent2D(const Object* object);
// The scale of an Entity's transform in the world (kUnitScale2D without one).
Float2 WorldScaleOf2D(const Entity* entity);
