// Raising managed exceptions from binding functions. A raise unwinds straight into the managed
// caller without returning and without running the destructors of the native frames it leaves, so
// a binding function frees every string, array, lock and scratch block it holds before it raises.
// Messages are printf-formatted into a 5120-byte buffer (longer ones are cut, terminator included);
// managed text is always passed as an argument of "%s", never as the format.
#pragma once

#include <cstddef>

constexpr size_t kManagedExceptionMessageCapacity = 5120;

// The exception classes of the core library (namespace kCoreExceptionNamespace) by role.
constexpr const char* kCoreExceptionNamespace = "System";
constexpr const char* kNullObjectExceptionClass = "NullReferenceException";
constexpr const char* kInvalidArgumentExceptionClass = "ArgumentException";
constexpr const char* kIndexRangeExceptionClass = "IndexOutOfRangeException";
constexpr const char* kInvalidStateExceptionClass = "InvalidOperationException";
constexpr const char* kUnavailableObjectExceptionClass = "InvalidCastException";

#define ENGINE_RAISE_FORMAT(formatIndex) __attribute__((format(printf, formatIndex, formatIndex + 1)))

// The named class of the core library.
[[noreturn]] void RaiseScriptException(const char* nameSpace, const char* className, const char* format, ...)
    ENGINE_RAISE_FORMAT(3);
// A wrapper whose native object is gone: the null-object class with an empty message.
[[noreturn]] void RaiseNullObjectException();
[[noreturn]] void RaiseNullObjectExceptionFormatted(const char* format, ...) ENGINE_RAISE_FORMAT(1);
// An argument value outside what the function accepts.
[[noreturn]] void RaiseExceptionClassB(const char* format, ...) ENGINE_RAISE_FORMAT(1);
// An index that is negative or not below the element count.
[[noreturn]] void RaiseExceptionClassC(const char* format, ...) ENGINE_RAISE_FORMAT(1);
// The object's state forbids the call.
[[noreturn]] void RaiseExceptionClassD(const char* format, ...) ENGINE_RAISE_FORMAT(1);
// No object of the requested managed class can be made from the source.
[[noreturn]] void RaiseExceptionClassE(const char* format, ...) ENGINE_RAISE_FORMAT(1);
// The engine's own exception class, from the first image of the script manager (the engine
// assembly); an engine operation requested from script failed.
[[noreturn]] void RaiseExceptionFromScriptImage(const char* format, ...) ENGINE_RAISE_FORMAT(1);
// The core library's argument-null exception for the named parameter.
[[noreturn]] void RaiseArgumentNullException(const char* parameterName);
// Returns when pointer is not null; raises the null-object class otherwise.
void CheckArgumentNotNull(const void* pointer);

#undef ENGINE_RAISE_FORMAT
