/*
 * Tests the fixed physics step and the pose smoothing between steps. A step reports the queued
 * warnings, simulates if there is anything to move, and writes the poses of awake bodies to their
 * transforms, parents before children. InterpolatePhysicsPoses then places smoothed bodies
 * according to how far the frame time is past the fixed clock. The timing and extrapolation
 * helpers are pure calculations and are tested without the fixture.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/reporting/report_once.h"
#include "foundation/tests/report_capture.h"
#include "physics/system/physics_step.h"
#include "physics/tests/system/physics_test_support.h"

namespace {

// Counts callbacks of any kind in one number, so a test can require that none arrived.
class CountingEvents : public PxSimulationEventCallback {
 public:
  void onConstraintBreak(PxConstraint**, uint32_t) override { ++events; }
  void onWake(PxRigidActor**, uint32_t) override { ++events; }
  void onSleep(PxRigidActor**, uint32_t) override { ++events; }
  void onContact(const PxContactPairHeader&, const PxContactPair*, uint32_t) override { ++events; }
  void onTrigger(PxTriggerPair*, uint32_t) override { ++events; }
  int events = 0;
};

class PhysicsStepTest : public PhysicsTest {};

TEST_F(PhysicsStepTest, ChildInADeeperBucketIsWrittenAfterItsParent) {
  Entity* root = NewNode();
  Entity* a = NewNode(root);
  Entity* parent = NewNode(a);
  Entity* child = NewNode(parent);
  // Puts the transform where the parent's body is about to be created, so that the two agree from
  // the start.
  GetTransformOfEntity(parent)->SetWorldPosition(Float3{-3.0f, 20.0f, 0.0f});
  // The child body first in creation order, so that list order alone would write it first.
  RigidBodyComponent* childBody = NewBody(child, PxVec3(3.0f, 10.0f, 0.0f));
  RigidBodyComponent* parentBody = NewBody(parent, PxVec3(-3.0f, 20.0f, 0.0f));
  system->SetGravity(Float3{0.0f, -10.0f, 0.0f});
  // Five steps make 0.1 second, a fall of roughly 5 cm. Were the child written first, the parent's
  // own write would then carry it along, far beyond the 1e-4 tolerance.
  for (int i = 0; i < 5; ++i) SimulatePhysicsStep(system, 0.02f);
  const PxTransform childPose = childBody->GetActor()->getGlobalPose();
  const Float3 childWorld = GetTransformOfEntity(child)->GetWorldPosition();
  EXPECT_NEAR(childWorld.x, childPose.p.x, 1e-4f);
  EXPECT_NEAR(childWorld.y, childPose.p.y, 1e-4f) << "the child's pose is final: its parent moved before it";
  EXPECT_NEAR(GetTransformOfEntity(parent)->GetWorldPosition().y, parentBody->GetActor()->getGlobalPose().p.y, 1e-4f);
  // Rules out that transform and actor agree only because neither has moved.
  EXPECT_LT(childWorld.y, 10.0f);
}

TEST_F(PhysicsStepTest, SleepingBodiesAreNeitherWrittenNorInterpolated) {
  Entity* entity = NewNode();
  RigidBodyComponent* body = NewBody(entity, PxVec3(0.0f, 5.0f, 0.0f));
  body->SetPoseSmoothing(kBodyInterpolate);
  // The transform is set apart from the actor, so any write from the actor's pose would show. The
  // body is put to sleep after this, right before the step.
  GetTransformOfEntity(entity)->SetWorldPosition(Float3{7.0f, 7.0f, 7.0f});
  body->GetActor()->putToSleep();
  SimulatePhysicsStep(system, 0.02f);
  // Halfway through a step (0.01 / 0.02), where an awake smoothed body would be moved.
  InterpolatePhysicsPoses(system, 1.01, 1.0, 0.02f);
  EXPECT_EQ(GetTransformOfEntity(entity)->GetWorldPosition().x, 7.0f);
  EXPECT_EQ(GetTransformOfEntity(entity)->GetWorldPosition().y, 7.0f);
}

TEST_F(PhysicsStepTest, InterpolatedBodyIsShownBetweenItsLastTwoPoses) {
  Entity* entity = NewNode();
  RigidBodyComponent* body = NewBody(entity, PxVec3(0.0f, 5.0f, 0.0f));
  body->SetPoseSmoothing(kBodyInterpolate);
  body->GetActor()->setLinearVelocity(PxVec3(1.0f, 0.0f, 0.0f));
  // Without gravity only the speed of 1 along x is left, so one step of 0.02 moves the body by
  // 0.02.
  system->SetGravity(Float3{0.0f, 0.0f, 0.0f});
  SimulatePhysicsStep(system, 0.02f);
  const float previous = body->GetInterpolationRecord()->previousPosition.x;
  const float current = body->GetActor()->getGlobalPose().p.x;
  ASSERT_NEAR(current - previous, 0.02f, 1e-5f);
  // The frame is 0.005 past the fixed clock, a quarter of the 0.02 step, so the body shows a
  // quarter of the way from the previous pose to the current one.
  InterpolatePhysicsPoses(system, 10.005, 10.0, 0.02f);
  EXPECT_NEAR(GetTransformOfEntity(entity)->GetWorldPosition().x, previous + 0.25f * (current - previous), 1e-3f);
}

TEST_F(PhysicsStepTest, PendingWarningsAreReportedOnceEachAtTheNextStepAndTheListEmpties) {
  // The set of messages already reported outlasts a test. An earlier entry with the same text
  // could swallow the reports expected here, so it is cleared before and after.
  ClearReportedMessageSet();
  Entity* entity = NewNode();
  Component* component = GetTransformOfEntity(entity);
  PendingPhysicsWarning first(component);
  first.text = "the collider has no shape";
  // Same text and component as the first, so the two count as one message when reported.
  PendingPhysicsWarning again(component);
  again.text = "the collider has no shape";
  PendingPhysicsWarning error(component);
  error.text = "the mesh cannot be cooked";
  error.isWarning = false;
  system->QueuePendingWarning(first);
  system->QueuePendingWarning(error);
  system->QueuePendingWarning(again);
  // The queue now runs error, again, first. The error is reported, then again as the warning, and
  // first is dropped as a repeat, which leaves two reports.
  system->QueuePendingWarning(first);  // queued again: moves to the end, once
  ReportCapture reports;
  SimulatePhysicsStep(system, 0.02f);
  ASSERT_EQ(reports.Count(), 2u);
  EXPECT_EQ(reports.reports[0].flags, 0x100u);
  EXPECT_NE(reports.reports[0].text.find("the mesh cannot be cooked"), std::string::npos);
  EXPECT_EQ(reports.reports[1].flags, kReportWarning);
  EXPECT_EQ(reports.reports[1].contextObjectId, static_cast<int32_t>(component->GetObjectId()));
  EXPECT_TRUE(system->pendingWarnings.Empty());
  // The warnings are locals linked into the list by their own nodes, so the step must unlink them
  // before they go out of scope.
  EXPECT_FALSE(first.node.IsLinked());
  ClearReportedMessageSet();
}

TEST(InterpolationTiming, AlphaStaysWithinZeroAndOne) {
  EXPECT_EQ(ComputeInterpolationTiming(2.0, 2.0, 0.02f).alpha, 0.0f);
  EXPECT_EQ(ComputeInterpolationTiming(2.05, 2.0, 0.02f).alpha, 1.0f) << "2.5 steps past the fixed clock";
  // Alpha is the time past the fixed clock divided by the step, 0.01 / 0.02 here, held between 0
  // and 1.
  EXPECT_NEAR(ComputeInterpolationTiming(2.01, 2.0, 0.02f).alpha, 0.5f, 1e-3f);
}

TEST(InterpolationTiming, ExtrapolationMovesByTheVelocities) {
  Float3 position;
  Quat rotation;
  const Quat start{0.0f, 0.0f, 0.0f, 1.0f};
  ExtrapolatePose(Float3{1.0f, 2.0f, 3.0f}, start, Float3{1.0f, 0.0f, 0.0f}, Float3{0.0f, 0.0f, 0.0f}, 0.01f, position,
                  rotation);
  EXPECT_NEAR(position.x, 1.01f, 1e-6f);
  EXPECT_EQ(position.y, 2.0f);
  // With no angular velocity the rotation must come through exactly, hence the comparison without
  // a tolerance.
  EXPECT_EQ(rotation.w, 1.0f);
  EXPECT_EQ(rotation.x, 0.0f);
  // Half a turn a second about y for a second turns by pi/2: w = cos(pi/4).
  ExtrapolatePose(Float3{0.0f, 0.0f, 0.0f}, start, Float3{0.0f, 0.0f, 0.0f}, Float3{0.0f, 3.14159265f / 2.0f, 0.0f}, 1.0f,
                  position, rotation);
  // The speed is pi/2 radians a second for one second. A quaternion holds half the angle, so w and
  // y both come to about 0.7071.
  EXPECT_NEAR(rotation.w, std::cos(3.14159265f / 4.0f), 1e-5f);
  EXPECT_NEAR(rotation.y, std::sin(3.14159265f / 4.0f), 1e-5f);
}

TEST_F(PhysicsStepTest, AStaticOnlySceneIsNotSimulatedAndYieldsNoEvents) {
  PxScene* scene = GetPhysicsScene();
  CountingEvents events;
  scene->setSimulationEventCallback(&events);
  PxRigidStatic* a = GetPhysicsSdk()->createRigidStatic(PxTransform());
  a->createShape(PxBoxGeometry(PxVec3(1.0f, 1.0f, 1.0f)), *GetPhysicsDefaultMaterial(), PxShapeFlag::eSIMULATION_SHAPE);
  // The boxes overlap, one spanning -1 to 1 along x and the other -0.5 to 1.5, and this one is a
  // trigger. The lack of events is therefore not due to distance.
  PxRigidStatic* b = GetPhysicsSdk()->createRigidStatic(PxTransform(PxVec3(0.5f, 0.0f, 0.0f)));
  b->createShape(PxBoxGeometry(PxVec3(1.0f, 1.0f, 1.0f)), *GetPhysicsDefaultMaterial(), PxShapeFlag::eTRIGGER_SHAPE);
  scene->addActor(*a);
  scene->addActor(*b);
  const uint64_t before = GetSimulatedPhysicsStepCount();
  for (int i = 0; i < 3; ++i) SimulatePhysicsStep(system, 0.02f);
  // The count stands still because a scene with nothing to move is skipped altogether.
  EXPECT_EQ(GetSimulatedPhysicsStepCount(), before);
  EXPECT_FALSE(scene->isSimulating());
  EXPECT_EQ(events.events, 0);
  // The scene keeps a pointer to the local counter, so the system must be put back before the
  // counter goes out of scope.
  scene->setSimulationEventCallback(system);
  a->release();
  b->release();
}

}  // namespace
