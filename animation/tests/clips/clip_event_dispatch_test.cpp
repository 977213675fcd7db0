// Clip events dispatched to scripts over the real runtime: every script component with the method
// in component order, each parameter kind, unsupported parameters reported, object arguments
// checked against the parameter's class, and the destroy restriction raised during the call.
#include "animation/clips/clip_event_dispatch.h"

#include <gtest/gtest.h>

#include "animation/clips/clip_asset.h"
#include "animation/clips/clip_state.h"
#include "animation/clips/clip_state_wrapper.h"
#include "animation/tests/clips/clip_test_support.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/core_classes.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/components/script_component.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "scripting/tests/runtime/script_manager_fixture.h"

namespace {

// Scripts reach this through the internal call registered in SetUp, so its signature must agree
// with the managed declaration. It lets a script read the native restriction while an event is
// being delivered.
int32_t BindingDestroyRestriction() { return static_cast<int32_t>(GetObjectDestroyRestriction()); }

// The managed listeners append to a text log, and the tests compare that log with the exact
// expected string, so order, repetition and arguments are checked together. Every entity carries
// two different listener scripts, and events are sent through the first.
class ClipEventDispatch : public ScriptManagerTest {
 protected:
  void SetUp() override {
    // The base class brings up the runtime first. The internal call is registered before any test
    // dispatches, since OnGuarded depends on it.
    ScriptManagerTest::SetUp();
    ListAssemblies();
    LoadAll();
    gScriptRuntimeApi.RuntimeAddInternalCall("ManagerScripts.ClipEventListener::DestroyRestriction",
                                             reinterpret_cast<const void*>(&BindingDestroyRestriction));
    entity = CreateEntityWithFlags(CoreString("dancer"), true, 0, "TransformComponent", nullptr);
    ASSERT_NE(entity, nullptr);
    // The order of these two calls is the component order that the expected logs rely on.
    first = Add("ClipEventListener");
    second = Add("SecondClipEventListener");
    InvokeStatic("ClipEventListener", "Reset");
  }
  void TearDown() override {
    // A failed ASSERT in SetUp can leave the entity null. The scripted entity has to go before the
    // base class takes the runtime down.
    if (entity != nullptr) DestroyEntityHierarchy(entity);
    ScriptManagerTest::TearDown();
  }
  ScriptComponent* Add(const char* className) {
    ScriptComponent* component = AddScriptComponent(entity, className);
    // ASSERT macros return without a value and cannot be used in this non-void function.
    EXPECT_NE(component, nullptr);
    return component;
  }
  std::string Log() { return InvokeStaticText("ClipEventListener", "Log"); }
  // The event is taken by value, so a test can keep changing and resending its own copy. The log
  // is reset first and holds just this dispatch. True is expected even when the method cannot be
  // called, as the unfillable cases show.
  std::string Dispatch(ClipEvent event) {
    InvokeStatic("ClipEventListener", "Reset");
    EXPECT_TRUE(DispatchClipEvent(event, first, nullptr, nullptr, nullptr));
    EXPECT_EQ(event.stateInfo, nullptr);
    return Log();
  }

  Entity* entity = nullptr;
  ScriptComponent* first = nullptr;
  ScriptComponent* second = nullptr;
};

TEST_F(ClipEventDispatch, EveryScriptWithTheMethodInComponentOrder) {
  ClipAsset clip(kMemoryTagDefault, 0);
  ASSERT_NO_FATAL_FAILURE(MakeOneSecondLoop(clip));
  ClipEvent step;
  step.time = 0.5f;
  step.functionName = "OnStep";
  step.floatParameter = 1.5f;
  clip.SetEvents(&step, 1);
  // The clip loops every second, so the range 0.25 to 1.75 crosses the event at 0.5 and again at
  // 1.5. Each crossing calls both scripts, giving four log entries.
  clip.FireClipEventsInRange(0.25f, 1.75f, first, nullptr, nullptr, false);
  EXPECT_EQ(Log(), "first 1.5 second first 1.5 second ");
}

TEST_F(ClipEventDispatch, EachParameterKindGetsItsPartOfTheEvent) {
  ClipEvent event;
  event.floatParameter = 0.25f;
  event.intParameter = 7;
  // The text contains format specifiers to show that it arrives as plain data and is not used as a
  // format string.
  event.stringParameter = "%s%n";
  event.functionName = "OnCount";
  EXPECT_EQ(Dispatch(event), "count 7 ");
  event.functionName = "OnText";
  EXPECT_EQ(Dispatch(event), "text %s%n ");
  event.functionName = "OnNothing";
  EXPECT_EQ(Dispatch(event), "nothing ");
  event.functionName = "OnWhole";
  EXPECT_EQ(Dispatch(event), "event OnWhole %s%n 7 ");
  event.functionName = "OnGuarded";
  // The restriction must read 1 inside the script and return to its earlier value afterwards, not
  // simply to zero.
  const uint32_t before = GetObjectDestroyRestriction();
  EXPECT_EQ(Dispatch(event), "restriction 1 ");
  EXPECT_EQ(GetObjectDestroyRestriction(), before);
}

TEST_F(ClipEventDispatch, UnfillableParametersAreReportedAndNotCalled) {
  ClipEvent event;
  event.functionName = "OnTwo";
  {
    // The capture lives in its own block so that it sees the reports of this dispatch alone.
    ReportCapture reports;
    EXPECT_EQ(Dispatch(event), "");
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_EQ(reports.reports[0].line, 129);
  }
  event.functionName = "OnListener";
  event.objectReferenceParameter = second->GetObjectId();  // a script of another class
  {
    ReportCapture reports;
    EXPECT_EQ(Dispatch(event), "");
    EXPECT_EQ(reports.Count(), 1u);
  }
  event.objectReferenceParameter = first->GetObjectId();
  EXPECT_EQ(Dispatch(event), "listener given ");
  // An id of zero is a valid null argument and the method is called, whereas an object of the
  // wrong class above suppresses the call.
  event.objectReferenceParameter = 0;
  EXPECT_EQ(Dispatch(event), "listener null ");
}

TEST_F(ClipEventDispatch, AnInactiveEntityGetsNothing) {
  entity->SetActive(false);
  ClipEvent event;
  event.functionName = "OnNothing";
  InvokeStatic("ClipEventListener", "Reset");
  // The Dispatch helper expects true, so it cannot be used here: an inactive entity makes the call
  // return false.
  EXPECT_FALSE(DispatchClipEvent(event, first, nullptr, nullptr, nullptr));
  EXPECT_EQ(Log(), "");
}

TEST_F(ClipEventDispatch, TheManagedFormCarriesTheStoredFields) {
  ClipEvent event;
  event.time = 2.0f;
  event.functionName = "OnStep";
  event.stringParameter = "left";
  event.objectReferenceParameter = first->GetObjectId();
  event.floatParameter = 0.5f;
  event.intParameter = 3;
  event.messageOptions = 1;
  // The first eight bytes are distinct and the rest are zero, so reading 8 at index 7 shows that
  // the bytes arrived in place.
  uint8_t info[kClipInfoSize] = {1, 2, 3, 4, 5, 6, 7, 8};
  event.clipInfo = info;
  ManagedClipEvent managed{};
  ClipEventToManaged(event, managed);
  // Clip info without a playback state marks the event as coming from a controller. The next test
  // sets a playback state and gets the player source.
  EXPECT_EQ(managed.source, kClipEventSourceController);
  EXPECT_EQ(managed.clipInfo[7], 8);
  ManagedObject* boxed = BoxManagedClipEvent(GetCommonManagedTypes().animationEventClass, managed);
  ASSERT_NE(boxed, nullptr);
  const ManagedClipEvent* unboxed = UnboxManagedClipEvent(boxed);
  ASSERT_NE(unboxed, nullptr);
  ClipEvent back;
  ClipEventFromManaged(*unboxed, back);
  EXPECT_EQ(back.time, 2.0f);
  EXPECT_STREQ(back.functionName.CStr(), "OnStep");
  EXPECT_STREQ(back.stringParameter.CStr(), "left");
  EXPECT_EQ(back.objectReferenceParameter, first->GetObjectId());
  EXPECT_EQ(back.intParameter, 3);
  EXPECT_EQ(back.messageOptions, 1);
  // The clip info is not restored on the way back, so the native event does not point at the local
  // buffer.
  EXPECT_EQ(back.clipInfo, nullptr);
}

TEST_F(ClipEventDispatch, APlaybackRecordHasOneManagedObjectThatLetsGoOfTheRecordWithIt) {
  ReportCapture reports;
  auto* state = new ClipState;
  ManagedObject* wrapper = GetClipStateWrapper(state);
  ASSERT_NE(wrapper, nullptr);
  EXPECT_NE(state->managedHandle, 0u);
  // Asking again returns the same object, so scripts can compare playback records by reference.
  EXPECT_EQ(GetClipStateWrapper(state), wrapper);
  EXPECT_EQ(GetClipStateOfWrapper(wrapper), state);
  EXPECT_EQ(GetClipStateOfWrapper(first->GetInstance()), nullptr);  // another class's object
  // A player's event carries the record's object.
  SetPlaybackStateWrapper(&GetClipStateWrapper);
  ClipEvent event;
  event.playbackState = state;
  ManagedClipEvent managed{};
  ClipEventToManaged(event, managed);
  // The hook is global and is removed straight after the conversion, before any check can fail, so
  // later tests do not inherit it.
  SetPlaybackStateWrapper(nullptr);
  EXPECT_EQ(managed.source, kClipEventSourcePlayer);
  EXPECT_EQ(managed.playbackState, wrapper);
  // The object outlives the record (a script still holds it) and then points at nothing.
  const uint32_t held = CreateScriptObjectHandle(wrapper);
  delete state;
  EXPECT_EQ(GetClipStateOfWrapper(GetScriptObjectFromHandle(held)), nullptr);
  ReleaseScriptObjectHandle(held);
  EXPECT_EQ(reports.Count(), 0u);
}

}  // namespace
