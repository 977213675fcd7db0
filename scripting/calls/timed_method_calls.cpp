/*
 * Turns a method name from managed code into an entry of the timed-call scheduler and serves that
 * entry when it falls due. Scheduling, cancelling and querying all match on the component's object
 * id and CallNamedMethodCallback, with the name as an optional further filter. Scheduling hands
 * the converted name over to the entry, while cancel and query convert a temporary copy and free
 * it themselves.
 */
#include "scripting/calls/timed_method_calls.h"

#include <cstring>

#include "objects/updates/timed_call_scheduler.h"
#include "scripting/components/script_component.h"
#include "scripting/exceptions/managed_exceptions.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

GlobalObjectId TargetOf(ScriptComponent* component) {
  return component != nullptr ? component->GetObjectId() : 0;
}

// The name as a runtime-allocated UTF-8 text (freed with RuntimeFree); null for a null string.
char* NameText(ManagedObject* methodName) {
  return methodName != nullptr ? gScriptRuntimeApi.RuntimeStringToUtf8(methodName) : nullptr;
}

}  // namespace

void InvokeMethodLater(ScriptComponent* component, ManagedObject* methodName, float delay, float repeatInterval) {
  // Checked before anything is converted: a raise leaves this frame without freeing.
  if (!(repeatInterval > kTimedMethodCallMinimumInterval) && repeatInterval != kTimedMethodCallNoRepeat) {
    RaiseExceptionClassB("The repeat interval of a method call must be greater than %g seconds",
                         static_cast<double>(kTimedMethodCallMinimumInterval));
  }
  if (methodName == nullptr) RaiseArgumentNullException("methodName");
  char* name = NameText(methodName);
  if (name == nullptr) return;
  // Without a scheduler nothing is scheduled and the free function is not called.
  if (ScheduleTimedCall(&CallNamedMethodCallback, TargetOf(component), delay, name, repeatInterval, &FreeTimedCallName,
                        kTimedMethodCallFlags) == nullptr) {
    // Reached only when no entry was made; otherwise the entry owns the name and releases it
    // through FreeTimedCallName.
    gScriptRuntimeApi.RuntimeFree(name);
  }
}

// A null name cancels nothing; it does not stand for all names, which is what CancelAllMethodCalls
// is for.
void CancelMethodCalls(ScriptComponent* component, ManagedObject* methodName) {
  TimedCallScheduler* scheduler = GetTimedCallScheduler();
  char* name = NameText(methodName);
  if (scheduler != nullptr && name != nullptr) {
    scheduler->Cancel(TargetOf(component), &CallNamedMethodCallback, &TimedCallNameEquals, name);
  }
  if (name != nullptr) gScriptRuntimeApi.RuntimeFree(name);
}

void CancelAllMethodCalls(ScriptComponent* component) {
  if (TimedCallScheduler* scheduler = GetTimedCallScheduler()) {
    scheduler->Cancel(TargetOf(component), &CallNamedMethodCallback, nullptr, nullptr);
  }
}

bool IsMethodCallPending(ScriptComponent* component, ManagedObject* methodName) {
  TimedCallScheduler* scheduler = GetTimedCallScheduler();
  char* name = NameText(methodName);
  // The answer is stored before the name is freed because the query still compares against it.
  bool pending = scheduler != nullptr && name != nullptr &&
                 scheduler->IsScheduled(TargetOf(component), &CallNamedMethodCallback, &TimedCallNameEquals, name);
  if (name != nullptr) gScriptRuntimeApi.RuntimeFree(name);
  return pending;
}

bool IsAnyMethodCallPending(ScriptComponent* component) {
  TimedCallScheduler* scheduler = GetTimedCallScheduler();
  return scheduler != nullptr && scheduler->IsScheduled(TargetOf(component), &CallNamedMethodCallback, nullptr, nullptr);
}

uint32_t CallNamedMethodCallback(Object* target, void* methodName) {
  ScriptComponent* component = IsScriptComponentObject(target);
  // A name the script does not define (or one with parameters) does nothing; the entry still repeats.
  if (component != nullptr && component->GetInstance() != nullptr) {
    component->CallMethodByName(static_cast<const char*>(methodName));
  }
  return 1;
}

void FreeTimedCallName(void* methodName) { gScriptRuntimeApi.RuntimeFree(methodName); }

bool TimedCallNameEquals(void* key, void* methodName) {
  // Both texts must be non-null, which the callers here ensure by testing the name first. Case
  // matters: "Fire" does not match "fire".
  return std::strcmp(static_cast<const char*>(key), static_cast<const char*>(methodName)) == 0;
}
