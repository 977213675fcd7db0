// Kind 4: a cable from a fixed world point to the first body's anchor and from a second fixed point
// to the second body's anchor; the first run plus the ratio times the second stays at its total.
#pragma once

#include "physics2d/engine/constraint.h"
#include "physics2d/engine/constraints/anchored_constraint_2d.h"
#include "physics2d/engine/constraints/constraint_rows_2d.h"

struct CableConstraintDef2D : AnchoredConstraintDef2D {
  Float2 firstFixedPoint = {0.0f, 0.0f};
  Float2 secondFixedPoint = {0.0f, 0.0f};
  float firstRunLength = 0.0f;
  float secondRunLength = 0.0f;
  float runRatio = 1.0f;  // not 0
};

class CableConstraint2D : public AnchoredConstraint2D {
 public:
  explicit CableConstraint2D(const CableConstraintDef2D& definition);

  Float2 ReactionForce(float inverseDt) const override;
  void WriteDescription() const override;
  void MoveOrigin(const Float2& newOrigin) override;
  void PrepareVelocities(SolverData2D& data) override;
  void SolveVelocities(SolverData2D& data) override;
  bool SolvePositions(SolverData2D& data) override;

  Float2 firstFixedPoint;
  Float2 secondFixedPoint;
  float firstRunLength;
  float secondRunLength;
  float totalLength;
  float runRatio;
  float impulse;

  Float2 firstDirection;
  Float2 secondDirection;
  Float2 firstArm;
  Float2 secondArm;
  float effectiveMass;
};
