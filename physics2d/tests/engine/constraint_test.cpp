// The constraint kinds: the factory and the shared solver conventions, then the pivot, the rail and
// the suspension, in worlds of the world fixture and on hand-built solver arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "physics2d/engine/engine_tunables.h"
#include "physics2d/tests/engine/constraint_fixture.h"

namespace {

// Checks constraints by three routes: whole steps through the world's Advance, one island solved
// by hand, and direct calls to PrepareVelocities, SolveVelocities and SolvePositions on the arrays
// of HandSolve2D. On the direct route prepare comes first, since it settles the impulses and limit
// state the later passes work from. Results show in the arrays there, while the bodies keep their
// own motion; after world steps they are read from the bodies. Impulses and limit states are read
// from the constraints' own fields, and expected values are worked out from mass, step and
// gravity. Sleeping is off unless a test turns it on.
constexpr float kPi = 3.14159265359f;
constexpr float kSixtieth = 1.0f / 60.0f;

// A constraint without rows of its own that runs a callback in each of the solver's calls, so a
// test sees every pass and what the constraints before it left behind.
class ProbeConstraint2D final : public Constraint2D {
 public:
  // Only the two solve calls are overridden, so whatever else the solver asks of a constraint is
  // answered by the base class.
  explicit ProbeConstraint2D(const ConstraintDef2D& definition) : Constraint2D(definition) {}
  ~ProbeConstraint2D() override {
    // The flag lives outside the probe, so a test can still read it once the probe is gone. Probes
    // that leave the pointer null report nothing.
    if (destroyed != nullptr) *destroyed = true;
  }
  // Constraints are solved in the order they were added, so a probe added after a pivot runs its
  // callback on the impulses the pivot has just reached in that same pass.
  void SolveVelocities(SolverData2D&) override {
    ++velocityCalls;
    if (afterVelocity) afterVelocity();
  }
  // Always reporting success means the probe never asks for a further position pass. Its count is
  // therefore the number of passes the rest of the island needed.
  bool SolvePositions(SolverData2D&) override {
    ++positionCalls;
    return true;
  }

  int velocityCalls = 0;
  int positionCalls = 0;
  std::function<void()> afterVelocity;
  bool* destroyed = nullptr;
};

// ---- The factory and the shared conventions ----

TEST_F(ConstraintTest, OnlyKnownKindsAreCreatedAndAnUnknownKindFreesNothing) {
  Body2DCore* box = Box({0.0f, 2.0f});
  // None of these codes names a kind, and -1 covers a negative one. The definition is otherwise a
  // valid pivot, so the kind alone causes the refusal, which must leave neither a count in the
  // world nor a link on the body.
  for (int32_t kind : {0, 12, -1}) {
    PivotConstraintDef2D definition = PivotTo(box);
    definition.kind = kind;
    EXPECT_EQ(world->CreateConstraint(definition), nullptr) << kind;
  }
  EXPECT_EQ(world->constraintCount, 0);
  EXPECT_EQ(box->constraintLinks, nullptr);

  const PivotConstraintDef2D pivot = PivotTo(box);
  const RailConstraintDef2D rail = RailTo(box, {1.0f, 0.0f});
  const SuspensionConstraintDef2D suspension = SuspensionTo(box, {0.0f, 1.0f});
  // Going through base pointers shows that the factory chooses the class by the kind field and not
  // by the static type of the argument.
  const ConstraintDef2D* definitions[] = {&pivot, &rail, &suspension};
  for (const ConstraintDef2D* definition : definitions) {
    Constraint2D* constraint = world->CreateConstraint(*definition);
    ASSERT_NE(constraint, nullptr);
    EXPECT_EQ(constraint->kind, definition->kind);
    EXPECT_EQ(constraint->firstBody, ground);
    EXPECT_EQ(constraint->secondBody, box);
    // All three constraints read 0 right after creation, so this index is not a running number
    // given out by the factory.
    EXPECT_EQ(constraint->listIndex, 0);
    // The head of the body's links is the constraint just made on each round, so new links go in
    // at the front. Each body's link names the opposite body as the other one.
    EXPECT_EQ(box->constraintLinks->constraint, constraint);
    EXPECT_EQ(box->constraintLinks->other, ground);
    EXPECT_EQ(ground->constraintLinks->other, box);
  }
  EXPECT_EQ(world->constraintCount, 3);
  while (world->constraintList != nullptr) world->DestroyConstraint(world->constraintList);
  // Destroying a constraint also takes its links off the bodies; after the third one the box has
  // none left.
  EXPECT_EQ(box->constraintLinks, nullptr);

  // A record whose code names no kind: the destructor runs and nothing goes back to the pool (the
  // record is not the pool's, so a return would be a bad free under the sanitizers).
  ConstraintDef2D unknown;
  // CreateConstraint refuses this code, as shown above, so the record has to be built by hand to
  // reach Destroy with it.
  unknown.kind = 12;
  unknown.firstBody = ground;
  unknown.secondBody = box;
  // Raw aligned bytes on the stack hold the probe, so its destructor runs only through Destroy. A
  // plain local would be destroyed a second time at the end of the scope.
  alignas(ProbeConstraint2D) unsigned char storage[sizeof(ProbeConstraint2D)];
  ProbeConstraint2D* probe = new (storage) ProbeConstraint2D(unknown);
  bool destroyed = false;
  probe->destroyed = &destroyed;
  Constraint2D::Destroy(probe, *world);
  EXPECT_TRUE(destroyed);
}

TEST_F(ConstraintTest, ReactionsAtZeroInverseStepAndNoWarmStartFromStoredImpulses) {
  Body2DCore* box = Box({0.5f, 2.0f});
  // The motion is non-zero so that the unchanged values checked below are the body's own and not
  // just a zeroed array.
  box->velocity = {1.0f, -2.0f};
  box->spin = 3.0f;
  PivotConstraintDef2D pivotDefinition = PivotTo(box);
  pivotDefinition.driveOn = 1;
  pivotDefinition.limitOn = 1;
  pivotDefinition.lowerLimit = -1.0f;
  pivotDefinition.upperLimit = 1.0f;
  RailConstraintDef2D railDefinition = RailTo(box, {1.0f, 0.0f});
  railDefinition.driveOn = 1;
  railDefinition.limitOn = 1;
  railDefinition.lowerLimit = -1.0f;
  // The rail is anchored at the box's centre, so its translation starts at 0, already above this
  // upper limit of -0.5. The pivot's angle of 0 lies inside its range instead.
  railDefinition.upperLimit = -0.5f;
  SuspensionConstraintDef2D suspensionDefinition = SuspensionTo(box, {0.0f, 1.0f});
  suspensionDefinition.driveOn = 1;
  // A suspension with neither spring nor drive drops its impulses even when warm starting is on.
  // Having both here makes the zeros below come from the warm start flag.
  suspensionDefinition.springFrequency = 4.0f;
  suspensionDefinition.springDamping = 0.5f;
  auto* pivot = static_cast<PivotConstraint2D*>(world->CreateConstraint(pivotDefinition));
  auto* rail = static_cast<RailConstraint2D*>(world->CreateConstraint(railDefinition));
  auto* suspension = static_cast<SuspensionConstraint2D*>(world->CreateConstraint(suspensionDefinition));
  const Constraint2D* all[] = {pivot, rail, suspension};

  // Each component gets its own value so that the reactions tell them apart: at an inverse step of
  // 60 the pivot's limit impulse of 3 reads as a torque of 180 and its drive impulse of 4 as 240.
  auto storeImpulses = [&] {
    pivot->pointImpulse = {1.0f, 2.0f, 3.0f};
    pivot->driveImpulse = 4.0f;
    rail->pointImpulse = {1.0f, 2.0f, 3.0f};
    rail->driveImpulse = 4.0f;
    suspension->lineImpulse = 1.0f;
    suspension->springImpulse = 2.0f;
    suspension->driveImpulse = 3.0f;
  };

  // With warm starting off every kind starts from zero and leaves the motions alone.
  storeImpulses();
  for (Constraint2D* constraint : {static_cast<Constraint2D*>(pivot), static_cast<Constraint2D*>(rail),
                                   static_cast<Constraint2D*>(suspension)}) {
    // Fresh arrays for each constraint keep one kind's changes out of the next one's check. The
    // box is the second body, hence index 1.
    HandSolve2D solve(ground, box, 0);
    constraint->PrepareVelocities(solve.data);
    EXPECT_EQ(solve.motions[1].velocity, box->velocity) << constraint->kind;
    EXPECT_EQ(solve.motions[1].spin, box->spin) << constraint->kind;
  }
  EXPECT_EQ(pivot->pointImpulse.x, 0.0f);
  EXPECT_EQ(pivot->pointImpulse.z, 0.0f);
  EXPECT_EQ(pivot->driveImpulse, 0.0f);
  EXPECT_EQ(rail->pointImpulse.y, 0.0f);
  EXPECT_EQ(rail->driveImpulse, 0.0f);
  EXPECT_EQ(suspension->lineImpulse, 0.0f);
  EXPECT_EQ(suspension->springImpulse, 0.0f);
  EXPECT_EQ(suspension->driveImpulse, 0.0f);

  // With it on the stored impulses are scaled by the step ratio and applied.
  storeImpulses();
  {
    // The stored y impulse of 2 times the ratio 0.5 gives 1, which is kept as the new impulse and
    // also added to the box's velocity as massInverse * 1. It has a positive sign because the box
    // is the second body.
    HandSolve2D solve(ground, box, 1, 0.5f);
    pivot->PrepareVelocities(solve.data);
    EXPECT_FLOAT_EQ(pivot->pointImpulse.y, 1.0f);
    EXPECT_FLOAT_EQ(solve.motions[1].velocity.y, box->velocity.y + box->massInverse * 1.0f);
  }

  // The impulses are set again because the calls above cleared or scaled them. A reaction is
  // impulse times inverse step, so an inverse step of 0 must give exactly zero even with impulses
  // stored.
  storeImpulses();
  for (const Constraint2D* constraint : all) {
    EXPECT_EQ(constraint->ReactionForce(0.0f), (Float2{0.0f, 0.0f})) << constraint->kind;
    EXPECT_EQ(constraint->ReactionTorque(0.0f), 0.0f) << constraint->kind;
    EXPECT_GT(LengthSquared2D(constraint->ReactionForce(60.0f)), 0.0f) << constraint->kind;
  }
  // The pivot's torque is its limit's alone; the suspension's is its drive's.
  EXPECT_FLOAT_EQ(pivot->ReactionTorque(60.0f), 3.0f * 60.0f);
  EXPECT_FLOAT_EQ(pivot->DriveTorque(60.0f), 4.0f * 60.0f);
  EXPECT_FLOAT_EQ(suspension->ReactionTorque(60.0f), 3.0f * 60.0f);
}

TEST_F(ConstraintTest, AConstraintToAStaticBodyMovesOnlyTheDynamicBody) {
  // The copy is compared for exact equality, with no tolerance: a static body must not pick up
  // even a rounding error from thirty steps of three constraints.
  const Transform2D groundBefore = ground->transform;
  Body2DCore* pivotBox = Box({-4.0f, 3.0f});
  Body2DCore* railBox = Box({0.0f, 3.0f});
  Body2DCore* suspensionBox = Box({4.0f, 3.0f});
  PivotConstraintDef2D pivot = PivotTo(pivotBox);
  // The ground's anchor is at the box's starting centre, so the two anchors begin 0.5 apart and
  // the pivot has to draw them together while the box falls.
  pivot.secondAnchor = {0.5f, 0.0f};  // off the anchor: the box swings down
  RailConstraintDef2D rail = RailTo(railBox, {1.0f, 1.0f});
  SuspensionConstraintDef2D suspension = SuspensionTo(suspensionBox, {1.0f, 0.0f});
  // The line is level, so gravity has no part along it: 2 units a second for 30 steps, half a
  // second, carries the box about 1 unit, well past the 0.5 asked for below.
  suspensionBox->velocity = {2.0f, 0.0f};
  world->CreateConstraint(pivot);
  world->CreateConstraint(rail);
  world->CreateConstraint(suspension);
  for (int step = 0; step < 30; ++step) world->Advance(kSixtieth, 8, 3);

  EXPECT_EQ(ground->transform.position, groundBefore.position);
  EXPECT_EQ(ground->transform.rotation.s, groundBefore.rotation.s);
  EXPECT_EQ(ground->velocity, (Float2{0.0f, 0.0f}));
  EXPECT_EQ(ground->spin, 0.0f);
  for (Body2DCore* box : {pivotBox, railBox}) EXPECT_LT(box->transform.position.y, 3.0f - 0.05f);
  // The rail box slid down its diagonal, the suspension box rolled on along its line.
  EXPECT_GT(suspensionBox->transform.position.x, 4.0f + 0.5f);
  // Points on the (1, 1) line through (0, 3) satisfy x = y - 3, so this measures how far the box
  // has strayed off its rail.
  EXPECT_NEAR(railBox->transform.position.x, railBox->transform.position.y - 3.0f, 3.0f * LinearTolerance);
  EXPECT_NEAR(suspensionBox->transform.position.y, 3.0f, 3.0f * LinearTolerance);
}

TEST_F(ConstraintTest, DescriptionsGoThroughTheEngineLog) {
  Body2DCore* box = Box({0.0f, 2.0f});
  PivotConstraintDef2D definition = PivotTo(box);
  definition.upperLimit = 0.75f;
  Constraint2D* pivot = world->CreateConstraint(definition);
  testing::internal::CaptureStdout();
  pivot->WriteDescription();
  const std::string text = testing::internal::GetCapturedStdout();
  // Numbers are written in exponent form, so 0.75 appears with the mantissa 7.5 and only that
  // beginning is searched for.
  EXPECT_NE(text.find("upperLimit = 7.5"), std::string::npos) << text;
  // Checks the order of the text: a field shared by all kinds stands before the pivot's own
  // fields, and listIndex follows them.
  EXPECT_LT(text.find("bodiesCollide"), text.find("firstAnchor"));
  EXPECT_LT(text.find("driveTorqueLimit"), text.find("listIndex"));
}

// ---- Pivot ----

TEST_F(ConstraintTest, PivotPendulumKeepsItsAnchorAndSwingsWithThePendulumPeriod) {
  const Float2 pivotPoint = {0.0f, 3.0f};
  const float start = 0.1f;
  BodyDescription2D description;
  description.bodyType = kBodyDynamic;
  // The bob starts exactly one unit from the pivot, turned 0.1 radians to the right of straight
  // down, small enough for the small-angle period formula to hold.
  description.position = {pivotPoint.x + std::sin(start), pivotPoint.y - std::cos(start)};
  Body2DCore* bob = world->CreateBody(description);
  CircleShape2D circle;
  circle.radius = 0.05f;
  // Density is one over the circle's area, so the mass comes out as 1. The radius is small because
  // a disc adds r * r / 2 = 0.00125 to the unit length squared, which hardly alters the period of
  // a point mass.
  AddShape(bob, circle, 1.0f / (kPi * 0.05f * 0.05f));
  ASSERT_NEAR(bob->mass, 1.0f, 1e-4f);

  auto definition = DefinitionBetween2D<PivotConstraintDef2D>(kConstraintPivot, ground, bob);
  definition.firstAnchor = ground->transform.ApplyInverse(pivotPoint);
  // Both anchors come from the same world point, so the gap starts at zero and any gap measured
  // later was made by the solver.
  definition.secondAnchor = bob->transform.ApplyInverse(pivotPoint);
  Constraint2D* pivot = world->CreateConstraint(definition);

  // Times at which the bob crosses the vertical from left to right, interpolated within a step.
  std::vector<float> crossings;
  float previousX = bob->transform.position.x - pivotPoint.x;
  float worstGap = 0.0f;
  // Twelve seconds hold about six periods of 1.987. The bob starts on the right, so its first
  // left-to-right crossing comes after three quarters of a period, near 1.49 seconds, and six
  // crossings fit in the run.
  for (int step = 1; step <= 60 * 12; ++step) {
    world->Advance(kSixtieth, 8, 3);
    worstGap = std::fmax(worstGap, Length2D(pivot->WorldAnchorA() - pivot->WorldAnchorB()));
    const float x = bob->transform.position.x - pivotPoint.x;
    if (previousX < 0.0f && x >= 0.0f) {
      // The fraction is the part of the step that lies after the crossing. With previousX = -0.01
      // and x = 0.03 it is 0.03 / 0.04 = 0.75, so the crossing is at step - 0.75. The condition
      // above keeps the divisor positive.
      crossings.push_back(kSixtieth * (static_cast<float>(step) - x / (x - previousX)));
    }
    previousX = x;
  }
  EXPECT_LT(worstGap, 3.0f * LinearTolerance);
  ASSERT_GE(crossings.size(), 5u);
  // Averaging over all the gaps between first and last crossing, one fewer than the crossings,
  // spreads out the remaining timing error.
  const float period = (crossings.back() - crossings.front()) / static_cast<float>(crossings.size() - 1);
  // The period is 2 pi sqrt(length / gravity) with length 1 and gravity 10, about 1.987 seconds,
  // and may be off by three percent.
  EXPECT_NEAR(period, 2.0f * kPi * std::sqrt(0.1f), 0.03f * 1.987f);
}

TEST_F(ConstraintTest, PivotLimitsHoldAgainstItsDriveWithinTheTorqueBound) {
  Body2DCore* arm = Box({0.0f, 3.0f});
  // The arm is put to rest before the pivot is created and is still asleep at the first check
  // below, so creation by itself does not wake it.
  arm->PutToRest();
  PivotConstraintDef2D definition = PivotTo(arm);
  definition.limitOn = 1;
  definition.lowerLimit = -0.5f;
  definition.upperLimit = 0.5f;
  definition.driveOn = 1;
  definition.driveSpeed = 2.0f;
  definition.driveTorqueLimit = 3.0f;
  auto* pivot = static_cast<PivotConstraint2D*>(world->CreateConstraint(definition));

  // Setters: an unchanged range wakes nobody, a drive setter always wakes, and the static first
  // body it wakes is put to rest.
  ground->accumulatedForce = {1.0f, 1.0f};
  // Non-zero leftovers act as markers: they survive a setter that does nothing and are wiped when
  // the ground is put back to rest.
  ground->accumulatedTorque = 1.0f;
  pivot->SetLimitRange(-0.5f, 0.5f);
  EXPECT_FALSE(arm->IsAwake());
  EXPECT_EQ(ground->accumulatedTorque, 1.0f);
  // This is the speed the definition already gave, so the waking does not depend on the value
  // changing.
  pivot->SetDriveSpeed(2.0f);
  EXPECT_TRUE(arm->IsAwake());
  EXPECT_FALSE(ground->IsAwake());
  EXPECT_EQ(ground->accumulatedForce, (Float2{0.0f, 0.0f}));
  EXPECT_EQ(ground->accumulatedTorque, 0.0f);

  // Between two dynamic bodies the drive setter wakes both.
  {
    Body2DCore* left = Box({-5.0f, 3.0f});
    Body2DCore* right = Box({-4.0f, 3.0f});
    // The copied anchors belong to the ground and the arm, which does not matter because this pair
    // is never stepped. Only its setters are called.
    PivotConstraintDef2D pair = definition;
    pair.firstBody = left;
    pair.secondBody = right;
    auto* between = static_cast<PivotConstraint2D*>(world->CreateConstraint(pair));
    left->PutToRest();
    right->PutToRest();
    between->SetLimitRange(-0.5f, 0.5f);
    between->SetLimitOn(true);
    EXPECT_FALSE(left->IsAwake() || right->IsAwake());
    between->SetDriveSpeed(2.0f);
    EXPECT_TRUE(left->IsAwake() && right->IsAwake());
    world->DestroyConstraint(between);
    world->DestroyBody(left);
    world->DestroyBody(right);
  }

  // A torque limit becomes an impulse limit for one step: 3 / 60 = 0.05.
  const float bound = kSixtieth * definition.driveTorqueLimit;
  ProbeConstraint2D probe(PivotTo(arm));
  int upperPasses = 0;
  // The bound is checked after every velocity pass, not just at the end of a step. An upper limit
  // may only push the angle back down, so its impulse must never be positive.
  probe.afterVelocity = [&] {
    EXPECT_LE(std::fabs(pivot->driveImpulse), bound * (1.0f + 1e-6f));
    if (pivot->limitState == kLimitAtUpper) {
      ++upperPasses;
      EXPECT_LE(pivot->pointImpulse.z, 0.0f);
    }
  };
  for (int step = 0; step < 120; ++step) {
    SolveIsland({ground, arm}, {pivot, &probe});
    EXPECT_LE(pivot->RelativeAngle(), 0.5f + AngularTolerance) << step;
  }
  EXPECT_EQ(pivot->limitState, kLimitAtUpper);
  // There are 120 steps of 8 passes, 960 in all, and more than half must be spent at the limit. At
  // 2 radians a second the arm needs at least 15 steps to turn 0.5.
  EXPECT_GT(upperPasses, 8 * 60);
  EXPECT_FLOAT_EQ(pivot->driveImpulse, bound);  // the drive pushes at its bound against the limit
  EXPECT_NEAR(Length2D(pivot->WorldAnchorA() - pivot->WorldAnchorB()), 0.0f, LinearTolerance);

  // A changed range clears the limit impulse and wakes.
  pivot->pointImpulse.z = -1.0f;
  arm->PutToRest();
  // Only the upper limit differs from the current range, and that is enough to drop the planted
  // impulse, which belonged to the old limit.
  pivot->SetLimitRange(-0.5f, 0.25f);
  EXPECT_EQ(pivot->pointImpulse.z, 0.0f);
  EXPECT_TRUE(arm->IsAwake());
}

TEST_F(ConstraintTest, PivotEqualLimitsTurnTowardsTheirAngleByAtMostTheCorrectionLimit) {
  Body2DCore* box = Box({0.0f, 3.0f});
  PivotConstraintDef2D definition = PivotTo(box);
  definition.limitOn = 1;
  definition.lowerLimit = 0.6f;
  // The two limits differ by half the band within which they count as one, so the pivot treats
  // them as a fixed angle rather than a range.
  definition.upperLimit = 0.6f + 0.5f * AngularLimitBand;
  auto* pivot = static_cast<PivotConstraint2D*>(world->CreateConstraint(definition));
  // Corrections gather in the poses of these arrays, so repeated passes continue from each other
  // without a world step.
  HandSolve2D solve(ground, box, 0);
  pivot->PrepareVelocities(solve.data);
  EXPECT_EQ(pivot->limitState, kLimitEqual);
  float angle = 0.0f;
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_FALSE(pivot->SolvePositions(solve.data));
    // The box starts 0.6 away from its angle, so each of the first three passes is cut to the
    // largest allowed turn and reports that it is not done. The later passes cover the rest.
    EXPECT_NEAR(solve.poses[1].angle - angle, MaxAngleCorrection, 1e-5f) << pass;
    angle = solve.poses[1].angle;
  }
  for (int pass = 0; pass < 3; ++pass) pivot->SolvePositions(solve.data);
  EXPECT_NEAR(solve.poses[1].angle, 0.6f, 1e-4f);
  EXPECT_TRUE(pivot->SolvePositions(solve.data));
}

TEST_F(ConstraintTest, PivotWithLockedRotationHoldsOnlyThePoint) {
  Body2DCore* box = Box({0.0f, 3.0f}, 0.25f, true);
  // Both bodies now have zero inverse inertia, so no impulse can change the angle between them;
  // the drive and the limit asked for below have nothing to act on.
  ASSERT_EQ(box->inertiaInverse, 0.0f);
  PivotConstraintDef2D definition = PivotTo(box);
  // The anchors start 0.3 apart, so the box must really be moved by the point row for the final
  // position to be right.
  definition.firstAnchor = ground->transform.ApplyInverse({0.3f, 3.0f});
  definition.driveOn = 1;
  definition.driveSpeed = 5.0f;
  definition.driveTorqueLimit = 100.0f;
  definition.limitOn = 1;
  auto* pivot = static_cast<PivotConstraint2D*>(world->CreateConstraint(definition));
  for (int step = 0; step < 30; ++step) {
    world->Advance(kSixtieth, 8, 3);
    EXPECT_EQ(pivot->driveImpulse, 0.0f);
    EXPECT_EQ(pivot->limitState, kLimitInactive);
  }
  EXPECT_EQ(box->spin, 0.0f);
  EXPECT_NEAR(box->transform.position.x, 0.3f, LinearTolerance);
  EXPECT_NEAR(box->transform.position.y, 3.0f, LinearTolerance);
}

TEST_F(ConstraintTest, PositionPassesContinueUntilThePivotIsSolvedToo) {
  // A box resting on the ground within the accepted error, pinned by a pivot whose anchors are
  // 0.1 apart: the contacts succeed in the first pass, the pivot only in the second.
  Body2DCore* box = MakeBody(kBodyDynamic, {0.0f, 0.5f + 0.015f});
  AddBox(box, 0.5f, 0.5f);
  UpdateLocked();
  ASSERT_EQ(world->contacts.contactCount, 1);
  PivotConstraintDef2D definition = PivotTo(box);
  definition.firstAnchor = definition.firstAnchor + Float2{0.1f, 0.0f};
  auto* pivot = static_cast<PivotConstraint2D*>(world->CreateConstraint(definition));
  ProbeConstraint2D probe(PivotTo(box));
  {
    Island2D island(2, 1, 2, &world->stepStack, nullptr);
    island.Add(box);
    island.Add(ground);
    island.Add(world->contacts.contactList);
    island.Add(pivot);
    island.Add(&probe);
    StepTimings2D timings{};
    // Gravity and warm starting are off, so the box moves only through corrections, and up to ten
    // position passes are allowed.
    island.Solve(&timings, StepInfo2D{kSixtieth, 60.0f, 1.0f, 8, 10, 0}, {0.0f, 0.0f}, false);
  }
  // Stopping on the contacts alone would give 1, and running every allowed pass would give 10.
  EXPECT_EQ(probe.positionCalls, 2);
  EXPECT_NEAR(box->transform.position.x, 0.1f, LinearTolerance);
}

// ---- Rail ----

TEST_F(ConstraintTest, RailAxisIsNormalisedUnlessItIsZero) {
  Body2DCore* zeroBox = Box({-3.0f, 4.0f});
  Body2DCore* longBox = Box({0.0f, 4.0f});
  Body2DCore* unitBox = Box({3.0f, 4.0f});
  for (Body2DCore* box : {zeroBox, longBox, unitBox}) {
    box->spin = 4.0f;
    box->velocity = {1.0f, 0.5f};
  }
  auto* zero = static_cast<RailConstraint2D*>(world->CreateConstraint(RailTo(zeroBox, {0.0f, 0.0f})));
  auto* longAxis = static_cast<RailConstraint2D*>(world->CreateConstraint(RailTo(longBox, {0.0f, 5.0f})));
  auto* unit = static_cast<RailConstraint2D*>(world->CreateConstraint(RailTo(unitBox, {0.0f, 1.0f})));
  // A zero axis has no direction to normalise and must stay zero instead of turning into a
  // division by zero.
  EXPECT_EQ(zero->slideAxis, (Float2{0.0f, 0.0f}));
  EXPECT_EQ(zero->normalAxis, (Float2{0.0f, 0.0f}));
  EXPECT_FLOAT_EQ(longAxis->slideAxis.y, 1.0f);
  // The normal is the slide axis turned a quarter turn anticlockwise, so (0, 1) gives (-1, 0).
  EXPECT_FLOAT_EQ(longAxis->normalAxis.x, -1.0f);

  for (int step = 0; step < 40; ++step) world->Advance(kSixtieth, 8, 3);
  // The zero axis holds only the angle: the box flies and falls freely, unturned.
  EXPECT_NEAR(zeroBox->motion.a, 0.0f, AngularTolerance);
  // Forty steps are two thirds of a second: at speed 1 the box flies about 0.67 to the right, and
  // under gravity it ends about 1.9 lower despite its upward start.
  EXPECT_GT(zeroBox->transform.position.x, -3.0f + 0.3f);
  EXPECT_LT(zeroBox->transform.position.y, 4.0f - 0.5f);
  EXPECT_EQ(zero->limitState, kLimitInactive);
  // The long axis acts as the unit one: both boxes slid straight down alike.
  EXPECT_NEAR(longBox->transform.position.x, 0.0f, LinearTolerance);
  EXPECT_NEAR(longBox->transform.position.y - 4.0f, unitBox->transform.position.y - 4.0f, 1e-4f);
  EXPECT_NEAR(longBox->motion.a, unitBox->motion.a, 1e-5f);
  EXPECT_NEAR(longAxis->Translation(), unit->Translation(), 1e-4f);
  EXPECT_LT(unit->Translation(), -0.5f);
}

TEST_F(ConstraintTest, RailTranslationLimitsHoldAPushedBody) {
  Body2DCore* slider = Box({0.0f, 3.0f});
  RailConstraintDef2D definition = RailTo(slider, {1.0f, 0.0f});
  definition.limitOn = 1;
  definition.lowerLimit = -1.0f;
  definition.upperLimit = 1.0f;
  auto* rail = static_cast<RailConstraint2D*>(world->CreateConstraint(definition));
  float highest = 0.0f, lowest = 0.0f;
  for (int step = 0; step < 240; ++step) {
    // The force is assigned and not added, so the push is exactly 20 to the right for two seconds
    // and then 20 to the left for two, whatever an earlier step left behind.
    slider->accumulatedForce = {step < 120 ? 20.0f : -20.0f, 0.0f};
    world->Advance(kSixtieth, 8, 3);
    // The extremes are taken over every step, so a brief overshoot counts as well as the resting
    // place.
    highest = std::fmax(highest, rail->Translation());
    lowest = std::fmin(lowest, rail->Translation());
    if (step == 100) {
      EXPECT_EQ(rail->limitState, kLimitAtUpper);
      EXPECT_LE(rail->pointImpulse.z, 0.0f);
    }
  }
  // A limit pass corrects only beyond the tolerance, so the body may rest right at its edge.
  EXPECT_LE(highest, 1.0f + LinearTolerance + 1e-5f);
  // The upper bound alone would also pass for a body that never got there, so it must come within
  // the tolerance of the limit too.
  EXPECT_GT(highest, 1.0f - LinearTolerance);
  EXPECT_GE(lowest, -1.0f - LinearTolerance - 1e-5f);
  EXPECT_LT(lowest, -1.0f + LinearTolerance);
  EXPECT_EQ(rail->limitState, kLimitAtLower);
  EXPECT_NEAR(slider->transform.position.y, 3.0f, LinearTolerance);

  // Turning the limit off with the current value changes nothing; a change wakes and clears.
  slider->PutToRest();
  rail->SetLimitOn(true);
  EXPECT_FALSE(slider->IsAwake());
  rail->SetLimitOn(false);
  EXPECT_TRUE(slider->IsAwake());
  EXPECT_EQ(rail->pointImpulse.z, 0.0f);
}

TEST_F(ConstraintTest, RailBetweenLockedRotationsStillSolves) {
  Body2DCore* slider = Box({0.0f, 3.0f}, 0.25f, true);
  RailConstraintDef2D definition = RailTo(slider, {1.0f, 0.0f});
  definition.driveOn = 1;
  definition.driveSpeed = 1.0f;
  definition.driveForceLimit = 100.0f;
  auto* rail = static_cast<RailConstraint2D*>(world->CreateConstraint(definition));
  for (int step = 0; step < 60; ++step) world->Advance(kSixtieth, 8, 3);
  // With no inverse inertia on either body the angular diagonal term would be 0 and the matrix
  // could not be inverted. Index 4 is the middle of the 3 by 3 matrix.
  EXPECT_EQ(rail->pointMass.m[4], 1.0f);  // k22 taken as 1
  EXPECT_NEAR(slider->transform.position.y, 3.0f, LinearTolerance);
  EXPECT_NEAR(slider->velocity.x, 1.0f, 1e-3f);
  EXPECT_NEAR(rail->TranslationSpeed(), 1.0f, 1e-3f);
}

TEST_F(ConstraintTest, RailEqualLimitsLockTheTranslationAndSkipTheDrive) {
  Body2DCore* slider = Box({0.3f, 3.0f});
  RailConstraintDef2D definition = RailTo(slider, {1.0f, 0.0f});
  // The anchor is 0.3 left of the slider, so the translation starts at 0.3, inside the narrow
  // limits, and a lock onto the anchor would show as a pull to 0.
  definition.firstAnchor = ground->transform.ApplyInverse({0.0f, 3.0f});
  definition.limitOn = 1;
  definition.lowerLimit = 0.3f;
  definition.upperLimit = 0.3f + 0.5f * LinearLimitBand;
  definition.driveOn = 1;
  definition.driveSpeed = 3.0f;
  definition.driveForceLimit = 1000.0f;
  auto* rail = static_cast<RailConstraint2D*>(world->CreateConstraint(definition));
  for (int step = 0; step < 60; ++step) {
    slider->accumulatedForce = {5.0f, 0.0f};
    world->Advance(kSixtieth, 8, 3);
    EXPECT_EQ(rail->limitState, kLimitEqual);
    // The drive asks for speed 3 with plenty of force, yet it must stay out entirely: it would
    // only fight the lock.
    EXPECT_EQ(rail->driveImpulse, 0.0f);
  }
  // Held at the limits' value, not at the anchor.
  EXPECT_NEAR(rail->Translation(), 0.3f, LinearTolerance);
}

// A bar turned onto its pivot's angle limit by gravity rests where the limit's correction and the
// point row leave it, a hair beyond the tolerance band; its island must count as solved and sleep.
TEST_F(ConstraintTest, PivotBarsRestingOnAnAngleLimitFallAsleep) {
  // The fixture turns sleeping off, and this test is about falling asleep.
  world->sleepingAllowed = 1;
  struct Case {
    float side;   // +1: the bar hangs right of its pivot and turns onto the lower limit; -1: left, upper
    float limit;  // the limit it comes to rest on
  };
  // A free bar would come to hang at about 1.571 radians from level. All these limits lie short of
  // that, so gravity keeps pressing the bar against its limit.
  const Case cases[] = {{1.0f, -0.753f}, {1.0f, -0.827f}, {1.0f, -0.938f}, {1.0f, -1.419f},
                        {-1.0f, 0.753f}, {-1.0f, 0.938f}, {-1.0f, 1.16f},  {-1.0f, 1.419f}};
  std::vector<Body2DCore*> bars;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Float2 pivotAt = {3.0f * static_cast<float>(i), 10.0f};
    BodyDescription2D description;
    description.bodyType = kBodyDynamic;
    description.position = {pivotAt.x + c.side, pivotAt.y};
    Body2DCore* bar = world->CreateBody(description);
    AddBox(bar, 0.5f, 0.1f);
    auto definition = DefinitionBetween2D<PivotConstraintDef2D>(kConstraintPivot, ground, bar);
    definition.firstAnchor = ground->transform.ApplyInverse(pivotAt);
    // The anchor lies one unit from the bar's centre, on the side facing the pivot, so the bar
    // starts level with its anchors together.
    definition.secondAnchor = {-c.side, 0.0f};
    definition.limitOn = 1;
    // Only the limit gravity turns the bar towards takes the case's value; the other is 1 radian
    // the opposite way.
    definition.lowerLimit = c.side > 0.0f ? c.limit : -1.0f;
    definition.upperLimit = c.side > 0.0f ? 1.0f : c.limit;
    world->CreateConstraint(definition);
    bars.push_back(bar);
  }
  for (int step = 0; step < 1200; ++step) world->Advance(kSixtieth, 8, 3);
  for (size_t i = 0; i < bars.size(); ++i) {
    EXPECT_FALSE(bars[i]->IsAwake()) << "limit " << cases[i].limit;
    EXPECT_NEAR(bars[i]->motion.a, cases[i].limit, 2.0f * AngularTolerance) << "limit " << cases[i].limit;
  }
}

// A box slid onto a limit comes to rest where the limit's correction leaves it; its island must count
// as solved and fall asleep wherever it is in the world, whatever the rounding of its position.
TEST_F(ConstraintTest, RailBoxesRestingOnALimitFallAsleepAnywhereInTheWorld) {
  world->sleepingAllowed = 1;
  struct Case {
    Float2 axis;  // gravity slides the box to the upper limit along (1, -1), to the lower along (-1, 1)
    float x;
  };
  // The spacing of floats grows with distance from the origin: near 597 it is about 0.00006, far
  // coarser than near 0, so each box rounds its corrections differently.
  const Case cases[] = {{{1.0f, -1.0f}, 0.0f},   {{1.0f, -1.0f}, 60.0f},  {{1.0f, -1.0f}, 130.0f},
                        {{1.0f, -1.0f}, 255.0f}, {{1.0f, -1.0f}, 597.0f}, {{-1.0f, 1.0f}, 33.0f},
                        {{-1.0f, 1.0f}, 140.0f}, {{-1.0f, 1.0f}, 420.0f}};
  std::vector<Body2DCore*> boxes;
  for (const Case& c : cases) {
    Body2DCore* box = Box({c.x, 10.0f}, 0.5f);
    RailConstraintDef2D definition = RailTo(box, c.axis);
    definition.limitOn = 1;
    definition.lowerLimit = -1.0f;
    definition.upperLimit = 1.0f;
    world->CreateConstraint(definition);
    boxes.push_back(box);
  }
  for (int step = 0; step < 600; ++step) world->Advance(kSixtieth, 8, 3);
  for (size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_FALSE(boxes[i]->IsAwake()) << "box at x " << cases[i].x;
    // One unit along the diagonal is 0.707 down, so a box below 9.3 has reached its limit and did
    // not fall asleep on the way.
    EXPECT_LT(boxes[i]->transform.position.y, 10.0f - 0.7f) << "box at x " << cases[i].x;
  }
}

// ---- Suspension ----

TEST_F(ConstraintTest, RigidUndrivenSuspensionNeverWarmStarts) {
  Body2DCore* wheel = Box({0.0f, 3.0f});
  wheel->velocity = {0.5f, -2.0f};
  auto* suspension = static_cast<SuspensionConstraint2D*>(world->CreateConstraint(SuspensionTo(wheel, {1.0f, 0.0f})));
  // The second round plants the impulses again and starts from the same wheel velocity, since the
  // solve writes only to its arrays. Both rounds must give the same result.
  for (int step = 0; step < 2; ++step) {
    suspension->lineImpulse = 5.0f;
    suspension->springImpulse = 5.0f;
    suspension->driveImpulse = 5.0f;
    HandSolve2D solve(ground, wheel, 1);
    suspension->PrepareVelocities(solve.data);
    EXPECT_EQ(suspension->lineImpulse, 0.0f);
    EXPECT_EQ(suspension->springImpulse, 0.0f);
    EXPECT_EQ(suspension->driveImpulse, 0.0f);
    EXPECT_EQ(solve.motions[1].velocity, wheel->velocity);
    for (int pass = 0; pass < 8; ++pass) suspension->SolveVelocities(solve.data);
    // The line stops the fall across it in this step alone.
    EXPECT_NEAR(solve.motions[1].velocity.y, 0.0f, 1e-5f);
    EXPECT_NEAR(solve.motions[1].velocity.x, 0.5f, 1e-5f);
    // Stopping a fall of 2 takes an upward impulse of mass * 2, and times the inverse step of 60
    // that is the force. Nothing acts along the line, so the x part is exactly zero.
    EXPECT_NEAR(suspension->ReactionForce(60.0f).y, wheel->mass * 2.0f * 60.0f, 1e-3f);
    EXPECT_EQ(suspension->ReactionForce(60.0f).x, 0.0f);
  }
}

TEST_F(ConstraintTest, DrivenSuspensionWarmStartsItsLineImpulse) {
  Body2DCore* wheel = Box({0.0f, 3.0f});
  SuspensionConstraintDef2D definition = SuspensionTo(wheel, {1.0f, 0.0f});
  definition.driveOn = 1;
  // The speed is far beyond what this torque can reach in one step, so the drive must end at its
  // bound of 2 / 60, about 0.033.
  definition.driveSpeed = 100.0f;
  definition.driveTorqueLimit = 2.0f;
  auto* suspension = static_cast<SuspensionConstraint2D*>(world->CreateConstraint(definition));
  suspension->lineImpulse = 2.0f;
  HandSolve2D solve(ground, wheel, 1, 0.5f);
  suspension->PrepareVelocities(solve.data);
  EXPECT_FLOAT_EQ(suspension->lineImpulse, 1.0f);
  // The stored impulse of 2 is halved by the step ratio and lifts the resting wheel across its
  // level line, by massInverse * 1.
  EXPECT_FLOAT_EQ(solve.motions[1].velocity.y, wheel->massInverse * 1.0f);

  const float bound = kSixtieth * definition.driveTorqueLimit;
  for (int pass = 0; pass < 8; ++pass) {
    suspension->SolveVelocities(solve.data);
    EXPECT_LE(std::fabs(suspension->driveImpulse), bound * (1.0f + 1e-6f));
  }
  EXPECT_FLOAT_EQ(suspension->driveImpulse, bound);
  // The wheel starts without spin and the line acts through its centre, so all its spin comes from
  // the drive impulse.
  EXPECT_FLOAT_EQ(solve.motions[1].spin, wheel->inertiaInverse * bound);
}

TEST_F(ConstraintTest, SuspensionSpringSettlesAtItsStaticDeflectionAndAZeroKSpringDoesNothing) {
  // A spring of f hertz under gravity g sags by g / (2 pi f)^2.
  Body2DCore* wheel = Box({0.0f, 3.0f});
  SuspensionConstraintDef2D definition = SuspensionTo(wheel, {0.0f, 1.0f});
  definition.springFrequency = 2.0f;
  definition.springDamping = 0.7f;
  world->CreateConstraint(definition);
  for (int step = 0; step < 300; ++step) world->Advance(kSixtieth, 8, 3);
  const float omega = 2.0f * kPi * 2.0f;
  // At 2 hertz omega is about 12.57, so the sag is 10 / 157.9, about 0.063, and may be off by five
  // percent. Five seconds at this damping let the swinging die out first.
  EXPECT_NEAR(wheel->transform.position.y - 3.0f, -10.0f / (omega * omega), 0.05f * 10.0f / (omega * omega));
  EXPECT_NEAR(wheel->transform.position.x, 0.0f, LinearTolerance);

  // Between two kinematic bodies K is 0: the spring row is left out.
  BodyDescription2D kinematic;
  kinematic.bodyType = kBodyKinematic;
  kinematic.position = {6.0f, 3.0f};
  Body2DCore* first = world->CreateBody(kinematic);
  kinematic.position = {6.0f, 2.0f};
  // The second body moves along the spring's axis, so a spring row left in would have a speed to
  // act on.
  kinematic.velocity = {0.0f, -1.0f};
  Body2DCore* second = world->CreateBody(kinematic);
  SuspensionConstraintDef2D still;
  still.kind = kConstraintSuspension;
  still.SetFromWorld(first, second, {6.0f, 2.5f}, {0.0f, 1.0f});
  still.springFrequency = 3.0f;
  still.springDamping = 0.5f;
  auto* suspension = static_cast<SuspensionConstraint2D*>(world->CreateConstraint(still));
  HandSolve2D solve(first, second, 1);
  suspension->PrepareVelocities(solve.data);
  for (int pass = 0; pass < 8; ++pass) suspension->SolveVelocities(solve.data);
  // With K at 0 the spring mass stays 0 instead of becoming the inverse of zero, so the eight
  // passes add no impulse and the body keeps its given velocity.
  EXPECT_EQ(suspension->springMass, 0.0f);
  EXPECT_EQ(suspension->springImpulse, 0.0f);
  EXPECT_EQ(solve.motions[1].velocity, (Float2{0.0f, -1.0f}));
}

}  // namespace
