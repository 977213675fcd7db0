// Kind 8: two bodies glued together: the anchors coincide and the relative angle stays at its rest
// value; with a spring frequency the angle becomes a soft spring while the point stays rigid.
#pragma once

#include "foundation/math/matrix33.h"
#include "physics2d/engine/constraint.h"
#include "physics2d/engine/constraints/anchored_constraint_2d.h"
#include "physics2d/engine/constraints/constraint_rows_2d.h"

struct BondConstraintDef2D : ConstraintDef2D {
  Float2 firstAnchor = {0.0f, 0.0f};
  Float2 secondAnchor = {0.0f, 0.0f};
  float restAngle = 0.0f;
  float springFrequency = 0.0f;  // hertz; 0 = rigid
  float springDamping = 0.0f;
};

class BondConstraint2D : public AnchoredConstraint2D {
 public:
  explicit BondConstraint2D(const BondConstraintDef2D& definition);

  Float2 ReactionForce(float inverseDt) const override;
  float ReactionTorque(float inverseDt) const override;
  void WriteDescription() const override;
  void PrepareVelocities(SolverData2D& data) override;
  void SolveVelocities(SolverData2D& data) override;
  bool SolvePositions(SolverData2D& data) override;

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
