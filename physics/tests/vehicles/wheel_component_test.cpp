/*
 * Tests the wheel component, which sits on a child entity and joins the vehicle of the body above
 * it. The first wheel brings the vehicle into being and the last one to leave frees it, so tests
 * make the body with CarBody before they call Wheel. Settings made on a component reach the kit's
 * wheel data directly, and the tests read them back there. Driving tests run whole physics steps,
 * and one test sends a wheel through its stored form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "objects/destruction/object_destruction.h"
#include "physics/system/physics_step.h"
#include "physics/tests/system/physics_test_support.h"
#include "physics/vehicles/vehicle_module.h"
#include "physics/vehicles/vehicle_system.h"
#include "physics/vehicles/wheel_component.h"
#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_vehicle.h"
#include "serialization/tests/stored_object.h"

namespace {

void RegisterWheelTestClasses() {
  RegisterPhysicsTestClasses();
  RegisterVehicleClasses();
}

class WheelTest : public PhysicsTest {
 protected:
  void SetUp() override {
    // The base SetUp passes this pointer on when it starts the object system, so it has to be set
    // first.
    registerClasses = &RegisterWheelTestClasses;
    PhysicsTest::SetUp();
    StartVehicleModule(nullptr);
  }
  void TearDown() override {
    // The cars go first, wheels and bodies together, while the object system and the vehicle
    // module still run. The base then destroys what is left, such as the ground.
    for (Entity* entity : cars) DestroyEntityHierarchy(entity);
    PhysicsTest::TearDown();
    StopVehicleModule(nullptr);
  }
  Entity* CarBody(const Float3& at, RigidBodyComponent** body) {
    Entity* entity = NewNode();
    GetTransformOfEntity(entity)->SetWorldPosition(at);
    *body = Add<RigidBodyComponent>(entity, kClassIdRigidBodyComponent);
    Add<BoxCollision>(entity, kClassIdBoxCollision)->SetSize(Float3{2, 0.5f, 4});
    (*body)->SetMass(1000.0f);
    cars.push_back(entity);
    return entity;
  }
  WheelComponent* Wheel(Entity* car, const Float3& at) {
    Entity* child = NewNode(car);
    // The child is placed before the component is added, so the wheel joins the vehicle at its
    // intended position.
    GetTransformOfEntity(child)->SetLocalPosition(at);
    return Add<WheelComponent>(child, kClassIdWheelComponent);
  }
  std::vector<Entity*> cars;
};

TEST_F(WheelTest, RestFractionSplitsTheTravelAndDetachedGettersGiveNothing) {
  RigidBodyComponent* body = nullptr;
  Entity* car = CarBody(Float3{0, 2, 0}, &body);
  WheelComponent* wheel = Wheel(car, Float3{1, -0.3f, 1.5f});
  ASSERT_GE(wheel->GetWheelIndex(), 0);
  wheel->SetTravel(0.4f);
  wheel->SetSpring(WheelSpring{30000.0f, 3000.0f, 0.25f});
  // This reference points into the vehicle, so it must not be read after the wheel is disabled
  // below, which frees that vehicle.
  const PxVehicleSuspensionData& s = body->GetVehicle()->wheelsSimData.getSuspensionData(0);
  // A rest fraction of 0.25 leaves 0.4 x 0.25 = 0.1 of the travel for droop and the other 0.3 for
  // compression. As the only wheel, it carries the full 1000 kg.
  EXPECT_NEAR(s.maxCompression, 0.3f, 1e-6f);
  EXPECT_NEAR(s.maxDroop, 0.1f, 1e-6f);
  EXPECT_NEAR(wheel->GetSprungMass(), 1000.0f, 1e-2f);
  // NaN becomes 0, and so does an angle as tiny as 1e-7, exactly and not just nearly.
  wheel->SetSteerAngle(NAN);
  EXPECT_EQ(wheel->GetSteerAngle(), 0.0f);
  wheel->SetSteerAngle(1e-7f);
  EXPECT_EQ(wheel->GetSteerAngle(), 0.0f);
  wheel->SetSteerAngle(30.0f);
  EXPECT_NEAR(wheel->GetSteerAngle(), 30.0f, 1e-4f);
  wheel->SetEnabled(false);
  EXPECT_EQ(wheel->GetWheelIndex(), -1);
  EXPECT_EQ(body->GetVehicle(), nullptr);  // the last wheel frees the vehicle
  EXPECT_EQ(VehicleSystem::GetVehicleCount(), 0u);
  // The angle was 30 a moment ago; without a vehicle the getter gives 0 and not the last value
  // set.
  EXPECT_EQ(wheel->GetSteerAngle(), 0.0f);
  EXPECT_FALSE(wheel->IsTouchingGround());
  EXPECT_EQ(wheel->GetRotationSpeedRpm(), 0.0f);
}

TEST_F(WheelTest, ScalingTheWheelsObjectAlongYDoublesRadiusAndTravel) {
  RigidBodyComponent* body = nullptr;
  Entity* car = CarBody(Float3{0, 2, 0}, &body);
  WheelComponent* wheel = Wheel(car, Float3{1, -0.3f, 1.5f});
  wheel->SetTravel(0.4f);
  // The scale changes after the wheel has joined, and no step or setter follows, so the change
  // itself must update the live vehicle.
  GetTransformOfEntity(wheel->GetOwner())->SetLocalScale(Float3{1, 2, 1});
  const PxVehicleWheelsSimData& sim = body->GetVehicle()->wheelsSimData;
  EXPECT_NEAR(sim.getWheelData(0).radius, 2.0f * kWheelSharedDefault, 1e-5f);
  // Compression and droop are added so that the check does not depend on the rest fraction: 0.4 x
  // 2 = 0.8.
  EXPECT_NEAR(sim.getSuspensionData(0).maxCompression + sim.getSuspensionData(0).maxDroop, 0.8f, 1e-5f);
}

TEST_F(WheelTest, TwentyWheelsAtMostAndAFreedSlotIsReused) {
  RigidBodyComponent* body = nullptr;
  Entity* car = CarBody(Float3{0, 2, 0}, &body);
  std::vector<WheelComponent*> wheels;
  for (int i = 0; i < 20; ++i) wheels.push_back(Wheel(car, Float3{static_cast<float>(i % 2), -0.3f, static_cast<float>(i) * 0.1f}));
  EXPECT_EQ(body->GetVehicle()->getNbWheels(), 20u);
  EXPECT_EQ(VehicleSystem::GetVehicleCount(), 1u);
  ReportCapture capture;
  // The 21st wheel is refused with an error. The component stays on its entity, enabled but
  // without a slot.
  WheelComponent* extra = Wheel(car, Float3{0, -0.3f, -1});
  EXPECT_EQ(extra->GetWheelIndex(), -1);
  ASSERT_GE(capture.Count(), 1u);
  EXPECT_NE(capture.reports[0].flags & kReportError, 0u);
  PxVehicleNoDrive* vehicle = body->GetVehicle();
  // Disabling wheel 7 frees its slot but does not pass it to the waiting wheel; switching that one
  // off and on makes it try again, and it takes slot 7.
  wheels[7]->SetEnabled(false);
  extra->SetEnabled(false);
  extra->SetEnabled(true);
  EXPECT_EQ(extra->GetWheelIndex(), 7);
  // The same pointer shows that the slot was reused in place, without building a new vehicle. The
  // wheel count includes free slots, so it stays at 20.
  EXPECT_EQ(body->GetVehicle(), vehicle);
  EXPECT_EQ(body->GetVehicle()->getNbWheels(), 20u);
}

TEST_F(WheelTest, ABodyLeavingTakesItsVehicleAndTheWheelsDetach) {
  RigidBodyComponent* body = nullptr;
  Entity* car = CarBody(Float3{0, 2, 0}, &body);
  WheelComponent* a = Wheel(car, Float3{1, -0.3f, 1.5f});
  WheelComponent* b = Wheel(car, Float3{-1, -0.3f, 1.5f});
  ASSERT_EQ(VehicleSystem::GetVehicleCount(), 1u);
  ReportCapture capture;
  // The wheels live on child entities and outlive the body. They must let go of the vehicle, and
  // their getters must still answer, here with 0.
  DestroyObject(body, true);
  EXPECT_EQ(VehicleSystem::GetVehicleCount(), 0u);
  EXPECT_EQ(a->GetWheelIndex(), -1);
  EXPECT_EQ(b->GetWheelIndex(), -1);
  EXPECT_EQ(a->GetDriveTorque(), 0.0f);
}

TEST_F(WheelTest, AFourWheelCarRestsDrivesAndBrakes) {
  Entity* ground = NewNode();
  GetTransformOfEntity(ground)->SetWorldPosition(Float3{0, -0.5f, 0});
  Add<BoxCollision>(ground, kClassIdBoxCollision)->SetSize(Float3{400, 1, 400});
  RigidBodyComponent* body = nullptr;
  Entity* car = CarBody(Float3{0, 1.0f, 0}, &body);
  std::vector<WheelComponent*> wheels;
  for (const Float3& at : {Float3{-1, -0.3f, 1.5f}, Float3{1, -0.3f, 1.5f}, Float3{-1, -0.3f, -1.5f}, Float3{1, -0.3f, -1.5f}}) {
    wheels.push_back(Wheel(car, at));
  }
  // Three seconds to drop from height 1 and settle on the ground, whose top is at height 0.
  for (int i = 0; i < 150; ++i) SimulatePhysicsStep(system, 0.02f);
  for (WheelComponent* wheel : wheels) {
    EXPECT_TRUE(wheel->IsTouchingGround());
    WheelGroundContact contact{};
    ASSERT_TRUE(wheel->GetGroundContact(contact));
    EXPECT_NE(contact.collider, static_cast<CollisionComponent*>(nullptr));
    EXPECT_NEAR(contact.point.y, 0.0f, 0.02f);
  }
  for (WheelComponent* wheel : wheels) wheel->SetDriveTorque(400.0f);
  for (int i = 0; i < 100; ++i) SimulatePhysicsStep(system, 0.02f);
  EXPECT_GT(body->GetVelocity().z, 2.0f);
  // Rolling forward along z counts as a positive wheel speed.
  EXPECT_GT(wheels[0]->GetRotationSpeedRpm(), 0.0f);
  for (WheelComponent* wheel : wheels) {
    wheel->SetDriveTorque(0.0f);
    wheel->SetBrakeTorque(4000.0f);
  }
  // Four seconds of braking with no drive bring the car almost to rest.
  for (int i = 0; i < 200; ++i) SimulatePhysicsStep(system, 0.02f);
  EXPECT_LT(body->GetVelocity().Magnitude(), 0.1f);
}

TEST_F(WheelTest, StoredWheelsClampNegativeAndNanValues) {
  auto* source = NewLoose<WheelComponent>(kClassIdWheelComponent);
  // Radius, travel and one curve get bad values, while the rest fraction of 0.7 is valid and must
  // come through the store unchanged.
  source->SetRadius(-1.0f);
  source->SetTravel(NAN);
  source->SetSpring(WheelSpring{1, 1, 0.7f});
  source->SetLongitudinalCurve(GripCurve{NAN, 1, 1, 1, 1});
  StoredObject stored;
  stored.Store(*source, "WheelComponent");
  auto* read = NewLoose<WheelComponent>(kClassIdWheelComponent);
  stored.ReadBinary<BinaryReader>(*read);
  // A negative radius reads back as 0, whereas NaN falls back to the default, both for the travel
  // and inside the curve.
  EXPECT_EQ(read->GetRadius(), 0.0f);
  EXPECT_EQ(read->GetTravel(), kWheelDefaultTravel);
  EXPECT_NEAR(read->GetSpring().restFraction, 0.7f, 1e-6f);
  EXPECT_EQ(read->GetCurves()[0].peakSlip, kDefaultLongitudinalGrip.peakSlip);
  // With half the bytes gone, the read has to report the shortfall; the values left in the
  // component are not checked.
  CutStoredForm(stored, stored.Size() / 2);
  ReportCapture capture;
  auto* cut = NewLoose<WheelComponent>(kClassIdWheelComponent);
  stored.ReadBinary<BinaryReader>(*cut);
  EXPECT_GE(capture.Count(), 1u);
}

}  // namespace
