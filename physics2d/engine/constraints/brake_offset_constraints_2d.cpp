/*
 * Drives relative anchor velocity and relative spin towards a target, with impulses capped by a
 * force and a torque limit. Both kinds set their arms in PrepareVelocities and then share
 * PrepareRows and SolveRows; they differ in the bias they pass, zero for the brake and a share of
 * the position error for the offset drive. The accumulated impulses persist between steps for warm
 * starting. Neither kind overrides SolvePositions, so position error is reduced only through
 * velocities.
 */
#include "physics2d/engine/constraints/brake_offset_constraints_2d.h"

// Needs the body cache loaded and both arms set for this step, because the masses and the warm
// start are computed from them.
void LimitedRows2D::PrepareRows(SolverData2D& data, const ConstraintBodyCache2D& cache) {
  linearMass = PointMassInverse2D(cache, firstArm, secondArm);
  angularMass = ReciprocalIfPositive2D(cache.firstInertiaInverse + cache.secondInertiaInverse);
  if (data.step.warmStart) {
    // The stored impulses are scaled in place, so the passes that follow continue accumulating
    // from the amount already applied.
    linearImpulse = data.step.stepRatio * linearImpulse;
    angularImpulse *= data.step.stepRatio;
    ApplyPairImpulseTo2D(data, cache, firstArm, secondArm, linearImpulse, angularImpulse);
  } else {
    linearImpulse = {0.0f, 0.0f};
    angularImpulse = 0.0f;
  }
}

// Reads the arms and masses left by PrepareRows. The limits are read afresh on each pass, so they
// are not baked into the masses.
void LimitedRows2D::SolveRows(SolverData2D& data, const ConstraintBodyCache2D& cache, float angularBias,
                              const Float2& linearBias) {
  SolverMotion2D motionA = data.motions[cache.firstIndex];
  SolverMotion2D motionB = data.motions[cache.secondIndex];
  const float h = data.step.timeStep;

  const float angularCdot = motionB.spin - motionA.spin + angularBias;
  // The limit applies to the step's total, not to one pass, and only the change actually granted
  // reaches the spins. With a torque limit of 60 and a step of 1/60 the total may reach 1: from
  // 0.9, a request for 0.3 yields 0.1.
  const float angularChange = AccumulateClamped2D(&angularImpulse, -angularMass * angularCdot, h * torqueLimit);
  motionA.spin -= cache.firstInertiaInverse * angularChange;
  motionB.spin += cache.secondInertiaInverse * angularChange;

  // Uses the spins just updated by the angular row, so the linear row also cancels the anchor
  // motion they cause.
  const Float2 cdot = motionB.velocity + CrossSpin2D(motionB.spin, secondArm) - motionA.velocity -
                      CrossSpin2D(motionA.spin, firstArm) + linearBias;
  // One limit covers the whole vector rather than each axis, so the available force does not
  // depend on direction.
  const Float2 linearChange =
      AccumulateLimitedLength2D(&linearImpulse, -MultiplyMatrix22(linearMass, cdot), h * forceLimit);
  ApplyPairImpulse2D(cache, firstArm, secondArm, linearChange, 0.0f, &motionA, &motionB);

  data.motions[cache.firstIndex] = motionA;
  data.motions[cache.secondIndex] = motionB;
}

// ---- Brake ----

BrakeConstraint2D::BrakeConstraint2D(const BrakeConstraintDef2D& definition)
    : AnchoredConstraint2D(definition), LimitedRows2D(definition.forceLimit, definition.torqueLimit) {}

Float2 BrakeConstraint2D::ReactionForce(float inverseDt) const { return inverseDt * linearImpulse; }
float BrakeConstraint2D::ReactionTorque(float inverseDt) const { return angularImpulse * inverseDt; }

// The cache must load first: it supplies the body indices and the centres the arms are measured
// from.
void BrakeConstraint2D::PrepareVelocities(SolverData2D& data) {
  LoadBodyCache(firstBody, secondBody);
  firstArm = ConstraintArm2D(Rotation2D::FromAngle(data.poses[firstIndex].angle), firstAnchor, firstCentre);
  secondArm = ConstraintArm2D(Rotation2D::FromAngle(data.poses[secondIndex].angle), secondAnchor, secondCentre);
  PrepareRows(data, *this);
}

// With zero bias the target is no relative motion; drift that has already happened is not pulled
// back.
void BrakeConstraint2D::SolveVelocities(SolverData2D& data) {
  SolveRows(data, *this, 0.0f, {0.0f, 0.0f});
}

void BrakeConstraint2D::WriteDescription() const {
  WriteDescriptionHead("BrakeConstraintDef2D definition;");
  DescribeVector2D("firstAnchor", firstAnchor);
  DescribeVector2D("secondAnchor", secondAnchor);
  DescribeFloat2D("forceLimit", forceLimit);
  DescribeFloat2D("torqueLimit", torqueLimit);
  WriteDescriptionTail();
}

// ---- Offset drive ----

OffsetDriveConstraint2D::OffsetDriveConstraint2D(const OffsetDriveConstraintDef2D& definition)
    : Constraint2D(definition),
      LimitedRows2D(definition.forceLimit, definition.torqueLimit),
      offsetPosition(definition.offsetPosition),
      offsetAngle(definition.offsetAngle),
      catchUpFactor(definition.catchUpFactor),
      linearError{0.0f, 0.0f},
      angularError(0.0f) {}

Float2 OffsetDriveConstraint2D::ReactionForce(float inverseDt) const { return inverseDt * linearImpulse; }
float OffsetDriveConstraint2D::ReactionTorque(float inverseDt) const { return angularImpulse * inverseDt; }

// An exact comparison, so setting the same target every frame lets resting bodies sleep. A new
// value takes effect at the next PrepareVelocities, where the error is computed.
void OffsetDriveConstraint2D::SetOffsetPosition(const Float2& position) {
  if (position.x == offsetPosition.x && position.y == offsetPosition.y) return;
  WakeConstraintBodies2D(this);
  offsetPosition = position;
}
void OffsetDriveConstraint2D::SetOffsetAngle(float angle) {
  if (angle == offsetAngle) return;
  WakeConstraintBodies2D(this);
  offsetAngle = angle;
}

void OffsetDriveConstraint2D::PrepareVelocities(SolverData2D& data) {
  LoadBodyCache(firstBody, secondBody);
  const SolverPose2D& poseA = data.poses[firstIndex];
  const SolverPose2D& poseB = data.poses[secondIndex];
  const Rotation2D qA = Rotation2D::FromAngle(poseA.angle);
  // The arms run from each centre of mass to the body's origin.
  firstArm = ConstraintArm2D(qA, {0.0f, 0.0f}, firstCentre);
  secondArm = ConstraintArm2D(Rotation2D::FromAngle(poseB.angle), {0.0f, 0.0f}, secondCentre);
  // Second origin minus first origin minus the wanted offset, which is turned into world axes by
  // the first body's rotation. The target therefore swings round with that body.
  linearError = (poseB.centre + secondArm) - (poseA.centre + firstArm) - qA.Apply(offsetPosition);
  // Angles are subtracted without wrapping, so bodies one full turn apart have a full turn of
  // error.
  angularError = poseB.angle - poseA.angle - offsetAngle;
  PrepareRows(data, *this);
}

void OffsetDriveConstraint2D::SolveVelocities(SolverData2D& data) {
  // Turns error into the speed that closes the chosen fraction in one step. At 60 steps per second
  // and factor 0.3 this is 18: an error of 0.5 asks for speed 9, which covers 0.15 in the step, if
  // the limits allow it.
  const float catchUp = data.step.inverseTimeStep * catchUpFactor;
  SolveRows(data, *this, catchUp * angularError, catchUp * linearError);
}

void OffsetDriveConstraint2D::WriteDescription() const {
  WriteDescriptionHead("OffsetDriveConstraintDef2D definition;");
  DescribeVector2D("offsetPosition", offsetPosition);
  DescribeFloat2D("offsetAngle", offsetAngle);
  DescribeFloat2D("forceLimit", forceLimit);
  DescribeFloat2D("torqueLimit", torqueLimit);
  DescribeFloat2D("catchUpFactor", catchUpFactor);
  WriteDescriptionTail();
}
