// An obstacle on the entity of a simulated 3D body takes the body's velocity after each step, which
// is what the crowd predicts its motion with.
#include <gtest/gtest.h>

#include "navigation/navigation_module.h"
#include "navigation/navigation_obstacle.h"
#include "physics/system/physics_step.h"
#include "physics/tests/system/physics_test_support.h"

namespace {

class ObstacleVelocityTest : public PhysicsTest {
 protected:
  ObstacleVelocityTest() {
    registerClasses = [] {
      RegisterPhysicsTestClasses();
      RegisterNavigationClasses();
    };
  }
};

TEST_F(ObstacleVelocityTest, AnObstacleOnAFallingBodyHoldsItsVelocityAfterTheStep) {
  Entity* entity = NewNode();
  RigidBodyComponent* body = NewBody(entity, PxVec3(0, 5, 0));
  body->SetGravityEnabled(false);
  body->SetVelocity(Float3{0.0f, -2.0f, 0.0f});
  auto* obstacle = Add<NavigationObstacle>(entity, kClassIdNavigationObstacle);
  ASSERT_NE(obstacle, nullptr);
  EXPECT_EQ(obstacle->GetVelocity().y, 0.0f);
  SimulatePhysicsStep(system, 0.02f);
  EXPECT_NEAR(obstacle->GetVelocity().x, 0.0f, 1e-4f);
  EXPECT_NEAR(obstacle->GetVelocity().y, -2.0f, 1e-4f);
  EXPECT_NEAR(obstacle->GetVelocity().z, 0.0f, 1e-4f);
}

}  // namespace
