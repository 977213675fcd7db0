// The controller component tells a script listener the states its machine played, over the real
// runtime: entering on the first update, staying while a state plays, entering the destination when
// a transition starts, leaving the source when it completes; the root-motion kind comes with every
// played state, and an unbound component tells nobody.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/bindings/binding_resolution.h"
#include "animation/clips/clip_asset.h"
#include "animation/controller/controller_animation_component.h"
#include "animation/controller/controller_component_script_operations.h"
#include "animation/controller/state_callback_dispatcher.h"
#include "animation/controller/state_machine_asset.h"
#include "animation/module/animation_script_bindings.h"
#include "animation/nodes/controller_subgraph_node_classes.h"
#include "animation/tests/controller/controller_node_fixture.h"
#include "animation/tests/controller/controller_script_fixture.h"
#include "animation/tests/controller/two_state_controller.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/components/script_component.h"
#include "scripting/managed_strings.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

constexpr uint32_t kStateA = 1000;
constexpr uint32_t kStateB = 2000;

void RegisterControllerClasses() {
  RegisterClipAssetClasses();
  RegisterStateMachineAssetClasses();
  RegisterControllerAnimationComponentClass();
}

class ControllerStateCallbacks : public ControllerEntityScriptTest {
 protected:
  void SetUp() override {
    RegisterStateCallbackSlots();
    ASSERT_TRUE(DefineGraphDrivenComponentClass());
    ScriptManagerTest::furtherClasses = &RegisterControllerClasses;
    ScriptManagerTest::SetUp();
    ListAssemblies();
    LoadAll();
    StartBindingResolution();
    RegisterAnimationRuntimeBindings1();
    scheduler = &GraphStageScheduler::Get();
    SetControllerSubgraphNodes(&GetControllerSubgraphNodeClasses());
    entity = CreateEntityWithFlags(CoreString("animated"), true, 0, "TransformComponent", nullptr);
    ASSERT_NE(entity, nullptr);
    listener = AddScriptComponent(entity, "RecordingStateListener");
    ASSERT_NE(listener, nullptr);
  }

  // The two-state controller whose states A and B the listener hears on layer 0.
  StateMachineAsset* ListenedController() {
    const uint32_t ids[2] = {kStateA, kStateB};
    StateMachineAsset* asset = NewTwoStateController(made, ids);
    asset->StateListeners().PushBack(listener->GetObjectId());
    asset->ReferenceTable().Entries().PushBack(StateCallbackIndexEntry{kStateA, 0, 0, 1});
    asset->ReferenceTable().Entries().PushBack(StateCallbackIndexEntry{kStateB, 0, 1, 1});
    asset->ReferenceTable().Slots().PushBack(0);
    asset->ReferenceTable().Slots().PushBack(0);
    return asset;
  }

  // One frame of 0.25 s: both passes; what the listener heard.
  std::string Frame(ControllerAnimationComponent* component) {
    component->GetGraph()->AdvanceTime(0.25f);
    scheduler->RunStage(kControllerUpdateStage);
    scheduler->RunStage(kControllerWriteStage);
    return InvokeStaticText("RecordingStateListener", "Log");
  }

  GraphStageScheduler* scheduler = nullptr;
  ScriptComponent* listener = nullptr;
};

TEST_F(ControllerStateCallbacks, TheListenerHearsEachPlayedStateWithItsKind) {
  ControllerAnimationComponent* component = AddControllerComponent(entity, ListenedController());
  ASSERT_TRUE(component->IsBound());
  ASSERT_NE(component->GetGraph(), nullptr);
  ASSERT_EQ(component->hasStateListeners, 1);
  // A enters, stays until its exit point, where B enters; both play through the cross-fade, which
  // completes with A leaving; then B alone. Each played state also gets the root-motion kind.
  EXPECT_EQ(Frame(component), "enter 1000 move 1000 ");
  EXPECT_EQ(Frame(component), "stay 1000 enter 2000 move 1000 move 2000 ");
  EXPECT_EQ(Frame(component), "stay 1000 stay 2000 move 1000 move 2000 ");
  EXPECT_EQ(Frame(component), "leave 1000 stay 2000 move 1000 move 2000 ");
  EXPECT_EQ(Frame(component), "stay 2000 move 2000 ");

  // Unbound (no controller), nobody is told.
  component->SetController(nullptr);
  EXPECT_FALSE(component->DispatchStateCallbacks(7));
  EXPECT_EQ(InvokeStaticText("RecordingStateListener", "Log"), "");
}

TEST_F(ControllerStateCallbacks, ListenersAreFoundByTheirClassOrABaseOfIt) {
  ControllerAnimationComponent* component = AddControllerComponent(entity, ListenedController());
  ASSERT_TRUE(component->IsBound());
  ManagedClass* recording = ScriptClass("RecordingStateListener");
  ManagedClass* base = GetCommonManagedTypes().componentScriptBaseClass;
  ManagedClass* other = ScriptClass("PlainStateListener");
  ASSERT_NE(recording, nullptr);
  ASSERT_NE(base, nullptr);
  ASSERT_NE(other, nullptr);
  const StateListenerList own = GetOwnNodeListeners(*component);
  ASSERT_EQ(own.count, 1u);
  for (ManagedClass* wanted : {recording, base}) {
    Object* found = FindListenerOfClass(*component, wanted);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetObjectId(), own.references[0]);
    EXPECT_EQ(static_cast<ScriptComponent*>(found)->GetScriptClass(), recording);
    DynamicArray<GlobalObjectId> ids;
    ids.tag = kMemoryTagGraphLists;
    ASSERT_TRUE(FindListenersOfClass(*component, wanted, ids));
    ASSERT_EQ(ids.size, 1u);
    EXPECT_EQ(ids[0], own.references[0]);
    ids.FreeStorage();
  }
  EXPECT_EQ(FindListenerOfClass(*component, other), nullptr);
  DynamicArray<GlobalObjectId> none;
  EXPECT_TRUE(FindListenersOfClass(*component, other, none));
  EXPECT_EQ(none.size, 0u);
  // Without a controller there are no nodes to ask.
  component->SetController(nullptr);
  EXPECT_EQ(FindListenerOfClass(*component, recording), nullptr);
  EXPECT_EQ(GetOwnNodeListeners(*component).count, 0u);
}

TEST_F(ControllerStateCallbacks, ScriptsFindTheStateBehavioursByTheirClassOrABaseOfIt) {
  ControllerAnimationComponent* component = AddControllerComponent(entity, ListenedController());
  ASSERT_TRUE(component->IsBound());
  CoreString out;
  ManagedStringToCoreString(out, InvokeStaticWith("ControllerBehaviourScripts", "Find", GetOrCreateScriptObject(component),
                                                  nullptr, {}));
  EXPECT_STREQ(out.CStr(), "True 1 True True True True NullReferenceException");
}

}  // namespace
