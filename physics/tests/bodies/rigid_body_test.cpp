/*
 * Drives rigid bodies through their components and compares the outcome with worked numbers. A
 * test gives a node a pose, a body and a collider, changes settings, then advances the fixture's
 * system in steps of kStep seconds and reads poses and velocities back from the component, its
 * actor or the entity's transform. Some tests run no step, because the rule they check acts inside
 * the setter. The scene and the system's settings are shared by the cases of a test, so a finished
 * body must not disturb the next one.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/tests/report_capture.h"
#include "physics/materials/surface_material.h"
#include "physics/system/physics_step.h"
#include "physics/tests/system/physics_test_support.h"
#include "platform/physics_sdk/px_actor.h"

namespace {

constexpr float kStep = 0.02f;

class RigidBodyTest : public PhysicsTest {
 protected:
  // A unit box body at height y.
  RigidBodyComponent* NewBoxBody(float y, float mass = 1.0f) {
    Entity* entity = NewNode();
    // The pose is set before the body is added, so the actor starts at y and no later transform
    // change has to move it.
    GetTransformOfEntity(entity)->SetWorldPosition(Float3{0.0f, y, 0.0f});
    auto* body = Add<RigidBodyComponent>(entity, kClassIdRigidBodyComponent);
    body->SetMass(mass);
    // The collider keeps its default size, a 1 m cube; the numbers in the tests, such as a rest
    // height of 0.5, rely on it.
    Add<BoxCollision>(entity, kClassIdBoxCollision);
    return body;
  }
  // The ground: a static box of size (10, 1, 10) whose top is at y = 0.
  BoxCollision* NewGround() {
    BoxCollision* ground = Add<BoxCollision>(NewNode(), kClassIdBoxCollision);
    ground->SetSize(Float3{10.0f, 1.0f, 10.0f});
    // The box is 1 high, so a centre at -0.5 makes it span y from -1 to 0.
    ground->SetCenter(Float3{0.0f, -0.5f, 0.0f});
    return ground;
  }
};

TEST_F(RigidBodyTest, ABoxDroppedOnTheGroundComesToRestOnItAndSleeps) {
  NewGround();
  RigidBodyComponent* body = NewBoxBody(3.0f);
  Entity* entity = body->GetOwner();
  int steps = 0;
  // 250 steps of 0.02 s make the 5 s named below; the cap also ends the loop if the body stays
  // awake.
  while (!body->IsSleeping() && steps < 250) {
    SimulatePhysicsStep(system, kStep);
    ++steps;
  }
  EXPECT_TRUE(body->IsSleeping()) << "asleep within 5 s";
  EXPECT_NEAR(body->GetPosition().y, 0.5f, 0.05f);
  EXPECT_NEAR(GetTransformOfEntity(entity)->GetWorldPosition().y, 0.5f, 0.05f) << "the pose is written back";
}

TEST_F(RigidBodyTest, AFastBodyPassesAThinWallUnlessItDetectsContinuously) {
  // A static wall 2 cm thick at x = 5; a 0.2 m sphere thrown at 300 m/s moves 6 m a step.
  BoxCollision* wall = Add<BoxCollision>(NewNode(), kClassIdBoxCollision);
  // Centred at 5, the wall covers x from 4.99 to 5.01 and z from -5 to 5, so it crosses both lanes
  // used below.
  wall->SetSize(Float3{0.02f, 10.0f, 10.0f});
  wall->SetCenter(Float3{5.0f, 0.0f, 0.0f});
  for (const int32_t mode : {0, 1}) {
    Entity* entity = NewNode();
    GetTransformOfEntity(entity)->SetWorldPosition(Float3{0.0f, 0.0f, mode == 0 ? -2.0f : 2.0f});
    auto* body = Add<RigidBodyComponent>(entity, kClassIdRigidBodyComponent);
    Add<SphereCollision>(entity, kClassIdSphereCollision)->SetRadius(0.2f);
    body->SetGravityEnabled(false);
    body->SetContinuousMode(mode);
    body->SetVelocity(Float3{300.0f, 0.0f, 0.0f});
    // From x = 0 the discrete case lands at 6, 12 and 18. At 6 the sphere covers 5.8 to 6.2,
    // already past the wall, so no step ends in an overlap that could be detected.
    for (int i = 0; i < 3; ++i) SimulatePhysicsStep(system, kStep);
    if (mode == 0) {
      EXPECT_GT(body->GetPosition().x, 5.0f) << "discrete detection misses the wall";
    } else {
      EXPECT_LT(body->GetPosition().x, 5.0f) << "continuous detection stops at the wall";
    }
    body->SetVelocity(Float3{0.0f, 0.0f, 0.0f});
    body->SetKinematic(true);  // out of the next case's way
  }
}

TEST_F(RigidBodyTest, TheSystemsBounceThresholdStopsASlowBounce) {
  // A fully elastic ball on elastic ground, dropped from 0.2 m: it lands at about 2 m/s.
  auto* material = static_cast<SurfaceMaterial*>(
      CreateObjectOfType(&SurfaceMaterial::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  material->ResetToDefaults();
  material->CompleteSetup(0);
  // Ball and ground share this material, so the combined restitution is 1 whether the two values
  // are averaged, multiplied or compared.
  material->SetRestitution(1.0f);
  BoxCollision* ground = NewGround();
  ground->SetMaterial(material->GetObjectId());
  for (const float threshold : {0.5f, 5.0f}) {
    // The threshold belongs to the system, not to a body, so it has to be set before this case's
    // steps run.
    system->SetBounceVelocityThreshold(threshold);
    Entity* entity = NewNode();
    // The ball's radius is 0.5, so a centre at 0.7 leaves a drop of 0.2 m: sqrt(2 * 9.81 * 0.2) is
    // about 1.98 m/s, which lies between the two thresholds.
    GetTransformOfEntity(entity)->SetWorldPosition(Float3{threshold < 1.0f ? -2.0f : 2.0f, 0.7f, 0.0f});
    auto* body = Add<RigidBodyComponent>(entity, kClassIdRigidBodyComponent);
    Add<SphereCollision>(entity, kClassIdSphereCollision)->SetMaterial(material->GetObjectId());
    float fastestUp = 0.0f;
    // 40 steps are 0.8 s and the fall takes about 0.2 s, so a bounce happens well inside the loop.
    // The maximum is kept because the ball slows again as it rises.
    for (int i = 0; i < 40; ++i) {
      SimulatePhysicsStep(system, kStep);
      fastestUp = std::fmax(fastestUp, body->GetVelocity().y);
    }
    if (threshold < 1.0f) {
      EXPECT_GT(fastestUp, 1.0f) << "faster than the threshold: it bounces";
    } else {
      EXPECT_LT(fastestUp, 0.5f) << "slower than the threshold: no bounce";
    }
    body->SetKinematic(true);  // out of the next case's way
  }
}

TEST_F(RigidBodyTest, MassPropertiesComeFromTheSolidShapes) {
  RigidBodyComponent* body = NewBoxBody(0.0f, 2.0f);
  BoxCollision* box = static_cast<BoxCollision*>(FindComponentOfType(body->GetOwner(), &BoxCollision::typeInfo));
  box->SetCenter(Float3{0.0f, 1.0f, 0.0f});
  EXPECT_NEAR(body->GetCenterOfMass().y, 1.0f, 1e-5f);
  // 2 * (1 + 1) / 12 = 0.333. The inertia is taken about the centre of mass, so the 1 m offset of
  // the box adds nothing.
  EXPECT_NEAR(body->GetInertia().x, 2.0f / 6.0f, 1e-4f) << "a unit cube of 2 kg: m / 6";
  // The pose of the body is the actor's, whatever the centre of mass.
  EXPECT_NEAR(body->GetPosition().y, 0.0f, 1e-5f);
  EXPECT_NEAR(body->GetWorldCenterOfMass().y, 1.0f, 1e-5f);
  // A trigger is not solid. With no solid shape left, the centre of mass returns to the body's
  // origin and the inertia to its default, instead of keeping the figures of the box.
  box->SetTriggerFlag(true);
  EXPECT_EQ(body->GetCenterOfMass().y, 0.0f);
  EXPECT_EQ(body->GetInertia().x, kDefaultInertiaValue);
  EXPECT_EQ(body->GetInertia().z, kDefaultInertiaValue);
}

TEST_F(RigidBodyTest, SolverCountsAreClamped) {
  RigidBodyComponent* body = NewBoxBody(0.0f);
  body->SetPositionIterations(0);
  EXPECT_EQ(body->GetPositionIterations(), 1);
  body->SetPositionIterations(300);
  EXPECT_EQ(body->GetPositionIterations(), 255);
  body->SetVelocityIterations(-4);
  EXPECT_EQ(body->GetVelocityIterations(), 1);
  // The SDK takes both counts in one call, so changing one has to pass the other on unchanged.
  EXPECT_EQ(body->GetPositionIterations(), 255);
}

TEST_F(RigidBodyTest, EachIslandIsSolvedWithTheIterationsItsBodiesAskFor) {
  // Two like stacks, far apart: a light box under a heavy one. Few iterations leave the light box
  // squeezed into the ground; many hold it up. Each stack keeps its own count.
  NewGround();
  float bottoms[2] = {};
  RigidBodyComponent* lower[2] = {};
  for (int stack = 0; stack < 2; ++stack) {
    // Centres at -3 and 3 leave 5 m between the unit boxes and keep both on the ground, which ends
    // at -5 and 5. The stacks never touch, so they are separate islands.
    const float x = stack == 0 ? -3.0f : 3.0f;
    for (int level = 0; level < 2; ++level) {
      RigidBodyComponent* body = NewBoxBody(0.5f + level, level == 0 ? 1.0f : 100.0f);
      // The builder places bodies at x = 0, so each one is moved to its stack before the first
      // step; otherwise the two stacks would overlap.
      GetTransformOfEntity(body->GetOwner())->SetWorldPosition(Float3{x, 0.5f + level, 0.0f});
      body->SetPositionIterations(stack == 0 ? 1 : 100);
      if (level == 0) lower[stack] = body;
    }
  }
  for (int i = 0; i < 25; ++i) SimulatePhysicsStep(system, kStep);
  for (int stack = 0; stack < 2; ++stack) bottoms[stack] = lower[stack]->GetPosition().y;
  EXPECT_LT(bottoms[0], bottoms[1] - 0.05f) << bottoms[0] << " " << bottoms[1];
  EXPECT_GT(bottoms[1], 0.45f) << "many iterations hold the light box up";
}

TEST_F(RigidBodyTest, SettingTheSameLocksOrKinematicStateAgainWakesAndRebuildsNothing) {
  RigidBodyComponent* body = NewBoxBody(0.0f);
  body->SetAxisLocks(kFreezeRotationX);
  body->SetKinematic(false);
  // The shape's address marks a rebuild: if the shapes were made anew, shape 0 would be another
  // object.
  const PxShape* shape = body->GetActor()->getShape(0);
  // The first calls may wake the body, so it is put to sleep only after them.
  body->Sleep();
  ASSERT_TRUE(body->IsSleeping());
  body->SetAxisLocks(kFreezeRotationX);
  body->SetKinematic(false);
  EXPECT_TRUE(body->IsSleeping());
  EXPECT_EQ(body->GetActor()->getShape(0), shape);
  // Clearing a lock wakes.
  body->SetAxisLocks(0);
  EXPECT_FALSE(body->IsSleeping());
}

TEST_F(RigidBodyTest, FrozenAxesAreZeroedInVelocitiesAndHeldByTheStep) {
  RigidBodyComponent* body = NewBoxBody(5.0f);
  body->SetAxisLocks(kFreezePositionY);
  body->SetVelocity(Float3{1.0f, 2.0f, 3.0f});
  // Read from the actor, not the component, to show that the locked part is gone before it reaches
  // the SDK.
  const PxVec3 kit = body->GetActor()->getLinearVelocity();
  EXPECT_EQ(kit.x, 1.0f);
  EXPECT_EQ(kit.y, 0.0f);
  EXPECT_EQ(kit.z, 3.0f);
  for (int i = 0; i < 10; ++i) SimulatePhysicsStep(system, kStep);
  EXPECT_NEAR(body->GetPosition().y, 5.0f, 1e-4f) << "gravity does not move a frozen axis";
  // 10 steps of 0.02 s at 1 m/s: the free axis still moves 0.2 m.
  EXPECT_NEAR(body->GetPosition().x, 0.2f, 1e-3f);
}

TEST_F(RigidBodyTest, ForcesRespectSleepKinematicStateAndMass) {
  RigidBodyComponent* body = NewBoxBody(0.0f, 2.0f);
  body->SetGravityEnabled(false);
  body->Sleep();
  body->AddForce(Float3{0.0f, 0.0f, 0.0f}, kForceModeImpulse);
  EXPECT_TRUE(body->IsSleeping()) << "a zero force wakes nothing";
  // An impulse of 1 on these 2 kg would give 0.5 m/s, so the exact 1 tells the two modes apart.
  body->AddForce(Float3{1.0f, 0.0f, 0.0f}, kForceModeVelocityChange);
  EXPECT_FALSE(body->IsSleeping());
  EXPECT_EQ(body->GetVelocity().x, 1.0f) << "a velocity change of 1 adds exactly 1 whatever the mass";

  RigidBodyComponent* kinematic = NewBoxBody(3.0f);
  kinematic->SetKinematic(true);
  kinematic->AddForce(Float3{0.0f, 10.0f, 0.0f}, kForceModeImpulse);
  kinematic->AddTorque(Float3{0.0f, 10.0f, 0.0f}, kForceModeImpulse);
  // The body is 3 m from the blast and its radius is 10, so it is the kinematic state, not the
  // distance, that spares it.
  kinematic->AddBlastForce(100.0f, Float3{0.0f, 0.0f, 0.0f}, 10.0f, 0.0f, kForceModeImpulse);
  EXPECT_EQ(kinematic->GetVelocity().y, 0.0f);
  EXPECT_EQ(kinematic->GetAngularVelocity().y, 0.0f);
  SimulatePhysicsStep(system, kStep);
  EXPECT_EQ(kinematic->GetPosition().y, 3.0f);
}

TEST_F(RigidBodyTest, ABlastFromTheCentreOfMassPushesStraightUp) {
  RigidBodyComponent* body = NewBoxBody(0.0f);
  body->SetGravityEnabled(false);
  // The blast starts exactly at the centre of mass, so the two points give no direction and up is
  // used. An impulse of 1 on 1 kg gives 1 m/s.
  body->AddBlastForce(1.0f, Float3{0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, kForceModeImpulse);
  const Float3 v = body->GetVelocity();
  EXPECT_NEAR(v.x, 0.0f, 1e-6f);
  EXPECT_NEAR(v.y, 1.0f, 1e-5f) << "radius 0: the full force";
}

TEST_F(RigidBodyTest, ANonUnitRotationIsRefusedAndThePoseKept) {
  RigidBodyComponent* body = NewBoxBody(1.0f);
  const Quat before = body->GetRotation();
  ReportCapture reports;
  body->SetRotation(Quat{0.0f, 0.0f, 0.0f, 2.0f});
  // A NaN makes the length NaN, and ordered comparisons with it are false, so the unit check must
  // refuse it too. Each of the two calls reports once.
  body->StepToRotation(Quat{0.0f, NAN, 0.0f, 1.0f});
  EXPECT_EQ(reports.Count(), 2u);
  EXPECT_EQ(body->GetRotation().w, before.w);
  EXPECT_EQ(body->GetPosition().y, 1.0f);
}

TEST_F(RigidBodyTest, AnAwakeBodyIgnoresTheWriteBacksTransformChangesAndASleepingOneFollows) {
  RigidBodyComponent* body = NewBoxBody(1.0f);
  TransformComponent* transform = GetTransformOfEntity(body->GetOwner());
  // With messages off, a transform change counts as the step's own write-back, which an awake body
  // must not read back as a new pose.
  system->SetTransformMessagesEnabled(false);
  transform->SetWorldPosition(Float3{4.0f, 1.0f, 0.0f});
  EXPECT_EQ(body->GetPosition().x, 0.0f);
  body->Sleep();
  transform->SetWorldPosition(Float3{6.0f, 1.0f, 0.0f});
  EXPECT_EQ(body->GetPosition().x, 6.0f);
  system->SetTransformMessagesEnabled(true);
  transform->SetWorldPosition(Float3{7.0f, 1.0f, 0.0f});
  EXPECT_EQ(body->GetPosition().x, 7.0f);
}

TEST_F(RigidBodyTest, AKinematicBodyMovesToItsTargetAtTheNextStep) {
  RigidBodyComponent* body = NewBoxBody(0.0f);
  body->SetKinematic(true);
  body->StepToPosition(Float3{0.0f, 2.0f, 0.0f});
  // For a kinematic body the call only sets a target; the pose changes when the step runs.
  EXPECT_EQ(body->GetPosition().y, 0.0f);
  SimulatePhysicsStep(system, kStep);
  EXPECT_NEAR(body->GetPosition().y, 2.0f, 1e-5f);
  // A dynamic body's step is immediate.
  RigidBodyComponent* dynamic = NewBoxBody(0.0f);
  dynamic->StepToPosition(Float3{0.0f, 4.0f, 0.0f});
  EXPECT_EQ(dynamic->GetPosition().y, 4.0f);
}

TEST_F(RigidBodyTest, RecreatingTheActorKeepsItsState) {
  RigidBodyComponent* body = NewBoxBody(2.0f, 3.0f);
  body->SetPositionIterations(17);
  body->SetMaxAngularVelocity(3.5f);
  body->SetPreservedBodySetting(12.0f);
  body->SetGravityEnabled(false);
  body->SetVelocity(Float3{0.0f, 0.0f, 1.5f});
  // Velocity, solver counts and limits live in the actor, so they have to be carried over to the
  // new one. The numbers set above all differ, so a value restored to the wrong setting would
  // fail.
  body->CreateActor(false);
  ASSERT_NE(body->GetActor(), nullptr);
  EXPECT_FALSE(body->IsInScene());
  EXPECT_EQ(body->GetPositionIterations(), 17);
  EXPECT_EQ(body->GetMaxAngularVelocity(), 3.5f);
  EXPECT_EQ(body->GetPreservedBodySetting(), 12.0f);
  EXPECT_EQ(body->GetVelocity().z, 1.5f);
  EXPECT_FLOAT_EQ(body->GetMass(), 3.0f);
  EXPECT_FALSE(body->GetGravityEnabled());
  EXPECT_EQ(body->GetPosition().y, 2.0f);
}

}  // namespace
