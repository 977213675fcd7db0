// State callbacks dispatched to script listeners over the real runtime: listeners found by their
// key pair (second keys compared signed), the node handle given to methods that take one more
// parameter, methods of another parameter count or of parameters of other types reported once and
// never called, unknown kinds reported, and a listener that ends the controller stopping the
// dispatch.
#include "animation/controller/state_callback_dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/graphs/graph_stage_scheduler.h"
#include "animation/nodes/animation_node.h"
#include "animation/tests/blob_test_allocator.h"
#include "animation/tests/controller/controller_node_fixture.h"
#include "objects/core/object_table.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/core_classes.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "scripting/components/script_component.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "scripting/tests/runtime/script_manager_fixture.h"

namespace {

// Runs the callback dispatcher against script listeners whose lookup table is filled by hand, then
// compares the scripts' log with what the keys should reach. A key pair finds an index entry, the
// entry names a range of the slot list, each slot is a position in the provider's id list, and the
// id leads to a script component whose method is called. The fixture fills these lists for each
// test, and a test may append to them before it notifies. The log grows until Reset is invoked, so
// a test that reads it twice resets it in between. The last test has a controller node make its
// own listener list instead.
class TestListenerProvider final : public StateListenerProvider {
 public:
  bool IsLive() const override { return live; }
  bool HasListeners() const override { return !ids.empty(); }
  // The list points into ids, so appending an id can leave an earlier list dangling. The tests
  // append only between notifications.
  StateListenerList GetListeners() const override { return {ids.data(), static_cast<uint32_t>(ids.size())}; }
  const ReferenceIndexTable* GetIndex() const override { return &index; }

  bool live = true;
  std::vector<GlobalObjectId> ids;
  ReferenceIndexTable index;
};

// The internal call is bound as a bare function pointer without a context argument, so it reaches
// the running test's provider through this pointer, which SetUp sets again for each test.
TestListenerProvider* gProvider = nullptr;
void EndController() { gProvider->live = false; }

class StateCallbacks : public ScriptManagerTest {
 protected:
  void SetUp() override {
    // Slots are registered before the assemblies are loaded, because a class's method table is
    // read once, when its first component is added, and has to find the slots by then.
    RegisterStateCallbackSlots();
    ScriptManagerTest::SetUp();
    ListAssemblies();
    LoadAll();
    // The ending listener reaches EndController through this name while it is being notified, so
    // the name is bound before any dispatch.
    gScriptRuntimeApi.RuntimeAddInternalCall("ManagerScripts.EndingStateListener::EndController",
                                             reinterpret_cast<const void*>(&EndController));
    GraphStageScheduler::Get();
    entity = CreateEntityWithFlags(CoreString("listeners"), true, 0, "TransformComponent", nullptr);
    ASSERT_NE(entity, nullptr);
    // The order of the names fixes positions 0, 1 and 2 in provider.ids, which the slot list below
    // refers to. Reordering them would send the keys to other listeners.
    for (const char* name : {"HandleStateListener", "PlainStateListener", "EndingStateListener"}) {
      ScriptComponent* component = Add(name);
      ASSERT_NE(component, nullptr);
      provider.ids.push_back(component->GetObjectId());
      if (owner == nullptr) owner = component;
    }
    // Listeners: 0 handle, 1 plain, 2 ending, 3 wide (only where a test adds it).
    // (1000, -1): plain. (1000, 0): handle, plain, wide. (2000, 0): ending, handle. (3000, 0): handle.
    const StateCallbackIndexEntry entries[] = {{1000, -1, 0, 1}, {1000, 0, 1, 3}, {2000, 0, 4, 2}, {3000, 0, 6, 1}};
    // Entries are appended in ascending order of first key, then signed second key, which the
    // lookup relies on. That is why (1000, -1) stands before (1000, 0).
    for (const StateCallbackIndexEntry& entry : entries) provider.index.Entries().PushBack(entry);
    // Entry (1000, 0) has first slot 1 and count 3, so it covers the values 0, 1 and 3: handle,
    // plain, wide. Position 3 exists in ids only after a test appends a fourth listener, so a test
    // does that before it notifies this key.
    for (uint32_t slot : {1u, 0u, 1u, 3u, 2u, 0u, 0u}) provider.index.Slots().PushBack(slot);
    gProvider = &provider;
    node = AnimationNode::NewIn<AnimationNode>(blobs);
    dispatcher.owner = owner;
    dispatcher.node = node;
    InvokeStatic("HandleStateListener", "Reset");
  }
  void TearDown() override {
    // TearDown also runs when an ASSERT in SetUp has failed, so node and entity may still be null
    // here.
    if (node != nullptr) node->ReleaseTree(blobs);
    if (entity != nullptr) DestroyEntityHierarchy(entity);
    provider.index.Release();
    GraphStageScheduler::DestroyInstance();
    ScriptManagerTest::TearDown();
  }
  std::string Log() { return InvokeStaticText("HandleStateListener", "Log"); }
  ScriptComponent* Add(const char* className) { return AddScriptComponent(entity, className); }

  TestListenerProvider provider;
  StateCallbackDispatcher dispatcher{&provider};
  TestBlobAllocator blobs;
  AnimationNode* node = nullptr;
  Entity* entity = nullptr;
  Object* owner = nullptr;
};

TEST_F(StateCallbacks, AFourParameterMethodGetsTheHandleAndAFiveParameterOneIsReportedOnce) {
  StateInfo info{};
  info.matchIdA = 1000;
  info.nodeTag = 9;
  ReportCapture reports;
  // The capture is already active when the component is added, since reading the class's methods
  // is what produces the report.
  ScriptComponent* wide = Add("WideStateListener");
  ASSERT_NE(wide, nullptr);
  // This id lands at position 3, the last slot in the range of key (1000, 0).
  provider.ids.push_back(wide->GetObjectId());
  ASSERT_EQ(reports.Count(), 1u);  // the wide listener's method, when its class is read
  EXPECT_NE(reports.Reports()[0].text.find("takes 5 parameters"), std::string::npos);
  EXPECT_TRUE(wide->GetSlotMethod(22).IsEmpty());
  EXPECT_TRUE(dispatcher.NotifyState(&info, 0, kStateCallbackEntered));
  const int32_t version = node->GetHandle().version;
  // The handle listener logs first because its slot comes first in the range. The 9 at the end of
  // the plain listener's text is info.nodeTag, and the wide listener adds nothing.
  EXPECT_EQ(Log(), "four 1000 0 " + std::to_string(version) + " owner three 1000 0 9 ");
  EXPECT_EQ(reports.Count(), 1u);  // not called, not reported again
  EXPECT_TRUE(dispatcher.NotifyState(&info, 0, kStateCallbackEntered));
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_NE(Add("WideStateListener"), nullptr);
  EXPECT_EQ(reports.Count(), 1u);  // once per method: the class's table is read once

  // An unknown kind calls nobody and is reported for each listener.
  InvokeStatic("HandleStateListener", "Reset");
  EXPECT_FALSE(dispatcher.NotifyState(&info, 0, 3));
  EXPECT_EQ(Log(), "");
  // One report from reading the wide class plus one for each of the three listeners of (1000, 0)
  // makes 4.
  EXPECT_EQ(reports.Count(), 4u);
  EXPECT_EQ(reports.Reports()[1].line, 63);
}

TEST_F(StateCallbacks, ListenerMethodsOfOtherParameterTypesAreRefusedWithAReportAndNeverCalled) {
  ReportCapture reports;
  // Each class's table is built (and its refusals reported) when its first component is added.
  const char* const added[] = {"NarrowStateListener",      "WideStateListener",  "SwappedStateListener",
                               "WrongOwnerStateListener", "WrongHandleStateListener", "ExactStateListener"};
  // The fixture has stored 7 slots, so the new range starts at 7 and takes the next six, holding
  // positions 3 to 8 of ids.
  const uint32_t firstSlot = static_cast<uint32_t>(provider.index.Slots().size);
  for (const char* name : added) {
    ScriptComponent* component = Add(name);
    ASSERT_NE(component, nullptr) << name;
    provider.index.Slots().PushBack(static_cast<uint32_t>(provider.ids.size()));
    provider.ids.push_back(component->GetObjectId());
  }
  // Key 4000 is greater than the last key, 3000, so appending it keeps the entries in order.
  provider.index.Entries().PushBack(StateCallbackIndexEntry{4000, 0, firstSlot, 6});
  std::string texts;
  // All texts are joined so that the cases below can look for a refusal without depending on the
  // order of the reports.
  for (const CapturedReport& report : reports.Reports()) texts += report.text + "\n";

  const struct {
    const char* className;
    int32_t slot;
    const char* refusal;  // null: accepted
  } cases[] = {
      {"PlainStateListener", 22, nullptr},   // (component, state, layer)
      {"HandleStateListener", 22, nullptr},  // ... and the node handle
      {"HandleStateListener", 27, nullptr},  // (component, selector)
      {"ExactStateListener", 22, nullptr},   // a base of the component class
      {"ExactStateListener", 27, nullptr},   // object for the component, and the handle
      {"NarrowStateListener", 22, "OnStateEntered takes 2 parameters"},
      {"WideStateListener", 22, "OnStateEntered takes 5 parameters"},
      {"SwappedStateListener", 22, "SwappedStateListener: the parameters of the state listener method OnStateEntered "
                                   "must be (ControllerAnimationComponent, StateInfo, Int32)"},
      {"WrongOwnerStateListener", 22, "WrongOwnerStateListener: the parameters"},
      {"WrongHandleStateListener", 22, "must be (ControllerAnimationComponent, StateInfo, Int32, GraphNodeHandle)"},
      {"WrongHandleStateListener", 27, "OnStateMachineEntered must be (ControllerAnimationComponent, Int32)"},
  };
  // Each case finds its component by class among the provider's ids, which hold one component of
  // each class named here.
  for (const auto& c : cases) {
    ScriptComponent* component = nullptr;
    for (GlobalObjectId id : provider.ids) {
      auto* each = static_cast<ScriptComponent*>(FindRegisteredObjectById(id));
      if (each != nullptr && each->GetScriptClass() == ScriptClass(c.className)) component = each;
    }
    ASSERT_NE(component, nullptr) << c.className;
    // A refused method leaves its slot empty, and that is how the dispatcher comes to pass over it
    // without another report.
    EXPECT_EQ(component->GetSlotMethod(c.slot).IsEmpty(), c.refusal != nullptr) << c.className << " " << c.slot;
    if (c.refusal != nullptr) { EXPECT_NE(texts.find(c.refusal), std::string::npos) << c.refusal << "\n" << texts; }
  }
  // Narrow, wide, swapped and wrong-owner give one report each and wrong-handle gives two, for
  // slots 22 and 27, which makes 6.
  EXPECT_EQ(reports.Count(), 6u) << texts;

  // Only the exact listener hears anything.
  StateInfo info{};
  info.matchIdA = 4000;
  // The call succeeds although five of the six listeners in the range have an empty slot 22.
  EXPECT_TRUE(dispatcher.NotifyState(&info, 0, kStateCallbackEntered));
  EXPECT_EQ(Log(), "exact ");
  InvokeStatic("HandleStateListener", "Reset");
  EXPECT_TRUE(dispatcher.NotifyStateMachine(4000, 0, kStateCallbackMachineEntry));
  EXPECT_EQ(Log(), "machine handle ");
  EXPECT_EQ(reports.Count(), 6u);  // refused methods are not asked again
}

TEST_F(StateCallbacks, KeysAreFoundExactlyWithSignedSecondKeys) {
  // A signed comparison is needed here: read as unsigned, -1 would be the greatest second key and
  // the entries would be out of order.
  const StateCallbackSlotRange below = dispatcher.FindListeners(1000, -1);
  EXPECT_EQ(below.first, 0u);
  EXPECT_EQ(below.count, 1u);
  const StateCallbackSlotRange zero = dispatcher.FindListeners(1000, 0);
  EXPECT_EQ(zero.first, 1u);
  EXPECT_EQ(zero.count, 3u);
  EXPECT_EQ(dispatcher.FindListeners(1000, 1).count, 0u);  // only a greater entry
  // The first entry, (1000, -1), is greater than (999, 0), so a lookup that took the next entry
  // without comparing keys would wrongly return its range.
  EXPECT_EQ(dispatcher.FindListeners(999, 0).count, 0u);
  StateInfo info{};
  info.matchIdA = 1000;
  EXPECT_TRUE(dispatcher.NotifyState(&info, -1, kStateCallbackEntered));
  // Only the plain listener is in the range of (1000, -1). Its last number is the nodeTag, left at
  // 0.
  EXPECT_EQ(Log(), "three 1000 -1 0 ");
  InvokeStatic("HandleStateListener", "Reset");
  EXPECT_TRUE(dispatcher.NotifyStateMachine(3000, 0, kStateCallbackMachineEntry));
  EXPECT_EQ(Log(), "machine 3000 ");
}

TEST_F(StateCallbacks, AListenerThatEndsTheControllerEndsTheDispatch) {
  StateInfo info{};
  info.matchIdA = 2000;
  // Key (2000, 0) covers slots 4 and 5, the ending listener and then the handle one. The first
  // call clears provider.live, so the second listener is not reached and the log holds one word,
  // while the call itself still returns true.
  EXPECT_TRUE(dispatcher.NotifyState(&info, 0, kStateCallbackEntered));
  EXPECT_EQ(Log(), "ending ");
  EXPECT_FALSE(provider.live);
  EXPECT_FALSE(dispatcher.IsLive());
}

TEST_F(StateCallbacks, StandaloneListenersAreClonedPerControllerAndOnlyTheClonesDestroyed) {
  ManagedObject* instance = CreateStandaloneScriptObject(ScriptClass("StandaloneStateListener"), true);
  ASSERT_NE(instance, nullptr);
  ScriptComponent* standalone = IsScriptComponentObject(GetNativeObjectOfWrapper(instance));
  ASSERT_NE(standalone, nullptr);
  PageAllocator pages;
  ControllerSketch sketch;
  sketch.Build(pages, {0}, {0}, 1, 1, 1);
  SketchController controller;
  controller.definition = sketch.root;
  // The three ids cover the three outcomes of a set-up: a component script is used as it is, a
  // standalone script is cloned, and an id without an object is copied over.
  controller.listeners.PushBack(provider.ids[1]);  // a component script
  controller.listeners.PushBack(standalone->GetObjectId());
  controller.listeners.PushBack(987654);  // resolves to nothing: kept as stored
  auto* controllerNode = AnimationNode::NewIn<ControllerNode>(blobs);
  controllerNode->SetController(&controller);
  ASSERT_TRUE(controllerNode->IsLive());
  EXPECT_EQ(controllerNode->SetUpListeners(owner), 1);
  const DynamicArray<GlobalObjectId>& ids = controllerNode->GetListenerIds();
  ASSERT_EQ(ids.size, 3u);
  EXPECT_EQ(ids[0], provider.ids[1]);
  EXPECT_EQ(ids[2], 987654);
  const GlobalObjectId cloneId = ids[1];
  // A different id in the same position shows that the node listens through a clone, while
  // positions 0 and 2 keep the stored ids.
  ASSERT_NE(cloneId, standalone->GetObjectId());
  Object* clone = FindRegisteredObjectById(cloneId);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetPerObjectBits(), 61u);
  EXPECT_EQ(controllerNode->GetDispatcher().owner, owner);
  EXPECT_EQ(controllerNode->GetDispatcher().node, controllerNode);
  // A repeated call leaves the list at three ids; appending again would make it six.
  EXPECT_EQ(controllerNode->SetUpListeners(owner), 1);  // set up once
  EXPECT_EQ(controllerNode->GetListenerIds().size, 3u);
  controllerNode->DestroyListeners();
  EXPECT_EQ(controllerNode->GetListenerIds().size, 0u);
  EXPECT_EQ(FindRegisteredObjectById(cloneId), nullptr);
  // The node destroys just the clone it made. The standalone script and the component belong to
  // others and must outlive it.
  EXPECT_NE(FindRegisteredObjectById(standalone->GetObjectId()), nullptr);
  EXPECT_NE(FindRegisteredObjectById(provider.ids[1]), nullptr);
  // A second set-up makes new clones.
  EXPECT_EQ(controllerNode->SetUpListeners(owner), 1);
  ASSERT_EQ(controllerNode->GetListenerIds().size, 3u);
  EXPECT_NE(FindRegisteredObjectById(controllerNode->GetListenerIds()[1]), nullptr);
  // The second set of clones is destroyed before the node's own memory is released.
  controllerNode->DestroyListeners();
  controllerNode->ReleaseTree(blobs);
  // The standalone instance was created by this test and no entity holds it, so the test destroys
  // it.
  DestroyObject(standalone, false);
}

}  // namespace
