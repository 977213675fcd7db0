// Engine messages delivered to script methods: the disabled-component flag, a parameterless handler
// of a message with an argument, integer and managed-object arguments (one of a class the handler
// does not take), a handler that starts a coroutine, and the per-message test that lets senders skip
// components without a handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/components/script_component.h"
#include "scripting/coroutines/script_coroutines.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/messages/script_messages.h"
#include "scripting/tests/runtime/script_manager_fixture.h"

namespace {

// Test messages, numbered with the built-in ones when the object system starts.
MessageDescriptor gPing{"TestPing", 0, kMessageIdNone, &gBuiltinValueTypes[0], kMessageDefaultHandled};
// Differs from gLoud only in the skip flag and the name, so the pair shows the flag's effect on a
// disabled component.
MessageDescriptor gQuiet{"TestQuiet", 0, kMessageIdNone, nullptr,
                         kMessageDefaultHandled | kMessageSkipsDisabledScripts};
MessageDescriptor gLoud{"TestLoud", 0, kMessageIdNone, nullptr, kMessageDefaultHandled};
MessageDescriptor gValue{"TestValue", 0, kMessageIdNone, &gBuiltinValueTypes[0], kMessageDefaultHandled};
// Subtracting 100000 turns the value type's id into its index in the table.
MessageDescriptor gObject{"TestObject", 0, kMessageIdNone, &gBuiltinValueTypes[kValueTypeManagedObject - 100000],
                          kMessageDefaultHandled};
// Listener has no handler for this one, which the last test relies on.
MessageDescriptor gUnhandled{"TestUnhandled", 0, kMessageIdNone, nullptr, kMessageDefaultHandled};
MessageDescriptor gRoutine{"TestRoutine", 0, kMessageIdNone, nullptr, kMessageDefaultHandled};
MessageDescriptor gOther{"TestOther", 0, kMessageIdNone, nullptr, kMessageDefaultHandled};

class ScriptMessages : public ScriptManagerTest {
 protected:
  void SetUp() override {
    static bool appended = false;
    // SetUp runs for every test, but the list and the descriptors are globals, so they are
    // appended once per process. This comes before the base SetUp because ids are given out when
    // the object system starts.
    if (!appended) {
      appended = true;
      for (MessageDescriptor* descriptor : {&gPing, &gQuiet, &gLoud, &gValue, &gObject, &gUnhandled, &gRoutine, &gOther}) {
        GetBuiltinMessageList()->Append(descriptor);
      }
    }
    ScriptManagerTest::SetUp();
    ListAssemblies();
    LoadAll();
    entity = CreateEntityWithFlags(CoreString("listening"), true, 0, "TransformComponent", nullptr);
    ASSERT_NE(entity, nullptr);
    listener = AddScriptComponent(entity, "Listener");
    ASSERT_NE(listener, nullptr);
    // The script domain outlives a test, so the log may still hold text from an earlier one. Every
    // expected log below assumes an empty start.
    Static("Reset");
  }
  void TearDown() override {
    // The entity and its script component go while the manager still exists. The pointer is null
    // when a test has already destroyed the entity.
    if (entity != nullptr) DestroyEntityHierarchy(entity);
    ScriptManagerTest::TearDown();
  }
  ManagedObject* Static(const char* methodName) { return InvokeStatic("Listener", methodName); }
  std::string Log() { return InvokeStaticText("Listener", "Log"); }
  static MessagePayload Int(int32_t value) { return {&gBuiltinValueTypes[0], value, 0}; }
  // The pointer travels as an integer in the payload, so a null object becomes 0 and reaches the
  // handler as null.
  static MessagePayload Managed(ManagedObject* object) {
    return {gObject.parameterType, reinterpret_cast<intptr_t>(object), 0};
  }

  Entity* entity = nullptr;
  ScriptComponent* listener = nullptr;
};

TEST_F(ScriptMessages, TheDisabledFlagAndParameterlessHandlers) {
  ASSERT_NE(gPing.messageId, kMessageIdNone);
  // The ping handler takes no parameter, so the 5 is dropped and only "ping" is logged, while the
  // value handler logs its -3.
  SendMessageToEntity(entity, gPing, Int(5));
  SendMessageToEntity(entity, gValue, Int(-3));
  EXPECT_EQ(Log(), "ping value -3 ");
  listener->SetEnabled(false);
  // With the component disabled, the quiet message is skipped and the loud one still arrives, so
  // the log grows by "loud" alone.
  SendMessageToEntity(entity, gQuiet, kEmptyMessagePayload);
  SendMessageToEntity(entity, gLoud, kEmptyMessagePayload);
  EXPECT_EQ(Log(), "ping value -3 loud ");
  listener->SetEnabled(true);
  // The same message gets through once the component is enabled again, so the earlier skip left
  // nothing behind.
  SendMessageToEntity(entity, gQuiet, kEmptyMessagePayload);
  EXPECT_EQ(Log(), "ping value -3 loud quiet ");
}

TEST_F(ScriptMessages, ManagedObjectArgumentsOfTheHandlersClassOnly) {
  SendMessageToEntity(entity, gObject, Managed(listener->GetInstance()));
  // Null is accepted for the handler's parameter: it is delivered and logged, not reported.
  SendMessageToEntity(entity, gObject, Managed(nullptr));
  EXPECT_EQ(Log(), "object listener object null ");
  ManagedObject* unrelated = Static("MakeUnrelated");
  ASSERT_NE(unrelated, nullptr);
  // Counting starts after the two valid sends, so the single report belongs to the mismatched
  // object. It names the object's class and points at the listener, and the unchanged log shows
  // that the handler did not run.
  ReportCounter reports;
  SendMessageToEntity(entity, gObject, Managed(unrelated));
  EXPECT_EQ(reports.Total(), 1);
  ASSERT_FALSE(reports.reports.empty());
  EXPECT_NE(reports.reports[0].text.find("Unrelated"), std::string::npos) << reports.reports[0].text;
  EXPECT_EQ(reports.reports[0].contextObjectId, listener->GetObjectId());
  EXPECT_EQ(Log(), "object listener object null ") << "no call";
}

TEST_F(ScriptMessages, AHandlerReturningAnEnumeratorStartsOneCoroutine) {
  ManualTimedCalls timedCalls;
  // The scheduler has to be in its slot before the routine message, because the coroutine's wait
  // is queued there as a timed call.
  timedCalls.Install();
  TimedCallScheduler* scheduler = timedCalls.scheduler;
  // This handler also runs, as "other" in the log shows, but what it returns is not an enumerator,
  // so the coroutine count stays at 0.
  SendMessageToEntity(entity, gOther, kEmptyMessagePayload);
  EXPECT_EQ(CountCoroutines(listener), 0u) << "another object starts none";
  SendMessageToEntity(entity, gRoutine, kEmptyMessagePayload);
  EXPECT_EQ(Log(), "other routine ");
  EXPECT_EQ(CountCoroutines(listener), 1u);
  EXPECT_EQ(scheduler->GetCallCount(), 1u);
  // The component's end stops it; the cancelled wait frees the record.
  DestroyEntityHierarchy(entity);
  // Keeps TearDown from destroying the entity a second time.
  entity = nullptr;
  EXPECT_EQ(scheduler->GetCallCount(), 0u);
  // Comes after the call count is read, since Remove destroys the scheduler.
  timedCalls.Remove();
}

TEST_F(ScriptMessages, OnlyComponentsWithAHandlerAreAsked) {
  // The registry answers per class and message id, so a sender can rule out a component without
  // entering managed code.
  const uint32_t classIndex = listener->GetClassTreeIndex();
  EXPECT_TRUE(GetMessageRegistry().CanHandle(listener, classIndex, gPing.messageId));
  EXPECT_FALSE(GetMessageRegistry().CanHandle(listener, classIndex, gUnhandled.messageId));
  EXPECT_FALSE(ScriptHandlesMessage(listener, kLevelLoadedMessage.messageId, kEmptyMessagePayload));
  ReportCounter reports;
  // A message without a handler is dropped silently, unlike an argument of the wrong class, which
  // is reported.
  SendMessageToEntity(entity, gUnhandled, kEmptyMessagePayload);
  EXPECT_EQ(reports.Total(), 0);
  EXPECT_EQ(Log(), "");
}

}  // namespace
