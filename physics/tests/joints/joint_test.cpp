/*
 * Checks that joint components pass their settings on to the kit joint by their own rules, and
 * that simulated bodies then behave accordingly. The component keeps the values it was given,
 * clamped or sorted, and the tests compare them with what the kit joint reports, usually degrees
 * on one side and radians on the other. Some settings replace the kit joint by one of another
 * type, and deactivating the entity releases it, so a kit pointer taken earlier is good only until
 * then. Simulated parts run in steps of 0.02 s, so 50 steps make one second.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "objects/core/object_table.h"
#include "physics/joints/fixed_joint.h"
#include "physics/joints/hinge_joint.h"
#include "physics/joints/six_axis_joint.h"
#include "physics/joints/spring_joint.h"
#include "physics/joints/twist_swing_joint.h"
#include "physics/system/physics_step.h"
#include "physics/tests/system/physics_test_support.h"
#include "platform/physics_sdk/px_joint.h"

namespace {

// Converts the components' degrees to the kit's radians: 30 * kRadians is about 0.5236.
constexpr float kRadians = 3.14159265f / 180.0f;

float Length(const PxQuat& q) { return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w); }

class JointTest : public PhysicsTest {
 protected:
  void Step(int count) {
    for (int i = 0; i < count; ++i) SimulatePhysicsStep(system, 0.02f);
  }
  // An entity with a body (sphere of radius 0.5) at position.
  Entity* BodyAt(const Float3& position, RigidBodyComponent** body = nullptr) {
    Entity* entity = NewNode();
    RigidBodyComponent* created = NewBody(entity, PxVec3(position.x, position.y, position.z));
    if (body != nullptr) *body = created;
    return entity;
  }
  template <class T>
  T* Joint(Entity* entity, ClassId classId) {
    return Add<T>(entity, classId);
  }
  // getActors fills both slots at once, so both are fetched and one is returned. The component
  // must have a kit joint when this is called.
  static PxRigidActor* Slot(const JointComponent* joint, int slot) {
    PxRigidActor* actors[2] = {nullptr, nullptr};
    joint->GetKitJoint()->getActors(actors[0], actors[1]);
    return actors[slot];
  }
};

TEST_F(JointTest, ThresholdsReachTheKitAndAHeavyBodyBreaksItsJointWithItsWeightInTheMessage) {
  RigidBodyComponent* body = nullptr;
  Entity* entity = BodyAt(Float3{0.0f, 3.0f, 0.0f}, &body);
  body->SetMass(100.0f);
  Add<EventRecorderComponent>(entity, kClassIdEventRecorderComponent);
  auto* joint = Joint<FixedJointComponent>(entity, kClassIdFixedJointComponent);
  ASSERT_NE(joint->GetKitJoint(), nullptr);
  float force = 0.0f;
  float torque = 0.0f;
  joint->GetKitJoint()->getBreakForce(force, torque);
  // An unbreakable threshold is infinite in the component but arrives in the kit as the largest
  // finite float.
  EXPECT_EQ(force, FLT_MAX);
  EXPECT_EQ(torque, FLT_MAX);
  // Zero is a real threshold and not a sign for unbreakable, so it must reach the kit unchanged.
  joint->SetBreakTorque(0.0f);
  joint->GetKitJoint()->getBreakForce(force, torque);
  EXPECT_EQ(torque, 0.0f);
  // Torque is made unbreakable again, so that only the force limit can break the joint below.
  joint->SetBreakTorque(kUnbreakable);
  joint->SetBreakForce(10.0f);
  // The id is taken now because breaking destroys the component, after which the pointer must not
  // be used.
  const GlobalObjectId id = joint->GetObjectId();
  Step(1);
  EXPECT_EQ(FindRegisteredObjectById(id), nullptr);
  std::vector<float> forces;
  for (const RecordedPhysicsMessage& entry : EventRecorderComponent::log()) {
    if (entry.messageId == JointBreakMessage.messageId) forces.push_back(entry.value);
  }
  ASSERT_EQ(forces.size(), 1u);
  // 100 kg under 9.81 m/s² weigh 981 N, far over the threshold of 10. The 15 % margin accepts
  // about 834 to 1128 N, and the message carries the load, not the threshold.
  EXPECT_NEAR(forces[0], 981.0f, 981.0f * 0.15f);
}

TEST_F(JointTest, AJointBreakingWhileItsEntityIsInactiveGoesWithoutAMessage) {
  Entity* entity = BodyAt(Float3{0.0f, 3.0f, 0.0f});
  Add<EventRecorderComponent>(entity, kClassIdEventRecorderComponent);
  auto* joint = Joint<FixedJointComponent>(entity, kClassIdFixedJointComponent);
  const GlobalObjectId id = joint->GetObjectId();
  // Fetched while the kit joint still exists; deactivating the entity releases it.
  PxConstraint* constraint = joint->GetKitJoint()->getConstraint();
  // The callback only notes the break. The component lives on until ProcessBrokenJoints, which
  // leaves room for the entity to go inactive in between.
  system->onConstraintBreak(&constraint, 1);
  entity->SetActive(false);
  EXPECT_EQ(joint->GetKitJoint(), nullptr);
  // The kit joint is already gone at this point, so the component has to be found and destroyed
  // without it.
  system->ProcessBrokenJoints();
  EXPECT_EQ(FindRegisteredObjectById(id), nullptr);
  for (const RecordedPhysicsMessage& entry : EventRecorderComponent::log()) {
    EXPECT_NE(entry.messageId, JointBreakMessage.messageId);
  }
}

TEST_F(JointTest, FramesFollowTheAnchorAndStayUnitForDegenerateAxes) {
  RigidBodyComponent* body = nullptr;
  Entity* entity = BodyAt(Float3{1.0f, 2.0f, 3.0f}, &body);
  auto* joint = Joint<SixAxisJointComponent>(entity, kClassIdSixAxisJointComponent);
  joint->SetAnchor(Float3{0.5f, 0.0f, 0.0f});
  // The other anchor is derived in world space: body x 1 plus anchor 0.5 gives 1.5.
  EXPECT_EQ(joint->GetOtherAnchor().x, 1.5f);
  EXPECT_EQ(joint->GetOtherAnchor().y, 2.0f);
  body->SetPosition(Float3{4.0f, 2.0f, 3.0f});
  // Body and transform are moved together, so the derived anchor is the same whichever of them it
  // is read from.
  GetTransformOfEntity(entity)->SetWorldPosition(Float3{4.0f, 2.0f, 3.0f});
  joint->SetAnchor(Float3{0.0f, 1.0f, 0.0f});
  EXPECT_EQ(joint->GetOtherAnchor().x, 4.0f);
  EXPECT_EQ(joint->GetOtherAnchor().y, 3.0f);
  // With no other body the second slot is the world, so its local pose holds world coordinates:
  // (4, 2, 3) plus (0, 1, 0) has x = 4.
  EXPECT_EQ(joint->GetKitJoint()->getLocalPose(1).p.x, 4.0f);

  // A zero axis is X; an anchor along the axis still gives unit frames (base frame rule).
  auto* fixed = Joint<FixedJointComponent>(BodyAt(Float3{0.0f, 0.0f, 0.0f}), kClassIdFixedJointComponent);
  fixed->SetAxis(Float3{0.0f, 0.0f, 0.0f});
  Float3 anchor, axis, normal;
  fixed->ComputeWorldFrame(anchor, axis, normal);
  EXPECT_EQ(axis.x, 1.0f);
  EXPECT_NEAR(Dot(axis, normal), 0.0f, 1e-6f);
  // An axis of length 2 with the anchor along it is the awkward case: a normal built from the
  // cross product of the two would be zero, and so would the frame's quaternion.
  fixed->SetAxis(Float3{2.0f, 0.0f, 0.0f});
  fixed->SetAnchor(Float3{3.0f, 0.0f, 0.0f});
  fixed->UpdateFrames(3);
  for (uint32_t slot = 0; slot < 2; ++slot) {
    EXPECT_NEAR(Length(fixed->GetKitJoint()->getLocalPose(slot).q), 1.0f, 1e-5f);
  }
}

TEST_F(JointTest, SixAxisSettingsReachTheKitByTheirRules) {
  Entity* entity = BodyAt(Float3{0.0f, 0.0f, 0.0f});
  auto* joint = Joint<SixAxisJointComponent>(entity, kClassIdSixAxisJointComponent);
  auto* kit = static_cast<PxD6Joint*>(joint->GetKitJoint());
  ASSERT_EQ(kit->getConcreteType(), 261);
  // A limited axis with a limit of 0 has no room to move and is sent as locked. Raising the limit
  // to 0.5 makes it limited again without the motion being set anew.
  joint->SetLinearMotion(0, kAxisLimited);
  joint->SetLinearLimit(LimitBound{0.0f, 0.0f, 0.0f});
  EXPECT_EQ(kit->getMotion(PxD6Axis::eX), PxD6Motion::eLOCKED);
  joint->SetLinearLimit(LimitBound{0.5f, 0.0f, 0.0f});
  EXPECT_EQ(kit->getMotion(PxD6Axis::eX), PxD6Motion::eLIMITED);
  EXPECT_EQ(kit->getLinearLimit().value, 0.5f);

  joint->SetAngularMotion(1, kAxisLimited);
  joint->SetAngularMotion(2, kAxisLimited);
  // A zero swing locks its axis, yet the kit still receives the small positive kZeroSwingAngle in
  // place of 0. The second swing is handled on its own and keeps its 30 degrees.
  joint->SetSwing1Limit(LimitBound{0.0f, 0.0f, 0.0f});
  joint->SetSwing2Limit(LimitBound{30.0f, 0.0f, 0.0f});
  EXPECT_EQ(kit->getMotion(PxD6Axis::eSWING1), PxD6Motion::eLOCKED);
  EXPECT_EQ(kit->getSwingLimit().yAngle, kZeroSwingAngle);
  EXPECT_EQ(kit->getMotion(PxD6Axis::eSWING2), PxD6Motion::eLIMITED);
  EXPECT_NEAR(kit->getSwingLimit().zAngle, 30.0f * kRadians, 1e-6f);
  // A bouncy limit takes the bouncy contact distance whatever is stored.
  joint->SetSwing1Limit(LimitBound{20.0f, 0.5f, 5.0f});
  EXPECT_EQ(kit->getSwingLimit().contactDistance, kBouncyLimitContact);

  joint->SetAngularMotion(0, kAxisLimited);
  // The high limit is set first because a low limit is held at or below the current high one. With
  // both at 25 the range has no width and the twist is locked.
  joint->SetTwistHighLimit(LimitBound{25.0f, 0.0f, 0.0f});
  joint->SetTwistLowLimit(LimitBound{25.0f, 0.0f, 0.0f});
  EXPECT_EQ(kit->getMotion(PxD6Axis::eTWIST), PxD6Motion::eLOCKED);
  // 60 lies above the high limit of 25, so the low limit is pulled down to 25 and the pair stays
  // in order.
  joint->SetTwistLowLimit(LimitBound{60.0f, 0.0f, 0.0f});
  EXPECT_EQ(joint->GetTwistLowLimit().value, 25.0f);

  // One NaN spoils the whole rotation: it is replaced by the identity, in the component and in the
  // kit, not repaired part by part.
  joint->SetTargetOrientation(Quat{NAN, 0.0f, 0.0f, 1.0f});
  EXPECT_EQ(joint->GetTargetOrientation().w, 1.0f);
  EXPECT_EQ(joint->GetTargetOrientation().x, 0.0f);
  EXPECT_EQ(kit->getDrivePosition().q.w, 1.0f);

  // The rotation drive kind picks which drives are written.
  joint->SetTwistDrive(DriveSettings{5.0f, 1.0f, 100.0f});
  EXPECT_EQ(kit->getDrive(PxD6Drive::eTWIST).stiffness, 5.0f);
  joint->SetRotationDriveKind(kRotationDriveSlerp);
  // Under the slerp kind the twist drive is only stored, so the kit keeps the 5 written before.
  joint->SetTwistDrive(DriveSettings{7.0f, 1.0f, 100.0f});
  EXPECT_EQ(kit->getDrive(PxD6Drive::eTWIST).stiffness, 5.0f);
  // Every kind but 0 picks the slerp drive, and the value set is the value read back.
  joint->SetRotationDriveKind(kRotationDriveTwistAndSwing);
  joint->SetRotationDriveKind(2);
  EXPECT_EQ(joint->GetRotationDriveKind(), 2);
  joint->SetSlerpDrive(DriveSettings{3.0f, 1.0f, 100.0f});
  joint->SetTwistDrive(DriveSettings{9.0f, 1.0f, 100.0f});
  EXPECT_EQ(kit->getDrive(PxD6Drive::eSLERP).stiffness, 3.0f);
  // The 7 was stored under the slerp kind and written when the kind went back to twist and swing.
  // The 9 came after the change to kind 2, so it too is only stored.
  EXPECT_EQ(kit->getDrive(PxD6Drive::eTWIST).stiffness, 7.0f);
  // The consistency check must leave the 2 alone and not turn it into a named kind.
  joint->CheckConsistency();
  EXPECT_EQ(joint->GetRotationDriveKind(), 2);
}

TEST_F(JointTest, SwappedActorsPutTheOwnBodyInSlotOneWithThePosesExchanged) {
  Entity* other = BodyAt(Float3{2.0f, 0.0f, 0.0f});
  RigidBodyComponent* own = nullptr;
  Entity* entity = BodyAt(Float3{0.0f, 0.0f, 0.0f}, &own);
  auto* joint = Joint<SixAxisJointComponent>(entity, kClassIdSixAxisJointComponent);
  joint->SetAnchor(Float3{1.0f, 0.0f, 0.0f});
  joint->SetOtherBody(FindRigidBody(other)->GetObjectId());
  // Taken before the swap, with the own body in slot 0, to be compared crosswise afterwards.
  const PxTransform pose0 = joint->GetKitJoint()->getLocalPose(0);
  const PxTransform pose1 = joint->GetKitJoint()->getLocalPose(1);
  EXPECT_EQ(Slot(joint, 0), own->GetActor());
  joint->SetSwapActors(true);
  EXPECT_EQ(Slot(joint, 1), own->GetActor());
  EXPECT_EQ(Slot(joint, 0), FindRigidBody(other)->GetActor());
  // Each pose is relative to the body in its slot, so the poses have to change places with the
  // bodies; otherwise the anchor would jump.
  EXPECT_EQ(joint->GetKitJoint()->getLocalPose(0).p.x, pose1.p.x);
  EXPECT_EQ(joint->GetKitJoint()->getLocalPose(1).p.x, pose0.p.x);
}

TEST_F(JointTest, HingeRangeSpringModeAndMotorFollowTheirRules) {
  RigidBodyComponent* body = nullptr;
  Entity* entity = BodyAt(Float3{0.0f, 2.0f, 0.0f}, &body);
  auto* hinge = Joint<HingeJointComponent>(entity, kClassIdHingeJointComponent);
  ASSERT_EQ(hinge->GetKitJoint()->getConcreteType(), PxJointConcreteType::eREVOLUTE);
  AngleRange range;
  // Given in the wrong order on purpose. The pair is sorted to 10 and 40, then negated because the
  // kit's angle runs the other way, which makes the lower end -40 and the upper -10.
  range.min = 40.0f;
  range.max = 10.0f;
  hinge->SetRange(range);
  hinge->EnableRange(true);
  auto* revolute = static_cast<PxRevoluteJoint*>(hinge->GetKitJoint());
  EXPECT_NEAR(revolute->getLimit().lower, -40.0f * kRadians, 1e-6f);
  EXPECT_NEAR(revolute->getLimit().upper, -10.0f * kRadians, 1e-6f);
  EXPECT_NE(revolute->getRevoluteJointFlags() & PxRevoluteJointFlag::eLIMIT_ENABLED, 0u);
  // The range must be off before the motor part, where the hinge has to turn a full circle.
  hinge->EnableRange(false);

  hinge->SetAnchor(Float3{0.0f, 0.5f, 0.0f});
  // Kept to show that the frames survive both changes of joint type further down.
  const PxTransform pose0 = hinge->GetKitJoint()->getLocalPose(0);
  const PxTransform pose1 = hinge->GetKitJoint()->getLocalPose(1);
  hinge->EnableSpring(true);
  // The revolute joint has no spring to a target angle, so a six-axis joint takes its place. The
  // revolute pointer from above must not be used from here on.
  ASSERT_EQ(hinge->GetKitJoint()->getConcreteType(), PxJointConcreteType::eD6);
  auto* six = static_cast<PxD6Joint*>(hinge->GetKitJoint());
  for (uint32_t axis : {PxD6Axis::eX, PxD6Axis::eY, PxD6Axis::eZ, PxD6Axis::eSWING1, PxD6Axis::eSWING2}) {
    EXPECT_EQ(six->getMotion(axis), PxD6Motion::eLOCKED);
  }
  // Only the twist is left to turn, and it is free because the range is off.
  EXPECT_EQ(six->getMotion(PxD6Axis::eTWIST), PxD6Motion::eFREE);
  EXPECT_EQ(hinge->GetAngle(), 0.0f);
  // The motor wins over the spring that is still enabled, so the hinge goes back to a revolute
  // joint.
  hinge->EnableMotor(true);
  ASSERT_EQ(hinge->GetKitJoint()->getConcreteType(), PxJointConcreteType::eREVOLUTE);
  EXPECT_EQ(hinge->GetKitJoint()->getLocalPose(0).p.y, pose0.p.y);
  EXPECT_EQ(hinge->GetKitJoint()->getLocalPose(1).p.y, pose1.p.y);
  EXPECT_EQ(hinge->GetKitJoint()->getLocalPose(0).q.w, pose0.q.w);
  EXPECT_EQ(hinge->GetAngle(), 0.0f);

  // A motor of 90 degrees a second with ample force.
  hinge->SetMotor(HingeMotor{90.0f, 1e6f, 0});
  // One second at 90 degrees a second, which is why the same number is expected for speed and
  // angle. The margin on the angle allows for the start from rest.
  Step(50);
  EXPECT_NEAR(hinge->GetSpeed(), 90.0f, 3.0f);
  // A turn of 90 degrees from the rest in that second, the sign the speed has.
  EXPECT_NEAR(hinge->GetAngle(), 90.0f, 4.0f);
  // Round the turn the angle stays in (-180, 180].
  float lowest = 180.0f;
  // Both trackers start at the opposite end, so the first angle read replaces them.
  float highest = -180.0f;
  // 200 steps are 4 s, a full 360 degrees at about 1.8 degrees a step. The angle must therefore
  // cross the seam and come close to both ends.
  for (int i = 0; i < 200; ++i) {
    Step(1);
    const float angle = hinge->GetAngle();
    lowest = std::min(lowest, angle);
    highest = std::max(highest, angle);
  }
  EXPECT_GT(lowest, -180.0f);
  EXPECT_LT(lowest, -150.0f);
  EXPECT_LE(highest, 180.0f);
  EXPECT_GT(highest, 150.0f);

}

TEST_F(JointTest, AHingeWhoseKitJointWasReleasedReadsAngleZero) {
  RigidBodyComponent* body = nullptr;
  Entity* entity = BodyAt(Float3{0.0f, 2.0f, 0.0f}, &body);
  // Built while its body is turned a quarter about the axis: the rest rotation is not the identity.
  const float half = 0.25f * 3.14159265f;
  GetTransformOfEntity(entity)->SetWorldRotation(Quat{std::sin(half), 0.0f, 0.0f, std::cos(half)});
  auto* hinge = Joint<HingeJointComponent>(entity, kClassIdHingeJointComponent);
  ASSERT_NE(hinge->GetKitJoint(), nullptr);
  // Confirms that the body really starts turned: the quarter turn gives w = cos 45° = 0.707, not
  // the 1 of the identity.
  ASSERT_NEAR(body->GetActor()->getGlobalPose().q.w, std::cos(half), 1e-4f);
  // The angle is counted from the pose in which the joint was built, so a turned body still starts
  // at 0.
  EXPECT_NEAR(hinge->GetAngle(), 0.0f, 1e-3f);
  entity->SetActive(false);
  ASSERT_EQ(hinge->GetKitJoint(), nullptr);
  // Exactly 0, not merely near it: without a kit joint the stored rest rotation must not leak into
  // the result.
  EXPECT_EQ(hinge->GetAngle(), 0.0f);
}

// The hinge's spring turns its body to the target angle through the six-axis joint's twist drive.
TEST_F(JointTest, AHingeSpringTurnsItsBodyToTheTargetAngle) {
  Entity* entity = BodyAt(Float3{0.0f, 2.0f, 0.0f});
  auto* hinge = Joint<HingeJointComponent>(entity, kClassIdHingeJointComponent);
  // Set while the hinge still has its revolute joint; the values take effect when EnableSpring
  // builds the six-axis one. The last value is the target of 30 degrees.
  hinge->SetSpring(HingeSpring{50.0f, 5.0f, 30.0f});
  hinge->EnableSpring(true);
  ASSERT_EQ(hinge->GetKitJoint()->getConcreteType(), PxJointConcreteType::eD6);
  // Three seconds leave the damped swing time to settle within a degree of the target.
  Step(150);
  EXPECT_NEAR(hinge->GetAngle(), 30.0f, 1.0f);
}

TEST_F(JointTest, OwnBodyIsRefusedAndAFixedJointPinsItsBody) {
  RigidBodyComponent* body = nullptr;
  Entity* entity = BodyAt(Float3{0.0f, 5.0f, 0.0f}, &body);
  auto* joint = Joint<FixedJointComponent>(entity, kClassIdFixedJointComponent);
  {
    ReportCapture reports;
    // A joint from a body to itself is refused with one report, and the other body stays 0, which
    // means the world.
    joint->SetOtherBody(body->GetObjectId());
    EXPECT_EQ(reports.Count(), 1u);
  }
  EXPECT_EQ(joint->GetOtherBody(), 0u);
  // A free body would fall about 19.6 m in these 2 s, so holding within 1 mm shows that the joint
  // carries it.
  Step(100);
  const Float3 position = body->GetPosition();
  EXPECT_LT(std::fabs(position.y - 5.0f), 1e-3f);
  EXPECT_LT(std::fabs(position.x) + std::fabs(position.z), 1e-3f);
}

TEST_F(JointTest, SpringSettingsClampSortAndHoldTheBody) {
  RigidBodyComponent* body = nullptr;
  Entity* entity = BodyAt(Float3{0.0f, 8.5f, 0.0f}, &body);
  auto* spring = Joint<SpringJointComponent>(entity, kClassIdSpringJointComponent);
  // Negative settings become 0 and are not rejected. The tolerance below is raised to
  // kMinTolerance instead, as it may not be 0.
  spring->SetSpring(-1.0f);
  spring->SetDamper(-1.0f);
  spring->SetMinDistance(-3.0f);
  EXPECT_EQ(spring->GetSpring(), 0.0f);
  EXPECT_EQ(spring->GetDamper(), 0.0f);
  EXPECT_EQ(spring->GetMinDistance(), 0.0f);
  spring->SetTolerance(0.0f);
  EXPECT_EQ(spring->GetTolerance(), kMinTolerance);
  spring->SetMaxDistance(1.0f);
  // The minimum of 2 is now above the maximum of 1. The kit gets the two sorted, so the band runs
  // from 1 to 2.
  spring->SetMinDistance(2.0f);
  auto* kit = static_cast<PxDistanceJoint*>(spring->GetKitJoint());
  EXPECT_EQ(kit->getMinDistance(), 1.0f);
  EXPECT_EQ(kit->getMaxDistance(), 2.0f);
  // Hung from the world point 1.5 m above, starting within the band: it settles at its far end
  // (stretched by its weight over the stiffness only).
  spring->SetDeriveOtherAnchor(false);
  // Takes hold because deriving is off; a derived anchor would follow the body instead of staying
  // at this point.
  spring->SetOtherAnchor(Float3{0.0f, 10.0f, 0.0f});
  // At this stiffness a stretch of 1 mm takes 100 N, which is why the distance below may pass 2 m
  // by no more than that.
  spring->SetSpring(1e5f);
  spring->SetDamper(1e3f);
  Step(150);
  const float distance = 10.0f - body->GetPosition().y;
  EXPECT_GE(distance, 1.0f);
  EXPECT_LE(distance, 2.0f + 1e-3f);
  // Near zero speed shows that the body has come to rest and was not merely caught inside the band
  // while swinging.
  EXPECT_NEAR(body->GetVelocity().y, 0.0f, 0.05f);
}

TEST_F(JointTest, TwistSwingLimitsFollowTheirRules) {
  Entity* entity = BodyAt(Float3{0.0f, 0.0f, 0.0f});
  auto* joint = Joint<TwistSwingJointComponent>(entity, kClassIdTwistSwingJointComponent);
  auto* kit = static_cast<PxD6Joint*>(joint->GetKitJoint());
  EXPECT_EQ(kit->getMotion(PxD6Axis::eX), PxD6Motion::eLOCKED);
  EXPECT_EQ(kit->getMotion(PxD6Axis::eTWIST), PxD6Motion::eLIMITED);
  joint->SetUpperTwistLimit(LimitBound{30.0f, 0.0f, 0.0f});
  // 50 is above the upper limit of 30 and is lowered to it. The twist then has no width and locks,
  // while the kit still gets 30 degrees as its lower end, with the sign unchanged.
  joint->SetLowerTwistLimit(LimitBound{50.0f, 0.0f, 0.0f});
  EXPECT_EQ(joint->GetLowerTwistLimit().value, 30.0f);
  EXPECT_NEAR(kit->getTwistLimit().lower, 30.0f * kRadians, 1e-6f);
  EXPECT_EQ(kit->getMotion(PxD6Axis::eTWIST), PxD6Motion::eLOCKED);
  joint->SetSwing1Limit(LimitBound{0.0f, 0.0f, 0.0f});
  EXPECT_EQ(kit->getMotion(PxD6Axis::eSWING1), PxD6Motion::eLOCKED);
  EXPECT_EQ(kit->getSwingLimit().yAngle, kZeroSwingAngle);
  // Infinity is brought down to the largest finite float, so the stored distance stays finite.
  joint->SetProjectionDistance(INFINITY);
  EXPECT_EQ(joint->GetProjectionDistance(), kLargestFloat);
  joint->SetTwistSpring(LimitSpring{-2.0f, 3.0f});
  // The negative stiffness is raised to 0 while the damping of 3 passes through: each part is
  // clamped on its own.
  EXPECT_EQ(kit->getTwistLimit().stiffness, 0.0f);
  EXPECT_EQ(kit->getTwistLimit().damping, 3.0f);
  // A broken kit joint only stores.
  kit->setConstraintFlag(PxConstraintFlag::eBROKEN, true);
  // The component takes the 12 degrees, but a kit joint marked broken is not written to, so its
  // angle keeps the old value.
  joint->SetSwing2Limit(LimitBound{12.0f, 0.0f, 0.0f});
  EXPECT_EQ(joint->GetSwing2Limit().value, 12.0f);
  EXPECT_NE(kit->getSwingLimit().zAngle, 12.0f * kRadians);
}

// Guards relations between the constants that the clamps depend on, so that changing one of them
// alone shows up here.
TEST(JointConstants, HoldTheirRelations) {
  EXPECT_EQ(kSettingFloor, -kSettingCeiling);
  EXPECT_LT(kMinLimitAngle, 0.0f);
  // The small margin lets the two angles be equal.
  EXPECT_LT(kMaxLimitAngle, kMaxProjectionAngle + 1e-3f);
  EXPECT_GT(kMinSwingAngle, 0.0f);
  EXPECT_LT(kMinSwingAngle, kMaxLimitAngle);
  EXPECT_GT(kZeroSwingAngle, 0.0f);
  EXPECT_LT(kZeroSwingAngle, kMinSwingAngle * kRadians);
  EXPECT_GT(kAutoContactFraction, 0.0f);
  EXPECT_LT(kAutoContactFraction, 1.0f);
  EXPECT_GT(kMinTolerance, 0.0f);
  EXPECT_GE(kDefaultTolerance, kMinTolerance);
  EXPECT_EQ(kUnbreakable, INFINITY);
  EXPECT_EQ(kLargestFloat, FLT_MAX);
  EXPECT_LE(kDefaultLowerTwist, kDefaultUpperTwist);
}

}  // namespace
