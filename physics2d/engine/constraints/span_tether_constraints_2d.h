// Kinds 3 and 10: the span holds the distance between two anchors at a rest length, rigidly or as a
// soft spring; the tether only keeps it from exceeding a length, pulling and never pushing.
#pragma once

#include "physics2d/engine/constraint.h"
#include "physics2d/engine/constraints/anchored_constraint_2d.h"
#include "physics2d/engine/constraints/constraint_rows_2d.h"

struct SpanConstraintDef2D : AnchoredConstraintDef2D {
  float restLength = 1.0f;
  float springFrequency = 0.0f;  // hertz; 0 = rigid
  float springDamping = 0.0f;    // damping ratio
};

class SpanConstraint2D : public AnchoredConstraint2D {
 public:
  explicit SpanConstraint2D(const SpanConstraintDef2D& definition);

  Float2 ReactionForce(float inverseDt) const override;
  void WriteDescription() const override;
  void PrepareVelocities(SolverData2D& data) override;
  void SolveVelocities(SolverData2D& data) override;
  bool SolvePositions(SolverData2D& data) override;

  float springFrequency;
  float springDamping;
  float springBias;
  float springSoftness;
  float impulse;
  float restLength;

  Float2 direction;
  Float2 firstArm;
  Float2 secondArm;
  float effectiveMass;
};

struct TetherConstraintDef2D : AnchoredConstraintDef2D {
  float tetherLength = 1.0f;
};

class TetherConstraint2D : public AnchoredConstraint2D {
 public:
  explicit TetherConstraint2D(const TetherConstraintDef2D& definition);

  Float2 ReactionForce(float inverseDt) const override;
  void WriteDescription() const override;
  void PrepareVelocities(SolverData2D& data) override;
  void SolveVelocities(SolverData2D& data) override;
  bool SolvePositions(SolverData2D& data) override;

  float tetherLength;
  float currentLength;
  float impulse;

  Float2 direction;
  Float2 firstArm;
  Float2 secondArm;
  float effectiveMass;
  LimitState2D limitState;  // kLimitInactive or kLimitAtUpper; read by nobody in the passes
};
