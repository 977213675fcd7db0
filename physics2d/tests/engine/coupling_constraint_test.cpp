// The coupling: two pivots, a pivot with a rail, the drivers it refuses, and its destruction with
// a driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "physics2d/engine/constraints/brake_offset_constraints_2d.h"
#include "physics2d/engine/constraints/coupling_constraint_2d.h"
#include "physics2d/engine/constraints/drag_constraint_2d.h"
#include "physics2d/engine/constraints/span_tether_constraints_2d.h"
#include "physics2d/tests/engine/constraint_fixture.h"

namespace {

// Tests a constraint that ties the motion of two other constraints, its drivers, together by a
// ratio. The drivers are created first and handed to CouplingOf, and the coupling then works on
// the bodies those drivers move. Some tests step the whole world and compare angles and positions,
// while others call the solver passes directly on small hand-filled arrays. Gravity is off, so
// motion comes from the spins and velocities a test sets. The removal listener lets the last test
// count which constraints were destroyed as a consequence.
class CouplingConstraintTest : public ConstraintTest {
 protected:
  void SetUp() override {
    // The base set-up goes first, so that it cannot undo the gravity and callbacks set on the
    // world below.
    ConstraintTest::SetUp();
    world->gravity = {0.0f, 0.0f};
    world->SetRemovalCallbacks(&listener);
  }

  // Names no bodies, only drivers; the created coupling gets its bodies from them, as the first
  // test checks.
  CouplingConstraintDef2D CouplingOf(Constraint2D* first, Constraint2D* second, float ratio) {
    CouplingConstraintDef2D definition;
    definition.kind = kConstraintCoupling;
    definition.firstDriver = first;
    definition.secondDriver = second;
    definition.couplingRatio = ratio;
    return definition;
  }
};

TEST_F(CouplingConstraintTest, TwoPivotsTurnOppositeWaysWithRatioOne) {
  Body2DCore* first = Box({-2.0f, 3.0f});
  Body2DCore* second = Box({2.0f, 3.0f});
  Constraint2D* pivotA = world->CreateConstraint(PivotTo(first));
  Constraint2D* pivotB = world->CreateConstraint(PivotTo(second));
  Constraint2D* coupling = world->CreateConstraint(CouplingOf(pivotA, pivotB, 1.0f));
  ASSERT_NE(coupling, nullptr);
  // The coupled bodies are the ones the pivots turn, not the ground they are pinned to.
  EXPECT_EQ(coupling->firstBody, first);
  EXPECT_EQ(coupling->secondBody, second);
  // Only the first body is given a spin, so any turn of the second has to come through the
  // coupling.
  first->spin = 3.0f;
  for (int step = 0; step < 60; ++step) {
    world->Advance(kConstraintTestStep2D, 8, 3);
    // The coupling holds first angle + ratio * second angle at its starting value, which is zero
    // here as both boxes start unturned.
    ASSERT_NEAR(first->motion.a + second->motion.a, 0.0f, AngularTolerance) << step;
  }
  // The sum would also stay zero if nothing moved, so both bodies must have turned far, in
  // opposite directions.
  EXPECT_GT(first->motion.a, 0.5f);
  EXPECT_LT(second->motion.a, -0.5f);
}

TEST_F(CouplingConstraintTest, APivotTurnMovesTheRailBodyByTheRatio) {
  Body2DCore* wheel = Box({-2.0f, 3.0f}, 1.0f);  // heavy enough to drive the slider
  Body2DCore* slider = Box({2.0f, 3.0f});
  Constraint2D* pivot = world->CreateConstraint(PivotTo(wheel));
  Constraint2D* rail = world->CreateConstraint(RailTo(slider, {1.0f, 0.0f}));
  for (float ratio : {0.5f, 2.0f}) {
    // Both poses are put back before the coupling is made, so angle and translation start at zero
    // and the check below can compare their weighted sum with zero.
    slider->SetPose({2.0f, 3.0f}, 0.0f);
    wheel->SetPose({-2.0f, 3.0f}, 0.0f);
    // Clears the speed left from the previous ratio; the wheel's spin is simply overwritten
    // further down.
    slider->velocity = {0.0f, 0.0f};
    Constraint2D* coupling = world->CreateConstraint(CouplingOf(pivot, rail, ratio));
    wheel->spin = 2.0f;
    for (int step = 0; step < 30; ++step) world->Advance(kConstraintTestStep2D, 8, 3);
    const float translation = slider->transform.position.x - 2.0f;
    EXPECT_GT(std::fabs(translation), 0.05f) << ratio;
    // A positive turn pushes the slider towards negative x. With a ratio of 2, a wheel angle of
    // 0.4 goes with a translation of -0.2.
    EXPECT_NEAR(wheel->motion.a + ratio * translation, 0.0f, 2.0f * LinearTolerance) << ratio;
    // The pivot and rail are used again in the next round, and a coupling left on them would
    // enforce the old ratio against the new one.
    world->DestroyConstraint(coupling);
  }
}

TEST_F(CouplingConstraintTest, WarmStartIgnoresTheStepRatioAndPositionsAlwaysSucceed) {
  Body2DCore* first = Box({-2.0f, 3.0f});
  Body2DCore* second = Box({2.0f, 3.0f});
  Constraint2D* pivotA = world->CreateConstraint(PivotTo(first));
  Constraint2D* pivotB = world->CreateConstraint(PivotTo(second));
  auto* coupling = static_cast<CouplingConstraint2D*>(world->CreateConstraint(CouplingOf(pivotA, pivotB, 1.0f)));
  // The solver arrays of the two moving bodies and the ground, their common base.
  Body2DCore* bodies[3] = {first, second, ground};
  SolverPose2D poses[3];
  SolverMotion2D motions[3];
  // Refills all poses and motions on each call, so every pass starts from rest. The island index
  // is how a constraint finds its body in these arrays, so it has to match the slot the body is
  // written to.
  auto arrays = [&](uint8_t warmStart, float stepRatio) {
    for (int32_t i = 0; i < 3; ++i) {
      bodies[i]->islandIndex = i;
      poses[i] = {bodies[i]->motion.c, bodies[i]->motion.a};
      motions[i] = {{0.0f, 0.0f}, 0.0f};
    }
    return SolverData2D{{kConstraintTestStep2D, 60.0f, stepRatio, 8, 3, warmStart}, poses, motions};
  };
  for (float stepRatio : {1.0f, 0.5f, 2.0f}) {
    coupling->impulse = 0.01f;
    SolverData2D data = arrays(1, stepRatio);
    coupling->PrepareVelocities(data);
    // Scaling by the step ratio would leave 0.005 at 0.5 and 0.02 at 2; the stored impulse has to
    // stay exactly 0.01.
    EXPECT_EQ(coupling->impulse, 0.01f) << stepRatio;
    // A pivot side takes the impulse as pure spin, weighted by its body's inverse inertia. The
    // ratio is 1, so the second body gets the same formula.
    EXPECT_FLOAT_EQ(motions[0].spin, first->inertiaInverse * 0.01f) << stepRatio;
    EXPECT_FLOAT_EQ(motions[1].spin, second->inertiaInverse * 0.01f) << stepRatio;
    // The ground is the base of both drivers and gets pushed from both sides, yet must not turn.
    EXPECT_EQ(motions[2].spin, 0.0f);
  }
  // Far off its constant, the position pass corrects and still reports success.
  SolverData2D data = arrays(0, 1.0f);
  // One radian off a constant of zero. The boxes are equal, so the correction is shared evenly and
  // ends near 0.5 and -0.5.
  poses[0].angle = 1.0f;
  coupling->PrepareVelocities(data);
  EXPECT_TRUE(coupling->SolvePositions(data));
  EXPECT_NEAR(poses[0].angle + poses[1].angle, 0.0f, 1e-5f);
}

// One velocity pass of a coupling over four moving solver states (both bases dynamic and turned),
// for every pairing of driver kinds: afterwards the coupled velocity, taken from the Jacobians written
// out here, is zero, and a pivot side's two bodies keep their linear velocities (its row is angular).
TEST_F(CouplingConstraintTest, AVelocityPassZeroesTheCoupledVelocityForEveryPairingOfKinds) {
  struct Side {
    Body2DCore* base;
    Body2DCore* moving;
    Constraint2D* driver;
    bool rail;
  };
  // Builds one driver between two dynamic bodies. The bodies are turned by different angles before
  // any anchor is worked out, because the anchors are taken from the turned transforms.
  auto makeSide = [&](float x, bool rail) {
    Body2DCore* base = Box({x, 3.0f}, 0.5f);
    base->SetPose({x, 3.0f}, 0.3f);
    Body2DCore* moving = Box({x + 1.0f, 3.5f}, 0.25f);
    moving->SetPose({x + 1.0f, 3.5f}, -0.2f);
    Constraint2D* driver = nullptr;
    if (rail) {
      auto definition = DefinitionBetween2D<RailConstraintDef2D>(kConstraintRail, base, moving);
      definition.firstAnchor = base->transform.ApplyInverse(moving->transform.position);
      // Off the body's origin, so that the moving body's spin also has a lever arm along the rail.
      definition.secondAnchor = {0.1f, -0.05f};
      // Not of unit length. The check further down reads the axis from the created rail, not from
      // this definition.
      definition.slideAxis = {1.0f, 0.5f};
      driver = world->CreateConstraint(definition);
    } else {
      auto definition = DefinitionBetween2D<PivotConstraintDef2D>(kConstraintPivot, base, moving);
      definition.firstAnchor = base->transform.ApplyInverse(moving->transform.position);
      driver = world->CreateConstraint(definition);
    }
    return Side{base, moving, driver, rail};
  };
  const bool kinds[4][2] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const auto& kind : kinds) {
    const Side sides[2] = {makeSide(-4.0f, kind[0]), makeSide(4.0f, kind[1])};
    const float ratio = 0.7f;
    auto* coupling = static_cast<CouplingConstraint2D*>(
        world->CreateConstraint(CouplingOf(sides[0].driver, sides[1].driver, ratio)));
    ASSERT_NE(coupling, nullptr);
    // Moving bodies take slots 0 and 1 and bases 2 and 3, so side s has its base at s + 2; the
    // loops below depend on that.
    Body2DCore* bodies[4] = {sides[0].moving, sides[1].moving, sides[0].base, sides[1].base};
    SolverPose2D poses[4];
    SolverMotion2D motions[4];
    for (int32_t i = 0; i < 4; ++i) {
      bodies[i]->islandIndex = i;
      poses[i] = {bodies[i]->motion.c, bodies[i]->motion.a};
      // Every body gets a different motion, so a mixed-up slot shows. For two pivots the coupled
      // speed starts at (0.5 + 0.2) + 0.7 * (0.15 + 0.55) = 1.19, which the pass has to bring to
      // zero.
      motions[i] = {{0.3f * static_cast<float>(i) - 0.4f, 0.2f - 0.1f * static_cast<float>(i)},
                    0.5f - 0.35f * static_cast<float>(i)};
    }
    const SolverMotion2D before[4] = {motions[0], motions[1], motions[2], motions[3]};
    // Warm start is off, so the change in the motions comes from the velocity pass alone.
    SolverData2D data{{kConstraintTestStep2D, 60.0f, 1.0f, 8, 3, 0}, poses, motions};
    coupling->PrepareVelocities(data);
    coupling->SolveVelocities(data);

    float coupled = 0.0f;
    for (int32_t s = 0; s < 2; ++s) {
      const SolverMotion2D& moving = motions[s];
      const SolverMotion2D& base = motions[s + 2];
      float speed = moving.spin - base.spin;
      if (sides[s].rail) {
        const auto* rail = static_cast<const RailConstraint2D*>(sides[s].driver);
        const Rotation2D qBase = Rotation2D::FromAngle(poses[s + 2].angle);
        const Rotation2D qMoving = Rotation2D::FromAngle(poses[s].angle);
        const Float2 u = qBase.Apply(rail->slideAxis);
        const Float2 rBase = qBase.Apply(rail->firstAnchor - sides[s].base->motion.localCentre);
        const Float2 rMoving = qMoving.Apply(rail->secondAnchor - sides[s].moving->motion.localCentre);
        // The speed of the moving body along the rail as seen from the base: the difference in
        // linear velocity along the axis, plus what each body's spin adds through the arm from its
        // centre of mass to its anchor.
        speed = Dot2D(u, moving.velocity - base.velocity) + Cross2D(rMoving, u) * moving.spin -
                Cross2D(rBase, u) * base.spin;
      } else {
        for (int32_t body : {s, s + 2}) {
          EXPECT_EQ(motions[body].velocity.x, before[body].velocity.x) << kind[0] << kind[1] << body;
          EXPECT_EQ(motions[body].velocity.y, before[body].velocity.y) << kind[0] << kind[1] << body;
        }
      }
      // The ratio weighs the second side only, as in the definition.
      coupled += (s == 0 ? 1.0f : ratio) * speed;
    }
    EXPECT_NEAR(coupled, 0.0f, 1e-5f) << kind[0] << kind[1];
    EXPECT_NE(motions[0].spin, before[0].spin) << kind[0] << kind[1];
    // Only the coupling goes; bodies and drivers of earlier rounds stay, which does no harm
    // because this test does not step the world.
    world->DestroyConstraint(coupling);
  }
}

TEST_F(CouplingConstraintTest, ADisabledBaseKeepsTheCouplingOutOfTheStep) {
  // The first driver's base is a dynamic box, disabled: its pivot and the coupling sit out.
  Body2DCore* base = Box({-4.0f, 3.0f});
  Body2DCore* first = Box({-2.0f, 3.0f});
  Body2DCore* second = Box({2.0f, 3.0f});
  // Starts as a pivot to the ground and is then moved over to the box. The first anchor has to be
  // worked out again, since it is in the first body's own frame.
  PivotConstraintDef2D onBase = PivotTo(first);
  onBase.firstBody = base;
  onBase.firstAnchor = base->transform.ApplyInverse(first->transform.position);
  Constraint2D* pivotA = world->CreateConstraint(onBase);
  Constraint2D* pivotB = world->CreateConstraint(PivotTo(second));
  ASSERT_NE(world->CreateConstraint(CouplingOf(pivotA, pivotB, 1.0f)), nullptr);
  base->islandIndex = 1000;  // stale from no island: must never be read
  base->SetEnabled(false);
  first->spin = 3.0f;
  for (int step = 0; step < 10; ++step) world->Advance(kConstraintTestStep2D, 8, 3);
  // Ten steps at a spin of 3 make 30 step lengths of turn. An active coupling would have passed
  // part of that spin to the second box.
  EXPECT_NEAR(first->motion.a, 30.0f * kConstraintTestStep2D, 1e-4f);  // turns freely
  EXPECT_EQ(second->motion.a, 0.0f);
}

TEST_F(CouplingConstraintTest, DriversOtherThanPivotsAndRailsOfThisWorldAreRefused) {
  Body2DCore* box = Box({0.0f, 3.0f});
  Constraint2D* pivot = world->CreateConstraint(PivotTo(box));
  auto span = DefinitionBetween2D<SpanConstraintDef2D>(kConstraintSpan, ground, box);
  auto drag = DefinitionBetween2D<DragConstraintDef2D>(kConstraintDrag, ground, box);
  auto brake = DefinitionBetween2D<BrakeConstraintDef2D>(kConstraintBrake, ground, box);
  const ConstraintDef2D* others[] = {&span, &drag, &brake};
  for (const ConstraintDef2D* other : others) {
    Constraint2D* driver = world->CreateConstraint(*other);
    // Each of these constraints is valid by itself, so the refusals below come from its kind and
    // not from a bad definition.
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(world->CreateConstraint(CouplingOf(pivot, driver, 1.0f)), nullptr) << other->kind;
    // Tried in both places, so a check on the first driver alone would not pass.
    EXPECT_EQ(world->CreateConstraint(CouplingOf(driver, pivot, 1.0f)), nullptr) << other->kind;
  }
  EXPECT_EQ(world->CreateConstraint(CouplingOf(pivot, nullptr, 1.0f)), nullptr);

  // A pivot of another world.
  PhysicsWorld2D foreign({0.0f, 0.0f});
  BodyDescription2D description;
  // One description serves for both bodies: this one keeps the default type, and the next is made
  // after the type is changed to dynamic.
  Body2DCore* foreignGround = foreign.CreateBody(description);
  description.bodyType = kBodyDynamic;
  Body2DCore* foreignBox = foreign.CreateBody(description);
  auto foreignPivot = DefinitionBetween2D<PivotConstraintDef2D>(kConstraintPivot, foreignGround, foreignBox);
  Constraint2D* stranger = foreign.CreateConstraint(foreignPivot);
  ASSERT_NE(stranger, nullptr);
  EXPECT_EQ(world->CreateConstraint(CouplingOf(pivot, stranger, 1.0f)), nullptr);
  // The pivot, span, drag and brake. Refused couplings must leave nothing behind in the count, and
  // the stranger belongs to the other world.
  EXPECT_EQ(world->constraintCount, 4);
}

TEST_F(CouplingConstraintTest, DestroyingADriverDestroysItsCouplingsFirst) {
  // Destroyed through the driver, through the driver's moving body and through its base.
  for (int way = 0; way < 3; ++way) {
    Body2DCore* base = Box({-2.0f, 3.0f});
    Body2DCore* first = Box({-1.0f, 3.0f});
    Body2DCore* second = Box({2.0f, 3.0f});
    auto onBase = DefinitionBetween2D<PivotConstraintDef2D>(kConstraintPivot, base, first);
    // Both anchors are the same world point, halfway between the two boxes, written in each body's
    // own frame.
    onBase.firstAnchor = base->transform.ApplyInverse({-1.5f, 3.0f});
    onBase.secondAnchor = first->transform.ApplyInverse({-1.5f, 3.0f});
    Constraint2D* pivotA = world->CreateConstraint(onBase);
    Constraint2D* pivotB = world->CreateConstraint(PivotTo(second));
    Constraint2D* coupling = world->CreateConstraint(CouplingOf(pivotA, pivotB, 1.0f));
    ASSERT_NE(coupling, nullptr);
    coupling->WriteDescription();
    world->Advance(kConstraintTestStep2D, 8, 3);
    // Drops the events so far, so the count below covers just the one destruction that follows.
    listener.events.clear();
    if (way == 0) world->DestroyConstraint(pivotA);
    if (way == 1) world->DestroyBody(first);
    if (way == 2) world->DestroyBody(base);
    // The pivot of the second box is the sole survivor: the first pivot and the coupling are gone
    // whichever way was taken.
    EXPECT_EQ(world->constraintCount, 1) << way;
    const auto removed = std::count(listener.events.begin(), listener.events.end(), "constraint-removed");
    // What the caller destroys directly is not reported. Destroying the pivot itself reports the
    // coupling alone; destroying a body reports both the pivot and the coupling.
    EXPECT_EQ(removed, way == 0 ? 1 : 2) << way;
    // The rest of the world steps on; a coupling left behind would read freed records here.
    world->Advance(kConstraintTestStep2D, 8, 3);
    for (Constraint2D* c = world->constraintList; c != nullptr; c = c->nextConstraint) c->WriteDescription();
    while (world->bodyList != ground) world->DestroyBody(world->bodyList);
    // Removing the second box took the last pivot with it, so the next round starts with the
    // ground alone and its counts hold again.
    ASSERT_EQ(world->constraintCount, 0);
  }
}

}  // namespace
