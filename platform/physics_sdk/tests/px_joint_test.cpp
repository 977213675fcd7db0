#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/physics_sdk/px_joint.h"
#include "platform/physics_sdk/px_physics.h"
#include "platform/physics_sdk/tests/px_test_support.h"

namespace {

class BreakEvents : public PxSimulationEventCallback {
 public:
  void onConstraintBreak(PxConstraint** constraints, uint32_t count) override {
    for (uint32_t i = 0; i < count; ++i) broken.push_back(constraints[i]);
  }
  void onWake(PxRigidActor**, uint32_t) override {}
  void onSleep(PxRigidActor**, uint32_t) override {}
  void onContact(const PxContactPairHeader&, const PxContactPair*, uint32_t) override {}
  void onTrigger(PxTriggerPair*, uint32_t) override {}
  std::vector<PxConstraint*> broken;
};

struct JointScene {
  explicit JointScene(PxVec3 gravity) { scene = fixture.MakeScene(&ContactShader, gravity); }
  ~JointScene() {
    for (PxRigidDynamic* body : bodies) body->release();
    if (scene != nullptr) scene->release();
  }
  PxRigidDynamic* Body(const PxVec3& position, float mass = 1.0f) {
    PxRigidDynamic* body = fixture.physics->createRigidDynamic(PxTransform(position));
    body->createShape(PxSphereGeometry(0.25f), *fixture.material, PxShapeFlag::eSIMULATION_SHAPE);
    PxRigidBodyExt::setMassAndUpdateInertia(*body, mass);
    body->setAngularDamping(0.0f);
    scene->addActor(*body);
    bodies.push_back(body);
    return body;
  }
  void Step(int count) { StepScene(scene, count); }
  PhysicsFixture fixture;
  PxScene* scene = nullptr;
  std::vector<PxRigidDynamic*> bodies;
};

TEST(PxJoint, RevoluteDriveAndAngleFollowTheActorOneAgainstActorZeroConvention) {
  JointScene world(PxVec3(0.0f, 0.0f, 0.0f));
  PxRigidDynamic* body = world.Body(PxVec3(0.0f, 1.0f, 0.0f));
  PxRevoluteJoint* joint = PxRevoluteJointCreate(*world.fixture.physics, body, PxTransform(), nullptr,
                                                 PxTransform(PxVec3(0.0f, 1.0f, 0.0f)));
  ASSERT_NE(joint, nullptr);
  EXPECT_EQ(joint->getConcreteType(), PxJointConcreteType::eREVOLUTE);
  joint->setDriveVelocity(0.5f);
  joint->setDriveForceLimit(1000.0f);
  joint->setRevoluteJointFlag(PxRevoluteJointFlag::eDRIVE_ENABLED, true);
  world.Step(50);
  // Actor 1 (the world) against actor 0 turns at +0.5 about X: actor 0 turns at -0.5.
  EXPECT_NEAR(body->getAngularVelocity().x, -0.5f, 0.02f);
  EXPECT_NEAR(joint->getAngle(), 0.5f, 0.03f);
  // The limit holds the angle at its upper end.
  PxJointAngularLimitPair limit;
  limit.lower = -0.2f;
  limit.upper = 0.6f;
  joint->setLimit(limit);
  joint->setRevoluteJointFlag(PxRevoluteJointFlag::eLIMIT_ENABLED, true);
  world.Step(100);
  EXPECT_NEAR(joint->getAngle(), 0.6f, 0.05f);
  joint->release();
}

TEST(PxJoint, FixedJointBreaksWhenItsForceExceedsTheThresholdAndReportsAtFetch) {
  JointScene world(PxVec3(0.0f, -9.81f, 0.0f));
  BreakEvents events;
  world.scene->setSimulationEventCallback(&events);
  PxRigidDynamic* body = world.Body(PxVec3(0.0f, 2.0f, 0.0f), 100.0f);
  PxFixedJoint* joint =
      PxFixedJointCreate(*world.fixture.physics, body, PxTransform(), nullptr, PxTransform(PxVec3(0.0f, 2.0f, 0.0f)));
  ASSERT_NE(joint, nullptr);
  joint->setBreakForce(2000.0f, 3.402823466e+38f);
  world.Step(5);
  // Held: the force carries the body's weight.
  EXPECT_TRUE(events.broken.empty());
  PxVec3 force;
  PxVec3 torque;
  joint->getConstraint()->getForce(force, torque);
  EXPECT_NEAR(force.magnitude(), 981.0f, 981.0f * 0.05f);
  EXPECT_LT(torque.magnitude(), 1.0f);
  EXPECT_NEAR(body->getGlobalPose().p.y, 2.0f, 1e-3f);
  joint->setBreakForce(10.0f, 3.402823466e+38f);
  world.Step(1);
  ASSERT_EQ(events.broken.size(), 1u);
  uint32_t type = 0;
  EXPECT_EQ(events.broken[0]->getExternalReference(type), joint);
  EXPECT_EQ(type, PxConstraintExtIDs::eJOINT);
  EXPECT_NE(joint->getConstraintFlags() & PxConstraintFlag::eBROKEN, 0u);
  // Broken: the body falls.
  world.Step(10);
  EXPECT_LT(body->getGlobalPose().p.y, 1.9f);
  EXPECT_EQ(events.broken.size(), 1u);
  joint->release();
}

TEST(PxJoint, DistanceBandHoldsItsEndsHardAndWithTheSpring) {
  for (const bool spring : {false, true}) {
    JointScene world(PxVec3(0.0f, -9.81f, 0.0f));
    PxRigidDynamic* body = world.Body(PxVec3(0.0f, -0.5f, 0.0f));
    PxDistanceJoint* joint =
        PxDistanceJointCreate(*world.fixture.physics, body, PxTransform(), nullptr, PxTransform(PxVec3(0.0f, 0.0f, 0.0f)));
    ASSERT_NE(joint, nullptr);
    joint->setMinDistance(1.0f);
    joint->setMaxDistance(2.0f);
    joint->setStiffness(2000.0f);
    joint->setDamping(100.0f);
    joint->setTolerance(0.01f);
    joint->setDistanceJointFlags(PxDistanceJointFlag::eMAX_DISTANCE_ENABLED | PxDistanceJointFlag::eMIN_DISTANCE_ENABLED |
                                 (spring ? PxDistanceJointFlag::eSPRING_ENABLED : 0u));
    // Starting inside the minimum: pushed out to it, then hanging at the maximum.
    world.Step(150);
    const float expected = spring ? 2.0f + 9.81f / 2000.0f : 2.0f;
    EXPECT_NEAR(joint->getDistance(), expected, 0.02f) << "spring " << spring;
    EXPECT_NEAR(body->getLinearVelocity().magnitude(), 0.0f, 0.05f);
    joint->release();
  }
}

TEST(PxJoint, ReleasingAnActorLeavesItsJointsOnTheRest) {
  JointScene world(PxVec3(0.0f, -9.81f, 0.0f));
  PxRigidDynamic* first = world.Body(PxVec3(0.0f, 0.0f, 0.0f));
  PxRigidDynamic* second = world.Body(PxVec3(1.0f, 0.0f, 0.0f));
  PxD6Joint* joint = PxD6JointCreate(*world.fixture.physics, first, PxTransform(PxVec3(0.5f, 0.0f, 0.0f)), second,
                                     PxTransform(PxVec3(-0.5f, 0.0f, 0.0f)));
  ASSERT_NE(joint, nullptr);
  EXPECT_EQ(joint->getConcreteType(), PxJointConcreteType::eD6);
  world.Step(2);
  world.bodies.erase(world.bodies.begin());
  first->release();
  PxRigidActor* actor0 = nullptr;
  PxRigidActor* actor1 = nullptr;
  joint->getActors(actor0, actor1);
  EXPECT_EQ(actor0, nullptr);
  EXPECT_EQ(actor1, second);
  // The remaining body is locked to the world at its joint frame (all motions locked).
  world.Step(20);
  EXPECT_NEAR(second->getGlobalPose().p.y, 0.0f, 0.05f);
  EXPECT_EQ(PxD6JointCreate(*world.fixture.physics, nullptr, PxTransform(), nullptr, PxTransform()), nullptr);
  joint->release();
}

// A body on a six-axis joint to the world with every motion free, driven by one drive.
PxD6Joint* FreeSixAxisJoint(JointScene& world, PxRigidDynamic* body) {
  PxD6Joint* joint = PxD6JointCreate(*world.fixture.physics, nullptr, PxTransform(), body, PxTransform());
  if (joint == nullptr) return nullptr;
  for (uint32_t axis = 0; axis < 6; ++axis) joint->setMotion(axis, PxD6Motion::eFREE);
  return joint;
}

PxD6JointDrive Drive(float stiffness, float damping, float forceLimit = 3.402823466e+38f) {
  PxD6JointDrive drive;
  drive.stiffness = stiffness;
  drive.damping = damping;
  drive.forceLimit = forceLimit;
  return drive;
}

// Under gravity (g = 9.81, mass 1) a linear Y drive pushes with F = k (target - y) + c (v* - v),
// at most its force limit: each case's steady state follows from that force balancing the weight.
TEST(PxJoint, LinearDrivesFollowTheSpringAndDamperFormulaUpToTheirForceLimit) {
  struct Case {
    const char* name;
    PxD6JointDrive drive;
    float targetVelocity;
    bool checkPosition;  // else the velocity
    float expected;
  };
  const Case cases[] = {
      // k (0 - y) = 9.81: y = -9.81 / k.
      {"position drive", Drive(100.0f, 20.0f), 0.0f, true, -0.0981f},
      // k (0 - y) + c v* = 9.81 at rest: y = (c v* - 9.81) / k.
      {"position drive with a target velocity", Drive(100.0f, 20.0f), 2.0f, true, (40.0f - 9.81f) / 100.0f},
      // c (v* - v) = 9.81: v = v* - 9.81 / c (a hard velocity motor would reach v*).
      {"velocity drive", Drive(0.0f, 50.0f), 1.0f, false, 1.0f - 9.81f / 50.0f},
      // A stiff drive limited to 5 N holds only that much of the weight: after 1 s, v = -(9.81 - 5).
      {"force limit", Drive(1000.0f, 100.0f, 5.0f), 0.0f, false, -4.81f},
  };
  for (const Case& c : cases) {
    JointScene world(PxVec3(0.0f, -9.81f, 0.0f));
    PxRigidDynamic* body = world.Body(PxVec3(0.0f, 0.0f, 0.0f));
    PxD6Joint* joint = FreeSixAxisJoint(world, body);
    ASSERT_NE(joint, nullptr);
    joint->setDrive(PxD6Drive::eY, c.drive);
    joint->setDriveVelocity(PxVec3(0.0f, c.targetVelocity, 0.0f), PxVec3(0.0f, 0.0f, 0.0f));
    world.Step(c.checkPosition ? 150 : 50);
    if (c.checkPosition) {
      EXPECT_NEAR(body->getGlobalPose().p.y, c.expected, 0.004f) << c.name;
      EXPECT_NEAR(body->getLinearVelocity().y, 0.0f, 0.01f) << c.name;
    } else {
      EXPECT_NEAR(body->getLinearVelocity().y, c.expected, 0.03f) << c.name;
    }
    EXPECT_NEAR(body->getGlobalPose().p.x, 0.0f, 1e-4f) << c.name;
    joint->release();
  }
}

// The rotation drives turn actor 1's frame to the drive pose's rotation: the twist drive about X,
// the swing drive about Y and Z, the slerp drive about all three.
TEST(PxJoint, RotationDrivesTurnTheBodyToTheDrivePoseByTheirKind) {
  struct Case {
    const char* name;
    uint32_t drive;
    PxVec3 axis;
    float angle;
  };
  const Case cases[] = {
      {"twist", PxD6Drive::eTWIST, PxVec3(1.0f, 0.0f, 0.0f), 0.5f},
      {"swing", PxD6Drive::eSWING, PxVec3(0.0f, 0.0f, 1.0f), -0.4f},
      {"slerp", PxD6Drive::eSLERP, PxVec3(0.6f, 0.0f, 0.8f), 0.7f},
  };
  for (const Case& c : cases) {
    JointScene world(PxVec3(0.0f, 0.0f, 0.0f));
    PxRigidDynamic* body = world.Body(PxVec3(0.0f, 0.0f, 0.0f));
    PxD6Joint* joint = FreeSixAxisJoint(world, body);
    ASSERT_NE(joint, nullptr);
    joint->setDrive(c.drive, Drive(20.0f, 2.0f));
    const float s = std::sin(0.5f * c.angle);
    const PxQuat target(c.axis.x * s, c.axis.y * s, c.axis.z * s, std::cos(0.5f * c.angle));
    joint->setDrivePosition(PxTransform(PxVec3(0.0f, 0.0f, 0.0f), target));
    world.Step(150);
    const PxQuat q = body->getGlobalPose().q;
    // |dot| of unit quaternions is cos(half the angle between them).
    const float dot = std::fabs(q.x * target.x + q.y * target.y + q.z * target.z + q.w * target.w);
    EXPECT_GT(dot, std::cos(0.5f * 0.01f)) << c.name;
    EXPECT_LT(body->getAngularVelocity().magnitude(), 0.02f) << c.name;
    joint->release();
  }
  // A twist drive leaves a swing turn alone, and a locked axis has nothing to drive.
  JointScene world(PxVec3(0.0f, 0.0f, 0.0f));
  PxRigidDynamic* body = world.Body(PxVec3(0.0f, 0.0f, 0.0f));
  PxD6Joint* joint = FreeSixAxisJoint(world, body);
  ASSERT_NE(joint, nullptr);
  joint->setDrive(PxD6Drive::eTWIST, Drive(20.0f, 2.0f));
  joint->setDrive(PxD6Drive::eX, Drive(100.0f, 20.0f));
  joint->setMotion(PxD6Axis::eX, PxD6Motion::eLOCKED);
  joint->setDrivePosition(PxTransform(PxVec3(0.5f, 0.0f, 0.0f), PxQuat(0.0f, std::sin(0.2f), 0.0f, std::cos(0.2f))));
  world.Step(50);
  EXPECT_NEAR(body->getGlobalPose().q.y, 0.0f, 1e-4f);
  EXPECT_NEAR(body->getGlobalPose().p.x, 0.0f, 0.01f);
  joint->release();
}

// Both swing axes limited to 0.5 rad make a round cone: a body spun straight into it along Y stops
// at 0.5 rad, and so does one spun between Y and Z, where two separate angle limits would let it
// reach their box's corner (about 0.7 rad).
TEST(PxJoint, TwoLimitedSwingAxesMakeACone) {
  const float diagonal = std::sqrt(0.5f);
  for (const PxVec3& spin : {PxVec3(0.0f, 2.0f, 0.0f), PxVec3(0.0f, 2.0f * diagonal, 2.0f * diagonal)}) {
    JointScene world(PxVec3(0.0f, 0.0f, 0.0f));
    PxRigidDynamic* body = world.Body(PxVec3(0.0f, 0.0f, 0.0f));
    PxD6Joint* joint = PxD6JointCreate(*world.fixture.physics, nullptr, PxTransform(), body, PxTransform());
    ASSERT_NE(joint, nullptr);
    joint->setMotion(PxD6Axis::eTWIST, PxD6Motion::eFREE);
    joint->setMotion(PxD6Axis::eSWING1, PxD6Motion::eLIMITED);
    joint->setMotion(PxD6Axis::eSWING2, PxD6Motion::eLIMITED);
    PxJointLimitCone cone;
    cone.yAngle = 0.5f;
    cone.zAngle = 0.5f;
    joint->setSwingLimit(cone);
    body->setAngularVelocity(spin);
    float widest = 0.0f;
    for (int step = 0; step < 60; ++step) {
      world.Step(1);
      // The swing angle: how far the body's X axis turned from the joint's.
      const PxVec3 x = body->getGlobalPose().q.rotate(PxVec3(1.0f, 0.0f, 0.0f));
      widest = std::max(widest, std::acos(std::min(1.0f, std::max(-1.0f, x.x))));
    }
    EXPECT_GT(widest, 0.45f) << spin.z;
    EXPECT_LT(widest, 0.55f) << spin.z;
    joint->release();
  }
}

// A locked joint pulled 1 m and 0.5 rad off is put back in one step with projection, within its
// tolerances; the solver alone closes only part of that.
TEST(PxJoint, ProjectionPutsADriftedLockedJointBackWithinItsTolerances) {
  for (const bool project : {false, true}) {
    JointScene world(PxVec3(0.0f, 0.0f, 0.0f));
    PxRigidDynamic* body = world.Body(PxVec3(0.0f, 0.0f, 0.0f));
    PxD6Joint* joint = PxD6JointCreate(*world.fixture.physics, nullptr, PxTransform(), body, PxTransform());
    ASSERT_NE(joint, nullptr);
    joint->setProjectionLinearTolerance(0.05f);
    joint->setProjectionAngularTolerance(0.1f);
    joint->setConstraintFlag(PxConstraintFlag::ePROJECTION, project);
    world.Step(1);
    body->setGlobalPose(PxTransform(PxVec3(1.0f, 0.0f, 0.0f), PxQuat(0.0f, 0.0f, std::sin(0.25f), std::cos(0.25f))));
    world.Step(1);
    const PxTransform pose = body->getGlobalPose();
    const float angle = 2.0f * std::acos(std::min(1.0f, std::fabs(pose.q.w)));
    if (project) {
      EXPECT_LE(pose.p.magnitude(), 0.05f);
      EXPECT_LE(angle, 0.1f);
    } else {
      EXPECT_GT(pose.p.magnitude(), 0.3f);
      EXPECT_GT(angle, 0.15f);
    }
    joint->release();
  }
}

TEST(PxJoint, NoMemoryForAJointIsReportedAndRefused) {
  JointScene world(PxVec3(0.0f, -9.81f, 0.0f));
  PxRigidDynamic* body = world.Body(PxVec3(0.0f, 2.0f, 0.0f));
  world.fixture.errors.codes.clear();
  world.fixture.allocator.failAbove = 64;
  EXPECT_EQ(PxFixedJointCreate(*world.fixture.physics, body, PxTransform(), nullptr, PxTransform(PxVec3(0.0f, 2.0f, 0.0f))),
            nullptr);
  ASSERT_FALSE(world.fixture.errors.codes.empty());
  EXPECT_EQ(world.fixture.errors.codes.back(), PxErrorCode::eOUT_OF_MEMORY);
  world.fixture.allocator.failAbove = SIZE_MAX;
  PxFixedJoint* joint =
      PxFixedJointCreate(*world.fixture.physics, body, PxTransform(), nullptr, PxTransform(PxVec3(0.0f, 2.0f, 0.0f)));
  ASSERT_NE(joint, nullptr);
  world.Step(1);
  EXPECT_NE(joint->getBulletConstraint(), nullptr);
  joint->release();
}

}  // namespace
