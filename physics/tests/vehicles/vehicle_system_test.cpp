/*
 * Tests the tire force function by itself, then the vehicle system with cars in a simulated scene.
 * The system's list of vehicles is static and shared, so the fixture starts the module for each
 * test and empties the list afterwards. Car builds a body and a vehicle, registers the vehicle and
 * tells the body its index; from then on Update or a physics step does the work. The fixture owns
 * the wheel result arrays, which the system and the bodies hold as plain pointers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/system/physics_step.h"
#include "physics/tests/system/physics_test_support.h"
#include "physics/vehicles/grip_curve_tire_model.h"
#include "physics/vehicles/vehicle_module.h"
#include "physics/vehicles/vehicle_system.h"
#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_vehicle.h"

namespace {

// The first two values are the peak's slip and grip, the next two the slip and grip where the
// curve levels off.
const GripCurve kCurve{0.1f, 1.0f, 0.5f, 0.8f, 1.0f};

TEST(GripCurveTireModel, CurveValuesCombinedSlipTorqueAndZeroPeaks) {
  struct Case {
    float slip;
    float value;
  };
  // Slip 0.3 is halfway between the peak at 0.1 and the tail at 0.5, giving 0.9, the mean of 1.0
  // and 0.8. Beyond 0.5 the value stays at 0.8, and a negative slip counts by its size.
  for (const Case& c : {Case{0.05f, 0.625f}, Case{0.1f, 1.0f}, Case{0.3f, 0.9f}, Case{0.6f, 0.8f}, Case{-0.05f, 0.625f}}) {
    EXPECT_NEAR(EvaluateGripCurve(kCurve, c.slip), c.value, 1e-5f) << c.slip;
  }
  const GripCurve curves[2] = {kCurve, kCurve};
  float torque = 0, longForce = 0, latForce = 0, align = 0;
  GripCurveTireModel(curves, 1, 0.1f, 0.1f, 0, 0, 0.4f, 2.5f, 1000, 1, 1000, 9.81f, 0.1f, torque, longForce, latForce,
                     align);
  // Equal slip on both axes shares one grip budget: two forces of about 707 combine to 1000, which
  // is load x friction x peak, and not to 1414. The lateral force opposes its slip, and the wheel
  // torque is the longitudinal force times the radius of 0.4, reversed.
  EXPECT_NEAR(longForce, 1000.0f / std::sqrt(2.0f), 1e-2f);
  EXPECT_NEAR(latForce, -1000.0f / std::sqrt(2.0f), 1e-2f);
  EXPECT_NEAR(torque, -longForce * 0.4f, 1e-3f);
  EXPECT_EQ(align, 0.0f);
  // A peak value or peak slip of 0 gives no force, never a NaN.
  for (const GripCurve& broken : {GripCurve{0.1f, 0.0f, 0.5f, 0.8f, 1.0f}, GripCurve{0.0f, 1.0f, 0.5f, 0.8f, 1.0f},
                                  GripCurve{NAN, NAN, NAN, NAN, NAN}}) {
    const GripCurve pair[2] = {broken, broken};
    // The outputs still hold values from the call before, so the zeros below also prove that the
    // model writes them when it gives no force.
    GripCurveTireModel(pair, 1, 0.3f, -0.2f, 0, 0, 0.4f, 2.5f, 1000, 1, 1000, 9.81f, 0.1f, torque, longForce, latForce,
                       align);
    EXPECT_EQ(longForce, 0.0f);
    EXPECT_EQ(latForce, 0.0f);
    EXPECT_EQ(torque, 0.0f);
  }
}

class VehicleSystemTest : public PhysicsTest {
 protected:
  void SetUp() override {
    PhysicsTest::SetUp();
    StartVehicleModule(nullptr);
  }
  void TearDown() override {
    // Removing index 0 moves the last vehicle into its place, so the loop ends when the list is
    // empty. Each vehicle leaves the system before its memory is freed.
    while (VehicleSystem::GetVehicleCount() > 0) {
      PxVehicleNoDrive* vehicle = VehicleSystem::GetVehicle(0);
      VehicleSystem::RemoveVehicle(vehicle, 0);
      vehicle->free();
    }
    for (PxWheelQueryResult* results : resultArrays) delete[] results;
    // The bodies must forget the freed vehicles and arrays before the base TearDown destroys them.
    for (RigidBodyComponent* body : bodies) body->SetVehicle(nullptr, -1, nullptr);
    PhysicsTest::TearDown();
    StopVehicleModule(nullptr);
  }
  // A vehicle of n wheels (disabled) without a body.
  PxVehicleNoDrive* Loose(uint32_t wheels) {
    PxVehicleNoDrive* vehicle = PxVehicleNoDrive::allocate(wheels);
    resultArrays.push_back(new PxWheelQueryResult[wheels]);
    // The system is given the bare array, so the array must live until the vehicle is removed;
    // TearDown deletes it after that.
    VehicleSystem::AddVehicle(vehicle, wheels, resultArrays.back());
    return vehicle;
  }
  // A 1000 kg box body with four wheels of radius 0.4 at its corners, its vehicle in the system.
  RigidBodyComponent* Car(const Float3& at, PxVehicleNoDrive** out) {
    Entity* entity = NewNode();
    GetTransformOfEntity(entity)->SetWorldPosition(at);
    auto* body = Add<RigidBodyComponent>(entity, kClassIdRigidBodyComponent);
    Add<BoxCollision>(entity, kClassIdBoxCollision)->SetSize(Float3{2, 0.5f, 4});
    body->SetMass(1000.0f);
    bodies.push_back(body);
    PxVehicleNoDrive* vehicle = PxVehicleNoDrive::allocate(4);
    PxVehicleWheelsSimData& sim = vehicle->wheelsSimData;
    const PxVec3 offsets[4] = {PxVec3(-1, -0.3f, 1.5f), PxVec3(1, -0.3f, 1.5f), PxVec3(-1, -0.3f, -1.5f),
                               PxVec3(1, -0.3f, -1.5f)};
    for (uint32_t i = 0; i < 4; ++i) {
      sim.enableWheel(i);
      PxVehicleSuspensionData s;
      s.springStrength = 35000.0f;
      s.springDamperRate = 4500.0f;
      sim.setSuspensionData(i, s);
      PxVehicleWheelData w;
      w.radius = 0.4f;
      w.moi = 1.6f;
      sim.setWheelData(i, w);
      sim.setWheelCentreOffset(i, offsets[i]);
      sim.setSuspForceAppPointOffset(i, offsets[i]);
      sim.setTireForceAppPointOffset(i, offsets[i]);
      sim.setSceneQueryFilterData(i, PxFilterData(0, 1, 0, 0));
    }
    // Comes after the wheel offsets, because each wheel's share of the 1000 kg depends on where it
    // sits, and before setup, which receives the finished data.
    VehicleSystem::RecomputeSprungMasses(*vehicle, 1000.0f);
    vehicle->setup(GetPhysicsSdk(), body->GetActor(), sim);
    vehicle->setToRestState();
    vehicle->wheelsDynData.setTireForceShaderFunction(&GripCurveTireModel);
    // Each wheel points at the fixture's own curves instead of a local copy, so they stay valid
    // for as long as the vehicle is stepped.
    for (uint32_t i = 0; i < 4; ++i) vehicle->wheelsDynData.setTireForceShaderData(i, curves);
    resultArrays.push_back(new PxWheelQueryResult[4]);
    const int32_t index = VehicleSystem::AddVehicle(vehicle, 4, resultArrays.back());
    // The body needs its index and results as well: when a removal moves a vehicle, the system
    // updates the index its body reports.
    body->SetVehicle(vehicle, index, resultArrays.back());
    *out = vehicle;
    return body;
  }
  void Step(int count) {
    for (int i = 0; i < count; ++i) SimulatePhysicsStep(system, 0.02f);
  }
  // Longitudinal curve first, lateral second, the order in which the tire model reads the pair.
  GripCurve curves[2] = {{0.1f, 1.0f, 0.5f, 0.8f, 1.0f}, {0.2f, 1.0f, 0.5f, 0.75f, 1.0f}};
  std::vector<PxWheelQueryResult*> resultArrays;
  std::vector<RigidBodyComponent*> bodies;
};

TEST_F(VehicleSystemTest, WheelCountsRoundToBlocksOfFourAndTheRayBufferGrowsWithHeadroom) {
  EXPECT_EQ(VehicleSystem::GetRaycastCapacity(), kVehicleRaycastInitialCapacity);
  for (int i = 0; i < 33; ++i) Loose(4);
  EXPECT_EQ(VehicleSystem::GetTotalWheelCount(), 132u);
  VehicleSystem::Update(0.02f);
  // 33 x 4 = 132 wheels no longer fit, so Update grows the buffer to 132 + 32 = 164.
  EXPECT_EQ(VehicleSystem::GetRaycastCapacity(), 164u);
  EXPECT_EQ(VehicleSystem::GetDirtyCount(), 0u);
  while (VehicleSystem::GetVehicleCount() > 0) {
    PxVehicleNoDrive* vehicle = VehicleSystem::GetVehicle(0);
    VehicleSystem::RemoveVehicle(vehicle, 0);
    vehicle->free();
  }
  EXPECT_EQ(VehicleSystem::GetTotalWheelCount(), 0u);
  // Five wheels take two blocks of four, so each vehicle counts as 8 and 22 x 8 = 176.
  for (int i = 0; i < 22; ++i) Loose(5);
  EXPECT_EQ(VehicleSystem::GetTotalWheelCount(), 176u);
}

TEST_F(VehicleSystemTest, RemovingVehicleZeroOfThreeMovesTheLastIntoItsPlaceAndRetagsIt) {
  PxVehicleNoDrive* a = nullptr;
  PxVehicleNoDrive* b = nullptr;
  PxVehicleNoDrive* c = nullptr;
  Car(Float3{0, 2, 0}, &a);
  Car(Float3{10, 2, 0}, &b);
  RigidBodyComponent* third = Car(Float3{20, 2, 0}, &c);
  VehicleSystem::Update(0.02f);
  // The wheel's query filter and the chassis shape must carry the same tag, made from the
  // vehicle's current index.
  EXPECT_EQ(c->wheelsSimData.getSceneQueryFilterData(0).word2, VehicleTagOf(2));
  EXPECT_EQ(third->GetActor()->getShape(0)->getQueryFilterData().word2, VehicleTagOf(2));
  VehicleSystem::RemoveVehicle(a, 0);
  a->free();
  bodies[0]->SetVehicle(nullptr, -1, nullptr);
  EXPECT_EQ(VehicleSystem::GetVehicle(0), c);
  EXPECT_EQ(third->GetVehicleIndex(), 0);
  // The index changes at once, but the tags wait for the next Update; until then the moved vehicle
  // is counted as dirty.
  EXPECT_EQ(VehicleSystem::GetDirtyCount(), 1u);
  VehicleSystem::Update(0.02f);
  EXPECT_EQ(c->wheelsSimData.getSceneQueryFilterData(0).word2, VehicleTagOf(0));
  EXPECT_EQ(third->GetActor()->getShape(0)->getQueryFilterData().word2, VehicleTagOf(0));
}

TEST_F(VehicleSystemTest, ACarRestsOnItsWheelsDrivesAlongItsForwardAxisAndBrakes) {
  Entity* groundEntity = NewNode();
  // The box is 1 high, so its top lies at height 0. The trigger slab below fills 0 to 0.3, where a
  // ray that stopped at triggers would report a contact that is too high.
  GetTransformOfEntity(groundEntity)->SetWorldPosition(Float3{0, -0.5f, 0});
  Add<BoxCollision>(groundEntity, kClassIdBoxCollision)->SetSize(Float3{400, 1, 400});
  // A trigger slab over the ground that the wheels' rays must pass through.
  Entity* triggerEntity = NewNode();
  GetTransformOfEntity(triggerEntity)->SetWorldPosition(Float3{0, 0.15f, 0});
  auto* trigger = Add<BoxCollision>(triggerEntity, kClassIdBoxCollision);
  trigger->SetSize(Float3{400, 0.3f, 400});
  trigger->SetTriggerFlag(true);
  PxVehicleNoDrive* vehicle = nullptr;
  RigidBodyComponent* body = Car(Float3{0, 1.2f, 0}, &vehicle);
  // 150 steps of 0.02 s give the car 3 s to drop and settle on its springs.
  Step(150);
  PxWheelQueryResult* wheels = body->GetWheelResults();
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(wheels[i].isInAir);
    EXPECT_NEAR(wheels[i].tireContactPoint.y, 0.0f, 0.02f);  // the ground, not the trigger or the chassis
    EXPECT_NE(wheels[i].tireContactShape, body->GetActor()->getShape(0));
  }
  EXPECT_LT(body->GetVelocity().Magnitude(), 0.05f);
  // Four wheels at 500 with radius 0.4 push with 5000 in total, at best 5 m/s² for 1000 kg. After
  // 2 s the bound of 2 leaves wide room for slip and wheel inertia.
  for (uint32_t i = 0; i < 4; ++i) vehicle->setDriveTorque(i, 500.0f);
  Step(100);
  const Float3 v = body->GetVelocity();
  EXPECT_GT(v.z, 2.0f);
  EXPECT_LT(std::fabs(v.x), 0.2f * v.z);
  for (uint32_t i = 0; i < 4; ++i) {
    // Drive is cleared first so that the brakes do not work against it during the 4 s that follow.
    vehicle->setDriveTorque(i, 0.0f);
    vehicle->setBrakeTorque(i, 4000.0f);
  }
  Step(200);
  EXPECT_LT(body->GetVelocity().Magnitude(), 0.1f);
}

}  // namespace
