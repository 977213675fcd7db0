/*
 * Forms the boundary between the native speech code and managed code: it makes and releases object
 * handles, delivers notifications and builds the meanings object. Notifications go through
 * CallManaged, which finds the method's target, lets a lambda add the arguments and then invokes.
 * Callers reach the active services through GetSpeechScriptServices, and handles created here go
 * back through ReleaseHandle.
 */
#include "scripting/speech/speech_script_services.h"

#include "objects/interfaces/managed_method_call.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/exceptions/managed_exceptions.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// gServices never becomes null, because setting null restores this default object.
SpeechScriptServices gDefaultServices;
SpeechScriptServices* gServices = &gDefaultServices;

// Calls the method on the handle's object (or statically, with no handle); exceptions are logged by
// the call.
template <typename Fill>
void CallManaged(const ManagedMethodRef& method, uint32_t handle, Fill fill) {
  // An empty method reference means there is nothing to call, so the notification is dropped.
  if (method.IsEmpty()) return;
  ManagedObject* target = nullptr;
  if (method.IsInstance()) {
    // The handle is resolved at the moment of the call. An instance method whose object can no
    // longer be found is skipped, while a static method ignores the handle.
    target = handle != kNoSpeechHandle ? GetScriptObjectFromHandle(handle) : nullptr;
    if (target == nullptr) return;
  }
  ManagedMethodCall call;
  call.ConstructForObject(target, method.method, method.IsInstance());
  // Arguments are positional: each lambda must add them in the order of the managed method's
  // parameters, between construction and Invoke.
  fill(call);
  ManagedObject* exception = nullptr;
  call.Invoke(&exception, 0);
}

}  // namespace

uint32_t SpeechScriptServices::CreateWeakHandle(ManagedObject* object) {
  return object != nullptr ? CreateScriptObjectHandleKind2(object) : kNoSpeechHandle;
}
// Makes a second, separate handle to the same object. The handle passed in is not released and
// stays the caller's, and kNoSpeechHandle comes back when its object is gone.
uint32_t SpeechScriptServices::CreateStrongHandleFrom(uint32_t handle) {
  if (handle == kNoSpeechHandle) return kNoSpeechHandle;
  ManagedObject* object = GetScriptObjectFromHandle(handle);
  return object != nullptr ? CreateScriptObjectHandle(object) : kNoSpeechHandle;
}
void SpeechScriptServices::ReleaseHandle(uint32_t handle) {
  if (handle != kNoSpeechHandle) ReleaseScriptObjectHandle(handle);
}

void SpeechScriptServices::DictationCompleted(uint32_t handle, int32_t code) {
  CallManaged(GetCommonManagedTypes().dictationCompletedMethod, handle, [&](ManagedMethodCall& call) { call.AddInt(code); });
}
void SpeechScriptServices::DictationError(uint32_t handle, const char* message, int32_t code) {
  CallManaged(GetCommonManagedTypes().dictationErrorMethod, handle, [&](ManagedMethodCall& call) {
    call.AddManagedString(NewManagedStringFromCString(message));
    call.AddInt(code);
  });
}
// Null text is delivered as an empty string, so the script does not receive a null reference for
// it.
void SpeechScriptServices::DictationHypothesis(uint32_t handle, const char16_t* text) {
  CallManaged(GetCommonManagedTypes().dictationHypothesisMethod, handle,
              [&](ManagedMethodCall& call) { call.AddManagedString(NewManagedStringFromUtf16(text != nullptr ? text : u"")); });
}
void SpeechScriptServices::DictationResult(uint32_t handle, const char16_t* text, int32_t confidence) {
  CallManaged(GetCommonManagedTypes().dictationResultMethod, handle, [&](ManagedMethodCall& call) {
    call.AddManagedString(NewManagedStringFromUtf16(text != nullptr ? text : u""));
    call.AddInt(confidence);
  });
}
// With no handle to resolve, this call only goes out if the managed method is static; CallManaged
// would skip an instance method.
void SpeechScriptServices::PhraseError(int32_t code) {
  CallManaged(GetCommonManagedTypes().phraseErrorMethod, kNoSpeechHandle, [&](ManagedMethodCall& call) { call.AddInt(code); });
}
void SpeechScriptServices::PhraseStatusChanged(int32_t status) {
  CallManaged(GetCommonManagedTypes().phraseStatusMethod, kNoSpeechHandle,
              [&](ManagedMethodCall& call) { call.AddInt(status); });
}
void SpeechScriptServices::PhraseRecognized(uint32_t handle, const char16_t* text, int32_t confidence,
                                            ManagedObject* meanings, int64_t start, int64_t duration) {
  CallManaged(GetCommonManagedTypes().phraseRecognizedMethod, handle, [&](ManagedMethodCall& call) {
    call.AddManagedString(NewManagedStringFromUtf16(text != nullptr ? text : u""));
    call.AddInt(confidence);
    call.AddManagedObject(meanings);
    // The casts keep all 64 bits, so a negative value arrives unchanged when read as signed.
    call.AddInlineValue64(static_cast<uint64_t>(start));
    call.AddInlineValue64(static_cast<uint64_t>(duration));
  });
}
// Invokes directly because CallManaged discards the return value needed here. No length is passed
// for valueTexts: it is the sum of the counts, so keyCount 2 with counts {2, 1} means three value
// texts. The pointers are passed raw and belong to the caller.
ManagedObject* SpeechScriptServices::BuildSemanticMeanings(const char16_t* const* keyTexts,
                                                          const char16_t* const* valueTexts, const int32_t* counts,
                                                          int32_t keyCount) {
  const ManagedMethodRef& method = GetCommonManagedTypes().semanticMeaningsBuilderMethod;
  if (method.IsEmpty()) return nullptr;
  ManagedMethodCall call;
  call.ConstructForObject(nullptr, method.method, false);
  call.AddInlinePointer(const_cast<const char16_t**>(keyTexts));
  call.AddInlinePointer(const_cast<const char16_t**>(valueTexts));
  call.AddInlinePointer(const_cast<int32_t*>(counts));
  call.AddInt(keyCount);
  ManagedObject* exception = nullptr;
  return call.Invoke(&exception, 0);
}
// The message is passed as an argument, not as the format, so a percent sign in it stays plain
// text.
void SpeechScriptServices::RaiseException(const char* message) { RaiseExceptionFromScriptImage("%s", message); }

// Tests replace the services here; `game` uses the default ones.
void SetSpeechScriptServices(SpeechScriptServices* services) {
  // Only the pointer is stored, so a replacement must outlive its use here.
  gServices = services != nullptr ? services : &gDefaultServices;
}
SpeechScriptServices& GetSpeechScriptServices() { return *gServices; }
