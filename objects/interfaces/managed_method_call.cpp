/*
 * Builds a call to a managed method and runs it through the script runtime. Construction finds the
 * method, the Add functions append arguments to parallel arrays that share one index, and the
 * invoke functions pass the whole call on. Invoke does not check the call against the signature;
 * InvokeChecked does so through Validate first. An exception comes back through the caller's
 * pointer, and the typed forms read their value out of the boxed result.
 */
#include "objects/interfaces/managed_method_call.h"

#include "foundation/reporting/report.h"

ManagedMethodCall::ManagedMethodCall(ManagedObject* callTarget, const char* name) {
  ConstructForObjectByName(callTarget, name);
  // With this off, Invoke still hands an exception back but does not report it, so the caller has
  // to look at it.
  logExceptions = 0;
}

void ManagedMethodCall::ConstructForObject(ManagedObject* callTarget, ManagedMethod* managedMethod, bool isInstance) {
  Construct(managedMethod, isInstance);
  target = callTarget;
}

void ManagedMethodCall::ConstructForObjectByName(ManagedObject* callTarget, const char* name) {
  // A null target or name skips the search and leaves an empty reference; the call is still
  // constructed.
  ManagedMethodRef found = callTarget != nullptr && name != nullptr
                               ? GetScriptRuntimeInterface().FindManagedMethodOfObject(callTarget, name)
                               : ManagedMethodRef{};
  ConstructForObject(callTarget, found.method, found.IsInstance());
  methodName = name;
}

void ManagedMethodCall::ConstructByName(const char* assemblyName, const char* nameSpace, const char* className,
                                        const char* name) {
  ManagedMethodRef found = GetScriptRuntimeInterface().FindManagedMethodInAssembly(
      assemblyName != nullptr ? assemblyName : "", nameSpace != nullptr ? nameSpace : "",
      className != nullptr ? className : "", name != nullptr ? name : "");
  Construct(found.method, found.IsInstance());
  methodName = name;
}

bool ManagedMethodCall::AddWord(int32_t kind, void* word) {
  if (argumentCount >= kMaxArguments) return false;
  arguments[argumentCount] = word;
  argumentKinds[argumentCount] = kind;
  // Cleared because a place can be reused after TruncateArguments lowers the count; an old text
  // would otherwise reach GetArgument.
  texts[argumentCount] = nullptr;
  ++argumentCount;
  return true;
}

bool ManagedMethodCall::AddString(const char* text) {
  // Tested before the managed string is made, so a full call creates none.
  if (argumentCount >= kMaxArguments) return false;
  int32_t index = argumentCount;
  AddWord(kManagedArgumentString, GetScriptRuntimeInterface().NewManagedStringFromText(text != nullptr ? text : ""));
  // Null text is sent as an empty string, but the null is kept here, so GetArgument answers kOther
  // for it instead of kText.
  texts[index] = text;
  return true;
}

bool ManagedMethodCall::AddInlineValue64(uint64_t value) {
  if (!AddCell(kManagedArgumentInline64, 0)) return false;
  // AddCell has already counted the new argument, so its place is argumentCount - 1.
  values[argumentCount - 1] = value;
  return true;
}

bool ManagedMethodCall::AddInlinePointer(void* pointer) {
  if (!AddCell(kManagedArgumentInlinePointer, 0)) return false;
  std::memcpy(&values[argumentCount - 1], &pointer, sizeof pointer);
  return true;
}

// The index is not checked; it must be below argumentCount.
ManagedCallArgument ManagedMethodCall::GetArgument(int index) const {
  if (argumentKinds[index] == kManagedArgumentBool) return {ManagedCallArgument::kBool, nullptr, values[index] != 0};
  if (argumentKinds[index] == kManagedArgumentString && texts[index] != nullptr) {
    return {ManagedCallArgument::kText, texts[index], false};
  }
  return {ManagedCallArgument::kOther, nullptr, false};
}

void ManagedMethodCall::TruncateArguments() {
  if (method.IsEmpty()) return;
  int32_t parameters = GetScriptRuntimeInterface().GetManagedMethodParameterCount(method.method);
  // Drops surplus arguments from the end: three added for a method with one parameter leaves the
  // first. A negative parameter count changes nothing.
  if (parameters >= 0 && parameters < argumentCount) argumentCount = parameters;
}

bool ManagedMethodCall::ArgumentsMatchSignature() const {
  if (method.IsEmpty()) return false;
  ScriptRuntimeInterface& runtime = GetScriptRuntimeInterface();
  if (runtime.GetManagedMethodParameterCount(method.method) != argumentCount) return false;
  for (int32_t i = 0; i < argumentCount; ++i) {
    // Only object references have their type compared with the parameter; other kinds count
    // towards the number of arguments alone.
    if (argumentKinds[i] != kManagedArgumentReference) continue;
    if (!runtime.ManagedArgumentFitsParameter(method.method, i, static_cast<ManagedObject*>(arguments[i]))) {
      return false;
    }
  }
  return true;
}

bool ManagedMethodCall::Validate() const {
  if (method.IsEmpty()) {
    ENGINE_ERROR("A managed method was to be called, but none was given");
    return false;
  }
  // A mismatch answers false without a report, unlike the other failures here.
  if (!ArgumentsMatchSignature()) return false;
  ScriptRuntimeInterface& runtime = GetScriptRuntimeInterface();
  bool instance = runtime.IsManagedInstanceMethod(method.method);
  if (instance && target == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, contextObjectId,
                    "The instance method '%s' was called without an object to call it on",
                    runtime.GetManagedMethodName(method.method));
    return false;
  }
  if (!instance && target != nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, contextObjectId,
                    "The static method '%s' was called on an object", runtime.GetManagedMethodName(method.method));
    return false;
  }
  return true;
}

// The exception pointer must not be null: it is cleared first, so that an old value is not
// mistaken for a new exception. The second parameter has no effect here.
ManagedObject* ManagedMethodCall::Invoke(ManagedObject** exception, intptr_t) const {
  *exception = nullptr;
  ScriptRuntimeInterface& runtime = GetScriptRuntimeInterface();
  ManagedObject* result = runtime.InvokeManagedCall(*this, exception);
  if (*exception != nullptr) {
    if (logExceptions != 0) runtime.ReportScriptException(*exception, contextObjectId);
    return nullptr;
  }
  return result;
}

ManagedObject* ManagedMethodCall::InvokeChecked(ManagedObject** exception) const {
  // When validation fails, the caller's exception variable is not written, so it should be null
  // beforehand if it is tested afterwards.
  if (!Validate()) return nullptr;
  ManagedObject* local = nullptr;
  // The local takes the exception when the caller passes null; that caller then sees only the
  // returned object.
  return InvokeDefault(exception != nullptr ? exception : &local);
}

bool ManagedMethodCall::InvokeReturningBool(ManagedObject** exception, intptr_t extra) const {
  ManagedObject* result = Invoke(exception, extra);
  // False also stands for an exception or a missing result, so only the exception variable tells a
  // failed call from a false answer.
  if (*exception != nullptr || result == nullptr) return false;
  return reinterpret_cast<const uint8_t*>(result)[kManagedBoxedValueOffset] != 0;
}

uint32_t ManagedMethodCall::InvokeReturningWord(ManagedObject** exception, intptr_t extra) const {
  ManagedObject* result = Invoke(exception, extra);
  if (*exception != nullptr || result == nullptr) return 0;
  uint32_t word;
  // Copies four bytes from behind the object's header, so the method has to return a 32-bit value;
  // a boxed integer 7 gives 7.
  std::memcpy(&word, reinterpret_cast<const char*>(result) + kManagedBoxedValueOffset, sizeof word);
  return word;
}
