/*
 * Keeps the first run's length plus runRatio times the second's equal to a constant total, each
 * run going from a fixed world point to an anchor on a body. CableGeometry derives arms,
 * directions, lengths and effective mass from a pair of poses, and ApplyCable2D spreads one scalar
 * impulse over both bodies. PrepareVelocities stores that geometry for the velocity passes, while
 * SolvePositions recomputes it on every pass. LoadBodyCache has to run before either, since both
 * helpers read the cached centres and inverse masses.
 */
#include "physics2d/engine/constraints/cable_constraint_2d.h"

#include <cmath>

#include "physics2d/engine/engine_constants.h"

namespace {

// One run: its direction from the fixed point to the anchor, (0, 0) when shorter than CableMinRun.
Float2 RunDirection2D(const Float2& anchor, const Float2& fixedPoint, float* length) {
  // An offset of (3, 4) gives length 5 and direction (0.6, 0.8).
  const Float2 u = anchor - fixedPoint;
  *length = Length2D(u);
  // A very short run has no reliable direction and would divide by almost zero. Its zero direction
  // means it receives no impulse, though its true length is still reported.
  return *length > CableMinRun ? (1.0f / *length) * u : Float2{0.0f, 0.0f};
}

}  // namespace

// totalLength is fixed here from the defining lengths: runs of 2 and 3 with ratio 2 give 8. Later
// changes to the run lengths or the ratio do not update it.
CableConstraint2D::CableConstraint2D(const CableConstraintDef2D& definition)
    : AnchoredConstraint2D(definition),
      firstFixedPoint(definition.firstFixedPoint),
      secondFixedPoint(definition.secondFixedPoint),
      firstRunLength(definition.firstRunLength),
      secondRunLength(definition.secondRunLength),
      totalLength(definition.firstRunLength + definition.runRatio * definition.secondRunLength),
      runRatio(definition.runRatio),
      impulse(0.0f),
      firstDirection{0.0f, 0.0f},
      secondDirection{0.0f, 0.0f},
      firstArm{0.0f, 0.0f},
      secondArm{0.0f, 0.0f},
      effectiveMass(0.0f) {}

Float2 CableConstraint2D::ReactionForce(float inverseDt) const { return (impulse * inverseDt) * secondDirection; }
// The fixed points are world coordinates and must shift with the origin, or both runs would change
// length at once. The anchors are in body frames and stay as they are.
void CableConstraint2D::MoveOrigin(const Float2& newOrigin) {
  firstFixedPoint -= newOrigin;
  secondFixedPoint -= newOrigin;
}

namespace {

struct CableGeometry2D {
  Float2 rA, rB, uA, uB;
  float lengthA, lengthB, mass;
};

CableGeometry2D CableGeometry(const CableConstraint2D& cable, const SolverPose2D& a, const SolverPose2D& b) {
  CableGeometry2D g;
  g.rA = ConstraintArm2D(Rotation2D::FromAngle(a.angle), cable.firstAnchor, cable.firstCentre);
  g.rB = ConstraintArm2D(Rotation2D::FromAngle(b.angle), cable.secondAnchor, cable.secondCentre);
  g.uA = RunDirection2D(a.centre + g.rA, cable.firstFixedPoint, &g.lengthA);
  g.uB = RunDirection2D(b.centre + g.rB, cable.secondFixedPoint, &g.lengthB);
  const float ruA = Cross2D(g.rA, g.uA);
  const float ruB = Cross2D(g.rB, g.uB);
  // The ratio counts twice, once in the impulse on the second body and once in how its motion
  // enters the total. With unit inverse masses, no turning effect and ratio 2, k is 1 + 4 = 5 and
  // the mass 0.2.
  const float k = cable.firstMassInverse + cable.firstInertiaInverse * ruA * ruA +
                  cable.runRatio * cable.runRatio * (cable.secondMassInverse + cable.secondInertiaInverse * ruB * ruB);
  // Zero when neither body can respond, which turns every later impulse into zero.
  g.mass = k > 0.0f ? 1.0f / k : 0.0f;
  return g;
}

// The cable's impulse along both runs: the first side along -uA, the second along -ratio uB.
template <typename State>
void ApplyCable2D(const CableConstraint2D& cable, const CableGeometry2D& g, float impulse, State* a, State* b,
                  Float2 State::*linear, float State::*angular) {
  const Float2 pA = -impulse * g.uA;
  const Float2 pB = (-cable.runRatio * impulse) * g.uB;
  a->*linear += cable.firstMassInverse * pA;
  a->*angular += cable.firstInertiaInverse * Cross2D(g.rA, pA);
  b->*linear += cable.secondMassInverse * pB;
  b->*angular += cable.secondInertiaInverse * Cross2D(g.rB, pB);
}

}  // namespace

void CableConstraint2D::PrepareVelocities(SolverData2D& data) {
  LoadBodyCache(firstBody, secondBody);
  // Taken from the poses at the start of the velocity phase; the passes reuse it, so directions
  // and mass stay constant while velocities change.
  const CableGeometry2D g = CableGeometry(*this, data.poses[firstIndex], data.poses[secondIndex]);
  firstArm = g.rA;
  secondArm = g.rB;
  firstDirection = g.uA;
  secondDirection = g.uB;
  effectiveMass = g.mass;
  SolverMotion2D motionA = data.motions[firstIndex];
  SolverMotion2D motionB = data.motions[secondIndex];
  if (data.step.warmStart) {
    impulse *= data.step.stepRatio;
    ApplyCable2D(*this, g, impulse, &motionA, &motionB, &SolverMotion2D::velocity, &SolverMotion2D::spin);
  } else {
    impulse = 0.0f;
  }
  data.motions[firstIndex] = motionA;
  data.motions[secondIndex] = motionB;
}

void CableConstraint2D::SolveVelocities(SolverData2D& data) {
  SolverMotion2D motionA = data.motions[firstIndex];
  SolverMotion2D motionB = data.motions[secondIndex];
  const Float2 vpA = motionA.velocity + CrossSpin2D(motionA.spin, firstArm);
  const Float2 vpB = motionB.velocity + CrossSpin2D(motionB.spin, secondArm);
  // Rate of change of totalLength minus the weighted runs, so it is negative while the runs
  // lengthen; the impulse then comes out positive and pulls both anchors towards their fixed
  // points.
  const float cdot = -Dot2D(firstDirection, vpA) - runRatio * Dot2D(secondDirection, vpB);
  const float lambda = -effectiveMass * cdot;
  impulse += lambda;  // not clamped: the cable pushes as well as pulls
  // The lengths can be zero because ApplyCable2D reads only the arms and directions.
  const CableGeometry2D g = {firstArm, secondArm, firstDirection, secondDirection, 0.0f, 0.0f, effectiveMass};
  ApplyCable2D(*this, g, lambda, &motionA, &motionB, &SolverMotion2D::velocity, &SolverMotion2D::spin);
  data.motions[firstIndex] = motionA;
  data.motions[secondIndex] = motionB;
}

bool CableConstraint2D::SolvePositions(SolverData2D& data) {
  SolverPose2D poseA = data.poses[firstIndex];
  SolverPose2D poseB = data.poses[secondIndex];
  const CableGeometry2D g = CableGeometry(*this, poseA, poseB);
  // Positive when the runs are too short, and corrected in both directions. With total 8, runs 3
  // and 2 and ratio 2, c is 1; at mass 0.2 and unit inverse masses the anchors move out by 0.2 and
  // 0.4, which restores 0.2 + 2 * 0.4 = 1.
  const float c = totalLength - g.lengthA - runRatio * g.lengthB;
  ApplyCable2D(*this, g, -g.mass * c, &poseA, &poseB, &SolverPose2D::centre, &SolverPose2D::angle);
  data.poses[firstIndex] = poseA;
  data.poses[secondIndex] = poseB;
  // Judges the error found before this pass's correction.
  return std::fabs(c) < LinearTolerance;
}

// totalLength is not written, since the constructor derives it from the two run lengths and the
// ratio.
void CableConstraint2D::WriteDescription() const {
  WriteDescriptionHead("CableConstraintDef2D definition;");
  DescribeVector2D("firstFixedPoint", firstFixedPoint);
  DescribeVector2D("secondFixedPoint", secondFixedPoint);
  DescribeVector2D("firstAnchor", firstAnchor);
  DescribeVector2D("secondAnchor", secondAnchor);
  DescribeFloat2D("firstRunLength", firstRunLength);
  DescribeFloat2D("secondRunLength", secondRunLength);
  DescribeFloat2D("runRatio", runRatio);
  WriteDescriptionTail();
}
