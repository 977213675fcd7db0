/*
 * Keeps a point of the second body on a line that turns with the first, using an impulse row
 * across the line, a soft spring row along it and an angular drive row, the last two only when
 * enabled. PrepareVelocities has to come first in a step, because it loads the body cache, derives
 * directions, levers and masses, and warm starts the accumulated impulses. SolveVelocities
 * iterates on the shared motions from that state, and SolvePositions then takes leftover drift
 * across the line out of the poses. The impulses persist between steps, and the reaction queries
 * read them too.
 */
#include "physics2d/engine/constraints/suspension_constraint_2d.h"

#include <cmath>

#include "physics2d/engine/constraints/constraint_rows_2d.h"

// Both anchors come from one world point, so they coincide and Translation starts at zero for the
// bodies' current transforms. The axis is a direction, so only the rotation is undone, not the
// position.
void SuspensionConstraintDef2D::SetFromWorld(Body2DCore* first, Body2DCore* second, const Float2& worldAnchor,
                                             const Float2& worldAxis) {
  firstBody = first;
  secondBody = second;
  firstAnchor = first->transform.ApplyInverse(worldAnchor);
  secondAnchor = second->transform.ApplyInverse(worldAnchor);
  slideAxis = first->transform.rotation.ApplyInverse(worldAxis);
}

// normalAxis is slideAxis turned a quarter turn counter-clockwise, so (1, 0) gives (0, 1); it has
// the same length as slideAxis.
SuspensionConstraint2D::SuspensionConstraint2D(const SuspensionConstraintDef2D& definition)
    : AnchoredConstraint2D(definition),
      springFrequency(definition.springFrequency),
      springDamping(definition.springDamping),
      slideAxis(definition.slideAxis),
      normalAxis{-definition.slideAxis.y, definition.slideAxis.x},
      lineImpulse(0.0f),
      driveImpulse(0.0f),
      springImpulse(0.0f),
      driveTorqueLimit(definition.driveTorqueLimit),
      driveSpeed(definition.driveSpeed),
      driveOn(definition.driveOn),
      ax{0.0f, 0.0f},
      ay{0.0f, 0.0f},
      sAx(0.0f),
      sBx(0.0f),
      sAy(0.0f),
      sBy(0.0f),
      lineMass(0.0f),
      driveMass(0.0f),
      springMass(0.0f),
      springBias(0.0f),
      springSoftness(0.0f) {}

// Dividing an impulse by the step gives a force, hence inverseDt. The directions are the ones left
// by the last PrepareVelocities, so the result describes that step and not a pose changed since.
Float2 SuspensionConstraint2D::ReactionForce(float inverseDt) const {
  return inverseDt * (lineImpulse * ay + springImpulse * ax);
}
float SuspensionConstraint2D::ReactionTorque(float inverseDt) const { return driveImpulse * inverseDt; }

// Signed distance along the axis from the first anchor to the second, scaled by the axis length:
// anchors 3 apart along an axis of (2, 0) read as 6.
float SuspensionConstraint2D::Translation() const {
  const Float2 d = secondBody->transform.Apply(secondAnchor) - firstBody->transform.Apply(firstAnchor);
  return Dot2D(d, firstBody->transform.rotation.Apply(slideAxis));
}
float SuspensionConstraint2D::RelativeSpin() const { return secondBody->spin - firstBody->spin; }

void SuspensionConstraint2D::SetDriveOn(bool on) { WakeAndStore2D<uint8_t>(this, &driveOn, on ? 1 : 0); }
void SuspensionConstraint2D::SetDriveSpeed(float speed) { WakeAndStore2D(this, &driveSpeed, speed); }
void SuspensionConstraint2D::SetDriveTorqueLimit(float limit) { WakeAndStore2D(this, &driveTorqueLimit, limit); }

void SuspensionConstraint2D::PrepareVelocities(SolverData2D& data) {
  LoadBodyCache(firstBody, secondBody);
  const float mA = firstMassInverse, mB = secondMassInverse;
  const float iA = firstInertiaInverse, iB = secondInertiaInverse;

  const SolverPose2D poseA = data.poses[firstIndex];
  const SolverPose2D poseB = data.poses[secondIndex];
  const Rotation2D qA = Rotation2D::FromAngle(poseA.angle);
  const Float2 rA = ConstraintArm2D(qA, firstAnchor, firstCentre);
  const Float2 rB = ConstraintArm2D(Rotation2D::FromAngle(poseB.angle), secondAnchor, secondCentre);
  const Float2 d = (poseB.centre - poseA.centre) + rB - rA;

  ay = qA.Apply(normalAxis);
  // ay turns with the first body, so that body's lever reaches from its centre to the second
  // anchor, which is d + rA, and not just to its own anchor.
  sAy = Cross2D(d + rA, ay);
  sBy = Cross2D(rB, ay);
  lineMass = ReciprocalIfPositive2D(mA + mB + iA * sAy * sAy + iB * sBy * sBy);

  springMass = 0.0f;
  springBias = 0.0f;
  springSoftness = 0.0f;
  if (springFrequency > 0.0f) {
    ax = qA.Apply(slideAxis);
    sAx = Cross2D(d + rA, ax);
    sBx = Cross2D(rB, ax);
    const float k = mA + mB + iA * sAx * sAx + iB * sBx * sBx;
    if (k > 0.0f) {
      const float m = 1.0f / k;
      const float c = Dot2D(d, ax);
      // The spring is turned into a softened velocity row. With k = 2, 1 hertz, damping ratio 0.7
      // and h = 0.01, m is 0.5, stiffness about 19.74 and damping about 4.40; gamma ends near
      // 21.8, springBias near 4.3 * c and springMass near 0.042.
      const float omega = 2.0f * 3.14159265359f * springFrequency;
      const float damping = 2.0f * m * springDamping * omega;
      const float stiffness = m * omega * omega;
      const float h = data.step.timeStep;
      float gamma = h * (damping + h * stiffness);
      // A zero time step leaves gamma at 0, and the test avoids dividing by it.
      if (gamma > 0.0f) gamma = 1.0f / gamma;
      springSoftness = gamma;
      springBias = c * h * stiffness * gamma;
      springMass = ReciprocalIfPositive2D(k + gamma);
    }
  } else {
    // ax, sAx and sBx are not refreshed without a spring. A zero impulse keeps their old values
    // out of the warm start and ReactionForce.
    springImpulse = 0.0f;
  }

  if (driveOn) {
    driveMass = ReciprocalIfPositive2D(iA + iB);
  } else {
    driveMass = 0.0f;
    driveImpulse = 0.0f;
  }

  // A rigid, undriven suspension starts every step from zero impulses.
  if (data.step.warmStart && (springFrequency > 0.0f || driveOn)) {
    // The scaled impulses are stored back as well as applied, so the iterations accumulate from
    // exactly what the motions already contain.
    const float ratio = data.step.stepRatio;
    lineImpulse *= ratio;
    springImpulse *= ratio;
    driveImpulse *= ratio;
    const Float2 p = lineImpulse * ay + springImpulse * ax;
    const float la = lineImpulse * sAy + springImpulse * sAx + driveImpulse;
    const float lb = lineImpulse * sBy + springImpulse * sBx + driveImpulse;
    ApplySplitImpulse2D(*this, p, la, lb, &data.motions[firstIndex], &data.motions[secondIndex]);
  } else {
    lineImpulse = 0.0f;
    springImpulse = 0.0f;
    driveImpulse = 0.0f;
  }
}

void SuspensionConstraint2D::SolveVelocities(SolverData2D& data) {
  SolverMotion2D motionA = data.motions[firstIndex];
  SolverMotion2D motionB = data.motions[secondIndex];
  Float2& vA = motionA.velocity;
  Float2& vB = motionB.velocity;
  float& wA = motionA.spin;
  float& wB = motionB.spin;
  const float mA = firstMassInverse, mB = secondMassInverse;
  const float iA = firstInertiaInverse, iB = secondInertiaInverse;

  if (springFrequency > 0.0f) {
    const float cdot = Dot2D(ax, vB - vA) + sBx * wB - sAx * wA;
    // Softness times the impulse so far makes the row yield as it loads, so it settles at a spring
    // force instead of stopping all motion along the axis.
    const float lambda = -springMass * (cdot + springBias + springSoftness * springImpulse);
    springImpulse += lambda;
    vA -= mA * (lambda * ax);
    wA -= iA * lambda * sAx;
    vB += mB * (lambda * ax);
    wB += iB * lambda * sBx;
  }
  if (driveOn) {
    const float cdot = wB - wA - driveSpeed;
    const float lambda = -driveMass * cdot;
    // The limit is a torque, so the step length turns it into an impulse. It bounds the
    // accumulated total: with a bound of 0.2 and 0.15 already stored, a lambda of 0.1 changes the
    // spins by only 0.05.
    const float change = AccumulateClamped2D(&driveImpulse, lambda, data.step.timeStep * driveTorqueLimit);
    wA -= iA * change;
    wB += iB * change;
  }
  // The line row is solved last, so it corrects the sideways speed that the spring and drive rows
  // have just introduced.
  const float cdot = Dot2D(ay, vB - vA) + sBy * wB - sAy * wA;
  const float lambda = -lineMass * cdot;
  lineImpulse += lambda;
  vA -= mA * (lambda * ay);
  wA -= iA * lambda * sAy;
  vB += mB * (lambda * ay);
  wB += iB * lambda * sBy;
  data.motions[firstIndex] = motionA;
  data.motions[secondIndex] = motionB;
}

// Corrects only the offset across the line; movement along it belongs to the spring and is left
// alone.
bool SuspensionConstraint2D::SolvePositions(SolverData2D& data) {
  SolverPose2D poseA = data.poses[firstIndex];
  SolverPose2D poseB = data.poses[secondIndex];
  const float mA = firstMassInverse, mB = secondMassInverse;
  const float iA = firstInertiaInverse, iB = secondInertiaInverse;
  const Rotation2D qA = Rotation2D::FromAngle(poseA.angle);
  const Float2 rA = ConstraintArm2D(qA, firstAnchor, firstCentre);
  const Float2 rB = ConstraintArm2D(Rotation2D::FromAngle(poseB.angle), secondAnchor, secondCentre);
  const Float2 d = (poseB.centre - poseA.centre) + rB - rA;
  const Float2 normal = qA.Apply(normalAxis);
  const float freshSAy = Cross2D(d + rA, normal);
  const float freshSBy = Cross2D(rB, normal);
  const float c = Dot2D(d, normal);
  // K from the set-up's Jacobian terms, the impulse applied along the fresh ones.
  const float k = mA + mB + iA * sAy * sAy + iB * sBy * sBy;
  // With c = 0.1, both inverse masses 1 and no lever terms, k is 2 and the impulse -0.05, so each
  // body moves 0.05 and the gap closes. When neither body can move, k is 0 and the impulse stays
  // 0.
  const float impulse = k != 0.0f ? -c / k : 0.0f;
  const Float2 p = impulse * normal;
  poseA.centre -= mA * p;
  poseA.angle -= iA * impulse * freshSAy;
  poseB.centre += mB * p;
  poseB.angle += iB * impulse * freshSBy;
  data.poses[firstIndex] = poseA;
  data.poses[secondIndex] = poseB;
  // c was measured before this correction, so a pass that fixes a large error still returns false,
  // and a later pass has to confirm it.
  return std::fabs(c) <= LinearTolerance;
}

void SuspensionConstraint2D::WriteDescription() const {
  WriteDescriptionHead("SuspensionConstraintDef2D definition;");
  DescribeVector2D("firstAnchor", firstAnchor);
  DescribeVector2D("secondAnchor", secondAnchor);
  DescribeVector2D("slideAxis", slideAxis);
  DescribeFlag2D("driveOn", driveOn);
  DescribeFloat2D("driveSpeed", driveSpeed);
  DescribeFloat2D("driveTorqueLimit", driveTorqueLimit);
  DescribeFloat2D("springFrequency", springFrequency);
  DescribeFloat2D("springDamping", springDamping);
  WriteDescriptionTail();
}
