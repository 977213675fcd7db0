/*
 * Turns a state or selector event into calls of script methods. The two Notify methods prepare the
 * arguments; Dispatch then finds the run of listener slots for the key pair and invokes the method
 * of the kind's slot on each listener able to take it. Signatures are checked beforehand by the
 * validators registered per slot, which answer a refused method with an empty one, and Dispatch
 * passes over empty methods. The slot numbers of the kind mapping and of the registration must
 * agree, as must the parameter order the validators expect and the order in which Dispatch adds
 * arguments.
 */
#include "animation/controller/state_callback_dispatcher.h"

#include <mutex>

#include "animation/graphs/graph_node.h"
#include "animation/nodes/animation_script_classes.h"
#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/managed_asset_lookup.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/classes/script_class_record.h"
#include "scripting/components/script_component.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/manager/script_manager.h"
#include "scripting/script_runtime_api.h"

namespace {

// A method of the wrong parameter count or types is reported once; the list is small and only
// grows on such a method.
std::mutex gReportedMethodsLock;
ManagedMethod* gReportedMethods[64];
// The used entries at the front of gReportedMethods; both are read and changed under
// gReportedMethodsLock.
uint32_t gReportedMethodCount = 0;

// Searching and adding happen under one lock, so two threads that meet the same method cannot both
// add it. Methods are compared by address.
bool FirstReportOf(ManagedMethod* method) {
  std::lock_guard<std::mutex> lock(gReportedMethodsLock);
  for (uint32_t i = 0; i < gReportedMethodCount; ++i) {
    if (gReportedMethods[i] == method) return false;
  }
  if (gReportedMethodCount < sizeof gReportedMethods / sizeof gReportedMethods[0]) {
    gReportedMethods[gReportedMethodCount++] = method;
  }
  return true;
}

}  // namespace

// The arguments every listener of one dispatch receives, before the optional handle.
struct StateCallbackArguments {
  // Null when the dispatcher has no owner.
  ManagedObject* owner;
  void* stateInfo;  // null in the machine form
  int32_t value;    // the layer (state form) or the selector id (machine form)
};

// Kinds are single bits and slots are consecutive numbers, so each pair is spelled out. A combined
// mask such as 3 (entered and left) matches no case and gives the unknown slot; callers pass one
// kind at a time.
int32_t GetStateCallbackMethodSlot(uint32_t kind) {
  switch (kind) {
    case kStateCallbackEntered: return 22;
    case kStateCallbackLeft: return 23;
    case kStateCallbackStayed: return 24;
    case kStateCallbackRootMotion: return 25;
    case kStateCallbackIk: return 26;
    case kStateCallbackMachineEntry: return 27;
    case kStateCallbackMachineExit: return 28;
    default: return kStateCallbackUnknownSlot;
  }
}

namespace {

// Whether a parameter of class parameter receives an argument of class expected: a reference
// argument fits its class, a base of it or object; a value argument (passed as a pointer to its
// bytes) fits its own class only.
bool ParameterTakes(ManagedClass* parameter, ManagedClass* expected, bool byValue, ManagedClass* objectClass) {
  // A class that could not be found fits nothing, so the method is refused rather than called with
  // an unchecked argument.
  if (parameter == nullptr || expected == nullptr) return false;
  // Decided before the object test below: a value argument is a bare pointer to bytes, not a
  // managed object, so even a parameter of type object must not receive it.
  if (byValue) return parameter == expected;
  // The parameter may be wider than the argument but not narrower: a method that asks for a class
  // derived from the expected one is refused.
  return parameter == objectClass || parameter == expected || IsClassSubclassOf(expected, parameter);
}

// A listener method takes the dispatch's arguments and at most the node handle besides, each of its
// type: any other count would hand the method parameters nobody passes, and a value parameter of
// another type would read the argument's bytes as something else. Checked once, when the class's
// callback table is built; a refused method is reported and never called.
ManagedMethodRef CheckListenerParameters(ManagedMethodRef method, ManagedClass* scriptClass, int32_t contextObjectId,
                                         bool stateForm) {
  const int32_t baseCount = stateForm ? 3 : 2;
  const int32_t count = GetMethodParameterCount(method.method);
  const char* className = scriptClass != nullptr ? gScriptRuntimeApi.RuntimeClassGetName(scriptClass) : "";
  const char* methodName = gScriptRuntimeApi.RuntimeMethodGetName(method.method);
  // The state form takes 3 or 4 parameters, the machine form 2 or 3. Checking the count first also
  // ensures that the loop below asks only for parameters the method has.
  if (count != baseCount && count != baseCount + 1) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, contextObjectId,
                    "Script %s: the state listener method %s takes %d parameters (it takes %d or %d); it is not called",
                    className, methodName, static_cast<int>(count), static_cast<int>(baseCount),
                    static_cast<int>(baseCount + 1));
    return ManagedMethodRef{};
  }
  const AnimationRuntimeScriptClasses& classes = GetAnimationRuntimeScriptClassCache();
  ScriptManager* manager = GetScriptManager();
  // Without a script manager both classes stay null. Both forms pass an integer, so ParameterTakes
  // then refuses the method.
  ManagedClass* int32Class = manager != nullptr ? manager->coreScriptClasses.int32Class : nullptr;
  ManagedClass* objectClass = manager != nullptr ? manager->coreScriptClasses.objectClass : nullptr;
  // (component, state, layer[, handle]) or (component, selector[, handle]).
  ManagedClass* expected[4] = {classes.controllerComponent};
  // The first argument, the component, stays a reference; those filled in below are values.
  bool byValue[4] = {false};
  // n ends equal to count: a state method with 4 parameters fills component, state, layer and
  // handle (n = 4), a machine method with 3 fills component, selector and handle (n = 3).
  int32_t n = 1;
  if (stateForm) {
    expected[n] = classes.stateInfo;
    byValue[n++] = true;
  }
  expected[n] = int32Class;
  byValue[n++] = true;
  if (count == baseCount + 1) {
    expected[n] = classes.nodeHandle;
    byValue[n++] = true;
  }
  CoreString names;
  bool fits = true;
  // The loop runs on after a mismatch so that names holds the whole expected signature for the
  // report; a class that was not found appears there as a question mark.
  for (int32_t i = 0; i < n; ++i) {
    if (i > 0) names.Append(", ");
    names.Append(expected[i] != nullptr ? gScriptRuntimeApi.RuntimeClassGetName(expected[i]) : "?");
    ManagedType* type = GetMethodParameterType(method.method, nullptr, i);
    ManagedClass* parameter = type != nullptr ? gScriptRuntimeApi.RuntimeTypeGetClass(type) : nullptr;
    fits = fits && ParameterTakes(parameter, expected[i], byValue[i], objectClass);
  }
  if (fits) return method;
  ReportFormatted(kReportCallbackRefused, __FILE__, __LINE__, contextObjectId,
                  "Script %s: the parameters of the state listener method %s must be (%s); it is not called",
                  className, methodName, names.CStr());
  return ManagedMethodRef{};
}
// The registration takes a plain function with no argument for the form, so each form has its own
// wrapper that fixes the flag.
ManagedMethodRef ValidateStateListenerMethod(ManagedMethodRef method, ManagedClass* scriptClass,
                                             int32_t contextObjectId) {
  return CheckListenerParameters(method, scriptClass, contextObjectId, true);
}
ManagedMethodRef ValidateMachineListenerMethod(ManagedMethodRef method, ManagedClass* scriptClass,
                                               int32_t contextObjectId) {
  return CheckListenerParameters(method, scriptClass, contextObjectId, false);
}

}  // namespace

// Slots 22 to 26 get the state form and 27 and 28 the machine form. A kind's slot must be
// registered with the form its Notify method dispatches, because the two differ in their
// arguments.
void RegisterStateCallbackSlots() {
  SetCallbackSlot(22, &ValidateStateListenerMethod, "OnStateEntered");
  SetCallbackSlot(23, &ValidateStateListenerMethod, "OnStateLeft");
  SetCallbackSlot(24, &ValidateStateListenerMethod, "OnStateUpdated");
  SetCallbackSlot(25, &ValidateStateListenerMethod, "OnStateRootMotion");
  SetCallbackSlot(26, &ValidateStateListenerMethod, "OnStateInverseKinematics");
  SetCallbackSlot(27, &ValidateMachineListenerMethod, "OnStateMachineEntered");
  SetCallbackSlot(28, &ValidateMachineListenerMethod, "OnStateMachineLeft");
}

StateCallbackSlotRange StateCallbackDispatcher::FindListeners(uint32_t key, int32_t secondKey) const {
  const ReferenceIndexTable* index = provider != nullptr ? provider->GetIndex() : nullptr;
  if (index == nullptr) return {0, 0};
  const size_t at = index->LowerBound(key, secondKey);
  // Reached when the pair sorts after the last entry, and also when the index is empty.
  if (at >= index->Entries().size) return {0, 0};
  const StateCallbackIndexEntry& found = index->Entries()[at];
  // The lower bound may be a neighbour: with entries (5, 0) and (7, 0), a search for (6, 0) lands
  // on (7, 0), which must not be called for it.
  if (found.key != key || found.secondKey != secondKey) return {0, 0};
  return {found.firstSlot, found.slotCount};
}

// The layer serves twice, as the second half of the lookup key and as the last fixed argument of
// the method.
bool StateCallbackDispatcher::NotifyState(StateInfo* stateInfo, int32_t layer, uint32_t kind) const {
  const StateCallbackArguments arguments{owner != nullptr ? GetManagedAssetLookup().GetOrCreateScriptObject(owner)
                                                          : nullptr,
                                         stateInfo, layer};
  return Dispatch(StateInfoKey(stateInfo), layer, arguments, kind, true);
}

// The selector id is both lookup key and argument, while the layer only narrows the lookup and is
// not passed on. The id reaches the script as a signed integer with the same bits: 0xFFFFFFFF
// arrives as -1.
bool StateCallbackDispatcher::NotifyStateMachine(uint32_t selectorId, int32_t layer, uint32_t kind) const {
  const StateCallbackArguments arguments{owner != nullptr ? GetManagedAssetLookup().GetOrCreateScriptObject(owner)
                                                          : nullptr,
                                         nullptr, static_cast<int32_t>(selectorId)};
  return Dispatch(selectorId, layer, arguments, kind, false);
}

bool StateCallbackDispatcher::Dispatch(uint32_t key, int32_t secondKey, const StateCallbackArguments& arguments,
                                       uint32_t kind, bool stateForm) const {
  bool result = false;
  if (provider == nullptr) return false;
  const StateListenerList listeners = provider->GetListeners();
  const ReferenceIndexTable* index = provider->GetIndex();
  const StateCallbackSlotRange range = FindListeners(key, secondKey);
  // The state form passes (owner, state, layer), the machine form (owner, selector).
  const int32_t baseCount = stateForm ? 3 : 2;
  for (uint32_t s = range.first; s < range.first + range.count; ++s) {
    if (!provider->IsLive()) break;
    // Later slots of the run lie further out still, so the loop ends here. A listener index out of
    // range, below, concerns one slot only, and the loop goes on to the next.
    if (index == nullptr || s >= index->Slots().size) break;
    const uint32_t listenerIndex = index->Slots()[s];
    if (listenerIndex >= listeners.count) continue;
    const GlobalObjectId reference = listeners.references[listenerIndex];
    Object* object = ResolveObjectReference(&reference);
    // The type test is what makes the static cast below valid; a reference that resolves to
    // nothing or to another kind of object is passed over without a report.
    if (object == nullptr || !IsA(object, &ScriptComponent::typeInfo)) continue;
    auto* listener = static_cast<ScriptComponent*>(object);
    ManagedObject* instance = listener->GetInstance();
    // A disabled component, or one without a managed instance to call on, is skipped silently and
    // does not affect the result.
    if (instance == nullptr || !listener->GetEnabled()) continue;
    const int32_t slot = GetStateCallbackMethodSlot(kind);
    if (slot == kStateCallbackUnknownSlot) {
      ReportMessage(FormatString("A state listener was asked for callback kind %u, which no method answers", kind)
                        .CStr(),
                    0, __FILE__, 63, 0x200, GetGlobalObjectIdOf(owner), 0, 0);
      continue;
    }
    const ManagedMethodRef method = listener->GetSlotMethod(slot);
    if (method.IsEmpty()) continue;
    // The count also decides below whether the handle is added, so it is read from the very method
    // about to be called.
    const int32_t parameters = GetMethodParameterCount(method.method);
    if (parameters != baseCount && parameters != baseCount + 1) {
      if (FirstReportOf(method.method)) {
        ENGINE_WARNING("The state listener method %s takes %d parameters; it is not called (it takes %d or %d)",
                       GetCallbackSlotName(slot), static_cast<int>(parameters), static_cast<int>(baseCount),
                       static_cast<int>(baseCount + 1));
      }
      continue;
    }
    ManagedMethodCall call;
    call.ConstructForObject(instance, method.method, method.IsInstance());
    call.ClearArguments();
    // Arguments are added in parameter order: owner, state (state form only), value, then the
    // optional handle.
    call.AddPointerKind5(arguments.owner);
    if (stateForm) call.AddPointerKind6(arguments.stateInfo);
    call.AddInt(arguments.value);
    // Declared outside the branch because the call is given its address: it must live until Invoke
    // has returned. Without a node the method receives a default handle.
    GraphNodeHandle handle;
    if (parameters == baseCount + 1) {
      if (node != nullptr) handle = node->GetHandle();
      call.AddPointerKind6(&handle);
    }
    // Asked only once the last argument is in place, since the whole list is compared with the
    // method's signature.
    if (!call.ArgumentsMatchSignature()) {
      if (FirstReportOf(method.method)) {
        ENGINE_WARNING("The state listener method %s does not take the arguments of its callback; it is not called",
                       GetCallbackSlotName(slot));
      }
      continue;
    }
    call.contextObjectId = listener->GetObjectId();
    ManagedObject* exception = nullptr;
    // An exception is received here rather than ending the loop, so the remaining listeners are
    // still called.
    call.Invoke(&exception, listener->GetObjectId());
    // One call that returns normally is enough for true; an exception from a later listener does
    // not take it back.
    if (exception == nullptr) result = true;
  }
  return result;
}
