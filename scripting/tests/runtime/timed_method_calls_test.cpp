// Calls of script methods by name on the timed-call scheduler, driven by a clock of the test's own:
// a one-shot call after its delay, repeats, cancelling by component and name, the interval check
// raised into managed code, and a method with parameters that is never called.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "objects/updates/timed_call_scheduler.h"
#include "scripting/calls/timed_method_calls.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/components/script_component.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/tests/runtime/script_manager_fixture.h"

namespace {

// Schedules managed methods by name and moves time by hand, so no test waits. AdvanceTo sets the
// clock and ticks the scheduler once; StaticInt then reads managed counters that tell how many
// calls ran. Some calls are scheduled natively with InvokeMethodLater and others by the
// component's managed methods, and both end up in the same scheduler. The counters are static and
// so shared by all callers, which is why SetUp resets them before each test.
class TimedMethodCalls : public TimedScriptsTest {
 protected:
  void SetUp() override {
    TimedScriptsTest::SetUp();
    StaticInt("Reset");
  }
  void TearDown() override {
    // The callers are destroyed while the scheduler and the script classes of the base fixture
    // still exist.
    for (Entity* entity : entities) DestroyEntityHierarchy(entity);
    TimedScriptsTest::TearDown();
  }
  ScriptComponent* NewCaller() {
    Entity* entity = CreateEntityWithFlags(CoreString("caller"), true, 0, "TransformComponent", nullptr);
    entities.push_back(entity);
    return AddScriptComponent(entity, "LaterCaller");
  }
  int32_t StaticInt(const char* methodName) {
    ManagedMethodRef method = FindMethodByName(ScriptClass("LaterCaller"), methodName);
    ManagedMethodCall call;
    call.Construct(method.method, method.IsInstance());
    ManagedObject* exception = nullptr;
    // The result comes back as a raw 32-bit word and is read as a signed number. For Reset the
    // caller ignores it.
    uint32_t word = call.InvokeReturningWord(&exception, 0);
    EXPECT_EQ(exception, nullptr);
    return static_cast<int32_t>(word);
  }
  void AdvanceTo(double time) {
    clock.now = time;
    // Both phases are ticked together, so a due call runs whichever of the two it waits for.
    scheduler->Tick(kTimedCallFixedPhase | kTimedCallFramePhase);
  }
  // Each use makes a new managed string, so scheduling, asking and cancelling must match names by
  // their text and not by object.
  ManagedObject* Name(const char* text) { return NewManagedStringFromCString(text); }

  std::vector<Entity*> entities;
};

TEST_F(TimedMethodCalls, AOneShotCallRunsOnceAfterItsDelay) {
  ScriptComponent* c = NewCaller();
  ASSERT_NE(c, nullptr);
  InvokeMethodLater(c, Name("M"), 0.5f, kTimedMethodCallNoRepeat);
  EXPECT_TRUE(IsMethodCallPending(c, Name("M")));
  EXPECT_FALSE(IsMethodCallPending(c, Name("N")));
  // The delay is inclusive: nothing runs at 0.49, while a clock of exactly 0.5 is enough.
  AdvanceTo(0.49);
  EXPECT_EQ(StaticInt("Calls"), 0);
  AdvanceTo(0.5);
  EXPECT_EQ(StaticInt("Calls"), 1);
  EXPECT_FALSE(IsMethodCallPending(c, Name("M")));
  EXPECT_FALSE(IsAnyMethodCallPending(c));
  AdvanceTo(5);
  EXPECT_EQ(StaticInt("Calls"), 1);
}

TEST_F(TimedMethodCalls, RepeatsUntilCancelledAndCancelTouchesOnlyItsComponent) {
  ScriptComponent* c = NewCaller();
  ScriptComponent* other = NewCaller();
  ASSERT_NE(c, nullptr);
  ASSERT_NE(other, nullptr);
  // The repeat runs at 1 and 2 and the one-shot M at 2, which makes three. Mx also runs at 2 but
  // does not add to Calls.
  InvokeMethodLater(c, Name("M"), 1, 1);
  InvokeMethodLater(c, Name("M"), 2, kTimedMethodCallNoRepeat);
  InvokeMethodLater(c, Name("Mx"), 2, kTimedMethodCallNoRepeat);
  InvokeMethodLater(other, Name("M"), 10, kTimedMethodCallNoRepeat);
  AdvanceTo(1);
  AdvanceTo(2);  // the repeat and the one-shot of 2
  EXPECT_EQ(StaticInt("Calls"), 3);
  CancelMethodCalls(c, Name("M"));
  EXPECT_FALSE(IsMethodCallPending(c, Name("M")));
  EXPECT_FALSE(IsAnyMethodCallPending(c)) << "Mx ran at 2";
  EXPECT_TRUE(IsMethodCallPending(other, Name("M")));
  // A fresh entry gives CancelAllMethodCalls something to remove; the other component's call at 10
  // must survive it and bring the total to 4.
  InvokeMethodLater(c, Name("M"), 1, kTimedMethodCallNoRepeat);
  CancelAllMethodCalls(c);
  EXPECT_FALSE(IsAnyMethodCallPending(c));
  EXPECT_TRUE(IsAnyMethodCallPending(other));
  AdvanceTo(10);
  EXPECT_EQ(StaticInt("Calls"), 4) << "only the other component's call";
}

TEST_F(TimedMethodCalls, ManagedCodeSchedulesThroughItsBaseClassAndABadIntervalRaises) {
  ScriptComponent* c = NewCaller();
  ASSERT_NE(c, nullptr);
  ManagedMethodCall bad(c->GetInstance(), "BadIntervalRaises");
  ManagedObject* exception = nullptr;
  // The managed method deals with the raised exception itself and answers true, so none reaches
  // native code, and the refused request leaves no entry behind.
  EXPECT_TRUE(bad.InvokeReturningBool(&exception, 0));
  EXPECT_EQ(exception, nullptr);
  EXPECT_EQ(scheduler->GetCallCount(), 0u);

  // A method with a parameter is not a match: the due call does nothing, the entry repeats.
  ManagedMethodCall later(c->GetInstance(), "Later");
  // Arguments are added in parameter order: the method's name, then the two times of 0.25, which
  // make the entry due at 0.25 and again at 0.5.
  later.AddString("Takes");
  later.AddValueKind2(0.25f);
  later.AddValueKind2(0.25f);
  later.Invoke(&exception, 0);
  EXPECT_EQ(exception, nullptr);
  ManagedMethodCall pending(c->GetInstance(), "Pending");
  pending.AddString("Takes");
  EXPECT_TRUE(pending.InvokeReturningBool(&exception, 0));
  AdvanceTo(0.25);
  AdvanceTo(0.5);
  EXPECT_EQ(StaticInt("ParameterCalls"), 0);
  EXPECT_TRUE(IsMethodCallPending(c, Name("Takes")));
  ManagedMethodCall cancel(c->GetInstance(), "Cancel");
  cancel.AddString("Takes");
  cancel.Invoke(&exception, 0);
  // The same call object is used again with its argument still in place, so only the cancel can
  // have changed the answer.
  EXPECT_FALSE(pending.InvokeReturningBool(&exception, 0));

  // Interval 0 is accepted (one call), a positive one below the minimum raises.
  ManagedMethodCall zeroAndTiny(c->GetInstance(), "ZeroIntervalAcceptedTinyOneRaises");
  EXPECT_TRUE(zeroAndTiny.InvokeReturningBool(&exception, 0));
  EXPECT_EQ(exception, nullptr);
  EXPECT_EQ(scheduler->GetCallCount(), 1u) << "only the call with interval 0";
  // The clock stood at 0.5 when the entry was made, and this step takes it past the due time.
  AdvanceTo(1.5);
  EXPECT_EQ(StaticInt("Calls"), 1);
  EXPECT_EQ(scheduler->GetCallCount(), 0u) << "interval 0 runs once";
}

// The component's switch of whether its GUI method also runs the layout pass.
TEST_F(TimedMethodCalls, ScriptsTurnTheGuiLayoutPassOff) {
  ScriptComponent* c = NewCaller();
  ASSERT_NE(c, nullptr);
  ManagedMethodCall change(c->GetInstance(), "SwitchGuiLayout");
  ManagedObject* exception = nullptr;
  ManagedObject* text = change.Invoke(&exception, 0);
  // The returned text is used only once it is known that nothing was thrown.
  ASSERT_EQ(exception, nullptr);
  CoreString result;
  ManagedStringToCoreString(result, text);
  EXPECT_STREQ(result.CStr(), "True False");
  EXPECT_FALSE(c->UsesGuiLayout());
}

}  // namespace
