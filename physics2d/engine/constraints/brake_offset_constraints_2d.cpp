#include "physics2d/engine/constraints/brake_offset_constraints_2d.h"

namespace {

// The warm start both kinds share: the impulses scaled by the step ratio, or cleared.
void WarmStartLimited2D(SolverData2D& data, const ConstraintBodyCache2D& cache, const Float2& rA, const Float2& rB,
                        Float2* linearImpulse, float* angularImpulse) {
  if (data.step.warmStart) {
    *linearImpulse = data.step.stepRatio * *linearImpulse;
    *angularImpulse *= data.step.stepRatio;
    ApplyPairImpulseTo2D(data, cache, rA, rB, *linearImpulse, *angularImpulse);
  } else {
    *linearImpulse = {0.0f, 0.0f};
    *angularImpulse = 0.0f;
  }
}

// One velocity pass of both kinds: the angular row then the linear one, each with a bias added to
// its velocity error and its accumulated impulse limited by the step's share of the limit.
void SolveLimitedRows2D(SolverData2D& data, const ConstraintBodyCache2D& cache, const Float2& rA, const Float2& rB,
                        const Matrix22& linearMass, float angularMass, float angularBias, const Float2& linearBias,
                        float forceLimit, float torqueLimit, Float2* linearImpulse, float* angularImpulse) {
  SolverMotion2D motionA = data.motions[cache.firstIndex];
  SolverMotion2D motionB = data.motions[cache.secondIndex];
  const float h = data.step.timeStep;

  const float angularCdot = motionB.spin - motionA.spin + angularBias;
  const float angularChange = AccumulateClamped2D(angularImpulse, -angularMass * angularCdot, h * torqueLimit);
  motionA.spin -= cache.firstInertiaInverse * angularChange;
  motionB.spin += cache.secondInertiaInverse * angularChange;

  const Float2 cdot = motionB.velocity + CrossSpin2D(motionB.spin, rB) - motionA.velocity -
                      CrossSpin2D(motionA.spin, rA) + linearBias;
  const Float2 linearChange =
      AccumulateLimitedLength2D(linearImpulse, -MultiplyMatrix22(linearMass, cdot), h * forceLimit);
  ApplyPairImpulse2D(cache, rA, rB, linearChange, 0.0f, &motionA, &motionB);

  data.motions[cache.firstIndex] = motionA;
  data.motions[cache.secondIndex] = motionB;
}

float AngularMass2D(const ConstraintBodyCache2D& cache) {
  return ReciprocalIfPositive2D(cache.firstInertiaInverse + cache.secondInertiaInverse);
}

}  // namespace

// ---- Brake ----

BrakeConstraint2D::BrakeConstraint2D(const BrakeConstraintDef2D& definition)
    : AnchoredConstraint2D(definition, definition.firstAnchor, definition.secondAnchor),
      linearImpulse{0.0f, 0.0f},
      angularImpulse(0.0f),
      forceLimit(definition.forceLimit),
      torqueLimit(definition.torqueLimit),
      firstArm{0.0f, 0.0f},
      secondArm{0.0f, 0.0f},
      linearMass{{0.0f, 0.0f}, {0.0f, 0.0f}},
      angularMass(0.0f) {}

Float2 BrakeConstraint2D::ReactionForce(float inverseDt) const { return inverseDt * linearImpulse; }
float BrakeConstraint2D::ReactionTorque(float inverseDt) const { return angularImpulse * inverseDt; }

void BrakeConstraint2D::PrepareVelocities(SolverData2D& data) {
  LoadBodyCache(firstBody, secondBody);
  firstArm = ConstraintArm2D(Rotation2D::FromAngle(data.poses[firstIndex].angle), firstAnchor, firstCentre);
  secondArm = ConstraintArm2D(Rotation2D::FromAngle(data.poses[secondIndex].angle), secondAnchor, secondCentre);
  linearMass = PointMassInverse2D(*this, firstArm, secondArm);
  angularMass = AngularMass2D(*this);
  WarmStartLimited2D(data, *this, firstArm, secondArm, &linearImpulse, &angularImpulse);
}

void BrakeConstraint2D::SolveVelocities(SolverData2D& data) {
  SolveLimitedRows2D(data, *this, firstArm, secondArm, linearMass, angularMass, 0.0f, {0.0f, 0.0f}, forceLimit,
                     torqueLimit, &linearImpulse, &angularImpulse);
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
      offsetPosition(definition.offsetPosition),
      offsetAngle(definition.offsetAngle),
      linearImpulse{0.0f, 0.0f},
      angularImpulse(0.0f),
      forceLimit(definition.forceLimit),
      torqueLimit(definition.torqueLimit),
      catchUpFactor(definition.catchUpFactor),
      firstArm{0.0f, 0.0f},
      secondArm{0.0f, 0.0f},
      linearError{0.0f, 0.0f},
      angularError(0.0f),
      linearMass{{0.0f, 0.0f}, {0.0f, 0.0f}},
      angularMass(0.0f) {}

Float2 OffsetDriveConstraint2D::ReactionForce(float inverseDt) const { return inverseDt * linearImpulse; }
float OffsetDriveConstraint2D::ReactionTorque(float inverseDt) const { return angularImpulse * inverseDt; }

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
  linearError = (poseB.centre + secondArm) - (poseA.centre + firstArm) - qA.Apply(offsetPosition);
  angularError = poseB.angle - poseA.angle - offsetAngle;
  linearMass = PointMassInverse2D(*this, firstArm, secondArm);
  angularMass = AngularMass2D(*this);
  WarmStartLimited2D(data, *this, firstArm, secondArm, &linearImpulse, &angularImpulse);
}

void OffsetDriveConstraint2D::SolveVelocities(SolverData2D& data) {
  const float catchUp = data.step.inverseTimeStep * catchUpFactor;
  SolveLimitedRows2D(data, *this, firstArm, secondArm, linearMass, angularMass, catchUp * angularError,
                     catchUp * linearError, forceLimit, torqueLimit, &linearImpulse, &angularImpulse);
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
