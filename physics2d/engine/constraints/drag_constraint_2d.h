// Kind 5: a point of the second body pulled towards a world target by a soft spring of limited
// force. Only the second body is solved; the first is carried in the record and never read.
#pragma once

#include "physics2d/engine/constraint.h"
#include "physics2d/engine/constraints/constraint_rows_2d.h"

struct DragConstraintDef2D : ConstraintDef2D {
  Float2 targetPoint = {0.0f, 0.0f};   // world
  Float2 secondAnchor = {0.0f, 0.0f};  // the second body's frame
  float forceLimit = 0.0f;
  float springFrequency = 5.0f;  // hertz
  float springDamping = 0.7f;    // damping ratio
};

class DragConstraint2D : public Constraint2D {
 public:
  explicit DragConstraint2D(const DragConstraintDef2D& definition);

  Float2 WorldAnchorA() const override { return targetPoint; }
  Float2 WorldAnchorB() const override;
  Float2 ReactionForce(float inverseDt) const override { return inverseDt * impulse; }
  void WriteDescription() const override;
  void MoveOrigin(const Float2& newOrigin) override { targetPoint -= newOrigin; }
  void PrepareVelocities(SolverData2D& data) override;
  void SolveVelocities(SolverData2D& data) override;

  // Wakes a second body that is not awake (a static one is put to rest instead), then stores.
  void MoveTarget(const Float2& target);
  Float2 TargetPoint() const { return targetPoint; }
  // These store without waking.
  void SetForceLimit(float limit) { forceLimit = limit; }
  void SetSpringFrequency(float frequency) { springFrequency = frequency; }
  void SetSpringDamping(float damping) { springDamping = damping; }

  Float2 secondAnchor;
  Float2 targetPoint;
  float springFrequency;
  float springDamping;
  float springBias;  // the position-error factor
  Float2 impulse;
  float forceLimit;
  float springSoftness;

  int32_t secondIndex;
  Float2 secondArm;
  Float2 secondCentre;
  float secondMassInverse;
  float secondInertiaInverse;
  Matrix22 effectiveMass;
  Float2 positionError;  // scaled by the bias factor
};
