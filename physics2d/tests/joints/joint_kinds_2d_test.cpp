/*
 * Checks how the joint kinds turn their settings into engine constraints. Components hold angles
 * in degrees and constraints hold radians, so many checks compare a field with its converted
 * counterpart. Setters are expected to clamp a value, store it and pass it to a live constraint,
 * sometimes in place and sometimes by a rebuild, which the tests tell apart by comparing
 * constraint pointers. Fields written directly skip all of this until ValidateSettings or
 * CompleteSetup is called, as after a load.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "physics2d/engine/constraints/bond_constraint_2d.h"
#include "physics2d/engine/constraints/brake_offset_constraints_2d.h"
#include "physics2d/engine/constraints/pivot_constraint_2d.h"
#include "physics2d/engine/constraints/span_tether_constraints_2d.h"
#include "physics2d/tests/joints/joint_2d_test_support.h"

namespace {

// Worked out in double and narrowed once, which keeps the float comparisons below tight. 90
// degrees gives about 1.5708.
constexpr float kRadiansPerDegree = static_cast<float>(3.14159265358979323846 / 180.0);

// The cast is unchecked and relies on a swivel's constraint being a pivot. A null constraint stays
// null, so the result can be tested directly.
PivotConstraint2D* PivotOf(SwivelJointComponent2D* joint) {
  return static_cast<PivotConstraint2D*>(joint->GetConstraint());
}

TEST_F(Joint2DTest, ATurnRangeIsStoredAsGivenAndSentInOrderInRadians) {
  SwivelJointComponent2D* joint = AddSwivel(NewBox(Float3{0.0f, 0.0f, 0.0f}));
  ASSERT_NE(PivotOf(joint), nullptr);
  // The ends are given in reverse. The component keeps 30 and -30, while the constraint gets about
  // -0.5236 as lower and 0.5236 as upper limit. The call also switches the limit on.
  joint->SetTurnRange(TurnRange2D{30.0f, -30.0f});
  EXPECT_EQ(joint->turnRange.lowest, 30.0f);
  EXPECT_EQ(joint->turnRange.highest, -30.0f);
  EXPECT_EQ(joint->turnRangeEnabled, 1);
  EXPECT_EQ(PivotOf(joint)->limitOn, 1);
  EXPECT_FLOAT_EQ(PivotOf(joint)->lowerLimit, -30.0f * kRadiansPerDegree);
  EXPECT_FLOAT_EQ(PivotOf(joint)->upperLimit, 30.0f * kRadiansPerDegree);
  // The drive goes over in radians per second, clamped first.
  joint->SetDrive(DriveSettings2D{90.0f, -4.0f});
  EXPECT_EQ(joint->drive.torqueLimit, 0.0f);
  EXPECT_EQ(PivotOf(joint)->driveOn, 1);
  EXPECT_FLOAT_EQ(PivotOf(joint)->driveSpeed, 90.0f * kRadiansPerDegree);
}

TEST_F(Joint2DTest, ASwivelKeepsItsBaseAngleAcrossAPointChangeButNotAcrossANewOtherBody) {
  RigidBodyComponent2D* a = NewBox(Float3{0.0f, 0.0f, 0.0f});
  RigidBodyComponent2D* b = NewBox(Float3{2.0f, 0.0f, 0.0f});
  // The engine body is turned directly, before the joint names it. The own body is at angle 0, so
  // the measured base angle is 0.5 radians, or about 28.65 degrees.
  b->GetEngineBody()->SetPose(b->GetEngineBody()->transform.position, 0.5f);
  SwivelJointComponent2D* joint = AddSwivel(a);
  joint->SetOtherBody(b->GetObjectId());
  ASSERT_NE(PivotOf(joint), nullptr);
  EXPECT_FLOAT_EQ(PivotOf(joint)->restAngle, 0.5f);
  EXPECT_NEAR(joint->GetBaseAngle(), 0.5f / kRadiansPerDegree, 1e-3f);
  // The other body turns further; a new attach point rebuilds with the angle it had.
  b->GetEngineBody()->SetPose(b->GetEngineBody()->transform.position, 1.0f);
  joint->SetBodyPoint(Float2{0.25f, 0.0f});
  EXPECT_EQ(joint->keepBaseAngle, 1);
  EXPECT_FLOAT_EQ(PivotOf(joint)->restAngle, 0.5f);
  // Naming the other body again measures it afresh.
  joint->SetOtherBody(b->GetObjectId());
  EXPECT_EQ(joint->keepBaseAngle, 0);
  EXPECT_FLOAT_EQ(PivotOf(joint)->restAngle, 1.0f);
}

TEST_F(Joint2DTest, ADragJointNeverKeepsAnOtherBody) {
  RigidBodyComponent2D* a = NewBox(Float3{1.0f, 2.0f, 0.0f});
  RigidBodyComponent2D* b = NewBox(Float3{5.0f, 0.0f, 0.0f});
  auto* drag = AddJoint<DragJointComponent2D>(a, kClassIdDragJointComponent2D);
  ASSERT_NE(drag->GetConstraint(), nullptr);
  EXPECT_EQ(drag->otherBody, 0);
  EXPECT_EQ(drag->bodiesCollide, 1);
  // The pulled body is the constraint's second; the goal is where the object stood.
  EXPECT_EQ(drag->GetConstraint()->secondBody, a->GetEngineBody());
  EXPECT_EQ(drag->GetConstraint()->firstBody, GetSceneGroundBody2D());
  EXPECT_EQ(drag->goalPoint.x, 1.0f);
  EXPECT_EQ(drag->goalPoint.y, 2.0f);
  ReportCapture capture;
  drag->SetOtherBody(b->GetObjectId());
  // Both setters are refused, each with its own report, and neither field changes.
  drag->SetBodiesCollide(false);
  EXPECT_EQ(capture.Count(), 2u);
  EXPECT_NE(capture.reports[0].text, capture.reports[1].text);
  EXPECT_EQ(drag->otherBody, 0);
  EXPECT_EQ(drag->bodiesCollide, 1);
  // Direct writes get past the refusing setters, as loaded data does, so ValidateSettings has to
  // restore both values itself.
  drag->otherBody = b->GetObjectId();
  drag->bodiesCollide = 0;
  drag->ValidateSettings();
  EXPECT_EQ(drag->otherBody, 0);
  EXPECT_EQ(drag->bodiesCollide, 1);
}

TEST_F(Joint2DTest, SpanOnALiveTetherChangesItsLengthWithoutARebuild) {
  RigidBodyComponent2D* a = NewBox(Float3{0.0f, 0.0f, 0.0f});
  RigidBodyComponent2D* b = NewBox(Float3{2.0f, 0.0f, 0.0f});
  auto* span = AddJoint<SpanJointComponent2D>(a, kClassIdSpanJointComponent2D);
  span->SetOtherBody(b->GetObjectId());
  ASSERT_NE(span->GetConstraint(), nullptr);
  EXPECT_EQ(span->GetConstraint()->kind, kConstraintSpan);
  EXPECT_NEAR(span->span, 2.0f, 1e-5f);
  // A span and a tether are different constraint kinds, so this switch replaces the constraint and
  // the pointer has to be fetched again.
  span->SetSpanIsMaximum(true);
  Constraint2D* tether = span->GetConstraint();
  ASSERT_NE(tether, nullptr);
  ASSERT_EQ(tether->kind, kConstraintTether);
  span->SetSpan(3.0f);
  // The same pointer shows that the length was changed in place.
  EXPECT_EQ(span->GetConstraint(), tether);
  EXPECT_EQ(static_cast<TetherConstraint2D*>(tether)->tetherLength, 3.0f);
  // A length below the tolerance is raised to it, so -1 ends as LinearTolerance.
  span->SetSpan(-1.0f);
  EXPECT_EQ(span->span, LinearTolerance);
}

TEST_F(Joint2DTest, ASpanWithCoincidentAttachPointsUsesTheLinearTolerance) {
  // The body stands at the origin and is joined to the static body there, so the measured distance
  // is 0 and the tolerance takes its place.
  auto* span = AddJoint<SpanJointComponent2D>(NewBox(Float3{0.0f, 0.0f, 0.0f}), kClassIdSpanJointComponent2D);
  ASSERT_NE(span->GetConstraint(), nullptr);
  EXPECT_EQ(span->span, LinearTolerance);
  EXPECT_EQ(static_cast<SpanConstraint2D*>(span->GetConstraint())->restLength, LinearTolerance);
}

TEST_F(Joint2DTest, ABondWithoutSpringRateHoldsItsAngle) {
  RigidBodyComponent2D* body = NewBox(Float3{0.0f, 5.0f, 0.0f});
  auto* bond = AddJoint<BondJointComponent2D>(body, kClassIdBondJointComponent2D);
  ASSERT_NE(bond->GetConstraint(), nullptr);
  bond->SetSpringDamping(5.0f);
  EXPECT_EQ(bond->springDamping, UnitLimit);
  // The spin is given in degrees per second; 400 is about 7 radians per second. A bond without a
  // spring must take it out, so the angle is still near 0 after twenty steps.
  body->AssignSpinDegrees(400.0f);
  for (int i = 0; i < 20; ++i) Step();
  EXPECT_NEAR(body->GetEngineBody()->motion.a, 0.0f, 0.01f);
  // With a spring the same spin turns it.
  bond->SetSpringRate(0.5f);
  EXPECT_EQ(static_cast<BondConstraint2D*>(bond->GetConstraint())->springFrequency, 0.5f);
  body->AssignSpinDegrees(400.0f);
  Step();
  EXPECT_GT(std::fabs(body->GetEngineBody()->motion.a), 0.01f);
}

TEST_F(Joint2DTest, AnOffsetIsMeasuredInDegreesAndReadFromTheConstraintWhenLive) {
  RigidBodyComponent2D* a = NewBox(Float3{0.0f, 0.0f, 0.0f});
  RigidBodyComponent2D* b = NewBox(Float3{0.0f, 3.0f, 0.0f});
  b->GetEngineBody()->SetPose(b->GetEngineBody()->transform.position, 0.5f);
  auto* offset = AddJoint<OffsetJointComponent2D>(a, kClassIdOffsetJointComponent2D);
  // Without a constraint the getter has only the stored field to return, which is the 12 written
  // next.
  offset->DestroyConstraint(false);
  offset->angleOffset = 12.0f;
  EXPECT_EQ(offset->GetAngleOffset(), 12.0f);
  // Connecting measures both offsets from the current poses and overwrites the 12: 0.5 radians is
  // about 28.65 degrees, and the other body lies 3 above.
  offset->SetOtherBody(b->GetObjectId());
  ASSERT_NE(offset->GetConstraint(), nullptr);
  EXPECT_NEAR(offset->angleOffset, 0.5f / kRadiansPerDegree, 1e-3f);
  EXPECT_NEAR(offset->positionOffset.y, 3.0f, 1e-5f);
  offset->SetAngleOffset(10.0f);
  EXPECT_NEAR(offset->GetAngleOffset(), 10.0f, 1e-4f);
  // The own body is steered to the other body's position less the turned offset.
  const Float2 target = offset->GetOwnTargetPosition();
  // The own body should end 10 degrees short of the other's 0.5 radians, at about 0.3255. The
  // offset (0, 3) turned by that is about (-0.959, 2.842), and (0, 3) less this gives a target
  // near (0.959, 0.158).
  const float turn = 0.5f - 10.0f * kRadiansPerDegree;
  EXPECT_NEAR(target.x, 3.0f * std::sin(turn), 1e-4f);
  EXPECT_NEAR(target.y, 3.0f - 3.0f * std::cos(turn), 1e-4f);
}

TEST_F(Joint2DTest, SettingsAreClampedWhenLoaded) {
  auto* swivel = NewLooseAtDefaults<SwivelJointComponent2D>();
  // Both values lie outside the permitted range, and each is replaced by the substitute for the
  // end it passed.
  swivel->drive = DriveSettings2D{-5e7f, 5e7f};
  swivel->bodyPoint = Float2{std::nanf(""), 0.0f};
  swivel->torqueToBreak = -1.0f;
  swivel->ValidateSettings();
  EXPECT_EQ(swivel->drive.speed, kLowestPhysicsValue.replacement);
  EXPECT_EQ(swivel->drive.torqueLimit, MaximumPhysicsValue.replacement);
  EXPECT_EQ(swivel->bodyPoint.x, kDefaultFloat2.x);
  EXPECT_EQ(swivel->torqueToBreak, 0.0f);
  auto* offset = NewLooseAtDefaults<OffsetJointComponent2D>();
  offset->catchUpFactor = 3.0f;
  // One bad coordinate discards the whole point, so the valid y of 1 becomes 0 as well.
  offset->positionOffset = Float2{INFINITY, 1.0f};
  offset->ValidateSettings();
  EXPECT_EQ(offset->catchUpFactor, UnitLimit);
  EXPECT_EQ(offset->positionOffset.y, 0.0f);
}

}  // namespace

namespace {

TEST_F(Joint2DTest, ActivationWithFlagSixteenWritesTheCheckedValuesWithoutARebuild) {
  auto* brake = AddJoint<BrakeJointComponent2D>(NewBox(Float3{0.0f, 0.0f, 0.0f}), kClassIdBrakeJointComponent2D);
  SwivelJointComponent2D* swivel = AddSwivel(NewBox(Float3{3.0f, 0.0f, 0.0f}));
  Constraint2D* brakeConstraint = brake->GetConstraint();
  Constraint2D* pivot = swivel->GetConstraint();
  ASSERT_NE(brakeConstraint, nullptr);
  ASSERT_NE(pivot, nullptr);
  // The fields are written directly, so the live constraints still hold the old values until
  // CompleteSetup passes them on.
  brake->forceCap = -3.0f;
  brake->torqueCap = 2.0f;
  // Reversed ends again: 10 degrees must arrive as the lower limit.
  swivel->turnRange = TurnRange2D{20.0f, 10.0f};
  swivel->drive = DriveSettings2D{45.0f, 7.0f};
  brake->CompleteSetup(0x10);
  swivel->CompleteSetup(0x10);
  // An unchanged pointer shows that the values were written into the existing constraint. The
  // negative cap has become 0 in the component and in the constraint alike.
  EXPECT_EQ(brake->GetConstraint(), brakeConstraint);
  EXPECT_EQ(brake->forceCap, 0.0f);
  EXPECT_EQ(static_cast<BrakeConstraint2D*>(brakeConstraint)->forceLimit, 0.0f);
  EXPECT_EQ(static_cast<BrakeConstraint2D*>(brakeConstraint)->torqueLimit, 2.0f);
  // The swivel's switches stay as they were while the values reach the constraint.
  EXPECT_EQ(swivel->GetConstraint(), pivot);
  EXPECT_EQ(swivel->driveEnabled, 0);
  EXPECT_EQ(swivel->turnRangeEnabled, 0);
  EXPECT_EQ(PivotOf(swivel)->driveOn, 0);
  EXPECT_EQ(PivotOf(swivel)->limitOn, 0);
  EXPECT_FLOAT_EQ(PivotOf(swivel)->lowerLimit, 10.0f * kRadiansPerDegree);
  EXPECT_FLOAT_EQ(PivotOf(swivel)->driveSpeed, 45.0f * kRadiansPerDegree);
}

}  // namespace
