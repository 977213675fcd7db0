// Kinds 9 and 11, acting on velocities only within a force and a torque limit: the brake resists
// relative motion of the anchors and relative spin; the offset drive pulls the second body towards
// a position and angle in the first body's frame, closing a fraction of the error per step.
#pragma once

#include "physics2d/engine/constraint.h"
#include "physics2d/engine/constraints/anchored_constraint_2d.h"
#include "physics2d/engine/constraints/constraint_rows_2d.h"

struct BrakeConstraintDef2D : AnchoredConstraintDef2D {
  float forceLimit = 0.0f;
  float torqueLimit = 0.0f;
};

// What both kinds solve: an angular row and a linear row through the arms, each with its
// accumulated impulse limited by the step's share of the torque or the force limit.
struct LimitedRows2D {
  LimitedRows2D(float forceLimitValue, float torqueLimitValue)
      : forceLimit(forceLimitValue), torqueLimit(torqueLimitValue) {}

  void SetForceLimit(float limit) { forceLimit = limit; }
  void SetTorqueLimit(float limit) { torqueLimit = limit; }
  // With the arms set: the rows' masses, then the warm start (the impulses scaled by the step
  // ratio and applied, or cleared).
  void PrepareRows(SolverData2D& data, const ConstraintBodyCache2D& cache);
  // One velocity pass, the angular row first, each row's bias added to its velocity error.
  void SolveRows(SolverData2D& data, const ConstraintBodyCache2D& cache, float angularBias,
                 const Float2& linearBias);

  Float2 linearImpulse = {0.0f, 0.0f};
  float angularImpulse = 0.0f;
  float forceLimit;
  float torqueLimit;

  Float2 firstArm = {0.0f, 0.0f};
  Float2 secondArm = {0.0f, 0.0f};
  Matrix22 linearMass = {{0.0f, 0.0f}, {0.0f, 0.0f}};
  float angularMass = 0.0f;
};

class BrakeConstraint2D : public AnchoredConstraint2D, public LimitedRows2D {
 public:
  explicit BrakeConstraint2D(const BrakeConstraintDef2D& definition);

  Float2 ReactionForce(float inverseDt) const override;
  float ReactionTorque(float inverseDt) const override;
  void WriteDescription() const override;
  void PrepareVelocities(SolverData2D& data) override;
  void SolveVelocities(SolverData2D& data) override;
};

struct OffsetDriveConstraintDef2D : ConstraintDef2D {
  Float2 offsetPosition = {0.0f, 0.0f};  // the second body's origin in the first body's frame
  float offsetAngle = 0.0f;
  float forceLimit = 1.0f;
  float torqueLimit = 1.0f;
  float catchUpFactor = 0.3f;
};

class OffsetDriveConstraint2D : public Constraint2D, public ConstraintBodyCache2D, public LimitedRows2D {
 public:
  explicit OffsetDriveConstraint2D(const OffsetDriveConstraintDef2D& definition);

  Float2 ReactionForce(float inverseDt) const override;
  float ReactionTorque(float inverseDt) const override;
  void WriteDescription() const override;
  void PrepareVelocities(SolverData2D& data) override;
  void SolveVelocities(SolverData2D& data) override;

  void SetCatchUpFactor(float factor) { catchUpFactor = factor; }
  // Both wake the two bodies only when the value changes.
  void SetOffsetPosition(const Float2& position);
  void SetOffsetAngle(float angle);
  Float2 OffsetPosition() const { return offsetPosition; }

  Float2 offsetPosition;
  float offsetAngle;
  float catchUpFactor;

  Float2 linearError;
  float angularError;
};
