/*
 * Solves a single equation that holds one driver's coordinate plus the ratio times the other's at
 * a constant, where a coordinate is a pivot's relative angle or a rail's slide distance.
 * Construction copies each driver's geometry into a side and measures the constant from the
 * bodies' current transforms. PrepareVelocities then loads body indices, masses and Jacobians into
 * the sides, and has to run before SolveVelocities and SolvePositions, which rely on them. The
 * ratio is folded into the second side's Jacobians, so one scalar impulse drives both sides
 * through the same helpers.
 */
#include "physics2d/engine/constraints/coupling_constraint_2d.h"

#include "physics2d/engine/constraints/pivot_constraint_2d.h"
#include "physics2d/engine/constraints/rail_constraint_2d.h"
#include "physics2d/engine/world.h"

namespace {

// Supplies the base class with a head whose bodies are the drivers' second bodies, whatever the
// caller put there. It runs in the constructor's initialiser list and dereferences both drivers,
// so they must have passed DriversValid.
ConstraintDef2D CouplingHead2D(const CouplingConstraintDef2D& definition) {
  ConstraintDef2D head = definition;
  head.firstBody = definition.firstDriver->secondBody;
  head.secondBody = definition.secondDriver->secondBody;
  return head;
}

// Copies a driver into a side and answers its coordinate from the bodies' current transforms.
float LoadSide2D(const Constraint2D* driver, CouplingSide2D* side) {
  side->driverKind = driver->kind;
  side->base = driver->firstBody;
  const Body2DCore* moving = driver->secondBody;
  if (driver->kind == kConstraintPivot) {
    const auto* pivot = static_cast<const PivotConstraint2D*>(driver);
    side->anchor = pivot->secondAnchor;
    side->baseAnchor = pivot->firstAnchor;
    // A pivot has no slide axis; the zero is only a filler, as the pivot branches elsewhere never
    // read it.
    side->baseAxis = {0.0f, 0.0f};
    side->restAngle = pivot->restAngle;
    // With the base at 0.1, the moving body at 0.8 and a rest angle of 0.2, the coordinate is 0.5
    // radians.
    return moving->motion.a - side->base->motion.a - side->restAngle;
  }
  const auto* rail = static_cast<const RailConstraint2D*>(driver);
  side->anchor = rail->secondAnchor;
  side->baseAnchor = rail->firstAnchor;
  side->baseAxis = rail->slideAxis;
  side->restAngle = rail->restAngle;
  const Transform2D& a = moving->transform;
  const Transform2D& c = side->base->transform;
  // The moving anchor, seen from the base's origin and turned into the base's frame, so that the
  // slide does not change when both bodies move or turn together.
  const Float2 p = c.rotation.ApplyInverse(a.rotation.Apply(side->anchor) + (a.position - c.position));
  // The part of the offset along the axis. With base anchor (1, 0), axis (1, 0) and p = (4, 2),
  // the slide is 3 and the sideways 2 is ignored.
  return Dot2D(p - side->baseAnchor, side->baseAxis);
}

// Refreshes the solver cache from the bodies at each PrepareVelocities, so index, mass and centre
// changes made since construction are picked up.
void CacheSide2D(const Body2DCore* moving, CouplingSide2D* side) {
  side->movingIndex = moving->islandIndex;
  side->baseIndex = side->base->islandIndex;
  side->movingCentre = moving->motion.localCentre;
  side->baseCentre = side->base->motion.localCentre;
  side->movingMassInverse = moving->massInverse;
  side->baseMassInverse = side->base->massInverse;
  side->movingInertiaInverse = moving->inertiaInverse;
  side->baseInertiaInverse = side->base->inertiaInverse;
}

// A side's Jacobians for the given poses, scaled by the side's weight (1 or the ratio); returns its
// share of the inverse effective mass.
float SideJacobians2D(const SolverPose2D& moving, const SolverPose2D& base, float scale, CouplingSide2D* side) {
  if (side->driverKind == kConstraintPivot) {
    side->linearJacobian = {0.0f, 0.0f};
    // Both angular entries are stored with the same sign; SideVelocity2D and ApplySide2D subtract
    // the base's part. With a ratio of 2 and inverse inertias 0.5 and 0.25, the share is 4 * 0.75
    // = 3.
    side->movingAngularJacobian = scale;
    side->baseAngularJacobian = scale;
    return scale * scale * (side->movingInertiaInverse + side->baseInertiaInverse);
  }
  const Rotation2D qBase = Rotation2D::FromAngle(base.angle);
  const Float2 u = qBase.Apply(side->baseAxis);
  // Arms run from each body's centre of mass, since the solver's poses and velocities refer to the
  // centre and not to the body's origin.
  const Float2 rBase = ConstraintArm2D(qBase, side->baseAnchor, side->baseCentre);
  const Float2 rMoving = ConstraintArm2D(Rotation2D::FromAngle(moving.angle), side->anchor, side->movingCentre);
  side->linearJacobian = scale * u;
  side->baseAngularJacobian = scale * Cross2D(rBase, u);
  side->movingAngularJacobian = scale * Cross2D(rMoving, u);
  // The angular Jacobians already carry the scale, so squaring them brings in its square; the mass
  // term needs it written out. That term also takes the axis as unit length.
  return scale * scale * (side->baseMassInverse + side->movingMassInverse) +
         side->baseInertiaInverse * side->baseAngularJacobian * side->baseAngularJacobian +
         side->movingInertiaInverse * side->movingAngularJacobian * side->movingAngularJacobian;
}

// A side's coordinate from solver poses.
float SideCoordinate2D(const SolverPose2D& moving, const SolverPose2D& base, const CouplingSide2D& side) {
  if (side.driverKind == kConstraintPivot) return moving.angle - base.angle - side.restAngle;
  const Float2 rMoving = ConstraintArm2D(Rotation2D::FromAngle(moving.angle), side.anchor, side.movingCentre);
  const Float2 p = Rotation2D::FromAngle(base.angle).ApplyInverse(rMoving + (moving.centre - base.centre));
  // Poses hold centres, so the base anchor is measured from the base's centre too. The result is
  // the same quantity LoadSide2D computes from origins, which is what lets SolvePositions compare
  // it with couplingConstant.
  return Dot2D(p - (side.baseAnchor - side.baseCentre), side.baseAxis);
}

// A pivot side's linear Jacobian is zero: its linear terms add nothing and are left out.
inline float SideVelocity2D(const SolverMotion2D& moving, const SolverMotion2D& base, const CouplingSide2D& side) {
  if (side.driverKind == kConstraintPivot) {
    return side.movingAngularJacobian * moving.spin - side.baseAngularJacobian * base.spin;
  }
  return Dot2D(side.linearJacobian, moving.velocity - base.velocity) + side.movingAngularJacobian * moving.spin -
         side.baseAngularJacobian * base.spin;
}

// Inline, on the pass's local copies: the four states then stay in registers through the pass. A
// pivot side moves no body along a line.
inline void ApplySide2D(const CouplingSide2D& side, float impulse, Float2& movingLinear, float& movingAngular,
                        Float2& baseLinear, float& baseAngular) {
  const bool linear = side.driverKind != kConstraintPivot;
  if (linear) movingLinear += (side.movingMassInverse * impulse) * side.linearJacobian;
  movingAngular += side.movingInertiaInverse * impulse * side.movingAngularJacobian;
  if (linear) baseLinear -= (side.baseMassInverse * impulse) * side.linearJacobian;
  baseAngular -= side.baseInertiaInverse * impulse * side.baseAngularJacobian;
}
inline void ApplySide2D(const CouplingSide2D& side, float impulse, SolverMotion2D* moving, SolverMotion2D* base) {
  ApplySide2D(side, impulse, moving->velocity, moving->spin, base->velocity, base->spin);
}
// The same arithmetic on poses: here the impulse is a positional correction that shifts centres
// and angles directly and leaves velocities alone.
inline void ApplySide2D(const CouplingSide2D& side, float impulse, SolverPose2D* moving, SolverPose2D* base) {
  ApplySide2D(side, impulse, moving->centre, moving->angle, base->centre, base->angle);
}

// The four motions or poses of one pass, read and written in the order A, B, C, D.
template <typename State>
struct CouplingStates2D {
  CouplingStates2D(State* states, const CouplingSide2D& first, const CouplingSide2D& second)
      : a(states[first.movingIndex]), b(states[second.movingIndex]), c(states[first.baseIndex]),
        d(states[second.baseIndex]) {}
  void Store(State* states, const CouplingSide2D& first, const CouplingSide2D& second) const {
    states[first.movingIndex] = a;
    states[second.movingIndex] = b;
    states[first.baseIndex] = c;
    states[second.baseIndex] = d;
  }
  State a, b, c, d;
};
using CouplingMotions2D = CouplingStates2D<SolverMotion2D>;
using CouplingPoses2D = CouplingStates2D<SolverPose2D>;

}  // namespace

// The drivers must already have passed DriversValid. Only their geometry is copied here; masses
// and indices wait for PrepareVelocities.
CouplingConstraint2D::CouplingConstraint2D(const CouplingConstraintDef2D& definition)
    : Constraint2D(CouplingHead2D(definition)),
      firstDriver(definition.firstDriver),
      secondDriver(definition.secondDriver),
      firstSide{},
      secondSide{},
      couplingConstant(0.0f),
      couplingRatio(definition.couplingRatio),
      impulse(0.0f),
      effectiveMass(0.0f) {
  const float first = LoadSide2D(firstDriver, &firstSide);
  const float second = LoadSide2D(secondDriver, &secondSide);
  // Whatever pose the bodies have now becomes the target, so a new coupling starts with no error.
  // With coordinates 0.5 and 0.25 and a ratio of 2 the constant is 1; if the second later reads
  // 0.1, the first is drawn towards 0.8.
  couplingConstant = first + couplingRatio * second;
}

bool CouplingConstraint2D::DriversValid(const CouplingConstraintDef2D& definition, const PhysicsWorld2D& world) {
  const Constraint2D* drivers[2] = {definition.firstDriver, definition.secondDriver};
  for (const Constraint2D* driver : drivers) {
    if (driver == nullptr) return false;
    // Only a record found in this world's list is read: a freed or foreign pointer never is.
    bool found = false;
    for (const Constraint2D* c = world.constraintList; c != nullptr && !found; c = c->nextConstraint) {
      found = c == driver;
    }
    // The order matters: kind is read only once the pointer has been found in the list.
    if (!found || (driver->kind != kConstraintPivot && driver->kind != kConstraintRail)) return false;
  }
  return true;
}

Float2 CouplingConstraint2D::WorldAnchorA() const { return firstBody->transform.Apply(firstSide.anchor); }
Float2 CouplingConstraint2D::WorldAnchorB() const { return secondBody->transform.Apply(secondSide.anchor); }
// Reports the first side's share on body A. It is zero when the first driver is a pivot, whose
// linear Jacobian is zero.
Float2 CouplingConstraint2D::ReactionForce(float inverseDt) const {
  return (impulse * inverseDt) * firstSide.linearJacobian;
}
float CouplingConstraint2D::ReactionTorque(float inverseDt) const {
  return impulse * firstSide.movingAngularJacobian * inverseDt;
}

// The caches come first because the Jacobians use the centres and inverse masses just loaded.
void CouplingConstraint2D::PrepareVelocities(SolverData2D& data) {
  CacheSide2D(firstBody, &firstSide);
  CacheSide2D(secondBody, &secondSide);
  const SolverPose2D* poses = data.poses;
  const float k = SideJacobians2D(poses[firstSide.movingIndex], poses[firstSide.baseIndex], 1.0f, &firstSide) +
                  SideJacobians2D(poses[secondSide.movingIndex], poses[secondSide.baseIndex], couplingRatio,
                                  &secondSide);
  // When no body involved can move, k is 0; the zero mass then makes every lambda 0 instead of
  // dividing by zero.
  effectiveMass = k > 0.0f ? 1.0f / k : 0.0f;

  CouplingMotions2D m(data.motions, firstSide, secondSide);
  if (data.step.warmStart) {
    // Unscaled by the step ratio, unlike the other kinds.
    ApplySide2D(firstSide, impulse, &m.a, &m.c);
    ApplySide2D(secondSide, impulse, &m.b, &m.d);
  } else {
    // SolveVelocities adds to this total, so without a warm start it must begin at zero or the old
    // impulse would be counted without having been applied.
    impulse = 0.0f;
  }
  m.Store(data.motions, firstSide, secondSide);
}

void CouplingConstraint2D::SolveVelocities(SolverData2D& data) {
  CouplingMotions2D m(data.motions, firstSide, secondSide);
  const float cdot = SideVelocity2D(m.a, m.c, firstSide) + SideVelocity2D(m.b, m.d, secondSide);
  // No clamp follows, as this is an equality that may push either way. With k = 4 the effective
  // mass is 0.25, so a cdot of 2 gives lambda -0.5, and k * lambda = -2 cancels it.
  const float lambda = -effectiveMass * cdot;
  impulse += lambda;
  // Only the new increment is applied; the accumulated part is already in the velocities.
  ApplySide2D(firstSide, lambda, &m.a, &m.c);
  ApplySide2D(secondSide, lambda, &m.b, &m.d);
  m.Store(data.motions, firstSide, secondSide);
}

bool CouplingConstraint2D::SolvePositions(SolverData2D& data) {
  CouplingPoses2D p(data.poses, firstSide, secondSide);
  // Jacobians are rebuilt from the current poses, as earlier corrections may have turned a rail's
  // axis and arms. This overwrites the values in the sides that ReactionForce and ReactionTorque
  // read.
  const float k =
      SideJacobians2D(p.a, p.c, 1.0f, &firstSide) + SideJacobians2D(p.b, p.d, couplingRatio, &secondSide);
  const float error = SideCoordinate2D(p.a, p.c, firstSide) + couplingRatio * SideCoordinate2D(p.b, p.d, secondSide) -
                      couplingConstant;
  // One linearised step: an error of 0.2 with k = 4 gives -0.05. For rails the coordinate is not
  // linear in the angles, so a remainder can stay.
  const float correction = k > 0.0f ? -error / k : 0.0f;
  ApplySide2D(firstSide, correction, &p.a, &p.c);
  ApplySide2D(secondSide, correction, &p.b, &p.d);
  p.Store(data.poses, firstSide, secondSide);
  return true;  // the error is not measured
}

void CouplingConstraint2D::WriteDescription() const {
  WriteDescriptionHead("CouplingConstraintDef2D definition;");
  // The drivers outlive their couplings: destroying a driver destroys its couplings first.
  EngineLog("  firstDriver = %d;\n", static_cast<int>(firstDriver->listIndex));
  EngineLog("  secondDriver = %d;\n", static_cast<int>(secondDriver->listIndex));
  DescribeFloat2D("couplingRatio", couplingRatio);
  WriteDescriptionTail();
}
