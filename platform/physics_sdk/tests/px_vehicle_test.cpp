/*
 * Checks how a body's mass is shared among its wheels, then drives a four-wheeled car through a
 * real scene. The fixture builds the ground, chassis, wheels, friction table and ray query. Its
 * step helper casts the suspension rays, turns the hits into forces and then simulates. The tire
 * model and ray filter are the test's own, so the expected forces follow from simple numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_scene.h"
#include "platform/physics_sdk/px_vehicle.h"
#include "platform/physics_sdk/tests/px_test_support.h"

namespace {

// Rays skip shapes whose query word 2 carries the ray's tag.
uint32_t SkipOwnTag(PxFilterData q, PxFilterData o, const void*, uint32_t, uint32_t&) {
  // Without the zero check two untagged sides would count as a match and the ray would pass
  // through the shape.
  return q.word2 != 0 && q.word2 == o.word2 ? PxQueryHitType::eNONE : PxQueryHitType::eBLOCK;
}

// A linear tire with a limit of the load.
void LinearTire(const void*, float, float longSlip, float latSlip, float, float, float radius, float, float, float,
                float load, float, float, float& torque, float& longForce, float& latForce, float& align) {
  // Force grows linearly up to the full load at a slip of 0.2: a slip of 0.1 under 2500 N gives
  // 1250 N.
  longForce = std::fmax(-1.0f, std::fmin(1.0f, longSlip * 5.0f)) * load;
  latForce = -std::fmax(-1.0f, std::fmin(1.0f, latSlip * 5.0f)) * load;
  // The reaction on the wheel opposes the push on the car: 1250 N at radius 0.4 gives -500 N m.
  torque = -longForce * radius;
  align = 0.0f;
}

TEST(VehicleSprungMasses, HoldTheCentreOfMassForAnyWheelCount) {
  const PxVec3 com(0.0f, 0.0f, 0.2f);
  const std::vector<std::vector<PxVec3>> layouts = {
      {PxVec3(0, -0.5f, 0)},
      {PxVec3(0, -0.5f, 1.2f), PxVec3(0, -0.5f, -0.8f)},
      {PxVec3(-1, -0.5f, 1.5f), PxVec3(1, -0.5f, 1.5f), PxVec3(-1, -0.5f, -1.5f), PxVec3(1, -0.5f, -1.5f)},
      {PxVec3(-1, 0, 2), PxVec3(1, 0, 2), PxVec3(-1, 0, 0), PxVec3(1, 0, 0), PxVec3(-1, 0, -2), PxVec3(1, 0, -1)}};
  for (const std::vector<PxVec3>& offsets : layouts) {
    std::vector<float> masses(offsets.size());
    // One wheel can balance the mass only about its own position, so that layout uses its offset
    // as the centre. With two wheels the distances from z = 0.2 are 1.0 and -1.0, hence 600 each.
    PxVehicleComputeSprungMasses(static_cast<uint32_t>(offsets.size()), offsets.data(), offsets.size() == 1 ? offsets[0] : com,
                                 1200.0f, 1, masses.data());
    // Total and moments are checked instead of single masses, because with six wheels many splits
    // satisfy them.
    double total = 0.0, momentX = 0.0, momentZ = 0.0;
    for (size_t i = 0; i < offsets.size(); ++i) {
      total += masses[i];
      const PxVec3 c = offsets.size() == 1 ? offsets[0] : com;
      momentX += masses[i] * (offsets[i].x - c.x);
      momentZ += masses[i] * (offsets[i].z - c.z);
    }
    EXPECT_NEAR(total, 1200.0, 1e-2);
    EXPECT_NEAR(momentX, 0.0, 1e-2);
    EXPECT_NEAR(momentZ, 0.0, 1e-2);
  }
}

struct VehicleScene : ::testing::Test {
  void SetUp() override {
    ASSERT_NE(fixture.physics, nullptr);
    scene = fixture.MakeScene(&ContactShader, PxVec3(0, -9.81f, 0));
    PxInitVehicleSDK(*fixture.physics);
    PxRigidStatic* ground = fixture.physics->createRigidStatic(PxTransform(PxVec3(0, -0.5f, 0)));
    ground->createShape(PxBoxGeometry(PxVec3(200, 0.5f, 200)), *fixture.material,
                        PxShapeFlag::eSIMULATION_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE);
    scene->addActor(*ground);
    actors.push_back(ground);
    // The wheel centres start at 1.0 - 0.3 = 0.7, so with radius 0.4 the wheels hang 0.3 above the
    // ground and the car first drops onto its springs.
    chassis = fixture.physics->createRigidDynamic(PxTransform(PxVec3(0, 1.0f, 0)));
    PxShape* box = chassis->createShape(PxBoxGeometry(PxVec3(1, 0.25f, 2)), *fixture.material,
                                        PxShapeFlag::eSIMULATION_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE);
    // The same tag is given to the wheels' rays below, which start at the chassis and would
    // otherwise hit this box.
    box->setQueryFilterData(PxFilterData(0, 0, 1u << 16, 0));
    chassis->setMass(1000.0f);
    chassis->setMassSpaceInertiaTensor(PxVec3(1400, 1600, 400));
    scene->addActor(*chassis);
    actors.push_back(chassis);
    vehicle = PxVehicleNoDrive::allocate(4);
    ASSERT_NE(vehicle, nullptr);
    PxVehicleWheelsSimData& sim = vehicle->wheelsSimData;
    const PxVec3 offsets[4] = {PxVec3(-1, -0.3f, 1.5f), PxVec3(1, -0.3f, 1.5f), PxVec3(-1, -0.3f, -1.5f),
                               PxVec3(1, -0.3f, -1.5f)};
    float masses[4];
    PxVehicleComputeSprungMasses(4, offsets, PxVec3(), 1000.0f, 1, masses);
    for (uint32_t i = 0; i < 4; ++i) {
      sim.enableWheel(i);
      PxVehicleSuspensionData s;
      s.springStrength = 35000.0f;
      s.springDamperRate = 4500.0f;
      s.maxCompression = 0.3f;
      s.maxDroop = 0.1f;
      s.sprungMass = masses[i];
      sim.setSuspensionData(i, s);
      PxVehicleWheelData w;
      w.radius = 0.4f;
      w.mass = 20.0f;
      // A solid cylinder's inertia, half the mass times the radius squared (0.4 * 0.4 = 0.16),
      // gives 1.6.
      w.moi = 0.5f * 20.0f * 0.16f;
      sim.setWheelData(i, w);
      sim.setSuspTravelDirection(i, PxVec3(0, -1, 0));
      sim.setWheelCentreOffset(i, offsets[i]);
      sim.setSuspForceAppPointOffset(i, offsets[i]);
      sim.setTireForceAppPointOffset(i, offsets[i]);
      sim.setSceneQueryFilterData(i, PxFilterData(0, 1, 1u << 16, 0));
    }
    ASSERT_TRUE(vehicle->setup(fixture.physics, chassis, sim));
    vehicle->setToRestState();
    vehicle->wheelsDynData.setTireForceShaderFunction(&LinearTire);
    friction = PxVehicleDrivableSurfaceToTireFrictionPairs::allocate(1, 1);
    PxBatchQueryDesc description(8);
    description.raycastResults = results;
    description.preFilterShader = &SkipOwnTag;
    query = PxBatchQuery::Create(*scene, description);
    ASSERT_NE(query, nullptr);
    // The update in Step reports through this pointer, so the test can read the wheels array
    // directly.
    wheelResults.wheelQueryResults = wheels;
    wheelResults.nbWheelQueryResults = 4;
  }
  // Whatever was built on the scene and actors goes before them. The physics object outlives all
  // of it, since the fixture member is destroyed after TearDown.
  void TearDown() override {
    query->release();
    friction->release();
    vehicle->free();
    for (PxRigidActor* actor : actors) actor->release();
    scene->release();
    PxCloseVehicleSDK();
  }
  // The order matters: the update needs this step's ray hits, and its forces must be on the
  // chassis before the scene simulates.
  void Step(int count) {
    for (int i = 0; i < count; ++i) {
      PxVehicleSuspensionRaycasts(query, 1, &vehicle, 8, results);
      PxVehicleUpdates(0.02f, scene->getGravity(), *friction, 1, &vehicle, &wheelResults);
      scene->simulate(0.02f);
      scene->fetchResults(true);
    }
  }
  PhysicsFixture fixture;
  PxScene* scene = nullptr;
  PxRigidDynamic* chassis = nullptr;
  PxVehicleNoDrive* vehicle = nullptr;
  PxVehicleDrivableSurfaceToTireFrictionPairs* friction = nullptr;
  PxBatchQuery* query = nullptr;
  PxRaycastQueryResult results[8];
  PxWheelQueryResult wheels[4];
  PxVehicleWheelQueryResult wheelResults{};
  std::vector<PxRigidActor*> actors;
};

TEST_F(VehicleScene, RestsOnItsWheelsDrivesForwardAndBrakesToAStop) {
  Step(150);
  for (const PxWheelQueryResult& wheel : wheels) {
    EXPECT_FALSE(wheel.isInAir);
    EXPECT_NE(wheel.tireContactShape, chassis->getShape(0));  // never its own chassis
    // An even share of the weight is 2452.5 N, so about 2050 to 2850 N passes.
    EXPECT_NEAR(wheel.suspensionSpringForce, 1000.0f * 9.81f / 4.0f, 400.0f);
  }
  EXPECT_LT(chassis->getLinearVelocity().magnitude(), 0.05f);
  const float restZ = chassis->getGlobalPose().p.z;
  // 400 N m at radius 0.4 is 1000 N per wheel, below the tire's limit of about 2450 N. Four wheels
  // push 1000 kg at up to 4 m/s2, which leaves a wide margin over the 2 m/s expected after two
  // seconds.
  for (uint32_t i = 0; i < 4; ++i) vehicle->setDriveTorque(i, 400.0f);
  Step(100);
  const PxVec3 speed = chassis->getLinearVelocity();
  EXPECT_GT(speed.z, 2.0f);
  EXPECT_LT(std::fabs(speed.x), 0.2f);
  EXPECT_GT(chassis->getGlobalPose().p.z, restZ + 1.0f);
  EXPECT_GT(vehicle->wheelsDynData.getWheelRotationSpeed(0), 0.0f);
  for (uint32_t i = 0; i < 4; ++i) {
    vehicle->setDriveTorque(i, 0.0f);
    // 3000 N m would need 7500 N at the ground, more than the tire can give, so the wheels lock.
    vehicle->setBrakeTorque(i, 3000.0f);
  }
  Step(150);
  EXPECT_LT(chassis->getLinearVelocity().magnitude(), 0.1f);
  // Compared exactly, because a locked wheel has to stand still and not merely turn slowly.
  EXPECT_EQ(vehicle->wheelsDynData.getWheelRotationSpeed(0), 0.0f);
}

}  // namespace
