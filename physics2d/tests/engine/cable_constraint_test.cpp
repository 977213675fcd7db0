// The cable: the conserved run total with a ratio, short runs, pushing, and the moved origin.
#include <gtest/gtest.h>

#include <cmath>

#include "physics2d/engine/constraints/cable_constraint_2d.h"
#include "physics2d/engine/engine_constants.h"
#include "physics2d/tests/engine/constraint_fixture.h"

namespace {

using CableConstraintTest = ConstraintTest;

// Bodies hang below fixed points at (-2, 6) and (2, 6), anchored at their centres.
CableConstraintDef2D CableOf(Body2DCore* a, Body2DCore* b, float firstRun, float secondRun, float ratio) {
  auto definition = DefinitionBetween2D<CableConstraintDef2D>(kConstraintCable, a, b);
  definition.firstFixedPoint = {-2.0f, 6.0f};
  definition.secondFixedPoint = {2.0f, 6.0f};
  definition.firstRunLength = firstRun;
  definition.secondRunLength = secondRun;
  definition.runRatio = ratio;
  return definition;
}

TEST_F(CableConstraintTest, LoweringTheFirstAnchorByTwoRaisesTheSecondByOneWithRatioTwo) {
  world->gravity = {0.0f, 0.0f};
  // The first body is held 2 below where the runs of 3 and 3 put it.
  Body2DCore* held = MakeBody(kBodyKinematic, {-2.0f, 1.0f});
  Body2DCore* box = Box({2.0f, 3.0f});
  Constraint2D* cable = world->CreateConstraint(CableOf(held, box, 3.0f, 3.0f, 2.0f));
  ASSERT_NE(cable, nullptr);
  for (int step = 0; step < 30; ++step) world->Advance(kConstraintTestStep2D, 8, 3);
  EXPECT_NEAR(box->transform.position.y, 4.0f, LinearTolerance);
  EXPECT_NEAR(box->transform.position.x, 2.0f, LinearTolerance);
}

TEST_F(CableConstraintTest, AShortRunAppliesNothingOnItsSideAndTheCablePushesAndPulls) {
  struct Case {
    Float2 firstPosition;  // at the fixed point: a run of 0
    Float2 secondPosition;
    bool firstActs;
    bool secondActs;
  };
  const Case cases[] = {
      {{-2.0f, 6.0f}, {2.0f, 3.0f}, false, true},
      {{-2.0f, 3.0f}, {2.0f, 6.0f + 0.5f * CableMinRun}, true, false},
      {{-2.0f, 3.0f}, {2.0f, 3.0f}, true, true},
  };
  for (const Case& c : cases) {
    float impulses[2] = {0.0f, 0.0f};
    for (int direction = 0; direction < 2; ++direction) {
      Body2DCore* a = Box(c.firstPosition);
      Body2DCore* b = Box(c.secondPosition);
      a->velocity = {0.0f, direction == 0 ? -1.0f : 1.0f};
      b->velocity = {0.0f, direction == 0 ? -1.0f : 1.0f};
      auto* cable = static_cast<CableConstraint2D*>(world->CreateConstraint(CableOf(a, b, 3.0f, 3.0f, 2.0f)));
      HandSolve2D solve(a, b, 0);
      cable->PrepareVelocities(solve.data);
      cable->SolveVelocities(solve.data);
      EXPECT_EQ(solve.motions[0].velocity != a->velocity, c.firstActs);
      EXPECT_EQ(solve.motions[1].velocity != b->velocity, c.secondActs);
      impulses[direction] = cable->impulse;
      world->DestroyBody(a);
      world->DestroyBody(b);
    }
    // Both bodies moving down pulls, both moving up pushes: the impulse takes both signs.
    EXPECT_LT(impulses[0] * impulses[1], 0.0f);
  }
}

TEST_F(CableConstraintTest, MovingTheOriginMovesBothFixedPoints) {
  Body2DCore* a = Box({-2.0f, 3.0f});
  Body2DCore* b = Box({2.0f, 3.0f});
  auto* cable = static_cast<CableConstraint2D*>(world->CreateConstraint(CableOf(a, b, 3.0f, 3.0f, 1.0f)));
  cable->MoveOrigin({1.0f, 1.0f});
  EXPECT_EQ(cable->firstFixedPoint, (Float2{-3.0f, 5.0f}));
  EXPECT_EQ(cable->secondFixedPoint, (Float2{1.0f, 5.0f}));
}

}  // namespace
