// Kind 1: a point of the second body pinned to a point of the first, with optional limits on the
// relative angle and an angular drive.
#pragma once

#include "foundation/math/matrix33.h"
#include "physics2d/engine/constraint.h"
#include "physics2d/engine/constraints/anchored_constraint_2d.h"
#include "physics2d/engine/constraints/constraint_rows_2d.h"

struct PivotConstraintDef2D : AnchoredConstraintDef2D {
  float restAngle = 0.0f;
  uint8_t limitOn = 0;
  float lowerLimit = 0.0f;
  float upperLimit = 0.0f;
  uint8_t driveOn = 0;
  float driveSpeed = 0.0f;
  float driveTorqueLimit = 0.0f;
};

// The body cache (indices, local centres, inverse masses and inertias) comes from the shared base.
class PivotConstraint2D : public AnchoredConstraint2D {
 public:
  explicit PivotConstraint2D(const PivotConstraintDef2D& definition);

  // ReactionTorque is the limit's torque only; the drive's is DriveTorque.
  ENGINE_CONSTRAINT_2D_ROW_OPERATIONS(ENGINE_CONSTRAINT_2D_OVERRIDE)

  float RelativeAngle() const;
  void SetDriveOn(bool on);
  void SetDriveSpeed(float speed);
  void SetDriveTorqueLimit(float limit);
  float DriveTorque(float inverseDt) const { return driveImpulse * inverseDt; }
  void SetLimitOn(bool on);
  void SetLimitRange(float lower, float upper);

  Float3 pointImpulse;  // x, y: the point; z: the angle limit
  float driveImpulse;
  uint8_t driveOn;
  float driveTorqueLimit;
  float driveSpeed;
  uint8_t limitOn;
  float restAngle;
  float lowerLimit;
  float upperLimit;

  Float2 firstArm;
  Float2 secondArm;
  Matrix33 pointMass;
  float driveMass;
  LimitState2D limitState;
};
