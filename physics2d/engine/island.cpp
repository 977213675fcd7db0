/*
 * Advances one island of bodies by a step. Body state is copied into flat pose and motion arrays
 * addressed by islandIndex, contacts and constraints work on those copies in repeated passes, and
 * the result is written back to the bodies. Solve settles velocities, moves the poses once and
 * then corrects remaining penetration on the poses themselves; SolveImpact corrects positions
 * first and handles contacts alone. The contact solver keeps a running impulse total per point,
 * which links the passes and, through the manifold, one step to the next.
 */
#include "physics2d/engine/island.h"

#include <cfloat>

#include "physics2d/engine/engine_tunables.h"
#include "physics2d/engine/step_timer.h"
#include "physics2d/engine/world.h"

namespace {

// The normal turned a quarter clockwise: (0, 1) gives (1, 0). Stored tangent impulses are signed
// along this direction, so warm start and friction must both use it.
inline Float2 Tangent2D(const Float2& n) { return {n.y, -n.x}; }

// The solver moves centres of mass, while shapes hang on the body's origin, so the origin is found
// by stepping back along the rotated local centre. With centre (5, 0), local centre (1, 0) and no
// turn the origin is (4, 0).
inline Transform2D PoseTransform2D(const SolverPose2D& pose, const Float2& localCentre) {
  Transform2D transform;
  transform.rotation = Rotation2D::FromAngle(pose.angle);
  transform.position = pose.centre - transform.rotation.Apply(localCentre);
  return transform;
}

// The relative velocity of B against A at the two arms.
inline Float2 RelativeVelocity2D(const SolverMotion2D& a, const SolverMotion2D& b, const Float2& armA,
                                 const Float2& armB) {
  // Measured along a normal from A to B, a positive result means the bodies are separating and a
  // negative one that they approach.
  return b.velocity + CrossSpin2D(b.spin, armB) - a.velocity - CrossSpin2D(a.spin, armA);
}

// The impulse acts on B and its opposite on A, so momentum between the two is kept. A body with
// zero inverse mass and inertia passes through unchanged and needs no branch.
inline void ApplyImpulse2D(SolverMotion2D* a, SolverMotion2D* b, const ContactVelocityRow2D& row,
                           const Float2& armA, const Float2& armB, const Float2& impulse) {
  a->velocity -= row.massInverseA * impulse;
  a->spin -= row.inertiaInverseA * Cross2D(armA, impulse);
  b->velocity += row.massInverseB * impulse;
  b->spin += row.inertiaInverseB * Cross2D(armB, impulse);
}

// Clamps the step's translation and rotation and advances the pose by h.
inline void IntegratePose2D(SolverPose2D* pose, SolverMotion2D* motion, float h) {
  const Float2 translation = h * motion->velocity;
  const float translationSquared = LengthSquared2D(translation);
  // The velocity itself is scaled, not just the movement, so the clamped speed is what the body
  // keeps. With a limit of 2, a step of 1/60 and a speed of 180 the translation would be 3; the
  // speed becomes 120 and the body moves 2.
  if (translationSquared > MaxStepTranslationSquared) {
    motion->velocity = (MaxStepTranslation / std::sqrt(translationSquared)) * motion->velocity;
  }
  const float rotation = h * motion->spin;
  if (rotation * rotation > MaxStepRotationSquared) motion->spin *= MaxStepRotation / std::fabs(rotation);
  // Multiplied out again because the clamps above may have changed the velocity and spin since
  // translation and rotation were computed.
  pose->centre += h * motion->velocity;
  pose->angle += h * motion->spin;
}

// Leaves the start pose c0 and a0 alone; Solve and SolveImpact set those themselves.
inline void WriteBack2D(Body2DCore* body, const SolverPose2D& pose, const SolverMotion2D& motion) {
  body->motion.c = pose.centre;
  body->motion.a = pose.angle;
  body->velocity = motion.velocity;
  body->spin = motion.spin;
  body->transform.rotation = Rotation2D::FromAngle(pose.angle);
  // Uses the rotation assigned just before, so the two lines cannot be swapped.
  body->transform.position = pose.centre - body->transform.rotation.Apply(body->motion.localCentre);
}

}  // namespace

// Re-evaluates a stored manifold at the given poses, so position passes can follow bodies as they
// are pushed apart. The normal runs from A to B in each case, and the separation has both radii
// taken off, so a negative value is penetration. For circles pointIndex plays no part.
PositionRowPoint2D PositionRowManifold(const ContactPositionRow2D& row, const Transform2D& transformA,
                                       const Transform2D& transformB, int32_t pointIndex) {
  PositionRowPoint2D out;
  switch (row.manifoldKind) {
    case kManifoldCircles2D: {
      const Float2 pointA = transformA.Apply(row.localPoint);
      const Float2 pointB = transformB.Apply(row.localPoints[0]);
      const Float2 delta = pointB - pointA;
      // Points closer than NormaliseEpsilon give no direction, so the tiny delta stands in for the
      // normal. The separation then comes out near minus the sum of the radii, and the push along
      // it is practically nil.
      out.normal = Length2D(delta) >= NormaliseEpsilon ? NormalizeOrKeep2D(delta) : delta;
      out.point = 0.5f * (pointA + pointB);
      out.separation = Dot2D(delta, out.normal) - row.radiusA - row.radiusB;
      break;
    }
    case kManifoldFaceA2D: {
      out.normal = transformA.rotation.Apply(row.localNormal);
      const Float2 plane = transformA.Apply(row.localPoint);
      const Float2 clip = transformB.Apply(row.localPoints[pointIndex]);
      // Distance of B's clip point from A's face, less both radii: a point 0.015 above the face
      // with radii of 0.01 each gives -0.005.
      out.separation = Dot2D(clip - plane, out.normal) - row.radiusA - row.radiusB;
      out.point = clip;
      break;
    }
    default: {
      out.normal = transformB.rotation.Apply(row.localNormal);
      const Float2 plane = transformB.Apply(row.localPoint);
      const Float2 clip = transformA.Apply(row.localPoints[pointIndex]);
      out.separation = Dot2D(clip - plane, out.normal) - row.radiusA - row.radiusB;
      out.point = clip;
      // Flipped only after the separation was measured along B's own outward normal; flipping
      // earlier would reverse the separation's sign.
      out.normal = -out.normal;
      break;
    }
  }
  return out;
}

// Gathers what the passes need from contacts, shapes and bodies into two row arrays, so the inner
// loops need not visit those objects. Each body's islandIndex must already match its place in the
// pose and motion arrays.
ContactSolver2D::ContactSolver2D(const StepInfo2D& stepInfo, Contact2D** islandContacts, int32_t contactCount,
                                 SolverPose2D* islandPoses, SolverMotion2D* islandMotions, StepStack2D* stack)
    : step(stepInfo),
      poses(islandPoses),
      motions(islandMotions),
      stepStack(stack),
      positionRows(AllocateStepArray2D<ContactPositionRow2D>(stack, contactCount)),
      velocityRows(AllocateStepArray2D<ContactVelocityRow2D>(stack, contactCount)),
      contacts(islandContacts),
      count(contactCount) {
  for (int32_t i = 0; i < count; ++i) {
    Contact2D* contact = contacts[i];
    const Body2DCore* bodyA = contact->shapeA->body;
    const Body2DCore* bodyB = contact->shapeB->body;
    const ContactManifold2D& manifold = contact->geometry.manifold;
    ContactVelocityRow2D& v = velocityRows[i];
    v.friction = contact->friction;
    v.bounciness = contact->bounciness;
    v.surfaceSpeed = contact->surfaceSpeed;
    v.indexA = bodyA->islandIndex;
    v.indexB = bodyB->islandIndex;
    v.massInverseA = bodyA->massInverse;
    v.massInverseB = bodyB->massInverse;
    v.inertiaInverseA = bodyA->inertiaInverse;
    v.inertiaInverseB = bodyB->inertiaInverse;
    v.pointCount = manifold.pointCount;
    v.contactIndex = i;
    // Filled in by PrepareVelocityRows, which may run after position passes have moved the poses,
    // as it does in SolveImpact.
    v.normal = {0.0f, 0.0f};
    v.K = {{0.0f, 0.0f}, {0.0f, 0.0f}};
    v.normalMass = {{0.0f, 0.0f}, {0.0f, 0.0f}};
    ContactPositionRow2D& p = positionRows[i];
    p.indexA = v.indexA;
    p.indexB = v.indexB;
    p.massInverseA = v.massInverseA;
    p.massInverseB = v.massInverseB;
    p.localCentreA = bodyA->motion.localCentre;
    p.localCentreB = bodyB->motion.localCentre;
    p.inertiaInverseA = v.inertiaInverseA;
    p.inertiaInverseB = v.inertiaInverseB;
    p.localNormal = manifold.localNormal;
    p.localPoint = manifold.localPoint;
    p.manifoldKind = manifold.kind;
    p.radiusA = contact->geometry.radiusA;
    p.radiusB = contact->geometry.radiusB;
    p.pointCount = manifold.pointCount;
    p.localPoints[0] = p.localPoints[1] = {0.0f, 0.0f};
    for (int32_t j = 0; j < 2; ++j) {
      ContactVelocityPoint2D& point = v.points[j];
      point = ContactVelocityPoint2D{};
      if (j >= manifold.pointCount) continue;
      // An impulse grows with the length of the step, so the stored total is rescaled: with a
      // ratio of 0.5, a stored 4 starts as 2. Without a warm start the totals keep their freshly
      // reset values.
      if (step.warmStart) {
        point.normalImpulse = step.stepRatio * manifold.points[j].normalImpulse;
        point.tangentImpulse = step.stepRatio * manifold.points[j].tangentImpulse;
      }
      p.localPoints[j] = manifold.points[j].localPoint;
    }
  }
}

// Released in reverse of the constructor's list, to suit a stack allocator.
ContactSolver2D::~ContactSolver2D() {
  stepStack->Free(velocityRows);
  stepStack->Free(positionRows);
}

// Derives normals, arms, effective masses and bounce targets from the current poses and motions.
// It must run before ApplyWarmStart, which needs the normal and arms, and whose impulses would
// otherwise distort the approach speed that decides the bounce.
void ContactSolver2D::PrepareVelocityRows() {
  for (int32_t i = 0; i < count; ++i) {
    ContactVelocityRow2D& v = velocityRows[i];
    const ContactPositionRow2D& p = positionRows[i];
    const SolverPose2D& poseA = poses[v.indexA];
    const SolverPose2D& poseB = poses[v.indexB];
    const SolverMotion2D& motionA = motions[v.indexA];
    const SolverMotion2D& motionB = motions[v.indexB];
    const Transform2D transformA = PoseTransform2D(poseA, p.localCentreA);
    const Transform2D transformB = PoseTransform2D(poseB, p.localCentreB);
    WorldContacts2D world;
    ComputeWorldContacts(&world, contacts[v.contactIndex]->geometry.manifold, transformA, p.radiusA, transformB,
                         p.radiusB);
    v.normal = world.normal;
    const Float2 tangent = Tangent2D(v.normal);
    const float mA = v.massInverseA, mB = v.massInverseB, iA = v.inertiaInverseA, iB = v.inertiaInverseB;
    for (int32_t j = 0; j < v.pointCount; ++j) {
      ContactVelocityPoint2D& point = v.points[j];
      point.armA = world.points[j] - poseA.centre;
      point.armB = world.points[j] - poseB.centre;
      const float rnA = Cross2D(point.armA, v.normal);
      const float rnB = Cross2D(point.armB, v.normal);
      // The change in normal speed caused by a unit impulse at this point; its inverse turns a
      // speed error into an impulse. Two bodies of inverse mass 1 hit in line with their centres
      // give 2, hence 0.5. When neither body can move the value is 0 and so is the inverse.
      const float kNormal = mA + mB + iA * rnA * rnA + iB * rnB * rnB;
      point.normalMass = kNormal > 0.0f ? 1.0f / kNormal : 0.0f;
      const float rtA = Cross2D(point.armA, tangent);
      const float rtB = Cross2D(point.armB, tangent);
      const float kTangent = mA + mB + iA * rtA * rtA + iB * rtB * rtB;
      point.tangentMass = kTangent > 0.0f ? 1.0f / kTangent : 0.0f;
      point.velocityBias = 0.0f;
      const float vn = Dot2D(v.normal, RelativeVelocity2D(motionA, motionB, point.armA, point.armB));
      // Only an approach faster than the threshold bounces, which lets slow resting contacts
      // settle. With a threshold of 1, an approach of -4 and bounciness 0.5 give a target
      // separating speed of 2.
      if (vn < -BounceSpeedThreshold) point.velocityBias = -v.bounciness * vn;
    }
    if (v.pointCount == 2) {
      const ContactVelocityPoint2D& p1 = v.points[0];
      const ContactVelocityPoint2D& p2 = v.points[1];
      const float rn1A = Cross2D(p1.armA, v.normal), rn1B = Cross2D(p1.armB, v.normal);
      const float rn2A = Cross2D(p2.armA, v.normal), rn2B = Cross2D(p2.armB, v.normal);
      const float k11 = mA + mB + iA * rn1A * rn1A + iB * rn1B * rn1B;
      const float k22 = mA + mB + iA * rn2A * rn2A + iB * rn2B * rn2B;
      // The coupling term: how much a unit impulse at one point changes the normal speed at the
      // other.
      const float k12 = mA + mB + iA * rn1A * rn2A + iB * rn1B * rn2B;
      // With k11 = k22 = 2 and k12 = 0 the test is 4 < 4000 and the block is used. With k12 =
      // 1.9995 the determinant is about 0.002, the right side about 2, and the row falls back to
      // one point.
      if (k11 * k11 < BlockConditionLimit * (k11 * k22 - k12 * k12)) {
        v.K = {{k11, k12}, {k12, k22}};
        const float det = k11 * k22 - k12 * k12;
        const float inverse = det != 0.0f ? 1.0f / det : 0.0f;
        v.normalMass = {{inverse * k22, -inverse * k12}, {-inverse * k12, inverse * k11}};
      } else {
        // Warm start, velocity passes, stored impulses and the report all follow this reduced
        // count. The position row has its own count, so both points are still corrected for
        // penetration.
        v.pointCount = 1;
      }
    }
  }
}

// Brings the motions into line with the totals the rows start from. The passes apply only
// differences from those totals, so an unapplied total would be treated as a push already
// delivered.
void ContactSolver2D::ApplyWarmStart() {
  for (int32_t i = 0; i < count; ++i) {
    const ContactVelocityRow2D& v = velocityRows[i];
    const Float2 tangent = Tangent2D(v.normal);
    SolverMotion2D* a = &motions[v.indexA];
    SolverMotion2D* b = &motions[v.indexB];
    for (int32_t j = 0; j < v.pointCount; ++j) {
      const ContactVelocityPoint2D& point = v.points[j];
      ApplyImpulse2D(a, b, v, point.armA, point.armB,
                     point.normalImpulse * v.normal + point.tangentImpulse * tangent);
    }
  }
}

// One pass over the rows, each seeing the velocities left by the row before. The running totals
// are clamped rather than the single increments, so a later pass can take back part of an earlier
// push. Friction goes first, so that the normal impulses, which keep the bodies apart, have the
// last word within a row.
void ContactSolver2D::SolveVelocityRows() {
  for (int32_t i = 0; i < count; ++i) {
    ContactVelocityRow2D& v = velocityRows[i];
    // Local copies of the two bodies' motions: the row's impulses only touch these two.
    SolverMotion2D motionA = motions[v.indexA];
    SolverMotion2D motionB = motions[v.indexB];
    SolverMotion2D* a = &motionA;
    SolverMotion2D* b = &motionB;
    const Float2 n = v.normal;
    const Float2 tangent = Tangent2D(n);
    for (int32_t j = 0; j < v.pointCount; ++j) {
      ContactVelocityPoint2D& point = v.points[j];
      // Taking off the surface speed makes friction pull towards that relative tangent speed
      // instead of towards rest.
      const float vt = Dot2D(tangent, RelativeVelocity2D(*a, *b, point.armA, point.armB)) - v.surfaceSpeed;
      const float lambda = point.tangentMass * -vt;
      const float limit = v.friction * point.normalImpulse;
      float updated = point.tangentImpulse + lambda;
      // The limit follows the normal total reached so far. With friction 0.5 and a normal total of
      // 10 it is 5: a tangent total of 4 with a lambda of 3 is cut from 7 to 5, and only 1 is
      // applied.
      updated = updated < -limit ? -limit : (updated > limit ? limit : updated);
      const float applied = updated - point.tangentImpulse;
      point.tangentImpulse = updated;
      ApplyImpulse2D(a, b, v, point.armA, point.armB, applied * tangent);
    }
    if (v.pointCount == 1) {
      ContactVelocityPoint2D& point = v.points[0];
      const float vn = Dot2D(n, RelativeVelocity2D(*a, *b, point.armA, point.armB));
      const float lambda = -point.normalMass * (vn - point.velocityBias);
      // Contacts push but do not pull, so the total stops at zero. A total of 3 with a lambda of
      // -5 becomes 0, and the applied impulse is -3.
      const float updated = point.normalImpulse + lambda > 0.0f ? point.normalImpulse + lambda : 0.0f;
      const float applied = updated - point.normalImpulse;
      point.normalImpulse = updated;
      ApplyImpulse2D(a, b, v, point.armA, point.armB, applied * n);
    } else if (v.pointCount == 2) {
      ContactVelocityPoint2D& p1 = v.points[0];
      ContactVelocityPoint2D& p2 = v.points[1];
      const float a1 = p1.normalImpulse, a2 = p2.normalImpulse;
      const float vn1 = Dot2D(n, RelativeVelocity2D(*a, *b, p1.armA, p1.armB));
      const float vn2 = Dot2D(n, RelativeVelocity2D(*a, *b, p2.armA, p2.armB));
      // Takes the effect of the present totals out of the speeds, so the cases below can solve for
      // new totals x directly, with speed error K * x + b. For K = diag(2, 2), speeds of -4, no
      // bias and totals of 1, both b are -6 and both x come out as 3.
      const float b1 = vn1 - p1.velocityBias - (v.K.col1.x * a1 + v.K.col2.x * a2);
      const float b2 = vn2 - p2.velocityBias - (v.K.col1.y * a1 + v.K.col2.y * a2);
      // First case: both points hold, and both speed errors become zero. It is accepted only if
      // neither total is negative.
      float x1 = -(v.normalMass.col1.x * b1 + v.normalMass.col2.x * b2);
      float x2 = -(v.normalMass.col1.y * b1 + v.normalMass.col2.y * b2);
      bool solved = x1 >= 0.0f && x2 >= 0.0f;
      // Second case: only the first point holds. The second gets no impulse, so the push at the
      // first must leave its speed error at zero or above.
      if (!solved) {
        x1 = -p1.normalMass * b1;
        x2 = 0.0f;
        solved = x1 >= 0.0f && v.K.col1.y * x1 + b2 >= 0.0f;
      }
      // Third case: the mirror image, with only the second point holding.
      if (!solved) {
        x1 = 0.0f;
        x2 = -p2.normalMass * b2;
        solved = x2 >= 0.0f && v.K.col2.x * x2 + b1 >= 0.0f;
      }
      // Last case: neither point needs an impulse, because both are already separating fast enough
      // without one.
      if (!solved) {
        x1 = 0.0f;
        x2 = 0.0f;
        solved = b1 >= 0.0f && b2 >= 0.0f;
      }
      // If rounding lets no case pass, totals and motions stay as they were and the next pass
      // tries again.
      if (solved) {
        // The motions already contain the old totals, so just the difference is applied.
        ApplyImpulse2D(a, b, v, p1.armA, p1.armB, (x1 - a1) * n);
        ApplyImpulse2D(a, b, v, p2.armA, p2.armB, (x2 - a2) * n);
        p1.normalImpulse = x1;
        p2.normalImpulse = x2;
      }
    }
    // Written back before the next row starts, since that row may share one of these bodies.
    motions[v.indexA] = motionA;
    motions[v.indexB] = motionB;
  }
}

// Puts the totals into the manifold, where the next step's solver picks them up for its warm
// start. Solve calls it after the last velocity pass; SolveImpact does not, so sub-step impulses
// leave the stored ones untouched.
void ContactSolver2D::StoreImpulses() {
  for (int32_t i = 0; i < count; ++i) {
    const ContactVelocityRow2D& v = velocityRows[i];
    ContactManifold2D& manifold = contacts[v.contactIndex]->geometry.manifold;
    // A row reduced to one point for the step leaves the second point's stored impulses as they were.
    for (int32_t j = 0; j < v.pointCount; ++j) {
      manifold.points[j].normalImpulse = v.points[j].normalImpulse;
      manifold.points[j].tangentImpulse = v.points[j].tangentImpulse;
    }
  }
}

// The indices are not read when impact is false.
bool ContactSolver2D::SolvePositionRows() { return SolvePositionRowsWith(-1, -1, false); }

// Only the two named bodies may move; any other body in a row acts as immovable.
bool ContactSolver2D::SolveImpactPositionRows(int32_t indexA, int32_t indexB) {
  return SolvePositionRowsWith(indexA, indexB, true);
}

// Shifts the poses directly and leaves velocities alone, so removing penetration adds no speed.
// The result is judged by the smallest separation met during the pass, before each point's own
// correction. With no contacts it returns true, because smallest starts at 0 and both limits are
// negative.
bool ContactSolver2D::SolvePositionRowsWith(int32_t indexA, int32_t indexB, bool impact) {
  float smallest = 0.0f;
  const float rate = impact ? ImpactCorrectionRate : PositionCorrectionRate;
  for (int32_t i = 0; i < count; ++i) {
    const ContactPositionRow2D& row = positionRows[i];
    float mA = row.massInverseA, iA = row.inertiaInverseA;
    float mB = row.massInverseB, iB = row.inertiaInverseB;
    if (impact) {
      if (row.indexA != indexA && row.indexA != indexB) mA = iA = 0.0f;
      if (row.indexB != indexA && row.indexB != indexB) mB = iB = 0.0f;
    }
    SolverPose2D poseA = poses[row.indexA];
    SolverPose2D poseB = poses[row.indexB];
    for (int32_t j = 0; j < row.pointCount; ++j) {
      // Rebuilt for every point, because correcting the first point has already moved the poses.
      const Transform2D transformA = PoseTransform2D(poseA, row.localCentreA);
      const Transform2D transformB = PoseTransform2D(poseB, row.localCentreB);
      const PositionRowPoint2D m = PositionRowManifold(row, transformA, transformB, j);
      const Float2 armA = m.point - poseA.centre;
      const Float2 armB = m.point - poseB.centre;
      if (m.separation < smallest) smallest = m.separation;
      // Removes only part of the depth in each pass, to avoid overshooting. At a rate of 0.2 a
      // separation of -0.055 gives c = -0.01, while -0.005 gives 0, so that overlap is left in
      // place. The clamp below limits one correction and rules out pulling bodies together.
      float c = rate * (m.separation + ContactSlop);
      c = c < -MaxPositionCorrection ? -MaxPositionCorrection : (c > 0.0f ? 0.0f : c);
      const float rnA = Cross2D(armA, m.normal);
      const float rnB = Cross2D(armB, m.normal);
      const float k = mA + mB + iA * rnA * rnA + iB * rnB * rnB;
      const float impulse = k > 0.0f ? -c / k : 0.0f;
      const Float2 p = impulse * m.normal;
      poseA.centre -= mA * p;
      poseA.angle -= iA * Cross2D(armA, p);
      poseB.centre += mB * p;
      poseB.angle += iB * Cross2D(armB, p);
    }
    poses[row.indexA] = poseA;
    poses[row.indexB] = poseB;
  }
  // The limits are -0.015 for the step and a tighter -0.0075 for an impact sub-step.
  return smallest >= (impact ? ImpactSolvedLimit : PositionSolvedLimit);
}

// Takes fixed-size arrays from the step stack and starts empty; nothing here grows, so the limits
// must cover whatever is added later.
Island2D::Island2D(int32_t bodyLimit, int32_t contactLimit, int32_t constraintLimit, StepStack2D* stack,
                   ContactCallbacks2D* contactCallbacks)
    : stepStack(stack),
      callbacks(contactCallbacks),
      bodies(AllocateStepArray2D<Body2DCore*>(stack, bodyLimit)),
      contacts(AllocateStepArray2D<Contact2D*>(stack, contactLimit)),
      constraints(AllocateStepArray2D<Constraint2D*>(stack, constraintLimit)),
      poses(nullptr),
      motions(AllocateStepArray2D<SolverMotion2D>(stack, bodyLimit)),
      bodyCount(0),
      constraintCount(0),
      contactCount(0),
      bodyCapacity(bodyLimit),
      contactCapacity(contactLimit),
      constraintCapacity(constraintLimit) {
  // Assigned in the body, after all the member initialisers, so this is the last block taken and
  // the first the destructor frees.
  poses = AllocateStepArray2D<SolverPose2D>(stack, bodyLimit);
}

Island2D::~Island2D() {
  stepStack->Free(poses);
  stepStack->Free(motions);
  stepStack->Free(constraints);
  stepStack->Free(contacts);
  stepStack->Free(bodies);
}

void Island2D::Solve(StepTimings2D* timings, const StepInfo2D& step, const Float2& gravity, bool sleepingAllowed) {
  const float h = step.timeStep;
  for (int32_t i = 0; i < bodyCount; ++i) {
    Body2DCore* body = bodies[i];
    // Remembers the pose at the start of the step; once the result is written back, c0 to c spans
    // the step's movement.
    body->motion.c0 = body->motion.c;
    body->motion.a0 = body->motion.a;
    Float2 velocity = body->velocity;
    float spin = body->spin;
    // Other body types keep their set velocity and respond to neither gravity, forces nor damping.
    if (body->bodyType == kBodyDynamic) {
      velocity = velocity + h * (body->gravityFactor * gravity + body->massInverse * body->accumulatedForce);
      // Dividing by 1 + h * damping slows a body without ever reversing it when damping is not
      // negative. For h * damping = 3 the speed falls to a quarter, where a factor of 1 - 3 would
      // turn it round.
      velocity = (1.0f / (1.0f + h * body->velocityDamping)) * velocity;
      spin = (spin + h * body->inertiaInverse * body->accumulatedTorque) * (1.0f / (1.0f + h * body->spinDamping));
    }
    poses[i] = {body->motion.c, body->motion.a};
    motions[i] = {velocity, spin};
  }

  // The clock is read where each timed phase starts and ends, and only once where one phase
  // follows another: an island of one body is solved in about the time of a few clock reads.
  StepTimer2D timer;
  SolverData2D data{step, poses, motions};
  ContactSolver2D solver(step, contacts, contactCount, poses, motions, stepStack);
  solver.PrepareVelocityRows();
  if (step.warmStart) solver.ApplyWarmStart();
  for (int32_t i = 0; i < constraintCount; ++i) constraints[i]->PrepareVelocities(data);
  timings->solverSetup = timer.Lap();

  for (int32_t pass = 0; pass < step.velocityPasses; ++pass) {
    // Constraints go before contacts in each pass, so where the two disagree the contacts are
    // satisfied last.
    for (int32_t i = 0; i < constraintCount; ++i) constraints[i]->SolveVelocities(data);
    solver.SolveVelocityRows();
  }
  solver.StoreImpulses();
  timings->velocityPasses = timer.Elapsed();

  // Moves the poses once with the solved velocities; the position passes then correct the poses
  // reached here.
  for (int32_t i = 0; i < bodyCount; ++i) IntegratePose2D(&poses[i], &motions[i], h);

  timer.Reset();
  bool positionsSolved = false;
  for (int32_t pass = 0; pass < step.positionPasses; ++pass) {
    const bool contactsOk = solver.SolvePositionRows();
    bool constraintsOk = true;
    for (int32_t i = 0; i < constraintCount; ++i) {
      // Called on its own line so that every constraint is solved in each pass; inside the && a
      // first failure would skip the rest.
      const bool ok = constraints[i]->SolvePositions(data);
      constraintsOk = constraintsOk && ok;
    }
    // If no pass gets here, positionsSolved stays false and the island cannot be put to rest this
    // step.
    if (contactsOk && constraintsOk) {
      positionsSolved = true;
      break;
    }
  }
  // Must precede the report and the sleep test, because the latter reads velocity and spin from
  // the bodies.
  for (int32_t i = 0; i < bodyCount; ++i) WriteBack2D(bodies[i], poses[i], motions[i]);
  timings->positionPasses = timer.Elapsed();

  Report(solver.velocityRows);

  // The island rests as a whole or not at all, so its least rested non-static body decides. With a
  // delay of 0.5 and steps of 1/60, that takes about 30 quiet steps in a row; one fast body, or
  // one not allowed to sleep, resets its own timer and keeps the island awake.
  if (sleepingAllowed) {
    float smallestTimer = FLT_MAX;
    const float spinLimitSquared = SleepSpinLimit * SleepSpinLimit;
    const float speedLimitSquared = SleepSpeedLimit * SleepSpeedLimit;
    for (int32_t i = 0; i < bodyCount; ++i) {
      Body2DCore* body = bodies[i];
      if (body->bodyType == kBodyStatic) continue;
      if (!(body->flags & kBodyMaySleep) || body->spin * body->spin > spinLimitSquared ||
          LengthSquared2D(body->velocity) > speedLimitSquared) {
        body->sleepTimer = 0.0f;
        smallestTimer = 0.0f;
      } else {
        body->sleepTimer += h;
        if (body->sleepTimer < smallestTimer) smallestTimer = body->sleepTimer;
      }
    }
    if (smallestTimer >= SleepDelay && positionsSolved) {
      for (int32_t i = 0; i < bodyCount; ++i) bodies[i]->PutToRest();
    }
  }
}

// Resolves one impact for the rest of the step. Forces are not applied again, since the velocities
// already contain them. ApplyWarmStart is not called either, so subStep.warmStart has to be off,
// or the totals would start from impulses the motions do not hold.
void Island2D::SolveImpact(const StepInfo2D& subStep, int32_t indexA, int32_t indexB) {
  for (int32_t i = 0; i < bodyCount; ++i) {
    const Body2DCore* body = bodies[i];
    poses[i] = {body->motion.c, body->motion.a};
    motions[i] = {body->velocity, body->spin};
  }
  ContactSolver2D solver(subStep, contacts, contactCount, poses, motions, stepStack);
  for (int32_t pass = 0; pass < subStep.positionPasses; ++pass) {
    if (solver.SolveImpactPositionRows(indexA, indexB)) break;
  }
  // The corrected poses become the new sweep start of the two impact bodies. This has to happen
  // before IntegratePose2D moves the poses on; other bodies keep their c0 and a0.
  bodies[indexA]->motion.c0 = poses[indexA].centre;
  bodies[indexA]->motion.a0 = poses[indexA].angle;
  bodies[indexB]->motion.c0 = poses[indexB].centre;
  bodies[indexB]->motion.a0 = poses[indexB].angle;
  // Comes after the position passes so that normals and arms match the corrected poses.
  solver.PrepareVelocityRows();
  for (int32_t pass = 0; pass < subStep.velocityPasses; ++pass) solver.SolveVelocityRows();
  for (int32_t i = 0; i < bodyCount; ++i) {
    IntegratePose2D(&poses[i], &motions[i], subStep.timeStep);
    WriteBack2D(bodies[i], poses[i], motions[i]);
  }
  Report(solver.velocityRows);
}

// Relies on row i belonging to contact i, the order the solver's constructor sets up. The count is
// that of the velocity row, so a contact reduced to one point reports one impulse pair and leaves
// the other at zero.
void Island2D::Report(const ContactVelocityRow2D* rows) {
  if (callbacks == nullptr) return;
  for (int32_t i = 0; i < contactCount; ++i) {
    const ContactVelocityRow2D& row = rows[i];
    ContactImpulses2D impulses{};
    impulses.count = row.pointCount;
    for (int32_t j = 0; j < row.pointCount; ++j) {
      impulses.normalImpulses[j] = row.points[j].normalImpulse;
      impulses.tangentImpulses[j] = row.points[j].tangentImpulse;
    }
    callbacks->OnAfterSolve(contacts[i], impulses);
  }
}
