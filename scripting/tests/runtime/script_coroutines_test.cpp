// Coroutines of a script component on the timed-call scheduler, driven by a clock of the test's own:
// the wait for seconds, a nested enumerator, stopping by name and by deactivation, a coroutine that
// stops itself in its step, two coroutines waiting for one coroutine object, an engine operation,
// argument conversion and the boxed-number conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/threads/background_operation_queue.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/managed_method_call.h"
#include "objects/updates/timed_call_scheduler.h"
#include "scripting/bindings/operation_handles.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/components/script_component.h"
#include "scripting/coroutines/script_coroutines.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// An engine operation the test finishes by hand.
class ManualOperation : public BackgroundOperation {
 public:
  bool IsDone() override { return done; }
  bool done = false;
};

class Coroutines : public TimedScriptsTest {
 protected:
  void SetUp() override {
    TimedScriptsTest::SetUp();
    entity = CreateEntityWithFlags(CoreString("coroutining"), true, 0, "TransformComponent", nullptr);
    component = AddScriptComponent(entity, "Coroutining");
    ASSERT_NE(component, nullptr);
    InvokeStatic("Coroutining", "Reset");
  }
  void TearDown() override {
    DestroyEntityHierarchy(entity);
    TimedScriptsTest::TearDown();
  }
  // The next frame at the given time: the frame phases run their due calls.
  void Frame(double time) {
    clock.now = time;
    ++clock.frame;
    scheduler->Tick(kTimedCallFramePhase);
  }
  std::string Log() { return InvokeStaticText("Coroutining", "Log"); }
  size_t Listed() { return CountCoroutines(component); }
  ManagedObject* Boxed(ManagedClass* klass, const void* value, size_t size) {
    ManagedObject* object = NewManagedObject(klass);
    std::memcpy(reinterpret_cast<char*>(object) + kManagedBoxedValueOffset, value, size);
    return object;
  }
  const CoreScriptClasses& Core() { return manager->coreScriptClasses; }

  Entity* entity = nullptr;
  ScriptComponent* component = nullptr;
};

TEST_F(Coroutines, ThePauseForSecondsResumesOnceItsTimeHasPassedAndNotBefore) {
  // The seconds are the wait object's first field, after the 16-byte object header.
  ManagedField* seconds =
      gScriptRuntimeApi.RuntimeClassGetFieldByName(GetCommonManagedTypes().pauseForSecondsClass, kWaitSecondsFieldName);
  ASSERT_NE(seconds, nullptr);
  EXPECT_EQ(gScriptRuntimeApi.RuntimeFieldGetOffset(seconds), 16u);
  ScriptCoroutine* record = StartCoroutineByName(component, "Seconds", nullptr);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(Log(), "start ");
  EXPECT_EQ(Listed(), 1u);
  // The record's handle keeps the waiting enumerator where it is through a full collection.
  InvokeStatic("Coroutining", "Collect");
  Frame(0.25);
  Frame(0.49);
  EXPECT_EQ(Log(), "start ");
  Frame(0.5);
  EXPECT_EQ(Log(), "start resumed ");
  EXPECT_EQ(Listed(), 0u);
  EXPECT_EQ(scheduler->GetCallCount(), 0u);
  // An enumerator that yields nothing ends in its first step: nothing stays listed.
  EXPECT_EQ(StartCoroutineByName(component, "Empty", nullptr), nullptr);
  EXPECT_EQ(Listed(), 0u);
}

TEST_F(Coroutines, ANestedEnumeratorResumesItsWaiterInTheStepInWhichItFinishes) {
  ASSERT_NE(StartCoroutineByName(component, "Outer", nullptr), nullptr);
  EXPECT_EQ(Log(), "outer inner ");
  EXPECT_EQ(Listed(), 2u);
  // Only the inner one waits on the scheduler; the outer one waits for it.
  EXPECT_EQ(scheduler->GetCallCount(), 1u);
  Frame(0.0);
  EXPECT_EQ(Log(), "outer inner inner-done outer-done ");
  EXPECT_EQ(Listed(), 0u);
  EXPECT_EQ(scheduler->GetCallCount(), 0u);
}

TEST_F(Coroutines, StoppedCoroutinesNeverResume) {
  ASSERT_NE(StartCoroutineByName(component, "Looping", nullptr), nullptr);
  ASSERT_NE(StartCoroutineByName(component, "Looping", nullptr), nullptr);
  ASSERT_NE(StartCoroutineByName(component, "Seconds", nullptr), nullptr);
  EXPECT_EQ(Listed(), 3u);
  StopCoroutineByName(component, "Looping");
  EXPECT_EQ(Listed(), 1u) << "both waits cancelled; the records went with them";
  Frame(1.0);
  Frame(2.0);
  EXPECT_EQ(Log(), "tick tick start resumed ");

  // Deactivating the component's Entity stops the rest.
  ASSERT_NE(StartCoroutineByName(component, "Looping", nullptr), nullptr);
  entity->SetActive(false);
  EXPECT_EQ(Listed(), 0u);
  Frame(5.0);
  EXPECT_EQ(Log(), "tick tick start resumed tick ");
  // Starting on an inactive Entity is refused.
  ReportCounter reports;
  EXPECT_EQ(StartCoroutineByName(component, "Looping", nullptr), nullptr);
  EXPECT_EQ(reports.Count(kReportError), 1);
}

TEST_F(Coroutines, AHandleStopsOnlyItsOwnCoroutineAndAnInactiveEntityOrANullEnumeratorStartsNone) {
  ManagedObject* exception = nullptr;
  ManagedMethodCall stopFirst(component->GetInstance(), "StopFirstOfTwoLoops");
  EXPECT_TRUE(stopFirst.InvokeReturningBool(&exception, 0));
  ASSERT_EQ(exception, nullptr);
  EXPECT_EQ(Listed(), 1u) << "the second coroutine of the same method is still listed";
  Frame(1.0);
  EXPECT_EQ(Log(), "tick tick tick ") << "two first steps, then only the second coroutine resumes";

  entity->SetActive(false);
  ReportCounter reports;
  ManagedMethodCall fromEnumerator(component->GetInstance(), "StartFromEnumerator");
  EXPECT_EQ(fromEnumerator.Invoke(&exception, 0), nullptr);
  EXPECT_EQ(exception, nullptr);
  EXPECT_EQ(reports.Count(kReportError), 1);
  EXPECT_EQ(Listed(), 0u);
  // A null enumerator is refused before anything else.
  ManagedMethodCall nullEnumerator(component->GetInstance(), "NullEnumeratorRaises");
  EXPECT_TRUE(nullEnumerator.InvokeReturningBool(&exception, 0));
  EXPECT_EQ(exception, nullptr);
}

TEST_F(Coroutines, ACoroutineThatStopsItselfInItsStepEndsThere) {
  ASSERT_NE(StartCoroutineByName(component, "SelfStop", nullptr), nullptr);
  Frame(0.0);
  EXPECT_EQ(Log(), "self stopped ");
  EXPECT_EQ(Listed(), 0u);
  Frame(1.0);
  Frame(2.0);
  EXPECT_EQ(Log(), "self stopped ");
  EXPECT_EQ(scheduler->GetCallCount(), 0u);
}

TEST_F(Coroutines, OneCoroutineObjectWaitedForTwiceResumesOnlyTheFirstWaiter) {
  ManagedMethodRef hold = FindMethodByName(ScriptClass("Coroutining"), "HoldSeconds");
  ManagedMethodCall call;
  call.ConstructForObject(component->GetInstance(), hold.method, hold.IsInstance());
  ManagedObject* exception = nullptr;
  call.Invoke(&exception, 0);
  ASSERT_EQ(exception, nullptr);
  ManagedObject* held = InvokeStatic("Coroutining", "Held");
  ASSERT_NE(held, nullptr);
  ASSERT_NE(GetCoroutineOfManagedObject(held), nullptr);
  EXPECT_EQ(GetCoroutineOfManagedObject(held)->heldByManagedObject, 1);

  ASSERT_NE(StartCoroutineByName(component, "WaitFor", held), nullptr);
  ReportCounter reports;
  StartCoroutineByName(component, "WaitFor", held);
  EXPECT_EQ(reports.Count(kReportLog), 1);
  Frame(0.5);
  EXPECT_EQ(Log(), "start resumed waited ");
  // The finished coroutine's record stays for the managed object that still refers to it.
  EXPECT_EQ(GetCoroutineOfManagedObject(held)->finished, 1);
}

TEST_F(Coroutines, AnEngineOperationResumesItsCoroutineWhenItCompletes) {
  auto* operation = new ManualOperation();
  // The handle owns a reference of its own, as the bindings' handles do.
  operation->AddReference();
  ManagedObject* wrapper = NewOperationHandle(operation);
  ASSERT_NE(wrapper, nullptr);
  ASSERT_EQ(GetOperationOfHandle(wrapper), operation);

  ASSERT_NE(StartCoroutineByName(component, "WaitOperation", wrapper), nullptr);
  EXPECT_EQ(operation->referenceCount.load(), 3) << "the handle and the waiting coroutine hold the operation";
  EXPECT_FALSE(operation->completionCallback.IsEmpty());
  Frame(1.0);
  EXPECT_EQ(Log(), "");
  operation->done = true;
  operation->completionCallback.Invoke();
  EXPECT_EQ(Log(), "operation ");
  EXPECT_EQ(Listed(), 0u);
  EXPECT_EQ(operation->referenceCount.load(), 2);
  // The handle's finaliser gives its reference back on the main thread at once.
  ReleaseOperationFromManaged(operation);
  ClearOperationOfHandle(wrapper);
  EXPECT_EQ(operation->referenceCount.load(), 1);
  operation->Release();
}

TEST_F(Coroutines, ArgumentsAreConvertedToTheParameterType) {
  const int32_t three = 3;
  EXPECT_EQ(StartCoroutineByName(component, "Scaled", Boxed(Core().int32Class, &three, sizeof three)), nullptr);
  EXPECT_EQ(Log(), "value 6 ");
  // A method with a parameter is not called without an argument.
  ReportCounter reports;
  StartCoroutineByName(component, "Scaled", nullptr);
  EXPECT_EQ(reports.Count(kReportError), 1);
  EXPECT_EQ(Log(), "value 6 ");
}

TEST_F(Coroutines, BoxedNumbersConvertBetweenIntegerSingleAndDouble) {
  const double minus = -2.7;
  const float single = 1.1f;
  const int32_t seven = 7;
  ManagedObject* asDouble = Boxed(Core().doubleClass, &minus, sizeof minus);
  ManagedObject* asSingle = Boxed(Core().singleClass, &single, sizeof single);
  ManagedObject* asInt = Boxed(Core().int32Class, &seven, sizeof seven);
  auto payload = [](ManagedObject* object) { return reinterpret_cast<const char*>(object) + kManagedBoxedValueOffset; };
  auto asInt32 = [&](ManagedObject* object) {
    int32_t v;
    std::memcpy(&v, payload(object), sizeof v);
    return v;
  };

  EXPECT_EQ(ConvertBoxedNumber(asInt, 8), asInt) << "the same code: the value itself";
  ManagedObject* truncated = ConvertBoxedNumber(asDouble, 8);
  ASSERT_NE(truncated, nullptr);
  EXPECT_EQ(asInt32(truncated), -2) << "toward zero";
  ManagedObject* widened = ConvertBoxedNumber(asSingle, 13);
  ASSERT_NE(widened, nullptr);
  double exact;
  std::memcpy(&exact, payload(widened), sizeof exact);
  EXPECT_EQ(exact, static_cast<double>(single));
  ManagedObject* narrowed = ConvertBoxedNumber(asDouble, 12);
  ASSERT_NE(narrowed, nullptr);
  float rounded;
  std::memcpy(&rounded, payload(narrowed), sizeof rounded);
  EXPECT_EQ(rounded, static_cast<float>(minus));
  EXPECT_EQ(ConvertBoxedNumber(asInt, 2), nullptr) << "no conversion to a boolean";
  EXPECT_EQ(ConvertBoxedNumber(asInt, 14), nullptr);
}

}  // namespace
