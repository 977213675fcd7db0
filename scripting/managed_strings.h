// Managed strings and arrays: creation in the current domain, conversion to the engine's UTF-8
// strings, and element access that reads and writes managed arrays in place. The array layout is
// the one the running runtime reports at start-up (64-bit: header, bounds, length, then elements).
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/text/core_string.h"
#include "objects/interfaces/managed_string_ref.h"
#include "platform/script_runtime/script_runtime_entries.h"

// The runtime's object header: the payload of a boxed value and the first field of an object start
// here.
constexpr size_t kManagedObjectHeaderSize = 16;

// Reads the layouts of strings, arrays and objects from the running runtime; false (reported) when
// they differ from what the engine reads in place. A runtime library that makes no objects (a test
// library) leaves the 64-bit defaults.
bool ReadManagedObjectLayouts();
size_t GetManagedArrayDataOffset();
// Entry point for tests' checks: where an array's length lies; game has no reader.
size_t GetManagedArrayLengthOffset();

CoreString& ManagedStringToCoreString(CoreString& out, ManagedObject* string);
// Never null while the runtime runs: a text the runtime rejects gives the empty managed string.
ManagedObject* NewManagedStringFromCString(const char* text);
ManagedObject* NewManagedString(const char* text, uint32_t length);
ManagedObject* NewManagedStringFromUtf16(const char16_t* text);

// 0 for null.
uintptr_t GetManagedArrayLength(ManagedObject* array);
// The bytes of one element as the runtime lays the array out (a reference's size for reference
// elements); 0 for null.
size_t GetManagedArrayElementSize(ManagedObject* array);
// Overwrites the array's length word (nothing for null). The collector sizes the object by it: a
// caller that shortens an array for a call puts the real length back before the runtime can run.
void SetManagedArrayLength(ManagedObject* array, uintptr_t length);
// No bounds check: callers check indexes first.
inline char* ManagedArrayElementAddress(ManagedObject* array, uintptr_t index, size_t elementSize) {
  return reinterpret_cast<char*>(array) + GetManagedArrayDataOffset() + index * elementSize;
}
// Pointer-size elements holding native pointers (no collector involvement).
void ManagedArraySetPointer(ManagedObject* array, uintptr_t index, void* value);
// A managed reference into an element of a reference array, through the collector's write barrier.
void ManagedArraySetReference(ManagedObject* array, uintptr_t index, ManagedObject* value);
// The same for a reference field at slot inside an element of a value-record array.
void ManagedArraySetReferenceAt(ManagedObject* array, void* slot, ManagedObject* value);
void* ManagedArrayGetPointer(ManagedObject* array, uintptr_t index);
// Entry point for callers outside the engine: nothing in game calls it.
void** ManagedArrayPointerAddress(ManagedObject* array, uintptr_t index);
// elementSize is the caller's view of an element; the runtime sizes elements by their class.
ManagedObject* NewManagedArray(ManagedClass* elementClass, size_t elementSize, uintptr_t count);
// Row-major (last index fastest); the first length is the first dimension.
ManagedObject* NewManagedArray2D(ManagedClass* elementClass, size_t elementSize, uintptr_t length0, uintptr_t length1);
ManagedObject* NewManagedArray3D(ManagedClass* elementClass, size_t elementSize, uintptr_t length0, uintptr_t length1,
                                 uintptr_t length2);
ManagedObject* NewManagedPointerArray(ManagedObject* const* objects, uintptr_t count, ManagedClass* elementClass);
