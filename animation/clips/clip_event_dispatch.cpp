/*
 * Delivers clip events to script methods and converts events between the native record and the
 * managed block. DispatchClipEvent walks the components of the receiver's entity and looks up the
 * named method on each script's class; InvokeClipEventMethod then lends the event its run-time
 * pointers, picks one argument by the parameter's class, makes the call and clears the pointers.
 * Managed events are read and written as raw memory behind the object header, so boxing and
 * unboxing both depend on the layout check. Playback states reach scripts only once a wrapper
 * function has been set.
 */
#include "animation/clips/clip_event_dispatch.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/managed_method_cache.h"
#include "scripting/components/script_component.h"
#include "scripting/coroutines/script_coroutines.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/manager/script_manager.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {
// Reported beside __FILE__ in place of the current line, so the report's position stays the same
// when code here moves.
constexpr int32_t kUnsupportedArgumentReportLine = 129;

PlaybackStateWrapper gPlaybackStateWrapper = nullptr;

// One managed field name with the offset its value has in the native block. A member added to
// ManagedClipEvent needs a row in the table below, or its place goes unchecked.
struct FieldPlace {
  const char* name;
  size_t offset;
};
constexpr FieldPlace kEventFields[] = {
    {"time", offsetof(ManagedClipEvent, time)},
    {"functionName", offsetof(ManagedClipEvent, functionName)},
    {"stringParameter", offsetof(ManagedClipEvent, stringParameter)},
    {"objectReferenceParameter", offsetof(ManagedClipEvent, objectReferenceParameter)},
    {"floatParameter", offsetof(ManagedClipEvent, floatParameter)},
    {"intParameter", offsetof(ManagedClipEvent, intParameter)},
    {"messageOptions", offsetof(ManagedClipEvent, messageOptions)},
    {"source", offsetof(ManagedClipEvent, source)},
    {"playbackState", offsetof(ManagedClipEvent, playbackState)},
    {"stateInfo", offsetof(ManagedClipEvent, stateInfo)},
    {"clipInfo", offsetof(ManagedClipEvent, clipInfo)},
};

// Whether the class's fields lie where the native block has them; checked per class.
bool HasEventLayout(ManagedClass* eventClass) {
  static ManagedClass* checked = nullptr;
  static bool matches = false;
  // Only the last class is remembered, with failures too, so repeated calls for one mismatched
  // class report the error once. A null class on the first call equals the initial value and gives
  // false.
  if (eventClass == checked) return matches;
  checked = eventClass;
  matches = eventClass != nullptr;
  for (const FieldPlace& place : kEventFields) {
    if (!matches) break;
    ManagedField* field = gScriptRuntimeApi.RuntimeClassGetFieldByName(eventClass, place.name);
    // The runtime's offsets count from the start of the object, so a member at native offset 0
    // must be found at kManagedObjectHeaderSize.
    matches = field != nullptr &&
              gScriptRuntimeApi.RuntimeFieldGetOffset(field) == kManagedObjectHeaderSize + place.offset;
  }
  if (eventClass != nullptr && !matches) {
    ENGINE_ERROR("The managed clip event class does not hold the fields of a clip event in order");
  }
  return matches;
}

ManagedClass* EventClass() { return GetCommonManagedTypes().animationEventClass; }

// The argument for a parameter of class parameter; false when the event cannot fill it.
bool AddArgumentOfClass(ManagedMethodCall& call, ManagedClass* parameter, const ClipEvent& event) {
  const CoreScriptClasses& core = GetScriptManager()->coreScriptClasses;
  if (parameter == nullptr) return false;
  // These are exact class matches: a float parameter takes floatParameter, an int takes
  // intParameter, a string takes stringParameter.
  if (parameter == core.singleClass) return call.AddValueKind2(event.floatParameter);
  if (parameter == core.int32Class) return call.AddInt(event.intParameter);
  if (parameter == core.stringClass) return call.AddString(event.stringParameter.CStr());
  ManagedClass* eventClass = EventClass();
  if (eventClass != nullptr && parameter == eventClass) {
    ManagedClipEvent managed;
    // ClipEventToManaged skips stateInfo and clipInfo when the event has none, and the whole block
    // is then copied into the object, so it has to start as zeros.
    std::memset(&managed, 0, sizeof managed);
    ClipEventToManaged(event, managed);
    ManagedObject* boxed = BoxManagedClipEvent(eventClass, managed);
    return boxed != nullptr && call.AddPointerKind5(boxed);
  }
  ManagedClass* engineObject = GetCommonManagedTypes().engineObjectClass;
  if (engineObject != nullptr && (parameter == engineObject || IsClassSubclassOf(parameter, engineObject))) {
    GlobalObjectId reference = event.objectReferenceParameter;
    Object* object = reference != 0 ? ResolveObjectReference(&reference) : nullptr;
    // An unset or unresolvable reference still fills the parameter, with null, so the method is
    // called.
    if (object == nullptr) return call.AddPointerKind5(nullptr);
    ManagedClass* objectClass = nullptr;
    // A script component is judged by its own script class, other objects by the class registered
    // for their native type.
    if (ScriptComponent* script = IsScriptComponentObject(object)) {
      objectClass = script->GetScriptClass();
    } else {
      objectClass = GetRegisteredScriptClass(object->GetTypeInfo());
    }
    // An object of another class than the parameter asks for falls through to false, and the
    // method is not called with it.
    if (objectClass != nullptr && (objectClass == parameter || IsClassSubclassOf(objectClass, parameter))) {
      return call.AddPointerKind5(GetOrCreateScriptObject(object));
    }
  }
  if (IsEnumClass(parameter)) return call.AddInt(event.intParameter);
  return false;
}

bool AddClipEventArgument(ManagedMethodCall& call, ManagedMethod* method, const ClipEvent& event) {
  const int32_t count = GetMethodParameterCount(method);
  // A method without parameters is called with no argument; one with two or more is refused.
  if (count == 0) return true;
  if (count > 1) return false;
  ManagedType* type = GetMethodParameterType(method, nullptr, 0);
  return AddArgumentOfClass(call, type != nullptr ? gScriptRuntimeApi.RuntimeTypeGetClass(type) : nullptr, event);
}
}  // namespace

void SetPlaybackStateWrapper(PlaybackStateWrapper wrapper) { gPlaybackStateWrapper = wrapper; }

// Fills a managed block from an event, creating strings and object wrappers as needed. The caller
// passes a zeroed block, since the two info areas are written only when the event carries them.
void ClipEventToManaged(const ClipEvent& event, ManagedClipEvent& out) {
  out.time = event.time;
  out.functionName = NewManagedStringFromCString(event.functionName.CStr());
  out.stringParameter = NewManagedStringFromCString(event.stringParameter.CStr());
  GlobalObjectId reference = event.objectReferenceParameter;
  Object* object = reference != 0 ? ResolveObjectReference(&reference) : nullptr;
  out.objectReferenceParameter = object != nullptr ? GetOrCreateScriptObject(object) : nullptr;
  out.floatParameter = event.floatParameter;
  out.intParameter = event.intParameter;
  out.messageOptions = event.messageOptions;
  // The player wins when both pointers are set. An event that is not being dispatched has neither
  // and gets kClipEventSourceNone.
  out.source = event.playbackState != nullptr ? kClipEventSourcePlayer
               : event.clipInfo != nullptr    ? kClipEventSourceController
                                              : kClipEventSourceNone;
  out.playbackState = event.playbackState != nullptr && gPlaybackStateWrapper != nullptr
                          ? gPlaybackStateWrapper(event.playbackState)
                          : nullptr;
  if (event.stateInfo != nullptr) std::memcpy(out.stateInfo, event.stateInfo, kClipStateInfoSize);
  if (event.clipInfo != nullptr) std::memcpy(out.clipInfo, event.clipInfo, kClipInfoSize);
}

// Takes over the stored fields only; the source, playback state and info areas are ignored, and
// out keeps its own run-time pointers. Null managed strings become empty ones.
void ClipEventFromManaged(const ManagedClipEvent& managed, ClipEvent& out) {
  out.time = managed.time;
  if (managed.functionName != nullptr) {
    ManagedStringToCoreString(out.functionName, managed.functionName);
  } else {
    out.functionName = "";
  }
  if (managed.stringParameter != nullptr) {
    ManagedStringToCoreString(out.stringParameter, managed.stringParameter);
  } else {
    out.stringParameter = "";
  }
  Object* object = managed.objectReferenceParameter != nullptr
                       ? GetNativeObjectOfWrapper(managed.objectReferenceParameter)
                       : nullptr;
  out.objectReferenceParameter = GetGlobalObjectIdOf(object);
  out.floatParameter = managed.floatParameter;
  out.intParameter = managed.intParameter;
  out.messageOptions = managed.messageOptions;
}

ManagedObject* BoxManagedClipEvent(ManagedClass* eventClass, const ManagedClipEvent& managed) {
  // Must precede the copy below, which writes the block by fixed offsets. It also turns away a
  // null class.
  if (!HasEventLayout(eventClass)) return nullptr;
  ManagedObject* object = gScriptRuntimeApi.RuntimeObjectNew(gScriptRuntimeApi.RuntimeDomainGetCurrent(), eventClass);
  if (object == nullptr) return nullptr;
  std::memcpy(reinterpret_cast<uint8_t*>(object) + kManagedObjectHeaderSize, &managed, sizeof managed);
  return object;
}

// Returns a pointer into the managed object, not a copy, so it is usable only while that object
// lives. The class must match exactly; an instance of a derived class gives null.
const ManagedClipEvent* UnboxManagedClipEvent(ManagedObject* object) {
  if (object == nullptr || gScriptRuntimeApi.RuntimeObjectGetClass(object) != EventClass() ||
      !HasEventLayout(EventClass())) {
    return nullptr;
  }
  return reinterpret_cast<const ManagedClipEvent*>(reinterpret_cast<const uint8_t*>(object) +
                                                   kManagedObjectHeaderSize);
}

void InvokeClipEventMethod(ClipEvent& event, ClipState* state, ScriptComponent* component, const void* stateInfo,
                           const void* clipInfo, const ManagedMethodRef& method) {
  ManagedObject* instance = component->GetInstance();
  if (instance == nullptr || method.IsEmpty()) return;
  // Set before the argument is built, because a managed event argument reads its source, playback
  // state and info areas from these fields.
  event.playbackState = state;
  event.stateInfo = stateInfo;
  event.clipInfo = clipInfo;
  ManagedMethodCall call;
  call.ConstructForObject(instance, method.method, method.IsInstance());
  call.contextObjectId = component->GetObjectId();
  if (AddClipEventArgument(call, method.method, event)) {
    // The id is taken before the call because the method may destroy the component. Afterwards the
    // id is looked up and compared with the pointer, which needs no access to the component
    // itself.
    const GlobalObjectId id = component->GetObjectId();
    const uint32_t previous = SetObjectDestroyRestriction(1);
    ManagedObject* exception = nullptr;
    ManagedObject* result = call.Invoke(&exception, 0);
    // Restoring the earlier value, rather than a fixed one, keeps an outer call's restriction in
    // force when dispatches nest.
    SetObjectDestroyRestriction(previous);
    if (exception == nullptr && result != nullptr && FindRegisteredObjectById(id) == component) {
      StartCoroutineFromResult(component, method, result);
    }
  } else {
    CoreString className;
    component->GetScriptClassName(className);
    ReportFormatted(kReportError, __FILE__, kUnsupportedArgumentReportLine, component->GetObjectId(),
                    "The clip event method %s of %s has a parameter a clip event cannot fill; it is not called",
                    event.functionName.CStr(), className.CStr());
  }
  // Reached after a call and after a refused argument alike, so the event does not keep pointers
  // that belong to this dispatch.
  event.playbackState = nullptr;
  event.stateInfo = nullptr;
  event.clipInfo = nullptr;
}

// Returns true once the entity is found active, even if no component has the method; false means
// no receiver, no owner or an inactive entity. Each script component with a matching method is
// called in turn, so one event can run several methods.
bool DispatchClipEvent(ClipEvent& event, Component* receiver, ClipState* state, const void* stateInfo,
                       const void* clipInfo) {
  Entity* entity = receiver != nullptr ? receiver->GetOwner() : nullptr;
  if (entity == nullptr || !entity->IsEffectivelyActive()) return false;
  const GlobalObjectId entityId = entity->GetObjectId();
  // The count is read again on each pass, so the index stays in range when a method removes
  // components.
  for (size_t i = 0; i < entity->GetComponentCount(); ++i) {
    Component* component = entity->GetComponentAt(i);
    ScriptComponent* script = IsScriptComponentObject(component);
    if (script == nullptr || component->GetTypeInfo() != &ScriptComponent::typeInfo) continue;
    const ManagedMethodRef method = FindManagedMethodCached(script->GetScriptClass(), event.functionName.CStr());
    if (method.IsEmpty()) continue;
    InvokeClipEventMethod(event, state, script, stateInfo, clipInfo, method);
    // A method may have destroyed the entity.
    if (FindRegisteredObjectById(entityId) != entity) break;
  }
  return true;
}
