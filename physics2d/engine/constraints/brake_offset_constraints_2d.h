// Kinds 9 and 11, acting on velocities only within a force and a torque limit: the brake resists
// relative motion of the anchors and relative spin; the offset drive pulls the second body towards
// a position and angle in the first body's frame, closing a fraction of the error per step.
#pragma once

#include "physics2d/engine/constraint.h"
#include "physics2d/engine/constraints/anchored_constraint_2d.h"
#include "physics2d/engine/constraints/constraint_rows_2d.h"

struct BrakeConstraintDef2D : ConstraintDef2D {
  Float2 firstAnchor = {0.0f, 0.0f};
  Float2 secondAnchor = {0.0f, 0.0f};
  float forceLimit = 0.0f;
  float torqueLimit = 0.0f;
};

class BrakeConstraint2D : public AnchoredConstraint2D {
 public:
  explicit BrakeConstraint2D(const BrakeConstraintDef2D& definition);

  Float2 ReactionForce(float inverseDt) const override;
  float ReactionTorque(float inverseDt) const override;
  void WriteDescription() const override;
  void PrepareVelocities(SolverData2D& data) override;
  void SolveVelocities(SolverData2D& data) override;

  void SetForceLimit(float limit) { forceLimit = limit; }
  void SetTorqueLimit(float limit) { torqueLimit = limit; }

  Float2 linearImpulse;
  float angularImpulse;
  float forceLimit;
  float torqueLimit;

  Float2 firstArm;
  Float2 secondArm;
  Matrix22 linearMass;
  float angularMass;
};

struct OffsetDriveConstraintDef2D : ConstraintDef2D {
  Float2 offsetPosition = {0.0f, 0.0f};  // the second body's origin in the first body's frame
  float offsetAngle = 0.0f;
  float forceLimit = 1.0f;
  float torqueLimit = 1.0f;
  float catchUpFactor = 0.3f;
};

class OffsetDriveConstraint2D : public Constraint2D, public ConstraintBodyCache2D {
 public:
  explicit OffsetDriveConstraint2D(const OffsetDriveConstraintDef2D& definition);

  Float2 ReactionForce(float inverseDt) const override;
  float ReactionTorque(float inverseDt) const override;
  void WriteDescription() const override;
  void PrepareVelocities(SolverData2D& data) override;
  void SolveVelocities(SolverData2D& data) override;

  void SetForceLimit(float limit) { forceLimit = limit; }
  void SetTorqueLimit(float limit) { torqueLimit = limit; }
  void SetCatchUpFactor(float factor) { catchUpFactor = factor; }
  // Both wake the two bodies only when the value changes.
  void SetOffsetPosition(const Float2& position);
  void SetOffsetAngle(float angle);
  Float2 OffsetPosition() const { return offsetPosition; }

  Float2 offsetPosition;
  float offsetAngle;
  Float2 linearImpulse;
  float angularImpulse;
  float forceLimit;
  float torqueLimit;
  float catchUpFactor;

  Float2 firstArm;
  Float2 secondArm;
  Float2 linearError;
  float angularError;
  Matrix22 linearMass;
  float angularMass;
};
