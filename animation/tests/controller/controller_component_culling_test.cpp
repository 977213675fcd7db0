// Culling of a controller animation component by the renderers of its entity and its children:
// which renderers are watched per mode, the visible byte through their events, the source node's
// play state in mode 2, a renderer added later, and a visibility change that evaluates at once only
// with the global mode flag.
#include <gtest/gtest.h>

#include "animation/clips/clip_asset.h"
#include "animation/controller/controller_animation_component.h"
#include "animation/controller/controller_override_asset.h"
#include "animation/controller/state_machine_asset.h"
#include "animation/graphs/graph_driven_component.h"
#include "animation/tests/blob_test_allocator.h"
#include "animation/tests/controller/controller_node_fixture.h"
#include "app/frame_clock.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/mesh_holder.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/tests/pipeline/nodes/renderer_test_support.h"

namespace {

// Passed to the base fixture as a function pointer through furtherClasses, so it takes no
// arguments and may use nothing of the test's own members.
void RegisterCullingTestClasses() {
  RegisterClipAssetClasses();
  RegisterStateMachineAssetClasses();
  RegisterControllerOverrideAssetClass();
  RegisterControllerAnimationComponentClass();
}

class ControllerCulling : public RendererTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineMeshClass());
    ASSERT_TRUE(DefineMeshHolderClass());
    ASSERT_TRUE(DefineMeshRenderComponentClass());
    ASSERT_TRUE(DefineGraphDrivenComponentClass());
    // Stored before the base SetUp runs and cleared only after the base TearDown, so the hook is
    // in place for the whole life of the base fixture.
    furtherClasses = &RegisterCullingTestClasses;
    RendererTest::SetUp();
    GraphStageScheduler::Get();
    clock = new FrameClock(kMemoryTagDefault, 0);
    SetGlobalSlot(kFrameClockGlobalSlot, clock);
    SetGlobalModeFlag(false);
    entity = CreateEntityWithComponents(CoreString("body"), "TransformComponent", nullptr);
    ASSERT_NE(entity, nullptr);
    child = CreateEntityWithComponents(CoreString("arm"), "TransformComponent", nullptr);
    ASSERT_NE(child, nullptr);
    // Without this link the child's renderer would lie outside the component's hierarchy, and the
    // tests that expect two watched renderers would find one.
    ASSERT_TRUE(GetTransformOfEntity(child)->SetParent(GetTransformOfEntity(entity), 0));
    CoreString error;
    own = AddRenderer(entity);
    childRenderer = AddRenderer(child);
    ProcessPendingSceneRegistrations(true);
    component = static_cast<ControllerAnimationComponent*>(
        AddComponentByName(entity, "ControllerAnimationComponent", &error));
    ASSERT_NE(component, nullptr) << error.CStr();
    source = AnimationNode::NewIn<StandInMixerNode>(blobs);
    // The component gets a handle only. The node stays the test's to release, from the same
    // allocator that made it.
    component->source = source->GetHandle();
  }
  // GoogleTest runs this even when an ASSERT in SetUp has failed, hence the null checks.
  void TearDown() override {
    // The handle is cleared first, so destroying the entity cannot reach the node through it; the
    // node is released afterwards.
    if (component != nullptr) component->source = GraphNodeHandle{};
    if (entity != nullptr) DestroyEntityHierarchy(entity);
    if (source != nullptr) source->ReleaseTree(blobs);
    SetGlobalModeFlag(true);
    // The slot is emptied before the clock is deleted, so it never holds a dangling pointer.
    SetGlobalSlot(kFrameClockGlobalSlot, nullptr);
    delete clock;
    GraphStageScheduler::DestroyInstance();
    RendererTest::TearDown();
    furtherClasses = nullptr;
    UndefineMeshRenderComponentClass();
    UndefineMeshHolderClass();
    UndefineMeshClass();
  }
  MeshRenderComponent* AddRenderer(Entity* target) {
    CoreString error;
    auto* renderer = static_cast<MeshRenderComponent*>(AddComponentByName(target, "MeshRenderComponent", &error));
    // An ASSERT cannot be used in a function that returns a value, so a failed add is reported
    // here and null is still returned.
    EXPECT_NE(renderer, nullptr) << error.CStr();
    return renderer;
  }
  // Asks the renderer rather than the component's list, so the tests check both ends of the
  // registration. The match needs both the function and this component as its user data.
  bool Watches(const Renderer* renderer) const {
    return renderer->HasEventCallback(&ControllerAnimationComponent::OnRendererEvent, component);
  }

  TestBlobAllocator blobs;
  FrameClock* clock = nullptr;
  Entity* entity = nullptr;
  Entity* child = nullptr;
  MeshRenderComponent* own = nullptr;
  MeshRenderComponent* childRenderer = nullptr;
  ControllerAnimationComponent* component = nullptr;
  StandInMixerNode* source = nullptr;
};

TEST_F(ControllerCulling, ModeZeroIsAlwaysVisibleAndWatchesNothing) {
  EXPECT_EQ(component->cullingMode, kCullingOff);
  EXPECT_EQ(component->visible, 1);
  EXPECT_EQ(component->watchedRenderers.size, 0u);
  own->NotifyBecameInvisible();
  EXPECT_EQ(component->visible, 1);
  EXPECT_FALSE(Watches(own));
}

TEST_F(ControllerCulling, ModeTwoPausesTheSourceWhileNoRendererIsSeen) {
  ASSERT_NE(own->GetSceneIndex(), -1) << "an active renderer is in the scene";
  // Both renderers go out of sight before the mode changes, so the change itself has to find that
  // nothing is seen: no event arrives afterwards to clear the byte.
  own->NotifyBecameInvisible();
  childRenderer->NotifyBecameInvisible();
  component->SetCullingMode(kCullingSkipAll);
  ASSERT_EQ(component->watchedRenderers.size, 2u);
  EXPECT_TRUE(Watches(own));
  EXPECT_TRUE(Watches(childRenderer));
  EXPECT_EQ(component->visible, 0);
  EXPECT_EQ(source->GetPlayState(), 0);
  // Without the global mode flag only the byte follows the event.
  childRenderer->NotifyBecameVisible();
  EXPECT_EQ(component->visible, 1);
  EXPECT_EQ(source->GetPlayState(), 0);
  SetGlobalModeFlag(true);
  childRenderer->NotifyBecameInvisible();
  // The body's renderer was never made visible again, so this one event leaves no renderer in
  // sight.
  EXPECT_EQ(component->visible, 0);
  EXPECT_EQ(source->GetPlayState(), 0);
  // Becoming visible while the component is not playing (no graph) only stores the byte.
  childRenderer->NotifyBecameVisible();
  EXPECT_EQ(component->visible, 1);
  EXPECT_EQ(source->GetPlayState(), 0);
  // Back to mode 0: nothing watched, visible, playing.
  component->SetCullingMode(kCullingOff);
  EXPECT_EQ(component->watchedRenderers.size, 0u);
  EXPECT_FALSE(Watches(own));
  EXPECT_EQ(component->visible, 1);
  // Leaving mode 2 has to restart the source itself, because with nothing watched no later event
  // could do it.
  EXPECT_EQ(source->GetPlayState(), 1);
  // Mode 2 again with the arm seen: playing until its renderer goes out of sight.
  component->SetCullingMode(kCullingSkipAll);
  // The arm's renderer became visible before mode 0 was set and has not changed since, so its
  // present state is read when watching starts again.
  EXPECT_EQ(source->GetPlayState(), 1);
  childRenderer->NotifyBecameInvisible();
  EXPECT_EQ(component->visible, 0);
  EXPECT_EQ(source->GetPlayState(), 0);
}

TEST_F(ControllerCulling, ARendererAddedWhileActiveIsWatchedAtOnce) {
  component->SetCullingMode(kCullingSkipWrites);
  ASSERT_EQ(component->watchedRenderers.size, 2u);
  DestroyObject(own, true);  // forgotten through its event
  // The pointer is cleared because the renderer is gone. The watched count goes from 2 to 1 here
  // and back to 2 with the late renderer.
  own = nullptr;
  ASSERT_EQ(component->watchedRenderers.size, 1u);
  MeshRenderComponent* late = AddRenderer(entity);
  ASSERT_NE(late, nullptr);
  EXPECT_TRUE(Watches(late));
  EXPECT_EQ(component->watchedRenderers.size, 2u);
}

TEST_F(ControllerCulling, RemovingOneOfTwoVisibleRenderersKeepsTheComponentVisible) {
  SetGlobalModeFlag(true);
  component->SetCullingMode(kCullingSkipAll);
  own->NotifyBecameVisible();
  childRenderer->NotifyBecameVisible();
  ASSERT_EQ(component->visible, 1);
  // The destroyed renderer was visible, so its loss must not count as the component going out of
  // sight while the body's renderer is still seen. The global flag is on, so a wrong change would
  // also pause the source.
  DestroyObject(childRenderer, true);
  childRenderer = nullptr;
  EXPECT_EQ(component->watchedRenderers.size, 1u);
  EXPECT_EQ(component->visible, 1);
  EXPECT_EQ(source->GetPlayState(), 1);
}

}  // namespace
