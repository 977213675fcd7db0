// The span: rigid under gravity, a soft spring's period, and coincident anchors.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics2d/engine/constraints/span_tether_constraints_2d.h"
#include "physics2d/tests/engine/constraint_fixture.h"

namespace {

using SpanConstraintTest = ConstraintTest;

// Checks the span between the ground body and a box in three ways: whole steps with a rigid span,
// whole steps with an undamped spring, and single solver calls with both anchors at one point.
// Each test takes its definition from SpanBetween, which turns world points into body-local
// anchors, so the bodies must already stand at their starting pose. The length is passed
// separately and need not match the distance between the points. The hand-solved parts call
// PrepareVelocities first and read results from the solver's arrays, not from the bodies.
SpanConstraintDef2D SpanBetween(Body2DCore* a, Body2DCore* b, Float2 worldA, Float2 worldB, float length) {
  auto definition = DefinitionBetween2D<SpanConstraintDef2D>(kConstraintSpan, a, b);
  definition.firstAnchor = a->transform.ApplyInverse(worldA);
  definition.secondAnchor = b->transform.ApplyInverse(worldB);
  definition.restLength = length;
  return definition;
}

TEST_F(SpanConstraintTest, RigidSpanHoldsItsLengthUnderGravity) {
  Body2DCore* box = Box({2.0f, 5.0f});
  // Anchored off the box's centre, so the span also turns it.
  Constraint2D* span = world->CreateConstraint(SpanBetween(ground, box, {0.0f, 5.0f}, {1.8f, 5.1f}, 2.0f));
  ASSERT_NE(span, nullptr);
  float worst = 0.0f;
  for (int step = 0; step < 240; ++step) {
    world->Advance(kConstraintTestStep2D, 8, 3);
    // The anchors start sqrt(1.8^2 + 0.1^2) = 1.803 apart, about 0.197 short of the length, and
    // the worst error is taken from the first step on, so that step must already close the gap.
    worst = std::fmax(worst, std::fabs(Length2D(span->WorldAnchorB() - span->WorldAnchorA()) - 2.0f));
  }
  EXPECT_LE(worst, LinearTolerance);
  EXPECT_LT(box->transform.position.y, 4.0f);  // it swung down
}

TEST_F(SpanConstraintTest, SoftSpanOscillatesAtItsFrequencyAndNeverCorrectsPositions) {
  Body2DCore* box = Box({0.0f, 3.0f});
  SpanConstraintDef2D definition = SpanBetween(ground, box, {0.0f, 5.0f}, {0.0f, 3.0f}, 2.0f);
  definition.springFrequency = 1.0f;
  definition.springDamping = 0.0f;
  auto* span = static_cast<SpanConstraint2D*>(world->CreateConstraint(definition));
  ASSERT_NE(span, nullptr);

  // k = m (2 pi f)^2, so the weight stretches the spring by g / (2 pi f)^2.
  const float omega = 2.0f * 3.14159265f;
  // That is 10 / 39.48 = 0.253, so the box swings about y = 2.747, starting from the unstretched
  // spring at y = 3.
  const float equilibrium = 3.0f - 10.0f / (omega * omega);
  std::vector<float> crossings;
  float previous = box->transform.position.y - equilibrium;
  for (int step = 1; step <= 60 * 6; ++step) {
    world->Advance(kConstraintTestStep2D, 8, 3);
    const float y = box->transform.position.y - equilibrium;
    if (previous < 0.0f && y >= 0.0f) {
      // Interpolates the upward crossing inside the step: from -0.01 to 0.03 at step 10, 0.03 /
      // 0.04 = 0.75 of a step is taken back, giving 9.25 steps. The divisor is positive because
      // previous is below zero and y is not.
      crossings.push_back(kConstraintTestStep2D * (static_cast<float>(step) - y / (y - previous)));
    }
    previous = y;
    // The position pass leaves every pose alone and reports success.
    HandSolve2D solve(ground, box, 1);
    span->PrepareVelocities(solve.data);
    const SolverPose2D before = solve.poses[1];
    ASSERT_TRUE(span->SolvePositions(solve.data));
    ASSERT_EQ(solve.poses[1].centre, before.centre);
    ASSERT_EQ(solve.poses[1].angle, before.angle);
  }
  ASSERT_GE(crossings.size(), 4u);
  // n crossings enclose n - 1 periods, so the four required above average at least three.
  const float period = (crossings.back() - crossings.front()) / static_cast<float>(crossings.size() - 1);
  EXPECT_NEAR(period, 1.0f, 0.05f);
}

TEST_F(SpanConstraintTest, CoincidentAnchorsApplyNoImpulse) {
  Body2DCore* box = Box({1.0f, 2.0f});
  box->velocity = {3.0f, -1.0f};
  box->spin = 2.0f;
  for (float frequency : {0.0f, 2.0f}) {
    // Both anchors lie on the box's centre, so the distance is 0 and gives no direction, although
    // the length asks for 1.
    SpanConstraintDef2D definition = SpanBetween(ground, box, {1.0f, 2.0f}, {1.0f, 2.0f}, 1.0f);
    definition.springFrequency = frequency;
    auto* span = static_cast<SpanConstraint2D*>(world->CreateConstraint(definition));
    span->impulse = 5.0f;  // a stored impulse along a zero direction changes nothing either
    HandSolve2D solve(ground, box, 1);
    span->PrepareVelocities(solve.data);
    span->SolveVelocities(solve.data);
    EXPECT_EQ(span->direction, (Float2{0.0f, 0.0f})) << frequency;
    EXPECT_EQ(solve.motions[1].velocity, box->velocity) << frequency;
    EXPECT_EQ(solve.motions[1].spin, box->spin) << frequency;
    world->DestroyConstraint(span);
  }
}

}  // namespace
