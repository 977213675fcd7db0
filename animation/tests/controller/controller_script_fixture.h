// Test fixture: the script manager with the test scripts loaded, every animation binding block
// registered, and an active entity "body" whose controller component plays the two-state
// controller (bound). Scripts run as static methods of a test script class given one object.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/bindings/binding_resolution.h"
#include "animation/clips/clip_asset.h"
#include "animation/clips/clip_player.h"
#include "animation/controller/controller_animation_component.h"
#include "animation/controller/state_machine_asset.h"
#include "animation/graphs/graph_stage_scheduler.h"
#include "animation/module/animation_script_bindings.h"
#include "animation/nodes/controller_subgraph_node_classes.h"
#include "animation/rig/skeleton_asset.h"
#include "animation/tests/controller/two_state_controller.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity_creation.h"
#include "scripting/managed_strings.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "scripting/wrappers/script_object_wrappers.h"

inline void RegisterControllerScriptTestClasses() {
  RegisterClipAssetClasses();
  RegisterClipPlayerClass();
  RegisterStateMachineAssetClasses();
  RegisterSkeletonAssetClass();
  RegisterControllerAnimationComponentClass();
}

// What the controller script fixtures tear down: the subgraph node classes, their entity, every
// object they made, the stage scheduler and binding resolution, then the script manager.
class ControllerEntityScriptTest : public ScriptManagerTest {
 protected:
  void TearDown() override {
    SetControllerSubgraphNodes(nullptr);
    if (entity != nullptr) DestroyEntityHierarchy(entity);
    for (Object* object : made) DestroyObjectNow(object);
    GraphStageScheduler::DestroyInstance();
    StopBindingResolution();
    ScriptManagerTest::TearDown();
    ScriptManagerTest::furtherClasses = nullptr;
  }

  Entity* entity = nullptr;
  std::vector<Object*> made;
};

class ControllerScriptTest : public ControllerEntityScriptTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineGraphDrivenComponentClass());
    ScriptManagerTest::furtherClasses = &RegisterControllerScriptTestClasses;
    ScriptManagerTest::SetUp();
    ListAssemblies();
    LoadAll();
    RegisterAllAnimationScriptBindings();
    StartBindingResolution();
    GraphStageScheduler::Get();
    SetControllerSubgraphNodes(&GetControllerSubgraphNodeClasses());
    entity = CreateEntityWithFlags(CoreString("body"), true, 0, "TransformComponent", nullptr);
    ASSERT_NE(entity, nullptr);
    component = AddControllerComponent(entity, NewTwoStateController(made));
    ASSERT_TRUE(component->IsBound());
  }
  // The text a script method returns, given object's script object (none for null) and ints.
  std::string RunOn(const char* className, const char* method, Object* object,
                    std::initializer_list<int32_t> ints = {}) {
    CoreString out;
    ManagedStringToCoreString(out, InvokeStaticWith(className, method,
                                                    object != nullptr ? GetOrCreateScriptObject(object) : nullptr,
                                                    nullptr, ints));
    return out.CStr();
  }

  ControllerAnimationComponent* component = nullptr;
};
