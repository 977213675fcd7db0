// The constraint tests' shared fixture: a world with ground (world_fixture.h) without sleeping,
// dynamic boxes, definitions between two bodies (constraint_definitions_2d.h) and tying the ground
// to a body, one island solved by hand, and the solver arrays of two bodies built as the island
// solver builds them.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "physics2d/engine/constraints/pivot_constraint_2d.h"
#include "physics2d/engine/constraints/rail_constraint_2d.h"
#include "physics2d/engine/constraints/suspension_constraint_2d.h"
#include "physics2d/engine/island.h"
#include "physics2d/tests/engine/constraint_definitions_2d.h"
#include "physics2d/tests/engine/world_fixture.h"

constexpr float kConstraintTestStep2D = 1.0f / 60.0f;

// Two bodies' solver arrays built by hand from the bodies, as the island solver builds them.
struct HandSolve2D {
  HandSolve2D(Body2DCore* a, Body2DCore* b, uint8_t warmStart, float stepRatio = 1.0f) {
    Body2DCore* bodies[2] = {a, b};
    for (int32_t i = 0; i < 2; ++i) {
      bodies[i]->islandIndex = i;
      poses[i] = {bodies[i]->motion.c, bodies[i]->motion.a};
      motions[i] = {bodies[i]->velocity, bodies[i]->spin};
    }
    data = {{kConstraintTestStep2D, 60.0f, stepRatio, 8, 3, warmStart}, poses, motions};
  }
  SolverPose2D poses[2];
  SolverMotion2D motions[2];
  SolverData2D data;
};

class ConstraintTest : public WorldFixture2D {
 protected:
  void SetUp() override {
    WorldFixture2D::SetUp();
    world->sleepingAllowed = 0;
  }

  Body2DCore* Box(Float2 position, float half = 0.25f, bool rotationLocked = false) {
    BodyDescription2D description;
    description.bodyType = kBodyDynamic;
    description.position = position;
    description.rotationLocked = rotationLocked ? 1 : 0;
    Body2DCore* body = world->CreateBody(description);
    AddBox(body, half, half);
    return body;
  }

  // A definition of the kind tying the ground to the body, anchored at the body's centre.
  PivotConstraintDef2D PivotTo(Body2DCore* body) {
    auto definition = DefinitionBetween2D<PivotConstraintDef2D>(kConstraintPivot, ground, body);
    definition.firstAnchor = ground->transform.ApplyInverse(body->transform.position);
    return definition;
  }
  RailConstraintDef2D RailTo(Body2DCore* body, Float2 axis) {
    auto definition = DefinitionBetween2D<RailConstraintDef2D>(kConstraintRail, ground, body);
    definition.firstAnchor = ground->transform.ApplyInverse(body->transform.position);
    definition.slideAxis = axis;
    return definition;
  }
  SuspensionConstraintDef2D SuspensionTo(Body2DCore* body, Float2 axis) {
    SuspensionConstraintDef2D definition;
    definition.kind = kConstraintSuspension;
    definition.SetFromWorld(ground, body, body->transform.position, axis);
    return definition;
  }

  // One island step of the given bodies and constraints, the constraints in the order given.
  void SolveIsland(const std::vector<Body2DCore*>& bodies, const std::vector<Constraint2D*>& constraints,
                   float timeStep = kConstraintTestStep2D, int32_t positionPasses = 3) {
    Island2D island(static_cast<int32_t>(bodies.size()), 1, static_cast<int32_t>(constraints.size()),
                    &world->stepStack, nullptr);
    for (Body2DCore* body : bodies) island.Add(body);
    for (Constraint2D* constraint : constraints) island.Add(constraint);
    StepTimings2D timings{};
    island.Solve(&timings, StepInfo2D{timeStep, 1.0f / timeStep, 1.0f, 8, positionPasses, 1}, world->gravity, false);
  }
};

