/*
 * Tests what an object does by itself: its packed flag word, class membership, event callback list
 * and script wrapper. The callback tests register one shared function, RecordCall, with a
 * different Actor as user data each time, and an Actor can change the list while it is being run.
 * They compare the call order with an expected string and the number of nodes in use with a
 * baseline, so both a skipped call and a leaked node show up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/core_string.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/script_runtime_interface.h"
#include "objects/tests/test_classes.h"

namespace {

using ObjectTest = ObjectSystemTest;

TEST_F(ObjectTest, FreshObjectIsOfNoClass) {
  // Built directly and not through CreateObjectOfType, so nothing has given the object an id or a
  // class index.
  Thing thing(kTestObjectTag, kCreateRegisterLocked);
  EXPECT_EQ(thing.GetObjectId(), 0);
  EXPECT_EQ(thing.GetClassTreeIndex(), kUnsetObjectTreeIndex);
  // The unset class index is all ones in the top 11 bits, bits 21 to 31. The tag sits at the
  // bottom and everything between is zero.
  EXPECT_EQ(thing.GetObjectFlags(), 0xffe00000u | static_cast<uint32_t>(kTestObjectTag));
  // Even the root type must not match, since membership goes by the stored class index and not by
  // the C++ type.
  for (const TypeInfo* type : {Object::GetRootTypeInfo(), &Thing::typeInfo, &Gadget::typeInfo, &Widget::typeInfo}) {
    EXPECT_FALSE(IsA(&thing, type)) << type->className;
  }
  EXPECT_EQ(thing.GetEventListHead(), nullptr);
  EXPECT_EQ(thing.GetScriptHandle(), 0u);
  EXPECT_EQ(thing.GetScriptWrapper(), nullptr);
}

TEST_F(ObjectTest, FlagFieldsChangeIndependently) {
  // The largest tag puts the most strain on its field, so an overlap with a neighbouring field
  // would show.
  constexpr MemoryTag kHighestTag = kMemoryTagCount - 1;
  Thing thing(kHighestTag, kCreateRegisterLocked);
  thing.SetPerObjectBits(200);
  // The field is 7 bits wide, so 200 is cut to 200 - 128 = 72 and must not spill into the bits
  // above.
  EXPECT_EQ(thing.GetPerObjectBits(), 72u);  // 200 modulo 128
  thing.SetFileIdentity(true);
  thing.SetClassTreeIndex(5);
  thing.SetPerObjectBits(kPerObjectBitsEngineOwned);
  EXPECT_EQ(thing.GetMemoryTag(), kHighestTag);
  EXPECT_TRUE(thing.HasFileIdentity());
  EXPECT_EQ(thing.GetClassTreeIndex(), 5u);
  EXPECT_EQ(thing.GetPerObjectBits(), kPerObjectBitsEngineOwned);
  thing.SetFileIdentity(false);
  EXPECT_FALSE(thing.HasFileIdentity());
  // The index starts at bit 21 and the per-object bits at bit 13: 5 << 21 is 0xa00000 and 61 << 13
  // is 0x7a000, together 0xa7a000 before the tag is added. The literal 61 also pins the value of
  // kPerObjectBitsEngineOwned.
  EXPECT_EQ(thing.GetObjectFlags(), (5u << 21) | (61u << 13) | static_cast<uint32_t>(kHighestTag));
}

TEST_F(ObjectTest, IsAFollowsTheClassTree) {
  Object* gadget = CreateObjectOfType(&Gadget::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked);
  Object* widget = CreateObjectOfType(&Widget::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked);
  ASSERT_NE(gadget, nullptr);
  ASSERT_NE(widget, nullptr);
  EXPECT_TRUE(IsA(gadget, Object::GetRootTypeInfo()));
  EXPECT_TRUE(IsA(gadget, &Thing::typeInfo));
  EXPECT_TRUE(IsA(gadget, &Gadget::typeInfo));
  // Gadget and Widget sit on separate branches: Gadget under Thing, Widget under AbstractBase.
  // Each must match its own ancestors and not those of the other.
  EXPECT_FALSE(IsA(gadget, &AbstractBase::typeInfo));
  EXPECT_TRUE(IsA(widget, &AbstractBase::typeInfo));
  EXPECT_FALSE(IsA(widget, &Thing::typeInfo));
  EXPECT_EQ(GetTypeInfoOfObject(gadget), &Gadget::typeInfo);
  EXPECT_STREQ(GetObjectClassName(widget), "Widget");
  // An object of a class without names of its own answers with its class name.
  EXPECT_STREQ(widget->GetName(), "Widget");
  CoreString name;
  gadget->GetNameText(name);
  EXPECT_STREQ(name.CStr(), "Gadget");
  DestroyObjectNow(gadget);
  DestroyObjectNow(widget);
}

TEST_F(ObjectTest, RegisteredSizesAreTheClassSizes) {
  EXPECT_EQ(Object::GetRootTypeInfo()->objectSize, static_cast<int32_t>(sizeof(Object)));
  EXPECT_EQ(Thing::typeInfo.objectSize, static_cast<int32_t>(sizeof(Thing)));
  EXPECT_EQ(Object::GetRootTypeInfo()->isAbstract, 1);
  EXPECT_EQ(AbstractBase::typeInfo.isAbstract, 1);
  EXPECT_EQ(Widget::typeInfo.isAbstract, 0);
  // Pins the node's size, so adding or widening a field fails here.
  EXPECT_EQ(sizeof(EventCallbackNode), 32u);
}

TEST_F(ObjectTest, UnhandledRequestWarnsWithTheClassName) {
  Object* widget = CreateObjectOfType(&Widget::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked);
  ASSERT_NE(widget, nullptr);
  {
    // The capture lives only in this block, so reports made while the widget is destroyed are not
    // counted. The size is asserted first because the next checks read element 0.
    ReportCapture capture;
    widget->HandleRequest(3);
    ASSERT_EQ(capture.reports.size(), 1u);
    EXPECT_EQ(capture.reports[0].flags, kReportWarning);
    EXPECT_NE(capture.reports[0].text.find("Widget"), std::string::npos);
  }
  DestroyObjectNow(widget);
}

// Event callbacks. Each registration is a labelled actor; during a pass an actor may act on the list.
struct Actor;
// What one callback test observes: the labels in call order and the node count at each call. The
// actors listed here are not owned and must outlive the scenario's use.
struct ListScenario {
  Object* object = nullptr;
  std::string calls;
  std::vector<int32_t> nodesInUseAtCall;
  std::vector<Actor*> actors;
};
// Its address is the user data that tells one registration from another, so an actor must not move
// while registered. A null act means that it only records its call.
struct Actor {
  char label;
  ListScenario* scenario;
  void (*act)(Actor& self);
};

void RecordCall(void* userData, Object* object, int32_t eventCode) {
  Actor& actor = *static_cast<Actor*>(userData);
  EXPECT_EQ(object, actor.scenario->object);
  EXPECT_EQ(eventCode, 1);
  // The call and the node count are recorded before the action runs, so an actor that removes
  // itself still appears in the trace.
  actor.scenario->calls.push_back(actor.label);
  actor.scenario->nodesInUseAtCall.push_back(GetEventCallbackNodesInUse());
  if (actor.act != nullptr) actor.act(actor);
}

Actor& ActorNamed(ListScenario& scenario, char label) {
  for (Actor* actor : scenario.actors) {
    if (actor->label == label) return *actor;
  }
  // An unknown label yields a static stand-by actor, so the returned reference stays valid. It is
  // never registered, so removing it changes nothing.
  static Actor none{'?', nullptr, nullptr};
  return none;
}
void Remove(ListScenario& scenario, char label) {
  scenario.object->RemoveEventCallback(&RecordCall, &ActorNamed(scenario, label));
}

TEST_F(ObjectTest, EventCallbacksChangedDuringAPass) {
  // One row per change made by A: the calls seen while the change happens, the calls of a second
  // pass over the resulting list, and the nodes still in use above the baseline. For example, when
  // A removes B the first pass already skips it, giving AC twice and 2 nodes.
  struct Case {
    const char* name;
    void (*actOfA)(Actor& self);
    const char* firstPass;
    const char* secondPass;
    int32_t nodesLeft;
  };
  const Case cases[] = {
      {"nothing", nullptr, "ABC", "ABC", 3},
      {"A removes itself", [](Actor& a) { Remove(*a.scenario, 'A'); }, "ABC", "BC", 2},
      {"A removes the next node", [](Actor& a) { Remove(*a.scenario, 'B'); }, "AC", "AC", 2},
      {"A removes a later node", [](Actor& a) { Remove(*a.scenario, 'C'); }, "AB", "AB", 2},
      {"A removes every node",
       [](Actor& a) {
         // A removes the nodes still ahead of it and then its own, so the pass has to end without
         // touching any of them again.
         Remove(*a.scenario, 'C');
         Remove(*a.scenario, 'B');
         Remove(*a.scenario, 'A');
       },
       "A", "", 0},
      {"A adds a node", [](Actor& a) { a.scenario->object->AddEventCallback(&RecordCall, &ActorNamed(*a.scenario, 'D')); },
       "ABC", "DABC", 4},
      {"A releases the whole list", [](Actor& a) { ReleaseEventCallbackList(a.scenario->object->DetachEventList()); },
       "A", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Thing thing(kTestObjectTag, kCreateRegisterLocked);
    ListScenario scenario;
    scenario.object = &thing;
    // D is not registered at the start; only the adding case links it. It goes to the head, which
    // the running pass has already left, so it is first called in the second pass: ABC, then DABC.
    Actor a{'A', &scenario, c.actOfA}, b{'B', &scenario, nullptr}, cActor{'C', &scenario, nullptr},
        d{'D', &scenario, [](Actor& self) { self.act = nullptr; }};
    scenario.actors = std::vector<Actor*>{&a, &b, &cActor, &d};
    const int32_t baseline = GetEventCallbackNodesInUse();
    // The list runs in reverse order of addition: A, B, C.
    thing.AddEventCallback(&RecordCall, &cActor);
    thing.AddEventCallback(&RecordCall, &b);
    thing.AddEventCallback(&RecordCall, &a);
    thing.InvokeEventCallbacks(1);
    EXPECT_EQ(scenario.calls, c.firstPass);
    // A must not act again, or the second pass would change the list it is meant to show.
    a.act = nullptr;
    scenario.calls.clear();
    thing.InvokeEventCallbacks(1);
    EXPECT_EQ(scenario.calls, c.secondPass);
    // Nodes unlinked during the first pass were freed when it left them.
    EXPECT_EQ(GetEventCallbackNodesInUse() - baseline, c.nodesLeft);
    // The thing lives on the stack, so its nodes are released by hand. In two cases the list is
    // already empty here, so releasing an empty list has to do nothing.
    ReleaseEventCallbackList(thing.DetachEventList());
    EXPECT_EQ(GetEventCallbackNodesInUse(), baseline);
  }
}

TEST_F(ObjectTest, SelfRemovingCallbackIsFreedAtTheEndOfItsStep) {
  Thing thing(kTestObjectTag, kCreateRegisterLocked);
  ListScenario scenario;
  scenario.object = &thing;
  Actor a{'A', &scenario, [](Actor& self) { Remove(*self.scenario, 'A'); }}, b{'B', &scenario, nullptr};
  scenario.actors = std::vector<Actor*>{&a, &b};
  const int32_t baseline = GetEventCallbackNodesInUse();
  // New nodes go to the head, so B is added first to make A run first.
  thing.AddEventCallback(&RecordCall, &b);
  thing.AddEventCallback(&RecordCall, &a);
  thing.InvokeEventCallbacks(1);
  EXPECT_EQ(scenario.calls, "AB");
  // When B runs, A's node is back in the pool.
  EXPECT_EQ(scenario.nodesInUseAtCall, (std::vector<int32_t>{baseline + 2, baseline + 1}));
  EXPECT_FALSE(thing.HasEventCallback(&RecordCall, &a));
  ReleaseEventCallbackList(thing.DetachEventList());
}

// Registrations are matched by function and user data together, and each removal takes out one
// match. Adding the same pair twice therefore needs two removals before the list is empty.
TEST_F(ObjectTest, RemovingOneOfTwoIdenticalRegistrationsLeavesTheOther) {
  Thing thing(kTestObjectTag, kCreateRegisterLocked);
  ListScenario scenario;
  scenario.object = &thing;
  Actor a{'A', &scenario, nullptr};
  scenario.actors = std::vector<Actor*>{&a};
  thing.AddEventCallback(&RecordCall, &a);
  thing.AddEventCallback(&RecordCall, &a);
  thing.RemoveEventCallback(&RecordCall, &a);
  EXPECT_TRUE(thing.HasEventCallback(&RecordCall, &a));
  thing.RemoveEventCallback(&RecordCall, nullptr);  // no such pair: nothing happens
  thing.InvokeEventCallbacks(1);
  EXPECT_EQ(scenario.calls, "A");
  thing.RemoveEventCallback(&RecordCall, &a);
  EXPECT_FALSE(thing.HasEventCallback(&RecordCall, &a));
  EXPECT_EQ(thing.GetEventListHead(), nullptr);
}

// Logs each call and always gives the handle 77, so a test can recognise that handle when it is
// released. It remembers the last wrapper to tell whether the right one is cleared.
class FakeScriptRuntime : public ScriptRuntimeInterface {
 public:
  uint32_t CreateScriptObjectHandle(ManagedObject* wrapper) override {
    log.push_back("create");
    lastWrapper = wrapper;
    return 77;
  }
  void ReleaseScriptObjectHandle(uint32_t handle) override { log.push_back("release " + std::to_string(handle)); }
  void ClearWrapperNativeObject(ManagedObject* wrapper) override {
    log.push_back(wrapper == lastWrapper ? "clear wrapper" : "clear other");
  }
  std::vector<std::string> log;
  ManagedObject* lastWrapper = nullptr;
};

TEST_F(ObjectTest, ScriptWrapperAttachAndDetach) {
  FakeScriptRuntime runtime;
  SetScriptRuntimeInterface(&runtime);
  // Only an address to compare; nothing here reads through it.
  ManagedObject* wrapper = reinterpret_cast<ManagedObject*>(0x1000);
  Object* thing = CreateObjectOfType(&Thing::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked);
  ASSERT_NE(thing, nullptr);

  thing->SetScriptWrapper(nullptr);  // nothing attached: nothing happens
  EXPECT_TRUE(runtime.log.empty());

  thing->SetScriptWrapper(wrapper);
  EXPECT_EQ(thing->GetScriptWrapper(), wrapper);
  EXPECT_EQ(thing->GetScriptHandle(), 77u);
  thing->SetScriptWrapper(nullptr);
  // Detaching first cuts the wrapper's link to the native object and then gives up the handle,
  // each once.
  EXPECT_EQ(runtime.log, (std::vector<std::string>{"create", "clear wrapper", "release 77"}));
  EXPECT_EQ(thing->GetScriptWrapper(), nullptr);
  EXPECT_EQ(thing->GetScriptHandle(), 0u);

  // Unregistering detaches a wrapper still attached.
  runtime.log.clear();
  thing->SetScriptWrapper(wrapper);
  // The wrapper is still attached here, so destruction has to do the same detaching in the same
  // order.
  DestroyObjectNow(thing);
  EXPECT_EQ(runtime.log, (std::vector<std::string>{"create", "clear wrapper", "release 77"}));
  // The runtime is a local variable, so the global pointer to it must be cleared before the test
  // returns.
  SetScriptRuntimeInterface(nullptr);
}

}  // namespace
