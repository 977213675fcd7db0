// Kind 8: two bodies glued together: the anchors coincide and the relative angle stays at its rest
// value; with a spring frequency the angle becomes a soft spring while the point stays rigid.
#pragma once

#include "foundation/math/matrix33.h"
#include "physics2d/engine/constraint.h"
#include "physics2d/engine/constraints/anchored_constraint_2d.h"
#include "physics2d/engine/constraints/constraint_rows_2d.h"

struct BondConstraintDef2D : AnchoredConstraintDef2D {
  float restAngle = 0.0f;
  float springFrequency = 0.0f;  // hertz; 0 = rigid
  float springDamping = 0.0f;
};

class BondConstraint2D : public AnchoredConstraint2D {
 public:
  explicit BondConstraint2D(const BondConstraintDef2D& definition);

  ENGINE_CONSTRAINT_2D_ROW_OPERATIONS(ENGINE_CONSTRAINT_2D_OVERRIDE)

  float springFrequency;
  float springDamping;
  float springBias;
  float restAngle;
  float springSoftness;
  Float3 pointImpulse;  // x, y linear; z angular

  Float2 firstArm;
  Float2 secondArm;
  Matrix33 pointMass;
};
