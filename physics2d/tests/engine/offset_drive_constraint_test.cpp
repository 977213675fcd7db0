// The offset drive: catching up, damping only, and which setters wake.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "physics2d/engine/constraints/brake_offset_constraints_2d.h"
#include "physics2d/tests/engine/constraint_fixture.h"

namespace {

using OffsetDriveConstraintTest = ConstraintTest;

// The expected speeds below are met in full, so the limits of 1000 must not cut the drive's
// impulses short. The offset angle keeps its default, which the "same angle" case further down
// takes to be zero.
OffsetDriveConstraintDef2D DriveOn(Body2DCore* first, Body2DCore* second, float catchUp) {
  auto definition = DefinitionBetween2D<OffsetDriveConstraintDef2D>(kConstraintOffsetDrive, first, second);
  definition.offsetPosition = {1.0f, 0.0f};
  definition.forceLimit = 1000.0f;
  definition.torqueLimit = 1000.0f;
  definition.catchUpFactor = catchUp;
  return definition;
}

// The boxes are 1.5 apart and the offset asks for 1, so the error is 0.5 and the drive must pull
// the second box back. The speed after solving is minus the factor times the error over the step:
// factor 0.5 gives -0.25 per step, and factor 0 only damps the starting speed of 2 to zero.
TEST_F(OffsetDriveConstraintTest, CatchUpFactorScalesTheClosedError) {
  // The second box sits 0.5 beyond its offset and moves at 2 relative to the first.
  struct Case {
    float catchUp;
    float relativeSpeed;  // after solving
  };
  const Case cases[] = {{0.0f, 0.0f}, {1.0f, -0.5f / kConstraintTestStep2D}, {0.5f, -0.25f / kConstraintTestStep2D}};
  for (const Case& c : cases) {
    Body2DCore* first = Box({0.0f, 3.0f});
    Body2DCore* second = Box({1.5f, 3.0f});
    second->velocity = {2.0f, 0.0f};
    Constraint2D* drive = world->CreateConstraint(DriveOn(first, second, c.catchUp));
    HandSolve2D solve(first, second, 0);
    drive->PrepareVelocities(solve.data);
    // Preparing has to come first, since it sets up what the velocity passes work on; the repeated
    // passes let the result settle to within the tolerance.
    for (int pass = 0; pass < 8; ++pass) drive->SolveVelocities(solve.data);
    const Float2 relative = solve.motions[1].velocity - solve.motions[0].velocity;
    EXPECT_NEAR(relative.x, c.relativeSpeed, 1e-3f) << c.catchUp;
    EXPECT_NEAR(relative.y, 0.0f, 1e-4f);
    // The position pass reports success although the poses still hold the gap of 0.5: the drive
    // closes its error through velocity alone.
    EXPECT_TRUE(drive->SolvePositions(solve.data));
    world->DestroyBody(first);
    world->DestroyBody(second);
  }
}

TEST_F(OffsetDriveConstraintTest, OnlyChangedOffsetsWakeTheBodies) {
  struct Case {
    const char* name;
    std::function<void(OffsetDriveConstraint2D*)> set;
    bool wakes;
  };
  // The "same" cases repeat the values DriveOn leaves in the definition. The limits and the
  // catch-up factor do change here, from 1000 to 3 and from 0.3 to 0.9, and still must not wake
  // anything.
  const Case cases[] = {
      {"same position", [](OffsetDriveConstraint2D* d) { d->SetOffsetPosition({1.0f, 0.0f}); }, false},
      {"new position", [](OffsetDriveConstraint2D* d) { d->SetOffsetPosition({1.0f, 0.5f}); }, true},
      {"same angle", [](OffsetDriveConstraint2D* d) { d->SetOffsetAngle(0.0f); }, false},
      {"new angle", [](OffsetDriveConstraint2D* d) { d->SetOffsetAngle(0.2f); }, true},
      {"force limit", [](OffsetDriveConstraint2D* d) { d->SetForceLimit(3.0f); }, false},
      {"torque limit", [](OffsetDriveConstraint2D* d) { d->SetTorqueLimit(3.0f); }, false},
      {"catch-up", [](OffsetDriveConstraint2D* d) { d->SetCatchUpFactor(0.9f); }, false},
  };
  for (const Case& c : cases) {
    Body2DCore* first = MakeBody(kBodyDynamic, {0.0f, 3.0f}, nullptr, false);
    Body2DCore* second = MakeBody(kBodyDynamic, {1.0f, 3.0f}, nullptr, false);
    AddBox(first, 0.25f, 0.25f);
    AddBox(second, 0.25f, 0.25f);
    auto* drive = static_cast<OffsetDriveConstraint2D*>(world->CreateConstraint(DriveOn(first, second, 0.3f)));
    // Neither adding the boxes nor creating the drive may wake the pair; otherwise the check after
    // the setter would say nothing about the setter.
    ASSERT_FALSE(first->IsAwake());
    c.set(drive);
    EXPECT_EQ(first->IsAwake(), c.wakes) << c.name;
    EXPECT_EQ(second->IsAwake(), c.wakes) << c.name;
    world->DestroyBody(first);
    world->DestroyBody(second);
  }
  Body2DCore* box = Box({1.0f, 3.0f});
  auto* drive = static_cast<OffsetDriveConstraint2D*>(world->CreateConstraint(DriveOn(ground, box, 0.3f)));
  drive->SetOffsetPosition({2.0f, 1.0f});
  // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(drive->OffsetPosition(), (Float2{2.0f, 1.0f}));
  EXPECT_FALSE(ground->IsAwake());  // a static body is put to rest instead
}

}  // namespace
