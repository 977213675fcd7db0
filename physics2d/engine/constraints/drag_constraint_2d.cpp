/*
 * Pulls a point of one body towards a world point with a damped spring, solved as a two-row
 * velocity constraint. PrepareVelocities caches the body's index, masses and arm, turns frequency
 * and damping into a softness and a bias, and warm-starts; SolveVelocities builds on those cached
 * values, so it must come after. Both work on the shared motion array by copying an entry out and
 * storing it back. No position pass is declared here: the position error enters only through the
 * bias.
 */
#include "physics2d/engine/constraints/drag_constraint_2d.h"

#include <cmath>

#include "physics2d/engine/engine_constants.h"
#include "physics2d/engine/engine_memory.h"

DragConstraint2D::DragConstraint2D(const DragConstraintDef2D& definition)
    : Constraint2D(definition),
      secondAnchor(definition.secondAnchor),
      targetPoint(definition.targetPoint),
      springFrequency(definition.springFrequency),
      springDamping(definition.springDamping),
      springBias(0.0f),
      impulse{0.0f, 0.0f},
      forceLimit(definition.forceLimit),
      springSoftness(0.0f),
      secondIndex(0),
      secondArm{0.0f, 0.0f},
      secondCentre{0.0f, 0.0f},
      secondMassInverse(0.0f),
      secondInertiaInverse(0.0f),
      effectiveMass{{0.0f, 0.0f}, {0.0f, 0.0f}},
      positionError{0.0f, 0.0f} {}

Float2 DragConstraint2D::WorldAnchorB() const { return secondBody->transform.Apply(secondAnchor); }

void DragConstraint2D::MoveTarget(const Float2& target) {
  if (!secondBody->IsAwake()) secondBody->Wake();
  targetPoint = target;
}

void DragConstraint2D::PrepareVelocities(SolverData2D& data) {
  secondIndex = secondBody->islandIndex;
  secondCentre = secondBody->motion.localCentre;
  secondMassInverse = secondBody->massInverse;
  secondInertiaInverse = secondBody->inertiaInverse;
  const SolverPose2D pose = data.poses[secondIndex];
  SolverMotion2D motion = data.motions[secondIndex];

  // The body's mass, not its inverse: 0 for static and kinematic bodies.
  const float mass = secondBody->mass;
  // A frequency that is not above the minimum, NaN included, takes the fallback, so omega never
  // comes from the rejected value.
  const float frequency = springFrequency > DragMinFrequency ? springFrequency : DragFallbackFrequency;
  const float omega = 2.0f * 3.14159265359f * frequency;
  const float c = 2.0f * mass * springDamping * omega;
  float k = mass * omega * omega;
  const float h = data.step.timeStep;
  // A mass of 0 makes both c and k zero; the tiny k keeps the divisor below from vanishing when
  // the step is positive.
  if (c + h * k <= DragMinSoftness) k = NormaliseEpsilon;
  // With mass 2, 5 hertz, damping 0.7 and a step of 1/60, c is about 88 and h * k about 32.9, so
  // gamma ends near 0.496 and the bias near 16.3 per second.
  float gamma = h * (c + h * k);
  if (gamma != 0.0f) gamma = 1.0f / gamma;
  springSoftness = gamma;
  springBias = h * k * gamma;

  secondArm = ConstraintArm2D(Rotation2D::FromAngle(pose.angle), secondAnchor, secondCentre);
  const Float2 r = secondArm;
  const float mB = secondMassInverse, iB = secondInertiaInverse;
  effectiveMass = InvertMatrix22Entries2D(mB + iB * r.y * r.y + gamma, -iB * r.x * r.y, -iB * r.x * r.y,
                                          mB + iB * r.x * r.x + gamma);
  positionError = springBias * (pose.centre + r - targetPoint);

  motion.spin *= DragSpinDamping;
  if (data.step.warmStart) {
    impulse = data.step.stepRatio * impulse;
    motion.velocity += mB * impulse;
    motion.spin += iB * Cross2D(r, impulse);
  } else {
    impulse = {0.0f, 0.0f};
  }
  data.motions[secondIndex] = motion;
}

void DragConstraint2D::SolveVelocities(SolverData2D& data) {
  SolverMotion2D motion = data.motions[secondIndex];
  const Float2 cdot = motion.velocity + CrossSpin2D(motion.spin, secondArm);
  const Float2 lambda = MultiplyMatrix22(effectiveMass, -(cdot + positionError + springSoftness * impulse));
  const Float2 previous = impulse;
  impulse += lambda;
  const float maxImpulse = data.step.timeStep * forceLimit;
  const float lengthSquared = LengthSquared2D(impulse);
  // The limit applies to the length of the accumulated vector, not to each axis: with a maximum of
  // 3, (3, 4) becomes (1.8, 2.4). A zero impulse never gets here, so the root is not zero.
  if (lengthSquared > maxImpulse * maxImpulse) impulse = (maxImpulse / std::sqrt(lengthSquared)) * impulse;
  const Float2 change = impulse - previous;
  motion.velocity += secondMassInverse * change;
  motion.spin += secondInertiaInverse * Cross2D(secondArm, change);
  data.motions[secondIndex] = motion;
}

void DragConstraint2D::WriteDescription() const { EngineLog("Drag constraints are not described.\n"); }
