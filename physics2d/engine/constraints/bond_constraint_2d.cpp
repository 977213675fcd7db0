/*
 * Holds two anchors together and the relative angle at rest, as one three-row system when rigid,
 * or as a two-row point block and a separate soft angular row when springFrequency is positive.
 * PrepareVelocities comes first in a step, because it fills the body cache, arms, inverse matrix
 * and spring terms that each SolveVelocities pass reads. SolvePositions rebuilds the arms and the
 * matrix from the current poses but still uses the cached centres and inverse masses. pointImpulse
 * survives from step to step to feed the warm start.
 */
#include "physics2d/engine/constraints/bond_constraint_2d.h"

#include <cmath>

#include "physics2d/engine/engine_tunables.h"
#include "physics2d/engine/small_solves.h"

namespace {

// Maps an impulse (x, y, angular) to the change it makes in relative anchor velocity and spin.
// With all four inverses 1, rA = (1, 0) and rB = (-1, 0), the diagonal is 2, 4, 2: a vertical push
// also turns both bodies, so the anchors yield twice as easily that way.
Matrix33 BondMatrix2D(const ConstraintBodyCache2D& cache, const Float2& rA, const Float2& rB) {
  const float mA = cache.firstMassInverse, mB = cache.secondMassInverse;
  const float iA = cache.firstInertiaInverse, iB = cache.secondInertiaInverse;
  return SymmetricMatrix33(mA + mB + rA.y * rA.y * iA + rB.y * rB.y * iB, -rA.y * rA.x * iA - rB.y * rB.x * iB,
                           -rA.y * iA - rB.y * iB, mA + mB + rA.x * rA.x * iA + rB.x * rB.x * iB,
                           rA.x * iA + rB.x * iB, iA + iB);
}

// Second anchor's velocity minus the first's, spin included; zero when the anchors move together.
Float2 PointVelocity2D(const SolverMotion2D& a, const SolverMotion2D& b, const Float2& rA, const Float2& rB) {
  return b.velocity + CrossSpin2D(b.spin, rB) - a.velocity - CrossSpin2D(a.spin, rA);
}

}  // namespace

BondConstraint2D::BondConstraint2D(const BondConstraintDef2D& definition)
    : AnchoredConstraint2D(definition),
      springFrequency(definition.springFrequency),
      springDamping(definition.springDamping),
      springBias(0.0f),
      restAngle(definition.restAngle),
      springSoftness(0.0f),
      pointImpulse{0.0f, 0.0f, 0.0f},
      firstArm{0.0f, 0.0f},
      secondArm{0.0f, 0.0f},
      pointMass(SymmetricMatrix33(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f)) {}

// An impulse spread over the step gives a force: 0.5 at 60 steps per second is 30.
Float2 BondConstraint2D::ReactionForce(float inverseDt) const {
  return {pointImpulse.x * inverseDt, pointImpulse.y * inverseDt};
}
float BondConstraint2D::ReactionTorque(float inverseDt) const { return pointImpulse.z * inverseDt; }

void BondConstraint2D::PrepareVelocities(SolverData2D& data) {
  LoadBodyCache(firstBody, secondBody);
  const float aA = data.poses[firstIndex].angle;
  const float aB = data.poses[secondIndex].angle;
  firstArm = ConstraintArm2D(Rotation2D::FromAngle(aA), firstAnchor, firstCentre);
  secondArm = ConstraintArm2D(Rotation2D::FromAngle(aB), secondAnchor, secondCentre);
  const Matrix33 k = BondMatrix2D(*this, firstArm, secondArm);
  const float iSum = firstInertiaInverse + secondInertiaInverse;

  // Only the angle goes soft. The point block is inverted alone, and the angular entry m[8] is
  // written separately below, after that inversion has filled the matrix.
  if (springFrequency > 0.0f) {
    pointMass = InvertMatrix33Upper2(k);
    const float m = iSum > 0.0f ? 1.0f / iSum : 0.0f;
    const SpringTerms2D spring = SpringTermsFor2D(m, springFrequency, springDamping, data.step.timeStep);
    springSoftness = spring.softness;
    // The current angle error enters as a velocity bias, fixed here for all passes of the step.
    springBias = (aB - aA - restAngle) * spring.stiffnessStep * spring.softness;
    // Softness adds to the inverse inertia, so the row answers less stiffly: with iSum 0.5 and
    // softness 0.5 the angular mass is 1 instead of 2.
    pointMass.m[8] = iSum + springSoftness != 0.0f ? 1.0f / (iSum + springSoftness) : 0.0f;
  } else {
    // When neither body has inverse inertia, the angular row and column are all zero and the full
    // matrix has no inverse, so only the point block is inverted.
    pointMass = k.m[8] == 0.0f ? InvertMatrix33Upper2(k) : InvertMatrix33Symmetric(k);
    springSoftness = 0.0f;
    springBias = 0.0f;
  }

  SolverMotion2D motionA = data.motions[firstIndex];
  SolverMotion2D motionB = data.motions[secondIndex];
  if (data.step.warmStart) {
    const float ratio = data.step.stepRatio;
    // Rescales last step's impulse to the new step length before it is applied again; a ratio of
    // 0.5 halves it.
    pointImpulse = {ratio * pointImpulse.x, ratio * pointImpulse.y, ratio * pointImpulse.z};
    ApplyPairImpulse2D(*this, firstArm, secondArm, {pointImpulse.x, pointImpulse.y}, pointImpulse.z, &motionA,
                       &motionB);
  } else {
    pointImpulse = {0.0f, 0.0f, 0.0f};
  }
  data.motions[firstIndex] = motionA;
  data.motions[secondIndex] = motionB;
}

void BondConstraint2D::SolveVelocities(SolverData2D& data) {
  SolverMotion2D motionA = data.motions[firstIndex];
  SolverMotion2D motionB = data.motions[secondIndex];
  const float* m = pointMass.m;
  if (springFrequency > 0.0f) {
    const float cdot2 = motionB.spin - motionA.spin;
    // The softness term feeds the accumulated impulse back, so the spring settles at a finite
    // impulse instead of forcing the angle error to zero.
    const float lambda2 = -m[8] * (cdot2 + springBias + springSoftness * pointImpulse.z);
    pointImpulse.z += lambda2;
    motionA.spin -= firstInertiaInverse * lambda2;
    motionB.spin += secondInertiaInverse * lambda2;

    // Measured after the angular impulse has changed both spins, so the rigid point row has the
    // last word in the pass.
    const Float2 cdot1 = PointVelocity2D(motionA, motionB, firstArm, secondArm);
    const Float2 lambda1 = {-(m[0] * cdot1.x + m[3] * cdot1.y), -(m[1] * cdot1.x + m[4] * cdot1.y)};
    pointImpulse.x += lambda1.x;
    pointImpulse.y += lambda1.y;
    ApplyPairImpulse2D(*this, firstArm, secondArm, lambda1, 0.0f, &motionA, &motionB);
  } else {
    const Float2 cdot1 = PointVelocity2D(motionA, motionB, firstArm, secondArm);
    const float cdot2 = motionB.spin - motionA.spin;
    // The matrix is stored by columns, hence the strides of three. All three rows are solved
    // together, since an impulse at the anchors also changes the spins.
    const Float3 lambda = {-(m[0] * cdot1.x + m[3] * cdot1.y + m[6] * cdot2),
                           -(m[1] * cdot1.x + m[4] * cdot1.y + m[7] * cdot2),
                           -(m[2] * cdot1.x + m[5] * cdot1.y + m[8] * cdot2)};
    pointImpulse = {pointImpulse.x + lambda.x, pointImpulse.y + lambda.y, pointImpulse.z + lambda.z};
    ApplyPairImpulse2D(*this, firstArm, secondArm, {lambda.x, lambda.y}, lambda.z, &motionA, &motionB);
  }
  data.motions[firstIndex] = motionA;
  data.motions[secondIndex] = motionB;
}

bool BondConstraint2D::SolvePositions(SolverData2D& data) {
  SolverPose2D poseA = data.poses[firstIndex];
  SolverPose2D poseB = data.poses[secondIndex];
  const Float2 rA = ConstraintArm2D(Rotation2D::FromAngle(poseA.angle), firstAnchor, firstCentre);
  const Float2 rB = ConstraintArm2D(Rotation2D::FromAngle(poseB.angle), secondAnchor, secondCentre);
  const Matrix33 k = BondMatrix2D(*this, rA, rB);
  // Gap between the anchors in world axes; the correction below is the negated solution for this
  // gap.
  const Float2 c1 = poseB.centre + rB - poseA.centre - rA;
  const float positionError = Length2D(c1);
  float angularError = 0.0f;
  Float3 impulse = {0.0f, 0.0f, 0.0f};
  // A spring is left to the velocity passes: no angular correction is made and angularError stays
  // 0, so the result depends on the point alone.
  if (springFrequency > 0.0f) {
    const Float2 p = SolveMatrix33Upper2(k, c1);
    impulse = {-p.x, -p.y, 0.0f};
  } else {
    const float c2 = poseB.angle - poseA.angle - restAngle;
    angularError = std::fabs(c2);
    if (k.m[8] > 0.0f) {
      const Float3 solved = SolveMatrix33(k, Float3{c1.x, c1.y, c2});
      impulse = {-solved.x, -solved.y, -solved.z};
    } else {
      const Float2 p = SolveMatrix33Upper2(k, c1);
      impulse = {-p.x, -p.y, 0.0f};
    }
  }
  ApplyPairCorrection2D(*this, rA, rB, {impulse.x, impulse.y}, impulse.z, &poseA, &poseB);
  data.poses[firstIndex] = poseA;
  data.poses[secondIndex] = poseB;
  // Both errors were measured before the correction above, so a pass that closes a large gap still
  // returns false.
  return positionError <= LinearTolerance && angularError <= AngularTolerance;
}

void BondConstraint2D::WriteDescription() const {
  WriteDescriptionHead("BondConstraintDef2D definition;");
  DescribeVector2D("firstAnchor", firstAnchor);
  DescribeVector2D("secondAnchor", secondAnchor);
  DescribeFloat2D("restAngle", restAngle);
  DescribeFloat2D("springFrequency", springFrequency);
  DescribeFloat2D("springDamping", springDamping);
  WriteDescriptionTail();
}
