/*
 * Drives the track, axle and elastic joint components through their setters and checks the engine
 * constraint each one builds, and then their stored forms. Live tests put boxes in the fixture's
 * world, set an other body and read the result from GetConstraint, which is null while the joint
 * is disabled or an axle lacks a live other body. The version tests write a small struct with an
 * older layout and read it back as the present component. Validation tests put bad values straight
 * into the fields and call ValidateSettings.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "physics2d/engine/constraints/rail_constraint_2d.h"
#include "physics2d/engine/constraints/span_tether_constraints_2d.h"
#include "physics2d/engine/constraints/suspension_constraint_2d.h"
#include "physics2d/joints/track_elastic_axle_joints_2d.h"
#include "physics2d/tests/joints/joint_2d_test_support.h"

namespace {

constexpr float kRadiansPerDegree = static_cast<float>(3.14159265358979323846 / 180.0);

// The cast is unchecked, so it holds just for a constraint that really is a rail; a null
// constraint stays null, which lets the tests assert on the result before reading through it.
RailConstraint2D* RailOf(TrackJointComponent2D* joint) { return static_cast<RailConstraint2D*>(joint->GetConstraint()); }

TEST_F(Joint2DTest, ATrackRangeGivenBackwardsEndsAtItsLowerValueAndSwitchesTheRangeOn) {
  auto* track = AddJoint<TrackJointComponent2D>(NewBox(Float3{0.0f, 0.0f, 0.0f}), kClassIdTrackJointComponent2D);
  ASSERT_NE(RailOf(track), nullptr);
  EXPECT_EQ(RailOf(track)->kind, kConstraintRail);
  EXPECT_EQ(track->GetMotorPush(0.0f), 0.0f);
  // The lower end wins: with 5 and 2 the upper end is raised to 5, so the range becomes a single
  // point instead of being swapped to 2..5.
  track->SetRange(TravelRange2D{5.0f, 2.0f});
  EXPECT_EQ(track->range.lower, 5.0f);
  EXPECT_EQ(track->range.upper, 5.0f);
  EXPECT_EQ(track->useRange, 1);
  EXPECT_EQ(RailOf(track)->limitOn, 1);
  EXPECT_EQ(RailOf(track)->lowerLimit, 5.0f);
  EXPECT_EQ(RailOf(track)->upperLimit, 5.0f);
  // The drive is linear: its speed goes over unconverted.
  track->SetMotor(DriveSettings2D{3.0f, -1.0f});
  EXPECT_EQ(RailOf(track)->driveOn, 1);
  EXPECT_EQ(RailOf(track)->driveSpeed, 3.0f);
  // The negative limit of -1 arrives as 0, while the drive itself stays on.
  EXPECT_EQ(RailOf(track)->driveForceLimit, 0.0f);
  // Without a constraint every getter answers 0.
  track->SetEnabled(false);
  EXPECT_EQ(track->GetConstraint(), nullptr);
  EXPECT_EQ(track->GetTravel(), 0.0f);
  EXPECT_EQ(track->GetRestAngle(), 0.0f);
  EXPECT_EQ(track->GetMotorPush(kFixedStep2D), 0.0f);
}

TEST_F(Joint2DTest, ATrackKeepsItsRestAngleAcrossARebuildUntilItIsToldToForget) {
  RigidBodyComponent2D* a = NewBox(Float3{0.0f, 0.0f, 0.0f});
  RigidBodyComponent2D* b = NewBox(Float3{0.0f, 3.0f, 0.0f});
  // The engine body is turned before the joint gets its other body, because the rest angle is
  // taken from the bodies when the constraint is built.
  b->GetEngineBody()->SetPose(b->GetEngineBody()->transform.position, 0.25f);
  auto* track = AddJoint<TrackJointComponent2D>(a, kClassIdTrackJointComponent2D);
  track->SetOtherBody(b->GetObjectId());
  ASSERT_NE(RailOf(track), nullptr);
  EXPECT_FLOAT_EQ(RailOf(track)->restAngle, 0.25f);
  // The track points from the own anchor at the other one: straight up.
  EXPECT_NEAR(track->trackAngle, 90.0f, 1e-3f);
  EXPECT_NEAR(RailOf(track)->slideAxis.y, 1.0f, 1e-5f);
  b->GetEngineBody()->SetPose(b->GetEngineBody()->transform.position, 0.75f);
  // Body b now stands at 0.75, yet a plain rebuild keeps the remembered 0.25. The angle is
  // measured anew after DestroyConstraint(true) has dropped the memory, and then it reads 0.75.
  track->RecreateConstraint(false);
  EXPECT_FLOAT_EQ(RailOf(track)->restAngle, 0.25f);
  track->DestroyConstraint(true);
  track->RecreateConstraint(false);
  EXPECT_FLOAT_EQ(RailOf(track)->restAngle, 0.75f);
}

TEST_F(Joint2DTest, AnAxleWithoutALiveOtherBodyHasNoConstraint) {
  RigidBodyComponent2D* wheel = NewBox(Float3{0.0f, 0.0f, 0.0f});
  auto* axle = AddJoint<AxleJointComponent2D>(wheel, kClassIdAxleJointComponent2D);
  EXPECT_EQ(axle->GetConstraint(), nullptr);
  RigidBodyComponent2D* car = NewBox(Float3{0.0f, 2.0f, 0.0f});
  car->GetOwner()->SetActive(false);
  // An id that leads to a body on an inactive entity counts like no body at all, so the axle stays
  // without a constraint until the entity is active and the joint is rebuilt.
  axle->SetOtherBody(car->GetObjectId());
  EXPECT_EQ(axle->GetConstraint(), nullptr);
  car->GetOwner()->SetActive(true);
  axle->RecreateConstraint(true);
  ASSERT_NE(axle->GetConstraint(), nullptr);
  auto* suspension = static_cast<SuspensionConstraint2D*>(axle->GetConstraint());
  EXPECT_EQ(suspension->kind, kConstraintSuspension);
  EXPECT_NEAR(suspension->slideAxis.y, 1.0f, 1e-5f);
  axle->SetMotor(DriveSettings2D{90.0f, 5.0f});
  // Unlike the track's linear drive, the axle's motor speed is given in degrees per second and
  // converted on the way to the engine: 90 becomes about 1.571 radians per second.
  EXPECT_FLOAT_EQ(suspension->driveSpeed, 90.0f * kRadiansPerDegree);
  EXPECT_EQ(axle->GetMotorTwist(0.0f), 0.0f);
}

// The elastic joint's stored form at version 3, when the distance was always the stored one.
struct OlderElastic {
  static constexpr int16_t kTransferVersion = 3;
  uint8_t autoDistance = 1;
  float distance = 2.5f;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(autoDistance, "autoDistance", kFieldBool);
    // The flag takes one byte, so the stream is padded here to bring the float that follows to its
    // aligned place.
    archive.Align();
    archive.Transfer(distance, "distance");
  }
};

TEST_F(Joint2DTest, AnElasticJointFromVersionThreeKeepsItsStoredDistance) {
  OlderElastic old;
  auto* read = ReadLooseNamed<ElasticJointComponent2D>(old, "ElasticJointComponent2D");
  // The stored flag was 1, but that version did not act on it; the upgrade turns it off so that
  // the stored 2.5 is not replaced by a measured distance.
  EXPECT_EQ(read->autoDistance, 0);
  EXPECT_EQ(read->distance, 2.5f);

  // Live, the stored distance is the spring's length although the bodies stand further apart.
  RigidBodyComponent2D* a = NewBox(Float3{0.0f, 0.0f, 0.0f});
  RigidBodyComponent2D* b = NewBox(Float3{6.0f, 0.0f, 0.0f});
  auto* elastic = AddJoint<ElasticJointComponent2D>(a, kClassIdElasticJointComponent2D);
  // Deriving is switched off and the length set before the other body is given, since SetOtherBody
  // builds the constraint from these values. The bodies are 6 apart, so a derived length would
  // show up as 6 instead of 2.5.
  elastic->SetDeriveDistance(false);
  elastic->SetDistance(2.5f);
  elastic->SetOtherBody(b->GetObjectId());
  ASSERT_NE(elastic->GetConstraint(), nullptr);
  EXPECT_EQ(static_cast<SpanConstraint2D*>(elastic->GetConstraint())->restLength, 2.5f);
  elastic->SetDeriveDistance(true);
  elastic->RecreateConstraint(true);
  EXPECT_NEAR(elastic->distance, 6.0f, 1e-4f);
}

// A track stored before version 2 measured its angle from the other axis and its speed in degrees.
struct OldestTrack {
  static constexpr int16_t kTransferVersion = 1;
  uint8_t autoAngle = 1;
  float trackAngle = 120.0f;
  DriveSettings2D motor{180.0f, 4.0f};
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(autoAngle, "autoAngle", kFieldBool);
    archive.Align();
    archive.Transfer(trackAngle, "trackAngle");
    archive.Transfer(motor, "motor");
  }
};

TEST_F(Joint2DTest, OldTrackDataIsUpgradedAndBadValuesAreClamped) {
  OldestTrack old;
  auto* track = ReadLooseNamed<TrackJointComponent2D>(old, "TrackJointComponent2D");
  EXPECT_EQ(track->autoAngle, 0);
  // The upgrade subtracts the old offset from the stored 120, turns the automatic angle off so
  // that the result is kept, and converts the motor's 180 degrees to about 3.1416 radians.
  EXPECT_FLOAT_EQ(track->trackAngle, 120.0f - kTrackAngleOldOffset);
  EXPECT_FLOAT_EQ(track->motor.speed, 180.0f * kRadiansPerDegree);

  // The fields are written directly, past the setters, so the corrections below are the work of
  // ValidateSettings: an upper end that is not a number takes the lower end, 3.
  track->range = TravelRange2D{3.0f, std::nanf("")};
  track->motor.torqueLimit = -2.0f;
  track->ValidateSettings();
  EXPECT_EQ(track->range.upper, 3.0f);
  EXPECT_EQ(track->motor.torqueLimit, 0.0f);
  auto* axle = NewLooseAtDefaults<AxleJointComponent2D>();
  // Each value breaks a different bound: the damping ratio 4 comes down to the unit limit, the
  // frequency -1 goes up to 0, and the infinite angle takes the finite replacement value.
  axle->suspension = SuspensionSettings2D{4.0f, -1.0f, INFINITY};
  axle->ValidateSettings();
  EXPECT_EQ(axle->suspension.dampingRatio, UnitLimit);
  EXPECT_EQ(axle->suspension.frequency, 0.0f);
  EXPECT_EQ(axle->suspension.angle, MaximumPhysicsValue.replacement);
  // The stored forms round trip through the binary reader.
  axle->motor = DriveSettings2D{12.0f, 3.0f};
  auto* axleRead = ReadLooseBinary<AxleJointComponent2D>(*axle, "AxleJointComponent2D");
  EXPECT_EQ(axleRead->motor.speed, 12.0f);
  EXPECT_EQ(axleRead->suspension.angle, MaximumPhysicsValue.replacement);
}

}  // namespace
