// The root motion of an entity's animation component reaches the entity's body: a kinematic rigid body
// and a character capsule each move by the step's delta.
#include <gtest/gtest.h>

#include "animation/clips/clip_asset.h"
#include "animation/controller/controller_animation_component.h"
#include "animation/controller/controller_override_asset.h"
#include "animation/controller/state_machine_asset.h"
#include "animation/graphs/graph_driven_component.h"
#include "animation/graphs/graph_stage_scheduler.h"
#include "animation/rig/skeleton_asset.h"
#include "app/frame_clock.h"
#include "physics/characters/character_capsule_component.h"
#include "physics/tests/system/physics_test_support.h"

namespace {

void RegisterRootMotionTestClasses() {
  RegisterPhysicsTestClasses();
  RegisterClipAssetClasses();
  RegisterStateMachineAssetClasses();
  RegisterControllerOverrideAssetClass();
  RegisterControllerAnimationComponentClass();
  RegisterSkeletonAssetClass();
}

class AnimatedRootMotion : public PhysicsTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineGraphDrivenComponentClass());
    registerClasses = &RegisterRootMotionTestClasses;
    PhysicsTest::SetUp();
    GraphStageScheduler::Get();
    clock = new FrameClock(kMemoryTagDefault, 0);
    clock->current.time = 1.0;
    clock->current.delta = 0.02;
    SetGlobalSlot(kFrameClockGlobalSlot, clock);
  }
  void TearDown() override {
    PhysicsTest::TearDown();
    GraphStageScheduler::DestroyInstance();
    SetGlobalSlot(kFrameClockGlobalSlot, nullptr);
    delete clock;
  }

  // The animation's part of one frame: the evaluated step moved the root by delta, and the motion is
  // applied to the entity (the component's application of root motion to the transform).
  static void ApplyAnimatedStep(Entity* entity, const Float3& delta) {
    auto* animation = static_cast<ControllerAnimationComponent*>(
        AddNewComponentOfClass(entity, kClassIdControllerAnimationComponent));
    ASSERT_NE(animation, nullptr);
    animation->applyMotionToEntity = 1;
    animation->motionDeltaPosition = delta;
    animation->velocity = delta * 50.0f;
    animation->busyFlags |= kBusyApplyingRootMotion;
    animation->ApplyRootMotionToTransform();
    animation->busyFlags &= ~kBusyApplyingRootMotion;
  }

  FrameClock* clock = nullptr;
};

TEST_F(AnimatedRootMotion, AKinematicBodyAndACharacterMoveByTheStepsDelta) {
  const Float3 delta{0.3f, 0.0f, -0.2f};

  Entity* bodyEntity = NewNode();
  RigidBodyComponent* body = NewBody(bodyEntity, PxVec3{0.0f, 5.0f, 0.0f});
  body->SetKinematic(true);
  ApplyAnimatedStep(bodyEntity, delta);
  EXPECT_NEAR(body->GetPosition().x, 0.3f, 1e-5f);
  EXPECT_NEAR(body->GetPosition().y, 5.0f, 1e-5f);
  EXPECT_NEAR(body->GetPosition().z, -0.2f, 1e-5f);

  // A character on the ground: the motion is a swept move by the delta (no gravity weight).
  Add<BoxCollision>(NewNode(), kClassIdBoxCollision)->SetSize(Float3{100, 1, 100});
  Entity* characterEntity = NewNode();
  GetTransformOfEntity(characterEntity)->SetWorldPosition(Float3{10.0f, 1.5f + kCharacterDefaultContactSkin, 0.0f});
  auto* character = Add<CharacterCapsuleComponent>(characterEntity, kClassIdCharacterCapsuleComponent);
  ASSERT_NE(character->GetController(), nullptr);
  ApplyAnimatedStep(characterEntity, delta);
  const Float3 at = GetTransformOfEntity(characterEntity)->GetWorldPosition();
  EXPECT_NEAR(at.x, 10.3f, 1e-3f);
  EXPECT_NEAR(at.z, -0.2f, 1e-3f);
}

}  // namespace
