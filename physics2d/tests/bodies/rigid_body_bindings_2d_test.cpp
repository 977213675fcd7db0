// The 2D rigid body driven from C# through its bindings on the real runtime: the angle before the
// engine body exists, glides within one step, pushes by body kind, the freeze bits and the mass.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "physics2d/bodies/rigid_body_constants.h"
#include "physics2d/tests/managed/managed_bindings_2d_test_support.h"

namespace {

class RigidBodyBindings2DTest : public ManagedBindings2DTest {
 protected:
  RigidBodyBindings2DTest() { callClass = "Physics2DBodyCalls"; }
};

TEST_F(RigidBodyBindings2DTest, TheAngleBeforeTheEngineBodyExistsIsTheEntitysTurnAboutZ) {
  Entity* entity = NewEntity(false);
  const float half = static_cast<float>(3.14159265358979323846 / 4.0);
  GetTransformOfEntity(entity)->SetWorldRotation(Quat{0.0f, 0.0f, std::sin(half), std::cos(half)});
  RigidBodyComponent2D* body = AddBody(entity);
  ASSERT_EQ(body->GetEngineBody(), nullptr);
  EXPECT_EQ(Call("Rotation", {body}), "90");
  // A turn of 270° reads as -90: the quaternion's sign is made positive first.
  const float threeQuarters = static_cast<float>(3.0 * 3.14159265358979323846 / 4.0);
  GetTransformOfEntity(entity)->SetWorldRotation(Quat{0.0f, 0.0f, std::sin(threeQuarters), std::cos(threeQuarters)});
  EXPECT_EQ(Call("Rotation", {body}), "-90");
}

TEST_F(RigidBodyBindings2DTest, TwoGlidesInOneStepGiveBackTheVelocitySavedBeforeTheFirst) {
  settings->SetGravity(Float2{0.0f, 0.0f});
  RigidBodyComponent2D* body = NewBox(Float3{0.0f, 0.0f, 0.0f});
  EXPECT_EQ(Call("GlideTwice", {body}), "1.5 0");
  // During the step the body runs to the second target; after it the saved velocity is back.
  Step();
  EXPECT_NEAR(PositionOf(body).x, 0.2f, 1e-3f);
  EXPECT_NEAR(PositionOf(body).y, 0.1f, 1e-3f);
  EXPECT_EQ(Call("Velocity", {body}), "1.5 0");
  EXPECT_NEAR(EngineOf(body).velocity.x, 1.5f, 1e-5f);
}

TEST_F(RigidBodyBindings2DTest, PushesMoveOnlyDynamicBodies) {
  settings->SetGravity(Float2{0.0f, 0.0f});
  RigidBodyComponent2D* dynamic = NewBox(Float3{0.0f, 0.0f, 0.0f});
  RigidBodyComponent2D* kinematic = NewBox(Float3{5.0f, 0.0f, 0.0f});
  kinematic->SetBodyType(kBodyKindKinematic2D);
  const float expected = 4.0f / EngineOf(dynamic).mass;
  EXPECT_NEAR(std::stof(Call("Push", {dynamic})), expected, 1e-3f);
  EXPECT_EQ(Call("Push", {kinematic}), "0");
}

TEST_F(RigidBodyBindings2DTest, TheFreezeBitsAndTheStoredMassReachTheEngineBody) {
  RigidBodyComponent2D* body = NewBox(Float3{0.0f, 0.0f, 0.0f});
  // The spin is refused once the rotation is held.
  EXPECT_EQ(Call("FreezeAndMass", {body}), "5 True 3 0 True");
  EXPECT_EQ(body->freezeFlags & kFreezeAll2D, kFreezeX2D | kFreezeRotation2D);
  EXPECT_NEAR(EngineOf(body).mass, 3.0f, 1e-5f);
}

}  // namespace
