/*
 * Two constraints on the distance between two anchors: a span holds a rest length, rigidly or as a
 * spring, and a tether only stops the anchors from moving further apart than its length. Both
 * reduce to one row along the line between the anchors and share the helpers below, passing
 * themselves as the body cache. PrepareVelocities fixes direction, arms and effective mass for the
 * velocity iterations; SolvePositions measures the line again but reuses that effective mass.
 * PrepareVelocities must therefore run before the other two.
 */
#include "physics2d/engine/constraints/span_tether_constraints_2d.h"

#include <cmath>

#include "physics2d/engine/engine_tunables.h"

namespace {

// The inverse effective mass along a unit direction at the two arms.
float LineStiffness2D(const ConstraintBodyCache2D& cache, const Float2& rA, const Float2& rB, const Float2& u) {
  // Only the part of an arm across the direction counts: with both arms along u the result is just
  // the sum of the inverse masses.
  const float crA = Cross2D(rA, u);
  const float crB = Cross2D(rB, u);
  return cache.firstMassInverse + cache.firstInertiaInverse * crA * crA + cache.secondMassInverse +
         cache.secondInertiaInverse * crB * crB;
}
// Zero stands for a pair that cannot be moved, so the impulses scaled by it vanish.
float ReciprocalOrZero2D(float k) { return k != 0.0f ? 1.0f / k : 0.0f; }

// The separation of the two anchors from the solver poses, with fresh arms.
struct LineGeometry2D {
  Float2 rA;
  Float2 rB;
  Float2 d;
};
LineGeometry2D LineGeometry(const ConstraintBodyCache2D& cache, const SolverPose2D& a, const SolverPose2D& b,
                            const Float2& firstAnchor, const Float2& secondAnchor) {
  LineGeometry2D g;
  g.rA = ConstraintArm2D(Rotation2D::FromAngle(a.angle), firstAnchor, cache.firstCentre);
  g.rB = ConstraintArm2D(Rotation2D::FromAngle(b.angle), secondAnchor, cache.secondCentre);
  // Points from the first anchor to the second, so a positive velocity along it means the anchors
  // are separating.
  g.d = b.centre + g.rB - a.centre - g.rA;
  return g;
}

// The position passes' length: 0 with the vector left as it is below NormaliseEpsilon.
float NormaliseForPositions2D(Float2* u) {
  float length = Length2D(*u);
  // Avoids dividing by a length near zero. The vector stays tiny, so a correction scaled by it
  // hardly moves the bodies, whatever the length error.
  if (length < NormaliseEpsilon) return 0.0f;
  *u = (1.0f / length) * *u;
  return length;
}

// The relative velocity of the anchors along the direction.
float LineVelocity2D(const SolverData2D& data, const ConstraintBodyCache2D& cache, const Float2& rA,
                     const Float2& rB, const Float2& u) {
  // Read from the shared array on each call, so impulses applied by other constraints in between
  // are seen.
  const SolverMotion2D& a = data.motions[cache.firstIndex];
  const SolverMotion2D& b = data.motions[cache.secondIndex];
  const Float2 vpA = a.velocity + CrossSpin2D(a.spin, rA);
  const Float2 vpB = b.velocity + CrossSpin2D(b.spin, rB);
  return Dot2D(u, vpB - vpA);
}

void WarmStartLine2D(SolverData2D& data, const ConstraintBodyCache2D& cache, const Float2& rA, const Float2& rB,
                     const Float2& u, float* impulse) {
  // The stored impulse must already match this step's direction and arms, so callers set those
  // first. Without warm starting the total restarts from zero.
  if (data.step.warmStart) {
    *impulse *= data.step.stepRatio;
    ApplyPairImpulseTo2D(data, cache, rA, rB, *impulse * u, 0.0f);
  } else {
    *impulse = 0.0f;
  }
}

}  // namespace

// ---- Span ----

SpanConstraint2D::SpanConstraint2D(const SpanConstraintDef2D& definition)
    : AnchoredConstraint2D(definition),
      springFrequency(definition.springFrequency),
      springDamping(definition.springDamping),
      springBias(0.0f),
      springSoftness(0.0f),
      impulse(0.0f),
      restLength(definition.restLength),
      direction{0.0f, 0.0f},
      firstArm{0.0f, 0.0f},
      secondArm{0.0f, 0.0f},
      effectiveMass(0.0f) {}

Float2 SpanConstraint2D::ReactionForce(float inverseDt) const { return (impulse * inverseDt) * direction; }

void SpanConstraint2D::PrepareVelocities(SolverData2D& data) {
  LoadBodyCache(firstBody, secondBody);
  const LineGeometry2D g =
      LineGeometry(*this, data.poses[firstIndex], data.poses[secondIndex], firstAnchor, secondAnchor);
  firstArm = g.rA;
  secondArm = g.rB;
  const float length = Length2D(g.d);
  // Anchors this close give no reliable direction; with a zero vector the row applies no impulse.
  direction = length > LinearTolerance ? (1.0f / length) * g.d : Float2{0.0f, 0.0f};
  const float k = LineStiffness2D(*this, firstArm, secondArm, direction);
  effectiveMass = ReciprocalOrZero2D(k);

  if (springFrequency > 0.0f) {
    // The spring terms are derived from the rigid effective mass, so that has to be computed
    // first; it is replaced below by the softened one.
    const SpringTerms2D spring =
        SpringTermsFor2D(effectiveMass, springFrequency, springDamping, data.step.timeStep);
    springSoftness = spring.softness;
    springBias = (length - restLength) * spring.stiffnessStep * spring.softness;
    effectiveMass = ReciprocalOrZero2D(k + springSoftness);
  } else {
    // A rigid span carries no bias in the velocity row; its length error is left to
    // SolvePositions.
    springSoftness = 0.0f;
    springBias = 0.0f;
  }

  WarmStartLine2D(data, *this, firstArm, secondArm, direction, &impulse);
}

void SpanConstraint2D::SolveVelocities(SolverData2D& data) {
  const float cdot = LineVelocity2D(data, *this, firstArm, secondArm, direction);
  // The softness term uses the total before this iteration's change. For a rigid span with k = 2
  // and anchors separating at 3, the mass is 0.5 and lambda -1.5, which cancels the 3. The total
  // is not clamped, so a span both pulls and pushes.
  const float lambda = -effectiveMass * (cdot + springBias + springSoftness * impulse);
  impulse += lambda;
  ApplyPairImpulseTo2D(data, *this, firstArm, secondArm, lambda * direction, 0.0f);
}

bool SpanConstraint2D::SolvePositions(SolverData2D& data) {
  // A spring is meant to stretch, and its bias already acts on the length error; a position
  // correction would make it rigid.
  if (springFrequency > 0.0f) return true;
  SolverPose2D poseA = data.poses[firstIndex];
  SolverPose2D poseB = data.poses[secondIndex];
  LineGeometry2D g = LineGeometry(*this, poseA, poseB, firstAnchor, secondAnchor);
  const float length = NormaliseForPositions2D(&g.d);
  // The clamp limits how far one pass moves the bodies: with a rest length of 2, a length of 2.5
  // and a maximum of 0.2, c is 0.2 and the rest is left for later passes.
  const float c = ClampFloat2D(length - restLength, -MaxPositionCorrection, MaxPositionCorrection);
  ApplyPairCorrection2D(*this, g.rA, g.rB, (-effectiveMass * c) * g.d, 0.0f, &poseA, &poseB);
  data.poses[firstIndex] = poseA;
  data.poses[secondIndex] = poseB;
  // c is the error from before the correction above.
  return std::fabs(c) < LinearTolerance;
}

void SpanConstraint2D::WriteDescription() const {
  WriteDescriptionHead("SpanConstraintDef2D definition;");
  DescribeVector2D("firstAnchor", firstAnchor);
  DescribeVector2D("secondAnchor", secondAnchor);
  DescribeFloat2D("restLength", restLength);
  DescribeFloat2D("springFrequency", springFrequency);
  DescribeFloat2D("springDamping", springDamping);
  WriteDescriptionTail();
}

// ---- Tether ----

TetherConstraint2D::TetherConstraint2D(const TetherConstraintDef2D& definition)
    : AnchoredConstraint2D(definition),
      tetherLength(definition.tetherLength),
      currentLength(0.0f),
      impulse(0.0f),
      direction{0.0f, 0.0f},
      firstArm{0.0f, 0.0f},
      secondArm{0.0f, 0.0f},
      effectiveMass(0.0f),
      limitState(kLimitInactive) {}

Float2 TetherConstraint2D::ReactionForce(float inverseDt) const { return (impulse * inverseDt) * direction; }

void TetherConstraint2D::PrepareVelocities(SolverData2D& data) {
  LoadBodyCache(firstBody, secondBody);
  const LineGeometry2D g =
      LineGeometry(*this, data.poses[firstIndex], data.poses[secondIndex], firstAnchor, secondAnchor);
  firstArm = g.rA;
  secondArm = g.rB;
  currentLength = Length2D(g.d);
  limitState = currentLength - tetherLength > 0.0f ? kLimitAtUpper : kLimitInactive;
  // Without a usable direction the row is disabled for this step: zero mass and direction make
  // both solve passes do nothing, and the dropped impulse is not carried into the next step.
  if (currentLength <= LinearTolerance) {
    direction = {0.0f, 0.0f};
    effectiveMass = 0.0f;
    impulse = 0.0f;
    return;
  }
  direction = (1.0f / currentLength) * g.d;
  effectiveMass = ReciprocalOrZero2D(LineStiffness2D(*this, firstArm, secondArm, direction));

  WarmStartLine2D(data, *this, firstArm, secondArm, direction, &impulse);
}

void TetherConstraint2D::SolveVelocities(SolverData2D& data) {
  // The length stays as PrepareVelocities measured it through all iterations; only the velocities
  // change.
  const float c = currentLength - tetherLength;
  float cdot = LineVelocity2D(data, *this, firstArm, secondArm, direction);
  // While slack, the row acts only once the anchors would use up the slack within this step.
  if (c < 0.0f) cdot += c * data.step.inverseTimeStep;
  // With a length of 5, a distance of 4.9 and 60 steps per second, the slack allows a speed of 6.
  // Separating at 4 gives cdot -2 and no pull; at 8 it gives 2, and the row removes just that
  // excess.
  const float lambda = -effectiveMass * cdot;
  const float previous = impulse;
  // The total stays at or below 0, so a tether pulls but never pushes. Clamping the total and not
  // lambda lets a later iteration give back part of an earlier pull.
  impulse = previous + lambda < 0.0f ? previous + lambda : 0.0f;
  ApplyPairImpulseTo2D(data, *this, firstArm, secondArm, (impulse - previous) * direction, 0.0f);
}

bool TetherConstraint2D::SolvePositions(SolverData2D& data) {
  SolverPose2D poseA = data.poses[firstIndex];
  SolverPose2D poseB = data.poses[secondIndex];
  LineGeometry2D g = LineGeometry(*this, poseA, poseB, firstAnchor, secondAnchor);
  const float length = NormaliseForPositions2D(&g.d);
  // The lower bound of 0 leaves a slack tether untouched.
  const float c = ClampFloat2D(length - tetherLength, 0.0f, MaxPositionCorrection);
  ApplyPairCorrection2D(*this, g.rA, g.rB, (-effectiveMass * c) * g.d, 0.0f, &poseA, &poseB);
  data.poses[firstIndex] = poseA;
  data.poses[secondIndex] = poseB;
  // Tested on the unclamped difference, so a slack tether always counts as solved.
  return length - tetherLength < LinearTolerance;
}

void TetherConstraint2D::WriteDescription() const {
  WriteDescriptionHead("TetherConstraintDef2D definition;");
  DescribeVector2D("firstAnchor", firstAnchor);
  DescribeVector2D("secondAnchor", secondAnchor);
  DescribeFloat2D("tetherLength", tetherLength);
  WriteDescriptionTail();
}
