// The brake: no limits, a cut linear impulse, the torque limit and the setters.
#include <gtest/gtest.h>

#include <cmath>

#include "physics2d/engine/constraints/brake_offset_constraints_2d.h"
#include "physics2d/tests/engine/constraint_fixture.h"

namespace {

using BrakeConstraintTest = ConstraintTest;

BrakeConstraintDef2D BrakeOn(Body2DCore* ground, Body2DCore* body, float force, float torque) {
  auto definition = DefinitionBetween2D<BrakeConstraintDef2D>(kConstraintBrake, ground, body);
  definition.firstAnchor = ground->transform.ApplyInverse(body->transform.position);
  definition.forceLimit = force;
  definition.torqueLimit = torque;
  return definition;
}

TEST_F(BrakeConstraintTest, LimitsBoundTheImpulsesKeepingTheirDirection) {
  // A box of mass 0.25 moving at (3, 4) and spinning at 2: stopping it takes 1.25 linear.
  struct Case {
    float force;
    float torque;
    float linearLength;  // of the accumulated impulse
    bool spinStopped;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 0.0f, false},
      {6.0f, 0.0f, 0.1f, false},  // cut to dt * force
      {1000.0f, 1000.0f, 1.25f, true},
  };
  for (const Case& c : cases) {
    Body2DCore* box = Box({0.0f, 3.0f});
    box->velocity = {3.0f, 4.0f};
    box->spin = 2.0f;
    auto* brake = static_cast<BrakeConstraint2D*>(world->CreateConstraint(BrakeOn(ground, box, 1.0f, 1.0f)));
    brake->SetForceLimit(c.force);
    brake->SetTorqueLimit(c.torque);
    HandSolve2D solve(ground, box, 0);
    brake->PrepareVelocities(solve.data);
    for (int pass = 0; pass < 8; ++pass) brake->SolveVelocities(solve.data);
    EXPECT_NEAR(Length2D(brake->linearImpulse), c.linearLength, 1e-5f) << c.force;
    if (c.linearLength > 0.0f) {
      EXPECT_NEAR(Cross2D(brake->linearImpulse, box->velocity), 0.0f, 1e-5f);
      EXPECT_LT(Dot2D(brake->linearImpulse, box->velocity), 0.0f);
    } else {
      EXPECT_EQ(solve.motions[1].velocity, box->velocity);
      EXPECT_EQ(solve.motions[1].spin, box->spin);
    }
    EXPECT_EQ(std::fabs(solve.motions[1].spin) < 1e-5f, c.spinStopped) << c.force;
    EXPECT_LE(std::fabs(brake->angularImpulse), kConstraintTestStep2D * c.torque + 1e-6f);
    // Nothing is corrected in the position passes.
    const SolverPose2D before = solve.poses[1];
    EXPECT_TRUE(brake->SolvePositions(solve.data));
    EXPECT_EQ(solve.poses[1].centre, before.centre);
    world->DestroyBody(box);
  }
}

}  // namespace
