// The drag constraint: a limited pull, a body without mass, the fallback frequency, the spin
// damping, the moved origin and which calls wake.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "physics2d/engine/constraints/drag_constraint_2d.h"
#include "physics2d/engine/engine_constants.h"
#include "physics2d/tests/engine/constraint_fixture.h"

namespace {

using DragConstraintTest = ConstraintTest;

// The target takes the place of an anchor on the first body, and the second body is the one
// pulled, so the order of the two arguments matters. The pulled point is offset from the body's
// origin, so a pull can also turn the body.
DragConstraintDef2D DragOf(Body2DCore* ground, Body2DCore* body, Float2 target, float forceLimit) {
  auto definition = DefinitionBetween2D<DragConstraintDef2D>(kConstraintDrag, ground, body);
  definition.targetPoint = target;
  definition.secondAnchor = {0.1f, 0.1f};
  definition.forceLimit = forceLimit;
  return definition;
}

TEST_F(DragConstraintTest, PullsTheBodyToTheTargetWithinTheForceLimit) {
  Body2DCore* box = Box({0.0f, 3.0f});
  // Scaled by the mass, the limit stands for an acceleration of 40 whatever the box weighs.
  const float limit = 40.0f * box->mass;
  auto* drag = static_cast<DragConstraint2D*>(world->CreateConstraint(DragOf(ground, box, {3.0f, 5.0f}, limit)));
  float largest = 0.0f;
  // The peak is gathered after every step because the pull drops once the box has settled, so a
  // reading at the end would miss the moment the limit applied.
  for (int step = 0; step < 240; ++step) {
    world->Advance(kConstraintTestStep2D, 8, 3);
    largest = std::fmax(largest, Length2D(drag->ReactionForce(1.0f / kConstraintTestStep2D)));
  }
  // The small relative slack covers rounding when the step's impulse is turned back into a force.
  EXPECT_LE(largest, limit * (1.0f + 1e-5f));
  EXPECT_GT(largest, 0.9f * limit);  // the limit was reached on the way
  // Settled near the target, sagging by about g / (2 pi f)^2.
  EXPECT_LT(Length2D(drag->WorldAnchorB() - drag->TargetPoint()), 0.05f);
}

TEST_F(DragConstraintTest, BodyWithoutMassStaysAndEveryValueIsFinite) {
  Body2DCore* box = Box({0.0f, 3.0f});
  // The bodies are swapped here: the ground is in the pulled slot, so the constraint has no mass
  // to work against. A frequency of zero is added on top, putting both possible zero divisors into
  // one solve.
  auto* drag = static_cast<DragConstraint2D*>(world->CreateConstraint(DragOf(box, ground, {3.0f, 5.0f}, 100.0f)));
  drag->SetSpringFrequency(0.0f);
  HandSolve2D solve(box, ground, 1);
  drag->PrepareVelocities(solve.data);
  for (int pass = 0; pass < 8; ++pass) drag->SolveVelocities(solve.data);
  EXPECT_TRUE(drag->SolvePositions(solve.data));
  const float values[] = {drag->springSoftness, drag->springBias,           drag->impulse.x,
                          drag->impulse.y,      drag->effectiveMass.col1.x, drag->effectiveMass.col2.y,
                          drag->positionError.x};
  // One division by zero in the preparation would spread through the impulse as an infinity or
  // NaN, so the intermediate values are checked as well as the body.
  for (float value : values) EXPECT_TRUE(std::isfinite(value));
  EXPECT_EQ(solve.motions[1].velocity, (Float2{0.0f, 0.0f}));
  EXPECT_EQ(solve.poses[1].centre, ground->motion.c);
}

TEST_F(DragConstraintTest, LowFrequenciesBehaveAsTheFallbackAndSpinIsDampedBeforeTheWarmStart) {
  Body2DCore* box = Box({0.0f, 3.0f});
  // With a spin of exactly 1, the damped spin equals the damping factor itself, which allows the
  // exact comparison after PrepareVelocities.
  box->spin = 1.0f;
  auto solveWith = [&](float frequency) {
    auto* drag = static_cast<DragConstraint2D*>(world->CreateConstraint(DragOf(ground, box, {1.0f, 4.0f}, 500.0f)));
    drag->SetSpringFrequency(frequency);
    HandSolve2D solve(ground, box, 0);
    drag->PrepareVelocities(solve.data);
    EXPECT_EQ(solve.motions[1].spin, DragSpinDamping);
    drag->SolveVelocities(solve.data);
    // The fallback is used for the solve only; the frequency that was set stays stored.
    EXPECT_EQ(drag->springFrequency, frequency);
    const Float2 impulse = drag->impulse;
    // Each run gets a new constraint, so no impulse accumulated at one frequency can leak into the
    // next and spoil the exact comparison.
    world->DestroyConstraint(drag);
    return impulse;
  };
  const Float2 fallback = solveWith(DragFallbackFrequency);
  EXPECT_GT(Length2D(fallback), 0.0f);
  // DragMinFrequency itself is in the list: the bound belongs to the fallback side.
  for (float frequency : {0.0f, DragMinFrequency, -1.0f}) EXPECT_EQ(solveWith(frequency), fallback) << frequency;
  // Without this check, a solver that ignored the frequency altogether would pass the comparisons
  // above.
  EXPECT_NE(solveWith(2.0f * DragFallbackFrequency), fallback);
}

TEST_F(DragConstraintTest, MovingTheOriginMovesTheTarget) {
  Body2DCore* box = Box({0.0f, 3.0f});
  Constraint2D* drag = world->CreateConstraint(DragOf(ground, box, {3.0f, 5.0f}, 10.0f));
  drag->MoveOrigin({1.0f, 2.0f});
  // The target is reported as anchor A, and the shift is subtracted: (3, 5) - (1, 2) = (2, 3).
  EXPECT_EQ(drag->WorldAnchorA(), (Float2{2.0f, 3.0f}));
}

TEST_F(DragConstraintTest, OnlyMoveTargetWakesAndOnlyASleepingBody) {
  struct Case {
    const char* name;
    bool startAwake;
    std::function<void(DragConstraint2D*)> call;
    bool awakeAfter;
  };
  const Case cases[] = {
      {"move sleeping", false, [](DragConstraint2D* d) { d->MoveTarget({1.0f, 1.0f}); }, true},
      {"move awake", true, [](DragConstraint2D* d) { d->MoveTarget({1.0f, 1.0f}); }, true},
      {"force limit", false, [](DragConstraint2D* d) { d->SetForceLimit(2.0f); }, false},
      {"frequency", false, [](DragConstraint2D* d) { d->SetSpringFrequency(2.0f); }, false},
      {"damping", false, [](DragConstraint2D* d) { d->SetSpringDamping(2.0f); }, false},
  };
  for (const Case& c : cases) {
    Body2DCore* box = MakeBody(kBodyDynamic, {0.0f, 3.0f}, nullptr, c.startAwake);
    AddBox(box, 0.25f, 0.25f);
    // A nonzero marker: a wake that restarted the timer of an awake body would change it.
    box->sleepTimer = 0.25f;
    auto* drag = static_cast<DragConstraint2D*>(world->CreateConstraint(DragOf(ground, box, {3.0f, 5.0f}, 10.0f)));
    // Creating the constraint must not wake the body, or the sleeping cases would prove nothing
    // about the call under test.
    ASSERT_EQ(box->IsAwake(), c.startAwake) << c.name;
    c.call(drag);
    EXPECT_EQ(box->IsAwake(), c.awakeAfter) << c.name;
    // An awake body's sleep state is left alone.
    if (c.startAwake) {
      EXPECT_EQ(box->sleepTimer, 0.25f) << c.name;
    }
    world->DestroyBody(box);
  }
  // Apart from waking, MoveTarget has to store the new point.
  Body2DCore* box = Box({0.0f, 3.0f});
  auto* drag = static_cast<DragConstraint2D*>(world->CreateConstraint(DragOf(ground, box, {3.0f, 5.0f}, 10.0f)));
  drag->MoveTarget({4.0f, 6.0f});
  EXPECT_EQ(drag->TargetPoint(), (Float2{4.0f, 6.0f}));
}

}  // namespace
