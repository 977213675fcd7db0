#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "physics/joints/fixed_joint.h"
#include "physics/joints/hinge_joint.h"
#include "physics/joints/joint_transfers.h"
#include "physics/joints/six_axis_joint.h"
#include "physics/joints/spring_joint.h"
#include "physics/joints/twist_swing_joint.h"
#include "physics/tests/system/physics_test_support.h"
#include "platform/physics_sdk/px_joint.h"
#include "serialization/tests/stored_object.h"

namespace {

using StoredJointsTest = PhysicsTest;

TEST_F(StoredJointsTest, JointsRoundTripThroughBothReaders) {
  auto* hinge = NewLoose<HingeJointComponent>(kClassIdHingeJointComponent);
  hinge->SetAxis(Float3{0.0f, 0.0f, 1.0f});
  hinge->SetBreakForce(250.0f);
  hinge->SetBodiesCollide(true);
  // The checks below look at later members of the structs too, such as contactDistance, the fifth
  // member here (2.0), so a reader that drops or shifts a member shows up.
  hinge->SetRange(AngleRange{-30.0f, 45.0f, 0.25f, 1.0f, 2.0f});
  hinge->EnableRange(true);
  hinge->SetMotor(HingeMotor{60.0f, 10.0f, 1});
  auto* six = NewLoose<SixAxisJointComponent>(kClassIdSixAxisJointComponent);
  six->SetAngularMotion(0, kAxisLimited);
  six->SetTwistHighLimit(LimitBound{40.0f, 0.5f, 1.0f});
  six->SetSwingLimitSpring(LimitSpring{3.0f, 4.0f});
  six->SetSwapActors(true);
  auto* spring = NewLoose<SpringJointComponent>(kClassIdSpringJointComponent);
  spring->SetMaxDistance(3.0f);
  spring->SetOtherAnchor(Float3{1.0f, 2.0f, 3.0f});
  StoredObject storedHinge, storedSix, storedSpring;
  storedHinge.Store(*hinge, "HingeJointComponent");
  storedSix.Store(*six, "SixAxisJointComponent");
  storedSpring.Store(*spring, "SpringJointComponent");
  // Pass 0 uses the binary reader and pass 1 the named one. The joints are made anew in each pass,
  // so values left by the first reader cannot satisfy the checks on the second.
  for (int reader = 0; reader < 2; ++reader) {
    auto* readHinge = NewLoose<HingeJointComponent>(kClassIdHingeJointComponent);
    auto* readSix = NewLoose<SixAxisJointComponent>(kClassIdSixAxisJointComponent);
    auto* readSpring = NewLoose<SpringJointComponent>(kClassIdSpringJointComponent);
    if (reader == 0) {
      storedHinge.ReadBinary<BinaryReader>(*readHinge);
      storedSix.ReadBinary<BinaryReader>(*readSix);
      storedSpring.ReadBinary<BinaryReader>(*readSpring);
    } else {
      storedHinge.ReadNamed(*readHinge, "HingeJointComponent");
      storedSix.ReadNamed(*readSix, "SixAxisJointComponent");
      storedSpring.ReadNamed(*readSpring, "SpringJointComponent");
    }
    EXPECT_EQ(readHinge->GetAxis().z, 1.0f);
    EXPECT_EQ(readHinge->GetBreakForce(), 250.0f);
    EXPECT_TRUE(readHinge->GetBodiesCollide());
    EXPECT_EQ(readHinge->GetRange().max, 45.0f);
    EXPECT_EQ(readHinge->GetRange().contactDistance, 2.0f);
    EXPECT_TRUE(readHinge->IsRangeEnabled());
    EXPECT_EQ(readHinge->GetMotor().freeSpin, 1);
    EXPECT_EQ(readSix->GetAngularMotion(0), kAxisLimited);
    EXPECT_EQ(readSix->GetTwistHighLimit().bounce, 0.5f);
    EXPECT_EQ(readSix->GetSwingLimitSpring().damping, 4.0f);
    EXPECT_TRUE(readSix->GetSwapActors());
    EXPECT_EQ(readSpring->GetMaxDistance(), 3.0f);
    EXPECT_EQ(readSpring->GetOtherAnchor().z, 3.0f);
  }
}

// The twist-and-swing and six-axis joints as stored at version 1: springs inside the limits.
struct FirstTwistSwing {
  // Marks the record as version 1, which sends the reading joint through its conversion of the old
  // limits instead of its present layout.
  static constexpr int16_t kTransferVersion = 1;
  // The members are value, bounce, stiffness and damping, as the expectations in the test below
  // show. The larger stiffness and the larger damping sit in different limits for the swings: 4 in
  // swing2, 7 in swing1.
  FormerLimit low{-10.0f, 0.1f, 10.0f, 1.0f};
  FormerLimit high{30.0f, 0.2f, 20.0f, 0.5f};
  FormerLimit swing1{15.0f, 0.0f, 3.0f, 7.0f};
  FormerLimit swing2{25.0f, 0.0f, 4.0f, 6.0f};
  template <class Archive>
  void Transfer(Archive& archive) {
    // The named reader finds values by these names, so they have to stay as the old records
    // spelled them, whatever the members here are called.
    archive.Transfer(low, "twistLow");
    archive.Transfer(high, "twistHigh");
    archive.Transfer(swing1, "swingBound1");
    archive.Transfer(swing2, "swingBound2");
  }
};

TEST_F(StoredJointsTest, VersionOneLimitsGiveTheLargerSprings) {
  FirstTwistSwing old;
  StoredObject stored;
  stored.Store(old, "TwistSwingJointComponent");
  auto* read = NewLoose<TwistSwingJointComponent>(kClassIdTwistSwingJointComponent);
  stored.ReadNamed(*read, "TwistSwingJointComponent");
  // Two limits share one spring now, and stiffness and damping are each the larger of the pair,
  // taken separately. Twist gives max(10, 20) = 20 and max(1, 0.5) = 1; swing gives max(3, 4) = 4
  // and max(7, 6) = 7, a pair that neither old limit held.
  EXPECT_EQ(read->GetTwistSpring().stiffness, 20.0f);
  EXPECT_EQ(read->GetTwistSpring().damping, 1.0f);
  EXPECT_EQ(read->GetSwingSpring().stiffness, 4.0f);
  EXPECT_EQ(read->GetSwingSpring().damping, 7.0f);
  EXPECT_EQ(read->GetLowerTwistLimit().value, -10.0f);
  EXPECT_EQ(read->GetUpperTwistLimit().bounce, 0.2f);
  // The old limit has no contact distance to convert, so the expected value is 0.
  EXPECT_EQ(read->GetUpperTwistLimit().contactDistance, 0.0f);
  // The same version 1 record is read as a six-axis joint, which has to accept the same names and
  // merge the springs in the same way.
  auto* six = NewLoose<SixAxisJointComponent>(kClassIdSixAxisJointComponent);
  stored.ReadNamed(*six, "SixAxisJointComponent");
  EXPECT_EQ(six->GetTwistLimitSpring().stiffness, 20.0f);
  EXPECT_EQ(six->GetSwing2Limit().value, 25.0f);
}

// A fixed joint's head naming the joint's own body as its other body.
struct OwnReference {
  GlobalObjectId owner;
  GlobalObjectId other;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.TransferReference(owner, "owner");
    archive.TransferReference(other, "otherBody");
  }
};

TEST_F(StoredJointsTest, BadStoresLoadWithClearResults) {
  // Cut short: reported, the joint keeps what it held.
  auto* hinge = NewLoose<HingeJointComponent>(kClassIdHingeJointComponent);
  hinge->SetBreakTorque(40.0f);
  StoredObject stored;
  stored.Store(*hinge, "HingeJointComponent");
  CutStoredForm(stored, stored.Size() - 6);
  {
    auto* read = NewLoose<HingeJointComponent>(kClassIdHingeJointComponent);
    ReportCapture reports;
    stored.ReadBinary<BinaryReader>(*read);
    EXPECT_GE(reports.Count(), 1u);
    // The stored torque was 40, so finding kUnbreakable, the value of the fresh joint, proves that
    // nothing from the incomplete record got through.
    EXPECT_EQ(read->GetBreakTorque(), kUnbreakable);
  }
  // A NaN axis takes the reset axis.
  auto* six = NewLoose<SixAxisJointComponent>(kClassIdSixAxisJointComponent);
  six->SetAxis(Float3{NAN, 0.0f, 1.0f});
  six->SetTargetVelocity(Float3{1.0f, 2.0f, 3.0f});
  StoredObject storedSix;
  storedSix.Store(*six, "SixAxisJointComponent");
  {
    auto* read = NewLoose<SixAxisJointComponent>(kClassIdSixAxisJointComponent);
    ReportCapture reports;
    storedSix.ReadBinary<BinaryReader>(*read);
    EXPECT_EQ(reports.Count(), 1u);
    // The axis is replaced as a whole: z was a valid 1 in the record and still comes back as 0.
    EXPECT_EQ(read->GetAxis().x, 1.0f);
    EXPECT_EQ(read->GetAxis().z, 0.0f);
  }
  // An other body that resolves to nothing (its file is missing) is the world.
  Entity* entity = NewNode();
  RigidBodyComponent* body = NewBody(entity, PxVec3(0.0f, 1.0f, 0.0f));
  auto* fixed = NewLoose<FixedJointComponent>(kClassIdFixedJointComponent);
  // An id that stands for no object here. Reading keeps the number as it is, and only the setup of
  // the joint has to cope with it.
  fixed->SetOtherBody(987654);
  StoredObject storedFixed;
  storedFixed.Store(*fixed, "FixedJointComponent");
  auto* read = NewLoose<FixedJointComponent>(kClassIdFixedJointComponent);
  storedFixed.ReadBinary<BinaryReader>(*read);
  EXPECT_EQ(read->GetOtherBody(), 987654u);
  // The joint needs its entity, and the body on it, before CompleteSetup, because the kit joint
  // takes that body's actor as its first one.
  read->SetOwner(entity);
  entity->AddComponentInternal(read);
  read->CompleteSetup(kSetupCreatedAtRunTime);
  ASSERT_NE(read->GetKitJoint(), nullptr);
  PxRigidActor* actors[2] = {nullptr, nullptr};
  read->GetKitJoint()->getActors(actors[0], actors[1]);
  EXPECT_EQ(actors[0], body->GetActor());
  // A null actor is how the kit joint expresses an attachment to the world.
  EXPECT_EQ(actors[1], nullptr);
  // A stored reference to the own body is cleared by validation.
  auto* self = NewLoose<FixedJointComponent>(kClassIdFixedJointComponent);
  storedFixed.ReadBinary<BinaryReader>(*self);
  self->SetOwner(entity);
  entity->AddComponentInternal(self);
  auto* patched = self;
  StoredObject selfStore;
  // The owner is the entity the joint already sits on, so the reading changes nothing but the
  // other body.
  OwnReference own{entity->GetObjectId(), body->GetObjectId()};
  selfStore.Store(own, "FixedJointComponent");
  selfStore.ReadNamed(*patched, "FixedJointComponent");
  // Reading alone accepts the reference. It is CheckConsistency that compares it with the own body
  // and sets it to 0.
  EXPECT_EQ(patched->GetOtherBody(), body->GetObjectId());
  patched->CheckConsistency();
  EXPECT_EQ(patched->GetOtherBody(), 0u);
}

}  // namespace
