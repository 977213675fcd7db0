// Kind 2: the second body's anchor slides on an axis fixed in the first body and the relative angle
// is held; optional translation limits and a linear drive along the axis.
#pragma once

#include "foundation/math/matrix33.h"
#include "physics2d/engine/constraint.h"
#include "physics2d/engine/constraints/anchored_constraint_2d.h"
#include "physics2d/engine/constraints/constraint_rows_2d.h"

struct RailConstraintDef2D : AnchoredConstraintDef2D {
  Float2 slideAxis = {1.0f, 0.0f};
  float restAngle = 0.0f;
  uint8_t limitOn = 0;
  float lowerLimit = 0.0f;
  float upperLimit = 0.0f;
  uint8_t driveOn = 0;
  float driveForceLimit = 0.0f;
  float driveSpeed = 0.0f;
};

// The body cache (indices, local centres, inverse masses and inertias) comes from the shared base.
class RailConstraint2D : public AnchoredConstraint2D {
 public:
  explicit RailConstraint2D(const RailConstraintDef2D& definition);

  ENGINE_CONSTRAINT_2D_ROW_OPERATIONS(ENGINE_CONSTRAINT_2D_OVERRIDE)

  float Translation() const;
  float TranslationSpeed() const;
  void SetLimitOn(bool on);
  void SetLimitRange(float lower, float upper);
  void SetDriveOn(bool on);
  void SetDriveSpeed(float speed);
  void SetDriveForceLimit(float limit);
  float DriveForce(float inverseDt) const { return driveImpulse * inverseDt; }

  Float2 slideAxis;  // unit length unless given shorter than NormaliseEpsilon
  Float2 normalAxis;
  float restAngle;
  Float3 pointImpulse;  // x: across the axis; y: angular; z: the limit along the axis
  float driveImpulse;
  float lowerLimit;
  float upperLimit;
  float driveForceLimit;
  float driveSpeed;
  uint8_t limitOn;
  uint8_t driveOn;
  LimitState2D limitState;

  Float2 worldAxis;
  Float2 worldNormal;
  float s1;
  float s2;
  float a1;
  float a2;
  Matrix33 pointMass;
  float driveMass;
};
