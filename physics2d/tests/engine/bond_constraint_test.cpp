// The bond: rigid under gravity, between locked rotations, and soft.
#include <gtest/gtest.h>

#include <cmath>

#include "physics2d/engine/constraints/bond_constraint_2d.h"
#include "physics2d/tests/engine/constraint_fixture.h"

namespace {

using BondConstraintTest = ConstraintTest;

// Describes a bond that is satisfied as the bodies stand: one world point is taken into both local
// frames, and the present difference of angles becomes the rest angle. The bodies must therefore
// have their final poses before this is called.
BondConstraintDef2D BondAt(Body2DCore* a, Body2DCore* b, Float2 worldPoint) {
  auto definition = DefinitionBetween2D<BondConstraintDef2D>(kConstraintBond, a, b);
  definition.firstAnchor = a->transform.ApplyInverse(worldPoint);
  definition.secondAnchor = b->transform.ApplyInverse(worldPoint);
  definition.restAngle = b->motion.a - a->motion.a;
  return definition;
}

TEST_F(BondConstraintTest, RigidBondKeepsRelativePoseUnderGravity) {
  // Two boxes bonded side by side, the first hanging from the ground by a pivot at its corner.
  Body2DCore* first = Box({0.0f, 4.0f});
  Body2DCore* second = Box({0.5f, 4.0f});
  // The 0.3 turn gives the bond a rest angle other than zero, so a bond that merely lined the
  // boxes up would fail.
  second->SetPose({0.5f, 4.0f}, 0.3f);
  PivotConstraintDef2D pivot = PivotTo(first);
  pivot.firstAnchor = ground->transform.ApplyInverse({-0.25f, 4.25f});
  pivot.secondAnchor = first->transform.ApplyInverse({-0.25f, 4.25f});
  world->CreateConstraint(pivot);
  Constraint2D* bond = world->CreateConstraint(BondAt(first, second, {0.25f, 4.0f}));
  ASSERT_NE(bond, nullptr);
  const float restAngle = second->motion.a - first->motion.a;
  float worstGap = 0.0f, worstAngle = 0.0f;
  for (int step = 0; step < 240; ++step) {
    world->Advance(kConstraintTestStep2D, 8, 3);
    // The largest error over all 240 steps is kept, so a gap that opens and closes again still
    // counts.
    worstGap = std::fmax(worstGap, Length2D(bond->WorldAnchorB() - bond->WorldAnchorA()));
    worstAngle = std::fmax(worstAngle, std::fabs(second->motion.a - first->motion.a - restAngle));
  }
  EXPECT_LE(worstGap, LinearTolerance);
  EXPECT_LE(worstAngle, AngularTolerance);
  EXPECT_GT(std::fabs(first->motion.a), 0.1f);  // the pair swung
}

TEST_F(BondConstraintTest, LockedRotationsHoldOnlyThePoint) {
  Body2DCore* first = Box({0.0f, 3.0f}, 0.25f, true);
  Body2DCore* second = Box({1.0f, 3.0f}, 0.25f, true);
  // Only the first body moves, at 2 along y; shared between two equal masses that leaves 1 for
  // each.
  first->velocity = {0.0f, 2.0f};
  auto* bond = static_cast<BondConstraint2D*>(world->CreateConstraint(BondAt(first, second, {0.5f, 3.0f})));
  HandSolve2D solve(first, second, 0);
  bond->PrepareVelocities(solve.data);
  for (int pass = 0; pass < 4; ++pass) bond->SolveVelocities(solve.data);
  // With neither body able to turn there is nothing for an angular impulse to act on, so the third
  // component stays exactly zero.
  EXPECT_EQ(bond->pointImpulse.z, 0.0f);
  EXPECT_NEAR(solve.motions[0].velocity.y, solve.motions[1].velocity.y, 1e-5f);
  EXPECT_NEAR(solve.motions[1].velocity.y, 1.0f, 1e-5f);  // equal masses share the momentum
  // A big offset is closed in one position pass, no correction limit applying.
  solve.poses[1].centre = {1.0f, 4.0f};
  bond->SolvePositions(solve.data);
  // The first pass closes the gap of 1 in y, and the second must find nothing left to correct.
  EXPECT_TRUE(bond->SolvePositions(solve.data));
  EXPECT_NEAR(solve.poses[1].centre.y - solve.poses[0].centre.y, 0.0f, 1e-5f);
}

TEST_F(BondConstraintTest, SoftBondReportsNoAngularErrorInThePositionPass) {
  struct Case {
    float frequency;
    bool solved;
  };
  // A frequency of 0 makes the bond rigid, so the angle error of 0.5 is reported as unsolved. At 2
  // the angle is a spring's business, and the pass reports solved.
  for (const Case c : {Case{0.0f, false}, Case{2.0f, true}}) {
    Body2DCore* first = Box({0.0f, 3.0f});
    Body2DCore* second = Box({1.0f, 3.0f});
    BondConstraintDef2D definition = BondAt(first, second, {0.5f, 3.0f});
    definition.restAngle = 0.5f;  // the point is held, the angle is off by 0.5
    definition.springFrequency = c.frequency;
    auto* bond = static_cast<BondConstraint2D*>(world->CreateConstraint(definition));
    HandSolve2D solve(first, second, 0);
    bond->PrepareVelocities(solve.data);
    EXPECT_EQ(bond->SolvePositions(solve.data), c.solved) << c.frequency;
    if (c.solved) {
      // The soft bond leaves the angle exactly as it was; the position pass must not turn the body
      // towards 0.5.
      EXPECT_EQ(solve.poses[1].angle, 0.0f);
    }
    // Both bodies go, so the next case builds its pair in the same places without the old one
    // there.
    world->DestroyBody(first);
    world->DestroyBody(second);
  }
}

}  // namespace
