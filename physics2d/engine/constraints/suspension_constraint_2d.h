// Kind 7: the second body's anchor stays on a line through the first body's anchor along an axis
// fixed in the first body, both bodies free to turn; an optional soft spring along the line and an
// optional angular drive. Rigid and undriven it locks a point on a line.
#pragma once

#include "physics2d/engine/constraint.h"
#include "physics2d/engine/constraints/anchored_constraint_2d.h"
#include "physics2d/engine/constraints/constraint_rows_2d.h"

struct SuspensionConstraintDef2D : AnchoredConstraintDef2D {
  // Both bodies, and the anchors and axis in their frames from world values; the other fields are
  // left as they are.
  void SetFromWorld(Body2DCore* first, Body2DCore* second, const Float2& worldAnchor, const Float2& worldAxis);

  Float2 slideAxis = {1.0f, 0.0f};  // not normalised by the constraint
  uint8_t driveOn = 0;
  float driveTorqueLimit = 0.0f;
  float driveSpeed = 0.0f;
  float springFrequency = 0.0f;  // hertz; 0 or less: no spring
  float springDamping = 0.0f;
};

// The body cache (indices, local centres, inverse masses and inertias) comes from the shared base.
class SuspensionConstraint2D : public AnchoredConstraint2D {
 public:
  explicit SuspensionConstraint2D(const SuspensionConstraintDef2D& definition);

  ENGINE_CONSTRAINT_2D_ROW_OPERATIONS(ENGINE_CONSTRAINT_2D_OVERRIDE)

  float Translation() const;
  float RelativeSpin() const;
  void SetDriveOn(bool on);
  void SetDriveSpeed(float speed);
  void SetDriveTorqueLimit(float limit);
  float DriveTorque(float inverseDt) const { return driveImpulse * inverseDt; }

  float springFrequency;
  float springDamping;
  Float2 slideAxis;
  Float2 normalAxis;
  float lineImpulse;
  float driveImpulse;
  float springImpulse;
  float driveTorqueLimit;
  float driveSpeed;
  uint8_t driveOn;

  Float2 ax;
  Float2 ay;
  float sAx;
  float sBx;
  float sAy;
  float sBy;
  float lineMass;
  float driveMass;
  float springMass;
  float springBias;
  float springSoftness;
};
