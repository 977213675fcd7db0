/*
 * Turns an engine message into a call of a managed method on a script component.
 * RegisterScriptMessageHandlers gives the message registry a delivery function and a test function
 * for the script component type. SendMessageToScript looks up the handler, builds the call, lets
 * AddMessageArgument append the payload's argument, invokes it and passes a non-null result on to
 * the coroutine code. Physics records become managed objects through three conversion pointers
 * kept here, which the setters must fill before such a message can be delivered.
 */
#include "scripting/messages/script_messages.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/components/script_component.h"
#include "scripting/coroutines/script_coroutines.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

PhysicsEventConversion gPhysicsEvents3D = nullptr;
PhysicsEventConversion gPhysicsEvents2D = nullptr;
PhysicsEventConversion gCharacterHits = nullptr;

const char* ClassNameOf(ManagedClass* klass) {
  return klass != nullptr ? gScriptRuntimeApi.RuntimeClassGetName(klass) : "(none)";
}

bool AddPhysicsEvent(ManagedMethodCall& call, PhysicsEventConversion conversion, intptr_t record,
                     const ScriptComponent& component, const char* kind) {
  // The pointer is tested at each message, so a conversion set or cleared between two messages
  // takes effect at the next one.
  if (conversion == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, component.GetObjectId(),
                    "A %s physics event cannot be passed to a script: there is no %s physics module", kind, kind);
    return false;
  }
  call.AddPointerKind5(conversion(record));
  return true;
}

}  // namespace

void SetPhysicsEventConversion3D(PhysicsEventConversion conversion) { gPhysicsEvents3D = conversion; }

void SetPhysicsEventConversion2D(PhysicsEventConversion conversion) { gPhysicsEvents2D = conversion; }

void SetCharacterHitConversion(PhysicsEventConversion conversion) { gCharacterHits = conversion; }

bool AddMessageArgument(ManagedMethodCall& call, const MessagePayload& payload, const ManagedMethodRef& handler,
                        ScriptComponent& component) {
  // Integer, boolean and float payloads use only the low 32 bits of the pointer-sized value. An
  // integer -1 stored as 0xFFFFFFFFFFFFFFFF is cut to 0xFFFFFFFF and read back as -1.
  const uint32_t word = static_cast<uint32_t>(payload.value);
  switch (payload.type->classId) {
    case kValueTypeInt:
      return call.AddInt(static_cast<int32_t>(word));
    case kValueTypeBool:
      return call.AddBool(word != 0);
    case kValueTypeFloat: {
      float value;
      // The word holds the float's bit pattern, not a number to convert: 0x3FC00000 becomes 1.5,
      // where a cast would give 1069547520.
      std::memcpy(&value, &word, sizeof value);
      return call.AddValueKind2(value);
    }
    case kValueTypePhysicsEvent:
      return AddPhysicsEvent(call, gPhysicsEvents3D, payload.value, component, "3D");
    case kValueTypePhysicsEvent2D:
      return AddPhysicsEvent(call, gPhysicsEvents2D, payload.value, component, "2D");
    case kValueTypeCharacterHit:
      return AddPhysicsEvent(call, gCharacterHits, payload.value, component, "3D");
    case kValueTypeManagedObject: {
      auto* object = reinterpret_cast<ManagedObject*>(payload.value);
      // A null object, or a handler that declares no parameter, has nothing to compare, so the
      // class check is skipped.
      if (object != nullptr && GetMethodParameterCount(handler.method) > 0) {
        ManagedType* type = GetMethodParameterType(handler.method, nullptr, 0);
        ManagedClass* parameter = type != nullptr ? gScriptRuntimeApi.RuntimeTypeGetClass(type) : nullptr;
        ManagedClass* given = gScriptRuntimeApi.RuntimeObjectGetClass(object);
        // The call is built from raw pointers, so a class mismatch has to be caught here. The
        // exact class is compared first, which spares the subclass query in the simplest case.
        if (parameter != nullptr && given != parameter && !IsClassSubclassOf(given, parameter)) {
          ReportFormatted(kReportError, __FILE__, __LINE__, component.GetObjectId(),
                          "The message method %s takes a %s; it cannot be called with a %s",
                          gScriptRuntimeApi.RuntimeMethodGetName(handler.method), ClassNameOf(parameter),
                          ClassNameOf(given));
          return false;
        }
      }
      return call.AddPointerKind5(object);
    }
    default:
      // Any type not listed above is taken to be an engine object, and the handler receives its
      // managed wrapper.
      return call.AddPointerKind5(GetOrCreateScriptObject(reinterpret_cast<Object*>(payload.value)));
  }
}

void SendMessageToScript(Object* receiver, int32_t messageId, const MessagePayload& payload) {
  ScriptComponent* component = IsScriptComponentObject(receiver);
  if (component == nullptr || component->IsSpecial() || component->GetInstance() == nullptr) return;
  const ManagedMethodRef handler = component->GetMessageMethod(messageId);
  if (handler.IsEmpty()) return;
  // Being disabled does not stop delivery by itself; the message's descriptor must also carry the
  // skip flag.
  if (!component->GetEnabled() &&
      (GetMessageRegistry().GetMessageDescriptor(messageId).flags & kMessageSkipsDisabledScripts) != 0) {
    return;
  }
  ManagedMethodCall call;
  call.ConstructForObject(component->GetInstance(), handler.method, handler.IsInstance());
  call.contextObjectId = component->GetObjectId();
  // A payload without a type means a message without an argument. When an argument cannot be
  // passed, the handler is not called at all.
  if (payload.type != nullptr && !AddMessageArgument(call, payload, handler, *component)) return;
  ManagedObject* exception = nullptr;
  // Read before the call, because afterwards the component pointer may be dangling and can only be
  // compared with what the id resolves to.
  const GlobalObjectId id = component->GetObjectId();
  // The runtime reads only the declared parameters: a handler without one ignores the argument.
  ManagedObject* result = call.Invoke(&exception, 0);
  // The handler may have destroyed its component.
  if (exception != nullptr || result == nullptr || FindRegisteredObjectById(id) != component) return;
  StartCoroutineFromResult(component, handler, result);
}

bool ScriptHandlesMessage(Object* receiver, int32_t messageId, const MessagePayload&) {
  ScriptComponent* component = IsScriptComponentObject(receiver);
  return component != nullptr && component->GetInstance() != nullptr &&
         !component->GetMessageMethod(messageId).IsEmpty();
}

void RegisterScriptMessageHandlers() {
  GetMessageRegistry().SetDefaultHandler(&ScriptComponent::typeInfo, &SendMessageToScript, &ScriptHandlesMessage);
}
