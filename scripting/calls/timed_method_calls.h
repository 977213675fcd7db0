// Calls of a script's own methods by name after a delay, once or at a fixed interval: entries of
// the timed-call scheduler whose target is the script component and whose key is the method name
// (a UTF-8 copy owned by the entry). Managed code schedules, cancels and queries them through the
// bindings registered here. Main thread only.
#pragma once

#include <cstdint>

#include "objects/core/object.h"

class ScriptComponent;
struct ManagedObject;

// An interval equal to it calls once; any other must exceed the minimum.
constexpr float kTimedMethodCallNoRepeat = 0.0f;
constexpr float kTimedMethodCallMinimumInterval = 0.00001f;
// The phases of the entries: the fixed-step and the per-frame ones, on the smaller clock.
constexpr uint32_t kTimedMethodCallFlags = 3;

// Schedules the parameterless method of that name (managed string) of the component's script.
// Raises into the calling managed code (does not return) for an invalid interval or a null name.
void InvokeMethodLater(ScriptComponent* component, ManagedObject* methodName, float delay, float repeatInterval);
// Removes the component's pending calls of that name (byte for byte), or all of them.
void CancelMethodCalls(ScriptComponent* component, ManagedObject* methodName);
void CancelAllMethodCalls(ScriptComponent* component);
bool IsMethodCallPending(ScriptComponent* component, ManagedObject* methodName);
bool IsAnyMethodCallPending(ScriptComponent* component);

// The scheduler's side: the due call (always 1, so a repeating entry stays), the key's release and
// the cancel and query filter.
uint32_t CallNamedMethodCallback(Object* target, void* methodName);
void FreeTimedCallName(void* methodName);
bool TimedCallNameEquals(void* key, void* methodName);

// The bindings of the script base class.
