// The world step: contact update, island solve, the impact phase of bullets and the trigger
// refresh. Orders follow the body and contact lists, so a scene replays identically.
#include <cfloat>

#include "physics2d/engine/constraints/coupling_constraint_2d.h"
#include "physics2d/engine/island.h"
#include "physics2d/engine/step_timer.h"
#include "physics2d/engine/world.h"

namespace {

// Moves the motion's start forward to fraction t of the step.
void AdvanceMotionStart2D(Motion2D* motion, float t) {
  // beta is the share of the remaining motion to skip. With startFraction 0.2 and t 0.6 it is 0.4
  // / 0.8 = 0.5, so the start moves halfway to the end pose. startFraction must be below 1, or the
  // division has a zero divisor.
  const float beta = (t - motion->startFraction) / (1.0f - motion->startFraction);
  motion->c0 += beta * (motion->c - motion->c0);
  motion->a0 += beta * (motion->a - motion->a0);
  motion->startFraction = t;
}

void SyncTransformToMotion2D(Body2DCore* body) {
  body->transform.rotation = Rotation2D::FromAngle(body->motion.a);
  // The motion follows the centre of mass, while the transform holds the body's origin. With no
  // rotation, c at (5, 5) and localCentre (1, 0), the origin is (4, 5). The rotation is set first
  // because it is used here.
  body->transform.position = body->motion.c - body->transform.rotation.Apply(body->motion.localCentre);
}

// The body is placed at fraction t of its motion, which then starts there.
void AdvanceBodyTo2D(Body2DCore* body, float t) {
  AdvanceMotionStart2D(&body->motion, t);
  // The end pose is pulled back to the new start, so the body has no motion left until a solve
  // gives it some.
  body->motion.c = body->motion.c0;
  body->motion.a = body->motion.a0;
  SyncTransformToMotion2D(body);
}

// Undoes AdvanceBodyTo2D: the saved motion brings back the old start, end and startFraction, and
// the transform is derived from it again.
void RestoreBody2D(Body2DCore* body, const Motion2D& saved) {
  body->motion = saved;
  SyncTransformToMotion2D(body);
}

bool HasTrigger2D(const Contact2D* contact) { return contact->shapeA->trigger || contact->shapeB->trigger; }

bool MovesThisStep2D(const Body2DCore* body) { return body->IsAwake() && body->bodyType != kBodyStatic; }

// Whether the rest of the body's motion in this step still goes anywhere.
bool MotionStillMoves2D(const Motion2D& motion) {
  return motion.c.x != motion.c0.x || motion.c.y != motion.c0.y || motion.a != motion.a0;
}

}  // namespace

void PhysicsWorld2D::Advance(float timeStep, int32_t velocityPasses, int32_t positionPasses) {
  StepTimer2D stepTimer;
  // Cleared first, so a phase that is skipped in this step reads as zero.
  stepTimings = StepTimings2D{};
  // Shapes added since the last step get their pairs before the contact update, so they take part
  // in this step already. It is done before the lock is set.
  if (worldFlags & kWorldNewShapes) {
    contacts.GatherNewPairs();
    worldFlags &= ~static_cast<uint32_t>(kWorldNewShapes);
  }
  worldFlags |= kWorldLocked;

  StepInfo2D step;
  step.timeStep = timeStep;
  step.inverseTimeStep = timeStep > 0.0f ? 1.0f / timeStep : 0.0f;
  // Ratio of this step to the last one: 0.02 after a step of 0.01 gives 0.02 * 100 = 2. In the
  // first step it is 0, because inverseLastStep starts at 0.
  step.stepRatio = timeStep * inverseLastStep;
  step.velocityPasses = velocityPasses;
  step.positionPasses = positionPasses;
  step.warmStart = warmStart;

  StepTimer2D timer;
  contacts.UpdateContacts();
  stepTimings.contactUpdate = timer.Elapsed();
  // stepFinished is 0 while SolveImpacts still has events left from an earlier call. The islands
  // are then not solved again; this call only carries on with the impacts.
  if (stepFinished && timeStep > 0.0f) {
    timer.Reset();
    SolveIslands(step);
    stepTimings.islandSolve = timer.Elapsed();
  }
  if (continuousCollision && timeStep > 0.0f) {
    timer.Reset();
    SolveImpacts(step);
    stepTimings.impactPhase = timer.Elapsed();
  }
  // Set after the solves, which needed the previous value through stepRatio. A zero step leaves it
  // alone, so the next real step still compares with the last real one.
  if (timeStep > 0.0f) inverseLastStep = step.inverseTimeStep;
  if (worldFlags & kWorldClearForces) {
    for (Body2DCore* body = bodyList; body != nullptr; body = body->nextBody) {
      body->accumulatedForce = {0.0f, 0.0f};
      body->accumulatedTorque = 0.0f;
    }
  }
  // Trigger contacts are left out of both the islands and the impact phase, so this pass brings
  // them up to date with where the bodies ended. Pairs in which neither body can have moved are
  // skipped.
  for (Contact2D* contact = contacts.contactList; contact != nullptr; contact = contact->nextContact) {
    if (!(contact->contactFlags & kContactEnabled) || !HasTrigger2D(contact)) continue;
    if (!MovesThisStep2D(contact->shapeA->body) && !MovesThisStep2D(contact->shapeB->body)) continue;
    contact->Refresh(contacts.callbacks);
  }
  stepTimings.step = stepTimer.Elapsed();
  worldFlags &= ~static_cast<uint32_t>(kWorldLocked);
}

// Splits the awake bodies into islands, groups joined by touching contacts and constraints, and
// solves each group by itself. A depth-first walk from a seed body collects one island;
// kBodyInIsland, kContactInIsland and inIsland keep anything from being collected twice.
void PhysicsWorld2D::SolveIslands(const StepInfo2D& step) {
  StepTimings2D sums{};
  // Sized for the worst case, in which everything in the world forms a single island.
  Island2D island(bodyCount, contacts.contactCount, constraintCount, &stepStack, contacts.callbacks);
  for (Body2DCore* body = bodyList; body != nullptr; body = body->nextBody) {
    body->flags &= static_cast<uint16_t>(~kBodyInIsland);
  }
  for (Contact2D* c = contacts.contactList; c != nullptr; c = c->nextContact) c->contactFlags &= ~kContactInIsland;
  for (Constraint2D* j = constraintList; j != nullptr; j = j->nextConstraint) j->inIsland = 0;

  // bodyCount entries are enough: a body is flagged when it is pushed, so it enters the stack at
  // most once per island, and the stack is empty again before the next seed.
  Body2DCore** stack = AllocateStepArray2D<Body2DCore*>(&stepStack, bodyCount);
  for (Body2DCore* seed = bodyList; seed != nullptr; seed = seed->nextBody) {
    // Sleeping bodies do not start an island, but can still be reached from an awake neighbour and
    // are then woken. Static bodies are only ever reached, never seeds.
    if ((seed->flags & kBodyInIsland) || !seed->IsAwake() || !seed->IsEnabled() || seed->bodyType == kBodyStatic) {
      continue;
    }
    island.Clear();
    int32_t depth = 0;
    stack[depth++] = seed;
    seed->flags |= kBodyInIsland;
    while (depth > 0) {
      Body2DCore* body = stack[--depth];
      island.Add(body);
      body->Wake();
      // A static body joins the island but does not pass it on. Otherwise two separate piles on
      // one floor would become a single island, and neither could be treated apart from the other.
      if (body->bodyType == kBodyStatic) continue;
      for (ContactLink2D* link = body->contactLinks; link != nullptr; link = link->next) {
        Contact2D* contact = link->contact;
        const uint32_t f = contact->contactFlags;
        if ((f & kContactInIsland) || !(f & kContactEnabled) || !(f & kContactTouching)) continue;
        if (HasTrigger2D(contact)) continue;
        // With no dynamic body in the pair there is nothing a contact could push.
        if (contact->shapeA->body->bodyType != kBodyDynamic && contact->shapeB->body->bodyType != kBodyDynamic) {
          continue;
        }
        island.Add(contact);
        contact->contactFlags |= kContactInIsland;
        Body2DCore* other = link->other;
        if (!(other->flags & kBodyInIsland)) {
          stack[depth++] = other;
          other->flags |= kBodyInIsland;
        }
      }
      for (ConstraintLink2D* link = body->constraintLinks; link != nullptr; link = link->next) {
        Constraint2D* constraint = link->constraint;
        if (constraint->inIsland || !link->other->IsEnabled()) continue;
        // A coupling also moves its drivers' bases, which only join the island while enabled.
        if (constraint->kind == kConstraintCoupling &&
            !static_cast<const CouplingConstraint2D*>(constraint)->BasesEnabled()) {
          continue;
        }
        island.Add(constraint);
        constraint->inIsland = 1;
        Body2DCore* other = link->other;
        if (!(other->flags & kBodyInIsland)) {
          stack[depth++] = other;
          other->flags |= kBodyInIsland;
        }
      }
    }
    // Each island reports its own times, which are added up because one step may solve many
    // islands.
    StepTimings2D parts{};
    island.Solve(&parts, step, gravity, sleepingAllowed != 0);
    sums.solverSetup += parts.solverSetup;
    sums.velocityPasses += parts.velocityPasses;
    sums.positionPasses += parts.positionPasses;
    for (int32_t i = 0; i < island.bodyCount; ++i) {
      // Static bodies are released again, so the same floor can join the next island as well.
      // Other bodies keep the flag and are not solved twice.
      if (island.bodies[i]->bodyType == kBodyStatic) island.bodies[i]->flags &= static_cast<uint16_t>(~kBodyInIsland);
    }
  }
  stepStack.Free(stack);
  stepTimings.solverSetup = sums.solverSetup;
  stepTimings.velocityPasses = sums.velocityPasses;
  stepTimings.positionPasses = sums.positionPasses;

  StepTimer2D timer;
  for (Body2DCore* body = bodyList; body != nullptr; body = body->nextBody) {
    // The flag now marks just the moving bodies that were solved; the rest kept their poses, so
    // their proxies are still right.
    if ((body->flags & kBodyInIsland) && body->bodyType != kBodyStatic) body->SyncProxies();
  }
  // Must follow the proxy updates, since new pairs are found from the proxies' new places.
  contacts.GatherNewPairs();
  stepTimings.proxySync = timer.Elapsed();
}

// Handles impacts within the step in order of time. Each round finds the earliest impact, places
// the two bodies there, gathers touching neighbours into a small island and solves it for the time
// that is left. Rounds repeat until no impact comes before ImpactDoneFraction.
void PhysicsWorld2D::SolveImpacts(const StepInfo2D& step) {
  if (stepFinished) {
    // Without a bullet no contact can give an impact: the phase would find nothing.
    bool anyBullet = false;
    for (Body2DCore* body = bodyList; body != nullptr && !anyBullet; body = body->nextBody) {
      anyBullet = (body->flags & kBodyBullet) != 0;
    }
    if (!anyBullet) return;
  }
  Island2D island(kImpactIslandBodies2D, kImpactIslandContacts2D, 0, &stepStack, contacts.callbacks);
  // Done only when a new step begins. If the last call stopped after a single event, the start
  // fractions, counts and cached times are still in use and must survive.
  if (stepFinished) {
    for (Body2DCore* body = bodyList; body != nullptr; body = body->nextBody) {
      body->flags &= static_cast<uint16_t>(~kBodyInIsland);
      body->motion.startFraction = 0.0f;
    }
    for (Contact2D* c = contacts.contactList; c != nullptr; c = c->nextContact) {
      c->contactFlags &= ~(kContactInIsland | kContactImpactCached);
      c->impactCount = 0;
      // 1 stands for the end of the step, meaning no impact.
      c->impactTime = 1.0f;
    }
  }
  for (;;) {
    Contact2D* minimumContact = nullptr;
    float minimumFraction = 1.0f;
    for (Contact2D* c = contacts.contactList; c != nullptr; c = c->nextContact) {
      // A contact that has used up its sub-steps takes no more of them in this step, but its
      // impact still counts: the bodies stop there instead of running on through each other.
      if (!(c->contactFlags & kContactEnabled)) continue;
      const bool leftOver = c->impactCount > kImpactMaxSubSteps2D;
      float fraction;
      // A cached time holds until one of the bodies moves; SyncMovedBody then clears the flag. So
      // a round computes only what the last one changed.
      if (c->contactFlags & kContactImpactCached) {
        fraction = c->impactTime;
      } else {
        Body2DCore* bodyA = c->shapeA->body;
        Body2DCore* bodyB = c->shapeB->body;
        // Most contacts have no bullet: that test goes first.
        if (!(bodyA->flags & kBodyBullet) && !(bodyB->flags & kBodyBullet)) continue;
        if (HasTrigger2D(c)) continue;
        if (!MovesThisStep2D(bodyA) && !MovesThisStep2D(bodyB)) continue;
        // Stopped bodies cannot reach each other again: without this a stopped pair that still
        // touches would stop again at the same fraction for ever.
        if (leftOver && !MotionStillMoves2D(bodyA->motion) && !MotionStillMoves2D(bodyB->motion)) continue;
        // Both motions must start at the same moment before they are compared. If A starts at 0
        // and B at 0.4, t0 is 0.4 and A's start is moved forward to match.
        float t0 = bodyA->motion.startFraction;
        if (bodyA->motion.startFraction < bodyB->motion.startFraction) {
          t0 = bodyB->motion.startFraction;
          AdvanceMotionStart2D(&bodyA->motion, t0);
        } else if (bodyB->motion.startFraction < bodyA->motion.startFraction) {
          AdvanceMotionStart2D(&bodyB->motion, t0);
        }
        ImpactQuery2D query;
        MakeDistanceOutline(&query.outlineA, *c->shapeA->shape, c->childA);
        MakeDistanceOutline(&query.outlineB, *c->shapeB->shape, c->childB);
        query.outlineA.radius = c->geometry.radiusA;
        query.outlineB.radius = c->geometry.radiusB;
        query.motionA = bodyA->motion;
        query.motionB = bodyB->motion;
        query.maxFraction = 1.0f;
        ImpactResult2D result;
        ComputeTimeOfImpact(&result, query);
        fraction = 1.0f;
        if (result.state == kImpactTouching2D) {
          // The result is a fraction of the motion still left, so it is mapped back to the whole
          // step: t0 0.4 and result 0.5 give 0.4 + 0.6 * 0.5 = 0.7. Any other state leaves 1, no
          // impact.
          fraction = t0 + (1.0f - t0) * result.fraction;
          if (fraction > 1.0f) fraction = 1.0f;
        }
        c->impactTime = fraction;
        c->contactFlags |= kContactImpactCached;
      }
      // The strict comparison lets the contact that comes first in the list win a tie, and never
      // picks one at fraction 1.
      if (fraction < minimumFraction) {
        minimumFraction = fraction;
        minimumContact = c;
      }
    }
    if (minimumContact == nullptr || minimumFraction > ImpactDoneFraction) {
      stepFinished = 1;
      return;
    }

    Body2DCore* bodyA = minimumContact->shapeA->body;
    Body2DCore* bodyB = minimumContact->shapeB->body;
    if (minimumContact->impactCount > kImpactMaxSubSteps2D) {
      StopPairAtImpact(bodyA, bodyB, minimumFraction);
      // Computed again from the stopped motions, which no longer reach each other.
      minimumContact->contactFlags &= ~kContactImpactCached;
      continue;
    }
    // Saved before the bodies are moved, since the contact may turn out not to touch at the impact
    // pose.
    const Motion2D savedA = bodyA->motion;
    const Motion2D savedB = bodyB->motion;
    AdvanceBodyTo2D(bodyA, minimumFraction);
    AdvanceBodyTo2D(bodyB, minimumFraction);
    minimumContact->Refresh(contacts.callbacks);
    minimumContact->contactFlags &= ~kContactImpactCached;
    ++minimumContact->impactCount;
    if (!(minimumContact->contactFlags & kContactEnabled) || !minimumContact->IsTouching()) {
      // Disabled so that the search passes over it; otherwise the restored motions would yield the
      // same impact again and the loop would not get on.
      minimumContact->contactFlags &= ~kContactEnabled;
      RestoreBody2D(bodyA, savedA);
      RestoreBody2D(bodyB, savedB);
      continue;
    }

    bodyA->Wake();
    bodyB->Wake();
    island.Clear();
    // The pair goes in before its neighbours; SolveImpact is told through islandIndex which two
    // bodies met.
    island.Add(bodyA);
    island.Add(bodyB);
    island.Add(minimumContact);
    bodyA->flags |= kBodyInIsland;
    bodyB->flags |= kBodyInIsland;
    minimumContact->contactFlags |= kContactInIsland;

    Body2DCore* pair[2] = {bodyA, bodyB};
    for (Body2DCore* body : pair) {
      if (body->bodyType != kBodyDynamic) continue;
      for (ContactLink2D* link = body->contactLinks; link != nullptr; link = link->next) {
        // The island has fixed capacity. One pass adds at most one contact and one body, so
        // testing both counts here is enough to keep within the arrays.
        if (island.bodyCount == island.bodyCapacity || island.contactCount == island.contactCapacity) break;
        Contact2D* contact = link->contact;
        if (contact->contactFlags & kContactInIsland) continue;
        Body2DCore* other = link->other;
        // Two dynamic bodies without a bullet between them are not joined by this phase.
        if (other->bodyType == kBodyDynamic && !(body->flags & kBodyBullet) && !(other->flags & kBodyBullet)) {
          continue;
        }
        if (HasTrigger2D(contact)) continue;
        const Motion2D savedOther = other->motion;
        // A body already in the island stands at the impact pose and may not be moved again. The
        // restore below then puts back the motion it already had.
        if (!(other->flags & kBodyInIsland)) AdvanceBodyTo2D(other, minimumFraction);
        contact->Refresh(contacts.callbacks);
        if (!(contact->contactFlags & kContactEnabled) || !contact->IsTouching()) {
          RestoreBody2D(other, savedOther);
          continue;
        }
        island.Add(contact);
        contact->contactFlags |= kContactInIsland;
        if (other->flags & kBodyInIsland) continue;
        other->flags |= kBodyInIsland;
        if (other->bodyType != kBodyStatic) other->Wake();
        island.Add(other);
      }
    }

    StepInfo2D subStep;
    // Only the rest of the step is simulated: an impact at 0.75 of a 0.02 step leaves 0.25 * 0.02
    // = 0.005.
    subStep.timeStep = (1.0f - minimumFraction) * step.timeStep;
    subStep.inverseTimeStep = subStep.timeStep > 0.0f ? 1.0f / subStep.timeStep : 0.0f;
    subStep.stepRatio = 1.0f;
    subStep.positionPasses = kImpactPositionPasses2D;
    subStep.velocityPasses = step.velocityPasses;
    // The sub-step starts without the impulses of earlier solves.
    subStep.warmStart = 0;
    island.SolveImpact(subStep, bodyA->islandIndex, bodyB->islandIndex);

    for (int32_t i = 0; i < island.bodyCount; ++i) {
      Body2DCore* body = island.bodies[i];
      body->flags &= static_cast<uint16_t>(~kBodyInIsland);
      SyncMovedBody(body);
    }
    // The sub-step gave the bodies new end poses, which can bring them near shapes they had no
    // contact with.
    contacts.GatherNewPairs();
    if (singleEventSubSteps) {
      // Ends the call after one event. The next Advance sees 0, skips the island solve and takes
      // up the search here.
      stepFinished = 0;
      return;
    }
  }
}

void PhysicsWorld2D::SyncMovedBody(Body2DCore* body) {
  // Bodies that are not dynamic keep their proxies and their contacts' cached times.
  if (body->bodyType != kBodyDynamic) return;
  body->SyncProxies();
  // Their impact times must be computed again.
  for (ContactLink2D* link = body->contactLinks; link != nullptr; link = link->next) {
    link->contact->contactFlags &= ~(kContactInIsland | kContactImpactCached);
  }
}

void PhysicsWorld2D::StopPairAtImpact(Body2DCore* bodyA, Body2DCore* bodyB, float fraction) {
  // Both bodies rest at the impact for the rest of the step and keep their velocities: the next
  // step's contact solve meets them there, touching.
  AdvanceBodyTo2D(bodyA, fraction);
  // With both motions cut to nothing, SolveImpacts passes over the used-up contact in later
  // rounds, which is what lets its loop end.
  AdvanceBodyTo2D(bodyB, fraction);
  SyncMovedBody(bodyA);
  SyncMovedBody(bodyB);
  contacts.GatherNewPairs();
}
