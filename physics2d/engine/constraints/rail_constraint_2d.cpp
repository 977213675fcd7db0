/*
 * Lets one body slide along an axis carried by the other while holding their relative angle, with
 * an optional range and drive along that axis. BuildRailRows2D turns two poses into the world
 * axes, lever terms and mass matrix. PrepareVelocities stores its result for the velocity
 * iterations, whereas SolvePositions calls it again for the poses of each pass. Both depend on the
 * body cache that PrepareVelocities loads, so that call has to come first. Impulses kept from the
 * previous step are rescaled for warm starting.
 */
#include "physics2d/engine/constraints/rail_constraint_2d.h"

#include <cmath>

#include "physics2d/engine/constraints/constraint_rows_2d.h"
#include "physics2d/engine/engine_tunables.h"
#include "physics2d/engine/small_solves.h"

namespace {

// The rows of a rail for two poses: world axis and normal, Jacobian terms, K and the translation.
struct RailRows2D {
  // The axis and normal turn with the first body.
  Float2 axis;
  Float2 normal;
  // Lever terms: s for the normal, a for the axis; 1 belongs to the first body and 2 to the
  // second.
  float s1, s2, a1, a2;
  Matrix33 k;
  // Signed distance between the anchors along the axis, the value that the limits are compared
  // with.
  float translation;
  float across;  // normal · d
};

// Reads the masses and centres cached in the rail, so LoadBodyCache must have run. With the first
// body unrotated, a slide axis of (1, 0) and d = (3, 0.2), translation is 3 and across is 0.2.
RailRows2D BuildRailRows2D(const RailConstraint2D& rail, const SolverPose2D& poseA, const SolverPose2D& poseB) {
  const Rotation2D qA = Rotation2D::FromAngle(poseA.angle);
  const Rotation2D qB = Rotation2D::FromAngle(poseB.angle);
  const Float2 rA = ConstraintArm2D(qA, rail.firstAnchor, rail.firstCentre);
  const Float2 rB = ConstraintArm2D(qB, rail.secondAnchor, rail.secondCentre);
  const Float2 d = (poseB.centre - poseA.centre) + rB - rA;
  const float mA = rail.firstMassInverse, mB = rail.secondMassInverse;
  const float iA = rail.firstInertiaInverse, iB = rail.secondInertiaInverse;
  RailRows2D rows;
  rows.axis = qA.Apply(rail.slideAxis);
  // d + rA reaches from the first body's centre to the second anchor. The axis belongs to the
  // first body, so its impulse acts on that body at the sliding point and not at its own anchor.
  rows.a1 = Cross2D(d + rA, rows.axis);
  rows.a2 = Cross2D(rB, rows.axis);
  rows.normal = qA.Apply(rail.normalAxis);
  rows.s1 = Cross2D(d + rA, rows.normal);
  rows.s2 = Cross2D(rB, rows.normal);
  float k22 = iA + iB;
  // When neither body can turn, the angular row would be all zeros and the matrix singular. A 1 on
  // the diagonal keeps it solvable, and the angular impulse then has no effect because both
  // inverse inertias are 0.
  if (k22 == 0.0f) k22 = 1.0f;
  // Row order is normal, angle, axis. The two rows that always hold come first, so the upper 2x2
  // block can be solved alone when no limit is active.
  rows.k = SymmetricMatrix33(mA + mB + iA * rows.s1 * rows.s1 + iB * rows.s2 * rows.s2, iA * rows.s1 + iB * rows.s2,
                             iA * rows.s1 * rows.a1 + iB * rows.s2 * rows.a2, k22, iA * rows.a1 + iB * rows.a2,
                             mA + mB + iA * rows.a1 * rows.a1 + iB * rows.a2 * rows.a2);
  rows.translation = Dot2D(rows.axis, d);
  rows.across = Dot2D(rows.normal, d);
  return rows;
}

}  // namespace

// normalAxis is computed from the already normalised slideAxis, which works because slideAxis is
// declared before it; members are initialised in declaration order. Swapping the two declarations
// would read an unset axis.
RailConstraint2D::RailConstraint2D(const RailConstraintDef2D& definition)
    : AnchoredConstraint2D(definition),
      slideAxis(NormalizeOrKeep2D(definition.slideAxis)),
      normalAxis{-slideAxis.y, slideAxis.x},
      restAngle(definition.restAngle),
      pointImpulse{0.0f, 0.0f, 0.0f},
      driveImpulse(0.0f),
      lowerLimit(definition.lowerLimit),
      upperLimit(definition.upperLimit),
      driveForceLimit(definition.driveForceLimit),
      driveSpeed(definition.driveSpeed),
      limitOn(definition.limitOn),
      driveOn(definition.driveOn),
      limitState(kLimitInactive),
      worldAxis{0.0f, 0.0f},
      worldNormal{0.0f, 0.0f},
      s1(0.0f),
      s2(0.0f),
      a1(0.0f),
      a2(0.0f),
      pointMass(SymmetricMatrix33(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f)),
      driveMass(0.0f) {}

Float2 RailConstraint2D::ReactionForce(float inverseDt) const {
  // Drive and limit both act along the axis and are summed; the world axes are those of the latest
  // PrepareVelocities.
  return inverseDt * (pointImpulse.x * worldNormal + (driveImpulse + pointImpulse.z) * worldAxis);
}
float RailConstraint2D::ReactionTorque(float inverseDt) const { return pointImpulse.y * inverseDt; }

float RailConstraint2D::Translation() const {
  const Float2 d = secondBody->transform.Apply(secondAnchor) - firstBody->transform.Apply(firstAnchor);
  return Dot2D(d, firstBody->transform.rotation.Apply(slideAxis));
}

float RailConstraint2D::TranslationSpeed() const {
  const Body2DCore* a = firstBody;
  const Body2DCore* b = secondBody;
  const Float2 rA = ConstraintArm2D(a->transform.rotation, firstAnchor, a->motion.localCentre);
  const Float2 rB = ConstraintArm2D(b->transform.rotation, secondAnchor, b->motion.localCentre);
  const Float2 d = (b->motion.c + rB) - (a->motion.c + rA);
  const Float2 axis = a->transform.rotation.Apply(slideAxis);
  // The axis turns with the first body, so the rate of the dot product has two parts. The first
  // counts only an offset across the axis: with axis (1, 0), d = (2, 0.5) and a first spin of 3,
  // it adds 1.5.
  return Dot2D(d, CrossSpin2D(a->spin, axis)) +
         Dot2D(axis, b->velocity + CrossSpin2D(b->spin, rB) - a->velocity - CrossSpin2D(a->spin, rA));
}

void RailConstraint2D::SetLimitOn(bool on) { ChangeLimitOn2D(this, &limitOn, on, &pointImpulse.z); }
void RailConstraint2D::SetLimitRange(float lower, float upper) {
  ChangeLimitRange2D(this, &lowerLimit, &upperLimit, lower, upper, &pointImpulse.z);
}
void RailConstraint2D::SetDriveOn(bool on) { WakeAndStore2D<uint8_t>(this, &driveOn, on ? 1 : 0); }
void RailConstraint2D::SetDriveSpeed(float speed) { WakeAndStore2D(this, &driveSpeed, speed); }
void RailConstraint2D::SetDriveForceLimit(float limit) { WakeAndStore2D(this, &driveForceLimit, limit); }

void RailConstraint2D::PrepareVelocities(SolverData2D& data) {
  LoadBodyCache(firstBody, secondBody);
  const float mA = firstMassInverse, mB = secondMassInverse;
  const float iA = firstInertiaInverse, iB = secondInertiaInverse;

  // Needs the cache loaded above. The result is copied into members because the velocity
  // iterations keep using this one geometry.
  const RailRows2D rows = BuildRailRows2D(*this, data.poses[firstIndex], data.poses[secondIndex]);
  worldAxis = rows.axis;
  worldNormal = rows.normal;
  s1 = rows.s1;
  s2 = rows.s2;
  a1 = rows.a1;
  a2 = rows.a2;
  pointMass = rows.k;
  const float translation = rows.translation;
  // The same sum as the last diagonal entry of the matrix: the resistance to a push along the axis
  // alone.
  driveMass = ReciprocalIfPositive2D(mA + mB + iA * a1 * a1 + iB * a2 * a2);

  if (limitOn) {
    UpdateLimitState2D(translation, lowerLimit, upperLimit, LinearLimitBand, &limitState, &pointImpulse.z);
  } else {
    limitState = kLimitInactive;
    // Switched-off rows are cleared before the warm start, or their old impulses would be applied
    // again.
    pointImpulse.z = 0.0f;
  }
  if (!driveOn) driveImpulse = 0.0f;

  SolverMotion2D motionA = data.motions[firstIndex];
  SolverMotion2D motionB = data.motions[secondIndex];
  if (data.step.warmStart) {
    const float ratio = data.step.stepRatio;
    pointImpulse = {ratio * pointImpulse.x, ratio * pointImpulse.y, ratio * pointImpulse.z};
    driveImpulse *= ratio;
    const float f = driveImpulse + pointImpulse.z;
    const Float2 p = pointImpulse.x * worldNormal + f * worldAxis;
    // The two bodies have different levers for the same linear impulse, so their angular impulses
    // are summed separately, while the pure angular part enters both unchanged.
    const float la = pointImpulse.x * s1 + pointImpulse.y + f * a1;
    const float lb = pointImpulse.x * s2 + pointImpulse.y + f * a2;
    ApplySplitImpulse2D(*this, p, la, lb, &motionA, &motionB);
  } else {
    pointImpulse = {0.0f, 0.0f, 0.0f};
    driveImpulse = 0.0f;
  }
  data.motions[firstIndex] = motionA;
  data.motions[secondIndex] = motionB;
}

void RailConstraint2D::SolveVelocities(SolverData2D& data) {
  SolverMotion2D motionA = data.motions[firstIndex];
  SolverMotion2D motionB = data.motions[secondIndex];
  Float2& vA = motionA.velocity;
  Float2& vB = motionB.velocity;
  float& wA = motionA.spin;
  float& wB = motionB.spin;
  const float mA = firstMassInverse, mB = secondMassInverse;
  const float iA = firstInertiaInverse, iB = secondInertiaInverse;
  const Float2 axis = worldAxis, normal = worldNormal;

  // Solved first, so that the rail rows and the limit correct whatever the drive disturbs. Equal
  // limits fix the translation and leave the drive nothing to do.
  if (driveOn && limitState != kLimitEqual) {
    const float cdot = Dot2D(axis, vB - vA) + a2 * wB - a1 * wA;
    const float lambda = driveMass * (driveSpeed - cdot);
    const float change = AccumulateClamped2D(&driveImpulse, lambda, data.step.timeStep * driveForceLimit);
    const Float2 p = change * axis;
    vA -= mA * p;
    wA -= iA * change * a1;
    vB += mB * p;
    wB += iB * change * a2;
  }

  const Float2 cdot1 = {Dot2D(normal, vB - vA) + s2 * wB - s1 * wA, wB - wA};
  Float3 df;
  if (limitOn && limitState != kLimitInactive) {
    const float cdot2 = Dot2D(axis, vB - vA) + a2 * wB - a1 * wA;
    // The totals before this iteration; the change to apply is measured against them.
    const Float3 f1 = pointImpulse;
    const Float3 solved = SolveMatrix33(pointMass, Float3{-cdot1.x, -cdot1.y, -cdot2});
    pointImpulse = {pointImpulse.x + solved.x, pointImpulse.y + solved.y, pointImpulse.z + solved.z};
    if (limitState == kLimitAtLower) {
      // At the lower limit the total may only push towards larger translation, at the upper only
      // towards smaller. Equal limits skip both clamps and hold in either direction.
      pointImpulse.z = pointImpulse.z > 0.0f ? pointImpulse.z : 0.0f;
    } else if (limitState == kLimitAtUpper) {
      pointImpulse.z = pointImpulse.z < 0.0f ? pointImpulse.z : 0.0f;
    }
    // Clamping alters the axial impulse, so the first two rows are solved again for the z that is
    // really applied. With an old z of 1 and a solved change of -3, the total -2 is clamped to 0
    // and the change counted here is -1.
    const Float2 b = -cdot1 - (pointImpulse.z - f1.z) * Float2{pointMass.m[6], pointMass.m[7]};
    const Float2 reduced = SolveMatrix33Upper2(pointMass, b);
    pointImpulse.x = reduced.x + f1.x;
    pointImpulse.y = reduced.y + f1.y;
    df = {pointImpulse.x - f1.x, pointImpulse.y - f1.y, pointImpulse.z - f1.z};
  } else {
    const Float2 solved = SolveMatrix33Upper2(pointMass, -cdot1);
    pointImpulse.x += solved.x;
    pointImpulse.y += solved.y;
    df = {solved.x, solved.y, 0.0f};
  }
  // Only the change goes to the bodies; the earlier total is already in their velocities.
  ApplySplitImpulse2D(*this, df.x * normal + df.z * axis, df.x * s1 + df.y + df.z * a1, df.x * s2 + df.y + df.z * a2,
                      &motionA, &motionB);
  data.motions[firstIndex] = motionA;
  data.motions[secondIndex] = motionB;
}

bool RailConstraint2D::SolvePositions(SolverData2D& data) {
  SolverPose2D poseA = data.poses[firstIndex];
  SolverPose2D poseB = data.poses[secondIndex];
  const float mA = firstMassInverse, mB = secondMassInverse;
  const float iA = firstInertiaInverse, iB = secondInertiaInverse;
  // Rebuilt on each call because the poses move between passes.
  const RailRows2D rows = BuildRailRows2D(*this, poseA, poseB);
  const float translation = rows.translation;
  const Float2 c1 = {rows.across, poseB.angle - poseA.angle - restAngle};
  float linearError = std::fabs(c1.x);
  const float angularError = std::fabs(c1.y);

  bool active = false;
  float c2 = 0.0f;
  // The limit is judged from the current translation and not from limitState, so a limit reached
  // during the position passes is caught too.
  if (limitOn) {
    if (std::fabs(upperLimit - lowerLimit) < LinearLimitBand) {
      // Equal limits hold the translation at their value (not at the anchor).
      c2 = ClampFloat2D(translation - lowerLimit, -MaxPositionCorrection, MaxPositionCorrection);
      linearError = std::fmax(linearError, std::fabs(translation - lowerLimit));
      active = true;
    } else if (translation <= lowerLimit) {
      // The correction stops LinearTolerance beyond the limit, so the error is measured from there: a
      // box resting where the correction leaves it counts as solved however the rounding of its
      // position falls (far from the origin a push below the position's resolution does not move it).
      const float owed = translation - lowerLimit + LinearTolerance;
      c2 = ClampFloat2D(owed, -MaxPositionCorrection, 0.0f);
      linearError = std::fmax(linearError, -owed);
      // Set even when c2 was clamped to 0: the axial row then asks for no movement, which stops
      // the other two corrections from pushing the body along the axis.
      active = true;
    } else if (translation >= upperLimit) {
      // With an upper limit of 2, a tolerance of 0.005 and a translation of 2.1, owed is 0.095 and
      // the target is 2.005, provided the maximum correction allows that much in one pass.
      const float owed = translation - upperLimit - LinearTolerance;
      c2 = ClampFloat2D(owed, 0.0f, MaxPositionCorrection);
      linearError = std::fmax(linearError, owed);
      active = true;
    }
  }

  Float3 impulse = {0.0f, 0.0f, 0.0f};
  if (active) {
    impulse = SolveMatrix33(rows.k, Float3{-c1.x, -c1.y, -c2});
  } else {
    const Float2 solved = SolveMatrix33Upper2(rows.k, -c1);
    impulse = {solved.x, solved.y, 0.0f};
  }
  const Float2 p = impulse.x * rows.normal + impulse.z * rows.axis;
  poseA.centre -= mA * p;
  poseA.angle -= iA * (impulse.x * rows.s1 + impulse.y + impulse.z * rows.a1);
  poseB.centre += mB * p;
  poseB.angle += iB * (impulse.x * rows.s2 + impulse.y + impulse.z * rows.a2);
  data.poses[firstIndex] = poseA;
  data.poses[secondIndex] = poseB;
  // Judged on the errors found before this pass's correction, so convergence shows only on a later
  // call.
  return linearError <= LinearTolerance && angularError <= AngularTolerance;
}

// Writes the slide axis as normalised by the constructor, not as it was given; impulses are not
// written.
void RailConstraint2D::WriteDescription() const {
  WriteDescriptionHead("RailConstraintDef2D definition;");
  DescribeVector2D("firstAnchor", firstAnchor);
  DescribeVector2D("secondAnchor", secondAnchor);
  DescribeVector2D("slideAxis", slideAxis);
  DescribeFloat2D("restAngle", restAngle);
  DescribeFlag2D("limitOn", limitOn);
  DescribeFloat2D("lowerLimit", lowerLimit);
  DescribeFloat2D("upperLimit", upperLimit);
  DescribeFlag2D("driveOn", driveOn);
  DescribeFloat2D("driveSpeed", driveSpeed);
  DescribeFloat2D("driveForceLimit", driveForceLimit);
  WriteDescriptionTail();
}
