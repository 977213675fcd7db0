#include "scripting/exceptions/managed_exceptions.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "scripting/classes/engine_managed_names.h"
#include "scripting/manager/script_manager.h"
#include "scripting/script_runtime_api.h"

namespace {

// The message lives in this frame only: the runtime copies it into the exception before the raise
// leaves the frame, and nothing here needs a destructor.
[[noreturn]] void RaiseInImage(ManagedImage* image, const char* nameSpace, const char* className, const char* format,
                               va_list arguments) {
  char message[kManagedExceptionMessageCapacity];
  std::vsnprintf(message, sizeof message, format, arguments);
  gScriptRuntimeApi.RuntimeRaiseException(gScriptRuntimeApi.RuntimeExceptionFromName(image, nameSpace, className, message));
  // A runtime whose raise returns has broken its contract; the binding cannot go on.
  std::abort();
}

[[noreturn]] void RaiseCore(const char* className, const char* format, va_list arguments) {
  RaiseInImage(gScriptRuntimeApi.RuntimeGetCoreImage(), kCoreExceptionNamespace, className, format, arguments);
}

}  // namespace

#define ENGINE_RAISE_WITH_ARGUMENTS(call) \
  va_list arguments;                      \
  va_start(arguments, format);            \
  call;                                   \
  va_end(arguments)

void RaiseScriptException(const char* nameSpace, const char* className, const char* format, ...) {
  ENGINE_RAISE_WITH_ARGUMENTS(
      RaiseInImage(gScriptRuntimeApi.RuntimeGetCoreImage(), nameSpace, className, format, arguments));
}

void RaiseNullObjectException() { RaiseScriptException(kCoreExceptionNamespace, kNullObjectExceptionClass, "%s", ""); }

void RaiseNullObjectExceptionFormatted(const char* format, ...) {
  ENGINE_RAISE_WITH_ARGUMENTS(RaiseCore(kNullObjectExceptionClass, format, arguments));
}
void RaiseExceptionClassB(const char* format, ...) {
  ENGINE_RAISE_WITH_ARGUMENTS(RaiseCore(kInvalidArgumentExceptionClass, format, arguments));
}
void RaiseExceptionClassC(const char* format, ...) {
  ENGINE_RAISE_WITH_ARGUMENTS(RaiseCore(kIndexRangeExceptionClass, format, arguments));
}
void RaiseExceptionClassD(const char* format, ...) {
  ENGINE_RAISE_WITH_ARGUMENTS(RaiseCore(kInvalidStateExceptionClass, format, arguments));
}
void RaiseExceptionClassE(const char* format, ...) {
  ENGINE_RAISE_WITH_ARGUMENTS(RaiseCore(kUnavailableObjectExceptionClass, format, arguments));
}

// Without a script manager or its first image the engine's class is out of reach: the invalid-state
// class of the core library stands in, so that the caller still gets an exception.
void RaiseExceptionFromScriptImage(const char* format, ...) {
  ScriptManager* manager = GetScriptManager();
  ManagedImage* image = manager != nullptr && manager->images.size > 0 ? manager->images.data[0] : nullptr;
  if (image == nullptr) {
    ENGINE_RAISE_WITH_ARGUMENTS(RaiseCore(kInvalidStateExceptionClass, format, arguments));
  }
  ENGINE_RAISE_WITH_ARGUMENTS(RaiseInImage(image, kEngineNamespaces[0], kEngineExceptionClassName, format, arguments));
}

#undef ENGINE_RAISE_WITH_ARGUMENTS

void RaiseArgumentNullException(const char* parameterName) {
  gScriptRuntimeApi.RuntimeRaiseException(gScriptRuntimeApi.RuntimeExceptionArgumentNull(parameterName));
  std::abort();
}

void CheckArgumentNotNull(const void* pointer) {
  if (pointer == nullptr) RaiseNullObjectExceptionFormatted("%s", "A required argument is null");
}
