// The root motion of an entity's animation component reaches the entity's body: a kinematic rigid body
// and a character capsule each move by the step's delta, and the animation, seeing the motion taken,
// leaves the transform to them.
#include <gtest/gtest.h>

#include <vector>

#include "animation/clips/clip_asset.h"
#include "animation/controller/controller_animation_component.h"
#include "animation/controller/controller_override_asset.h"
#include "animation/controller/state_machine_asset.h"
#include "animation/graphs/graph_driven_component.h"
#include "animation/bindings/binding_resolution.h"
#include "animation/graphs/graph_stage_scheduler.h"
#include "animation/nodes/controller_subgraph_node_classes.h"
#include "animation/rig/skeleton_asset.h"
#include "animation/tests/controller/two_state_controller.h"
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
    StartBindingResolution();
    GraphStageScheduler::Get();
    SetControllerSubgraphNodes(&GetControllerSubgraphNodeClasses());
    clock = new FrameClock(kMemoryTagDefault, 0);
    clock->current.time = 1.0;
    clock->current.delta = 0.02;
    SetGlobalSlot(kFrameClockGlobalSlot, clock);
  }
  void TearDown() override {
    SetControllerSubgraphNodes(nullptr);
    PhysicsTest::TearDown();
    GraphStageScheduler::DestroyInstance();
    StopBindingResolution();
    SetGlobalSlot(kFrameClockGlobalSlot, nullptr);
    delete clock;
  }

  // The animation's part of one frame on a component playing a one-clip controller: the evaluated
  // step moved the root by delta, and the main thread applies the root motion to the entity.
  ControllerAnimationComponent* ApplyAnimatedStep(Entity* entity, const Float3& delta) {
    auto* animation = static_cast<ControllerAnimationComponent*>(
        CreateObjectOfType(&ControllerAnimationComponent::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    animation->controllerAsset = NewOneClipController(NewHoldingClip(0.0f, made), made)->GetObjectId();
    animation->applyMotionToEntity = 1;
    entity->AddComponentInternal(animation);
    animation->CompleteSetup(kSetupCreatedAtRunTime);
    EXPECT_TRUE(animation->EnsureBound());
    animation->motionDeltaPosition = delta;
    animation->velocity = delta * 50.0f;
    // Where the animation alone would put the entity, were the motion not taken by a body.
    animation->rig.rootState->previousRoot.position = Vector4f{-7, -7, -7, 0};
    animation->ApplyRootMotion();
    return animation;
  }

  std::vector<Object*> made;
  FrameClock* clock = nullptr;
};

TEST_F(AnimatedRootMotion, AKinematicBodyAndACharacterMoveByTheStepsDelta) {
  const Float3 delta{0.3f, 0.0f, -0.2f};

  Entity* bodyEntity = NewNode();
  RigidBodyComponent* body = NewBody(bodyEntity, PxVec3{0.0f, 5.0f, 0.0f});
  body->SetKinematic(true);
  ControllerAnimationComponent* animation = ApplyAnimatedStep(bodyEntity, delta);
  // The body took the motion, so the animation left the transform where it was.
  EXPECT_EQ(GetTransformOfEntity(bodyEntity)->GetWorldPosition().x, 0.0f);
  EXPECT_EQ(animation->GetRootPosition().x, 0.0f) << "the root state follows the transform";
  EXPECT_NEAR(body->GetPosition().x, 0.3f, 1e-5f);
  EXPECT_NEAR(body->GetPosition().y, 5.0f, 1e-5f);
  EXPECT_NEAR(body->GetPosition().z, -0.2f, 1e-5f);

  // A character on the ground: the motion is a swept move by the delta (no gravity weight).
  Add<BoxCollision>(NewNode(), kClassIdBoxCollision)->SetSize(Float3{100, 1, 100});
  Entity* characterEntity = NewNode();
  GetTransformOfEntity(characterEntity)->SetWorldPosition(Float3{10.0f, 1.5f + kCharacterDefaultContactSkin, 0.0f});
  auto* character = Add<CharacterCapsuleComponent>(characterEntity, kClassIdCharacterCapsuleComponent);
  ASSERT_NE(character->GetController(), nullptr);
  animation = ApplyAnimatedStep(characterEntity, delta);
  const Float3 at = GetTransformOfEntity(characterEntity)->GetWorldPosition();
  EXPECT_NEAR(at.x, 10.3f, 1e-3f);
  EXPECT_NEAR(at.z, -0.2f, 1e-3f);
  EXPECT_NEAR(animation->GetRootPosition().x, 10.3f, 1e-3f);
}

}  // namespace
