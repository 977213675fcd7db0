#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "objects/updates/ordered_update_registries.h"
#include "physics/characters/steady_force_component.h"
#include "physics/system/physics_step.h"
#include "physics/tests/system/physics_test_support.h"
#include "serialization/tests/stored_object.h"

namespace {

// A body that writes down every force call it receives.
struct RecordingBody {
  // The calls go into one list rather than one per kind, so a test can check the order between
  // different kinds of call as well as their values.
  struct Call {
    std::string name;
    Float3 value;
    int32_t mode;
  };
  std::vector<Call> calls;
  void AddForce(const Float3& v, int32_t mode) { calls.push_back({"AddForce", v, mode}); }
  void AddLocalForce(const Float3& v, int32_t mode) { calls.push_back({"AddLocalForce", v, mode}); }
  void AddTorque(const Float3& v, int32_t mode) { calls.push_back({"AddTorque", v, mode}); }
  void AddLocalTorque(const Float3& v, int32_t mode) { calls.push_back({"AddLocalTorque", v, mode}); }
};

TEST(SteadyForces, FourCallsInOrderWithThePlainForceModeAlsoForZeroVectors) {
  // The zero round leaves the vectors at their defaults and still expects four calls, so skipping
  // a zero vector as a shortcut would fail here.
  for (const bool zero : {true, false}) {
    SteadyForces forces;
    if (!zero) {
      forces.force = {1, 0, 0};
      forces.relativeForce = {0, 2, 0};
      forces.torque = {0, 0, 3};
      forces.relativeTorque = {4, 0, 0};
    }
    RecordingBody body;
    ApplySteadyForces(forces, body);
    ASSERT_EQ(body.calls.size(), 4u);
    const char* names[] = {"AddForce", "AddLocalForce", "AddTorque", "AddLocalTorque"};
    const Float3 values[] = {forces.force, forces.relativeForce, forces.torque, forces.relativeTorque};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(body.calls[i].name, names[i]);
      EXPECT_EQ(body.calls[i].mode, 0);
      EXPECT_EQ(body.calls[i].value.x, values[i].x);
      EXPECT_EQ(body.calls[i].value.y, values[i].y);
      EXPECT_EQ(body.calls[i].value.z, values[i].z);
    }
  }
}

class SteadyForceTest : public PhysicsTest {
 protected:
  // Runs the pass that lets linked components act, and moves no body by itself. A failed ASSERT
  // here leaves only this helper, not the test that called it.
  static void FixedStep() {
    ASSERT_NE(GetFixedStepUpdateRegistry(), nullptr);
    GetFixedStepUpdateRegistry()->RunPass();
  }
};

TEST_F(SteadyForceTest, EachFixedStepPushesTheBodyWithWorldAndLocalVectors) {
  Entity* entity = NewNode();
  // The body turned a quarter about y: its own x axis is world -z.
  GetTransformOfEntity(entity)->SetWorldRotation(Quat{0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)});
  RigidBodyComponent* body = NewBody(entity, PxVec3(0, 5, 0));
  body->SetGravityEnabled(false);
  // With mass 2 the world force of 4 gives 4 / 2 = 2 m/s² along y, and the local force of 2 gives
  // 1 m/s² along world -z. Gravity is off because it would add to y.
  body->SetMass(2.0f);
  auto* steady = Add<SteadyForceComponent>(entity, kClassIdSteadyForceComponent);
  ASSERT_TRUE(steady->IsInFixedStepList());
  steady->SetForce(Float3{0.0f, 4.0f, 0.0f});
  steady->SetRelativeForce(Float3{2.0f, 0.0f, 0.0f});
  const float dt = 0.02f;
  for (int i = 0; i < 10; ++i) {
    // The pass has to run again before each simulation, since PhysX drops accumulated forces once
    // a step has used them. Ten steps of 0.02 s make 0.2 s, hence 0.4 m/s in y and -0.2 m/s in z.
    FixedStep();
    SimulatePhysicsStep(system, dt);
  }
  // a = F / m over 10 steps: world y 2 m/s², own x (world -z) 1 m/s².
  const Float3 v = body->GetVelocity();
  EXPECT_NEAR(v.y, 2.0f * dt * 10, 1e-3f);
  EXPECT_NEAR(v.z, -1.0f * dt * 10, 1e-3f);
  EXPECT_NEAR(v.x, 0.0f, 1e-3f);
}

TEST_F(SteadyForceTest, DisablingUnlinksAndEnablingLinksAgain) {
  Entity* entity = NewNode();
  RigidBodyComponent* body = NewBody(entity, PxVec3(0, 5, 0));
  body->SetGravityEnabled(false);
  auto* steady = Add<SteadyForceComponent>(entity, kClassIdSteadyForceComponent);
  steady->SetForce(Float3{1.0f, 0.0f, 0.0f});
  steady->SetEnabled(false);
  EXPECT_FALSE(steady->IsInFixedStepList());
  FixedStep();
  SimulatePhysicsStep(system, 0.02f);
  // An exact zero is fair here: gravity is off and the unlinked component added nothing, so the
  // body was never accelerated.
  EXPECT_EQ(body->GetVelocity().x, 0.0f);
  steady->SetEnabled(true);
  EXPECT_TRUE(steady->IsInFixedStepList());
  FixedStep();
  SimulatePhysicsStep(system, 0.02f);
  EXPECT_GT(body->GetVelocity().x, 0.0f);
}

TEST_F(SteadyForceTest, WithoutARigidBodyEachStepReportsOneError) {
  Entity* entity = NewNode();
  auto* steady = Add<SteadyForceComponent>(entity, kClassIdSteadyForceComponent);
  ReportCapture capture;
  for (int step = 1; step <= 3; ++step) {
    FixedStep();
    // The count must equal the step number, 1, 2, then 3, so the error is neither held back after
    // the first time nor doubled within a step.
    ASSERT_EQ(capture.Count(), static_cast<size_t>(step));
    EXPECT_EQ(capture.reports.back().contextObjectId, static_cast<int32_t>(steady->GetObjectId()));
    EXPECT_NE(capture.reports.back().flags & kReportError, 0u);
  }
}

TEST_F(SteadyForceTest, StoredVectorsRoundTripAndBadStoresLoseNothing) {
  auto* source = NewLoose<SteadyForceComponent>(kClassIdSteadyForceComponent);
  source->SetForce(Float3{1, 2, 3});
  source->SetRelativeForce(Float3{4, 5, 6});
  source->SetTorque(Float3{std::numeric_limits<float>::quiet_NaN(), 0, 0});
  source->SetRelativeTorque(Float3{10, 11, 12});
  StoredObject stored;
  stored.Store(*source, "SteadyForceComponent");
  auto* read = NewLoose<SteadyForceComponent>(kClassIdSteadyForceComponent);
  stored.ReadBinary<BinaryReader>(*read);
  EXPECT_EQ(read->GetForces().force.z, 3.0f);
  EXPECT_EQ(read->GetForces().relativeForce.y, 5.0f);
  EXPECT_EQ(read->GetForces().torque.x, 0.0f);  // not a number: zero
  EXPECT_EQ(read->GetForces().relativeTorque.z, 12.0f);
  // Cut short: the reader keeps what it held.
  CutStoredForm(stored, stored.Size() - 6);
  // The stored force is 1, 2, 3, so reading 7 back shows that even fields lying before the cut are
  // not taken over. The relative torque likewise stays at its initial 0 instead of the stored 10.
  auto* cut = NewLoose<SteadyForceComponent>(kClassIdSteadyForceComponent);
  cut->SetForce(Float3{7, 7, 7});
  ReportCapture capture;
  stored.ReadBinary<BinaryReader>(*cut);
  EXPECT_EQ(cut->GetForces().force.x, 7.0f);
  EXPECT_EQ(cut->GetForces().relativeTorque.x, 0.0f);
  EXPECT_GE(capture.Count(), 1u);
}

}  // namespace
