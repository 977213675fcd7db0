// The tether: free fall while slack, then a bounded length; it never pushes.
#include <gtest/gtest.h>

#include <cmath>

#include "physics2d/engine/constraints/span_tether_constraints_2d.h"
#include "physics2d/engine/engine_tunables.h"
#include "physics2d/tests/engine/constraint_fixture.h"

namespace {

using TetherConstraintTest = ConstraintTest;

TetherConstraintDef2D TetherTo(Body2DCore* ground, Body2DCore* body, Float2 worldPoint, float length) {
  auto definition = DefinitionBetween2D<TetherConstraintDef2D>(kConstraintTether, ground, body);
  definition.firstAnchor = ground->transform.ApplyInverse(worldPoint);
  definition.tetherLength = length;
  return definition;
}

TEST_F(TetherConstraintTest, SlackBodyFallsFreelyThenTheLengthHolds) {
  Body2DCore* box = Box({0.0f, 4.5f});
  Body2DCore* free = Box({4.0f, 4.5f});  // the same fall without a tether
  auto* tether = static_cast<TetherConstraint2D*>(world->CreateConstraint(TetherTo(ground, box, {0.0f, 5.0f}, 2.0f)));
  ASSERT_NE(tether, nullptr);
  bool reached = false;
  for (int step = 0; step < 180; ++step) {
    world->Advance(kConstraintTestStep2D, 8, 3);
    const float distance = Length2D(tether->WorldAnchorB() - tether->WorldAnchorA());
    EXPECT_LE(tether->impulse, 0.0f) << step;
    if (!reached && distance < 2.0f - LinearTolerance) {
      ASSERT_EQ(box->transform.position.y, free->transform.position.y) << step;
    } else {
      reached = true;
      ASSERT_LE(distance, 2.0f + LinearTolerance) << step;
    }
  }
  EXPECT_TRUE(reached);
}

TEST_F(TetherConstraintTest, SlackActsOnlyWhenTheSlackIsUsedUpWithinTheStepAndNeverPushes) {
  // The tether is 0.5 slack: only a separation faster than 0.5 / step reaches the length.
  struct Case {
    float length;
    float speed;  // of the body away from the anchor
    bool acts;
  };
  const Case cases[] = {
      {2.5f, 0.4f / kConstraintTestStep2D, false},
      {2.5f, 0.6f / kConstraintTestStep2D, true},
      {2.0f, -3.0f, false},  // taut and approaching: a push, refused
      {2.0f, 3.0f, true},    // taut and separating: a pull
  };
  for (const Case& c : cases) {
    Body2DCore* box = Box({0.0f, 3.0f});
    box->velocity = {0.0f, -c.speed};
    auto* tether =
        static_cast<TetherConstraint2D*>(world->CreateConstraint(TetherTo(ground, box, {0.0f, 5.0f}, c.length)));
    HandSolve2D solve(ground, box, 0);
    tether->PrepareVelocities(solve.data);
    for (int pass = 0; pass < 4; ++pass) tether->SolveVelocities(solve.data);
    EXPECT_LE(tether->impulse, 0.0f);
    EXPECT_EQ(tether->impulse != 0.0f, c.acts) << c.length << " " << c.speed;
    world->DestroyBody(box);
  }
}

TEST_F(TetherConstraintTest, CoincidentAnchorsClearTheImpulseAndThePositionPassNeverPushes) {
  Body2DCore* box = Box({0.0f, 5.0f});
  box->velocity = {0.0f, -2.0f};
  auto* tether = static_cast<TetherConstraint2D*>(world->CreateConstraint(TetherTo(ground, box, {0.0f, 5.0f}, 1.0f)));
  tether->impulse = -3.0f;
  HandSolve2D coincident(ground, box, 1);
  tether->PrepareVelocities(coincident.data);
  tether->SolveVelocities(coincident.data);
  EXPECT_EQ(tether->impulse, 0.0f);
  EXPECT_EQ(coincident.motions[1].velocity, box->velocity);

  // Slack by 0.5: the position pass leaves it; stretched by 1: it pulls by at most the limit.
  for (float y : {4.5f, 3.0f}) {
    box->SetPose({0.0f, y}, 0.0f);
    HandSolve2D solve(ground, box, 0);
    tether->PrepareVelocities(solve.data);
    const bool solved = tether->SolvePositions(solve.data);
    const float moved = solve.poses[1].centre.y - y;
    if (y > 4.0f) {
      EXPECT_TRUE(solved);
      EXPECT_EQ(moved, 0.0f);
    } else {
      EXPECT_FALSE(solved);
      EXPECT_NEAR(moved, MaxPositionCorrection, 1e-5f);
    }
  }
}

}  // namespace
