/*
 * Holds two anchor points together and, on request, limits the relative angle or drives the
 * relative spin. PrepareVelocities loads the body cache, builds the arms and the 3x3 mass matrix
 * and warm-starts; SolveVelocities then corrects the motions, and SolvePositions removes the drift
 * left in the poses. The accumulated impulses persist between steps, which is what makes warm
 * starting possible. The limit state chosen in PrepareVelocities steers both later passes, so
 * neither may run before it.
 */
#include "physics2d/engine/constraints/pivot_constraint_2d.h"

#include <cmath>

#include "physics2d/engine/constraints/constraint_rows_2d.h"
#include "physics2d/engine/engine_tunables.h"
#include "physics2d/engine/small_solves.h"

PivotConstraint2D::PivotConstraint2D(const PivotConstraintDef2D& definition)
    : AnchoredConstraint2D(definition),
      pointImpulse{0.0f, 0.0f, 0.0f},
      driveImpulse(0.0f),
      driveOn(definition.driveOn),
      driveTorqueLimit(definition.driveTorqueLimit),
      driveSpeed(definition.driveSpeed),
      limitOn(definition.limitOn),
      restAngle(definition.restAngle),
      lowerLimit(definition.lowerLimit),
      upperLimit(definition.upperLimit),
      firstArm{0.0f, 0.0f},
      secondArm{0.0f, 0.0f},
      pointMass(SymmetricMatrix33(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f)),
      driveMass(0.0f),
      limitState(kLimitInactive) {}

Float2 PivotConstraint2D::ReactionForce(float inverseDt) const {
  return {pointImpulse.x * inverseDt, pointImpulse.y * inverseDt};
}
float PivotConstraint2D::ReactionTorque(float inverseDt) const { return pointImpulse.z * inverseDt; }

// Reads the bodies' own angles rather than the solver poses, so it does not follow corrections
// that are still only in the solver arrays.
float PivotConstraint2D::RelativeAngle() const { return secondBody->motion.a - firstBody->motion.a - restAngle; }

void PivotConstraint2D::SetDriveOn(bool on) { WakeAndStore2D<uint8_t>(this, &driveOn, on ? 1 : 0); }
void PivotConstraint2D::SetDriveSpeed(float speed) { WakeAndStore2D(this, &driveSpeed, speed); }
void PivotConstraint2D::SetDriveTorqueLimit(float limit) { WakeAndStore2D(this, &driveTorqueLimit, limit); }
void PivotConstraint2D::SetLimitOn(bool on) { ChangeLimitOn2D(this, &limitOn, on, &pointImpulse.z); }
void PivotConstraint2D::SetLimitRange(float lower, float upper) {
  ChangeLimitRange2D(this, &lowerLimit, &upperLimit, lower, upper, &pointImpulse.z);
}

void PivotConstraint2D::PrepareVelocities(SolverData2D& data) {
  // Must come first: the indices, centres and inverse masses used below are filled here.
  LoadBodyCache(firstBody, secondBody);

  const float aA = data.poses[firstIndex].angle;
  const float aB = data.poses[secondIndex].angle;
  SolverMotion2D motionA = data.motions[firstIndex];
  SolverMotion2D motionB = data.motions[secondIndex];
  firstArm = ConstraintArm2D(Rotation2D::FromAngle(aA), firstAnchor, firstCentre);
  secondArm = ConstraintArm2D(Rotation2D::FromAngle(aB), secondAnchor, secondCentre);
  const Float2 rA = firstArm, rB = secondArm;
  const float mA = firstMassInverse, mB = secondMassInverse;
  const float iA = firstInertiaInverse, iB = secondInertiaInverse;
  // True when neither body can turn. The third row of the matrix is then all zeros, so the angular
  // rows have to be skipped.
  const bool rotationFixed = iA + iB == 0.0f;

  // Rows and columns are point x, point y and relative angle. The upper 2x2 block is the point
  // alone, which lets one matrix serve both the three-row and the two-row solve.
  pointMass = SymmetricMatrix33(mA + mB + rA.y * rA.y * iA + rB.y * rB.y * iB, -rA.y * rA.x * iA - rB.y * rB.x * iB,
                                -rA.y * iA - rB.y * iB, mA + mB + rA.x * rA.x * iA + rB.x * rB.x * iB,
                                rA.x * iA + rB.x * iB, iA + iB);
  // Used by the drive and again by the angle correction in SolvePositions, so it is computed even
  // when the drive is off.
  driveMass = ReciprocalIfPositive2D(iA + iB);
  // Cleared before the warm start, or a drive that has been switched off would still push once
  // more with its old impulse.
  if (!driveOn || rotationFixed) driveImpulse = 0.0f;

  if (limitOn && !rotationFixed) {
    UpdateLimitState2D(aB - aA - restAngle, lowerLimit, upperLimit, AngularLimitBand, &limitState, &pointImpulse.z);
  } else {
    limitState = kLimitInactive;
  }

  if (data.step.warmStart) {
    const float ratio = data.step.stepRatio;
    // Impulses scale with the step length, so the stored ones are rescaled before reuse: at a
    // ratio of 0.5, an impulse of 4 is applied as 2.
    pointImpulse = {ratio * pointImpulse.x, ratio * pointImpulse.y, ratio * pointImpulse.z};
    driveImpulse *= ratio;
    const Float2 p = {pointImpulse.x, pointImpulse.y};
    const float l = driveImpulse + pointImpulse.z;
    ApplyPairImpulse2D(*this, rA, rB, p, l, &motionA, &motionB);
  } else {
    pointImpulse = {0.0f, 0.0f, 0.0f};
    driveImpulse = 0.0f;
  }
  data.motions[firstIndex] = motionA;
  data.motions[secondIndex] = motionB;
}

void PivotConstraint2D::SolveVelocities(SolverData2D& data) {
  SolverMotion2D motionA = data.motions[firstIndex];
  SolverMotion2D motionB = data.motions[secondIndex];
  Float2& vA = motionA.velocity;
  Float2& vB = motionB.velocity;
  float& wA = motionA.spin;
  float& wB = motionB.spin;
  const Float2 rA = firstArm, rB = secondArm;
  const float mA = firstMassInverse, mB = secondMassInverse;
  const float iA = firstInertiaInverse, iB = secondInertiaInverse;
  const bool rotationFixed = iA + iB == 0.0f;

  // The drive is solved before the point so that the point row, coming last, has the final say on
  // the velocities. Equal limits leave no relative rotation to drive.
  if (driveOn && limitState != kLimitEqual && !rotationFixed) {
    const float cdot = wB - wA - driveSpeed;
    // With a drive speed of 2, a relative spin of 0.5 and both inverse inertias 0.5, driveMass is
    // 1 and lambda 1.5; the spins change by -0.75 and +0.75, which gives exactly 2 if the torque
    // limit allows it.
    const float lambda = -driveMass * cdot;
    const float change = AccumulateClamped2D(&driveImpulse, lambda, data.step.timeStep * driveTorqueLimit);
    wA -= iA * change;
    wB += iB * change;
  }

  if (limitOn && limitState != kLimitInactive && !rotationFixed) {
    const Float2 cdot1 = vB + CrossSpin2D(wB, rB) - vA - CrossSpin2D(wA, rA);
    const float cdot2 = wB - wA;
    const Float3 solved = SolveMatrix33(pointMass, Float3{cdot1.x, cdot1.y, cdot2});
    Float3 impulse = {-solved.x, -solved.y, -solved.z};
    // A limit may only push back into the range: the accumulated z stays at or above 0 at the
    // lower limit and at or below 0 at the upper. Equal limits match neither test and may push
    // both ways.
    const bool letGo = (limitState == kLimitAtLower && pointImpulse.z + impulse.z < 0.0f) ||
                       (limitState == kLimitAtUpper && pointImpulse.z + impulse.z > 0.0f);
    if (letGo) {
      // Letting go takes back the whole stored z, which also changes the point velocity through
      // the third column; that effect is moved to the right-hand side before the point is solved
      // alone. With 0.4 stored and -0.6 solved, the sum is -0.2, so the change becomes -0.4 and
      // the stored value 0.
      const Float2 rhs = -cdot1 + pointImpulse.z * Float2{pointMass.m[6], pointMass.m[7]};
      const Float2 reduced = SolveMatrix33Upper2(pointMass, rhs);
      impulse = {reduced.x, reduced.y, -pointImpulse.z};
      pointImpulse.x += reduced.x;
      pointImpulse.y += reduced.y;
      pointImpulse.z = 0.0f;
    } else {
      pointImpulse = {pointImpulse.x + impulse.x, pointImpulse.y + impulse.y, pointImpulse.z + impulse.z};
    }
    ApplyPairImpulse2D(*this, rA, rB, {impulse.x, impulse.y}, impulse.z, &motionA, &motionB);
  } else {
    const Float2 cdot = vB + CrossSpin2D(wB, rB) - vA - CrossSpin2D(wA, rA);
    // Without an active limit only the upper 2x2 block is used, so z takes no part.
    const Float2 impulse = SolveMatrix33Upper2(pointMass, -cdot);
    pointImpulse.x += impulse.x;
    pointImpulse.y += impulse.y;
    vA -= mA * impulse;
    wA -= iA * Cross2D(rA, impulse);
    vB += mB * impulse;
    wB += iB * Cross2D(rB, impulse);
  }
  data.motions[firstIndex] = motionA;
  data.motions[secondIndex] = motionB;
}

bool PivotConstraint2D::SolvePositions(SolverData2D& data) {
  SolverPose2D poseA = data.poses[firstIndex];
  SolverPose2D poseB = data.poses[secondIndex];
  const float mA = firstMassInverse, mB = secondMassInverse;
  const float iA = firstInertiaInverse, iB = secondInertiaInverse;

  float angularError = 0.0f;
  // The state dates from PrepareVelocities and is not re-evaluated here; the angle is measured
  // afresh from the current poses.
  if (limitOn && limitState != kLimitInactive && iA + iB != 0.0f) {
    const float angle = poseB.angle - poseA.angle - restAngle;
    float c = 0.0f;
    if (limitState == kLimitEqual) {
      c = ClampFloat2D(angle - lowerLimit, -MaxAngleCorrection, MaxAngleCorrection);
      angularError = std::fabs(c);
    } else if (limitState == kLimitAtLower) {
      // The correction stops AngularTolerance beyond the limit, so the error is measured from there:
      // a body resting where the correction (and the point row after it) leaves it counts as solved.
      const float owed = angle - lowerLimit + AngularTolerance;
      // The error turns negative once the angle is inside the tolerance, and then passes the final
      // test. With a lower limit of 0.5, a tolerance of 0.03 and an angle of 0.4, owed is -0.07
      // and the correction aims at 0.47.
      angularError = -owed;
      c = ClampFloat2D(owed, -MaxAngleCorrection, 0.0f);
    } else {
      const float owed = angle - upperLimit - AngularTolerance;
      angularError = owed;
      c = ClampFloat2D(owed, 0.0f, MaxAngleCorrection);
    }
    const float impulse = -driveMass * c;
    poseA.angle -= iA * impulse;
    poseB.angle += iB * impulse;
  }

  // The arms are rebuilt from the angles just corrected; older arms would make the point row close
  // the wrong gap.
  const Float2 rA = ConstraintArm2D(Rotation2D::FromAngle(poseA.angle), firstAnchor, firstCentre);
  const Float2 rB = ConstraintArm2D(Rotation2D::FromAngle(poseB.angle), secondAnchor, secondCentre);
  const Float2 c = poseB.centre + rB - poseA.centre - rA;
  const float positionError = Length2D(c);
  const float k11 = mA + mB + iA * rA.y * rA.y + iB * rB.y * rB.y;
  const float k12 = -iA * rA.x * rA.y - iB * rB.x * rB.y;
  const float k22 = mA + mB + iA * rA.x * rA.x + iB * rB.x * rB.x;
  Float2 impulse = {0.0f, 0.0f};
  float det = k11 * k22 - k12 * k12;
  // The determinant is 0 when neither body can move; the impulse then stays zero instead of
  // dividing by zero.
  if (det != 0.0f) {
    det = 1.0f / det;
    // With zero arms and both inverse masses 1, k11 and k22 are 2 and det is 4; a gap of 0.2 in x
    // gives an impulse of -0.1, and each body moves 0.1 towards the other.
    impulse = {-det * (k22 * c.x - k12 * c.y), -det * (k11 * c.y - k12 * c.x)};
  }
  poseA.centre -= mA * impulse;
  poseA.angle -= iA * Cross2D(rA, impulse);
  poseB.centre += mB * impulse;
  poseB.angle += iB * Cross2D(rB, impulse);
  data.poses[firstIndex] = poseA;
  data.poses[secondIndex] = poseB;
  // Both errors were measured before this pass's corrections, so a pass that has just fixed a
  // large error still reports false.
  return positionError <= LinearTolerance && angularError <= AngularTolerance;
}

// Writes the settings only; accumulated impulses and the limit state are left out.
void PivotConstraint2D::WriteDescription() const {
  WriteDescriptionHead("PivotConstraintDef2D definition;");
  DescribeVector2D("firstAnchor", firstAnchor);
  DescribeVector2D("secondAnchor", secondAnchor);
  DescribeFloat2D("restAngle", restAngle);
  DescribeFlag2D("limitOn", limitOn);
  DescribeFloat2D("lowerLimit", lowerLimit);
  DescribeFloat2D("upperLimit", upperLimit);
  DescribeFlag2D("driveOn", driveOn);
  DescribeFloat2D("driveSpeed", driveSpeed);
  DescribeFloat2D("driveTorqueLimit", driveTorqueLimit);
  WriteDescriptionTail();
}
