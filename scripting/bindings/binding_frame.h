// What every binding function shares: the conversions its arguments and results go through, and
// the two-level frame in which it runs. The generated function does its checks and its work in an
// inner function that records at most one pending exception (role and message, in a thread-local
// buffer of the exception message capacity) and returns; only after that frame has closed (every
// string freed, every lock released) does the outer function raise it, since a raise unwinds into
// the managed caller without running destructors.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <iterator>
#include <utility>
#include <vector>

#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "foundation/text/core_string.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/managed_string_ref.h"
#include "scripting/bindings/binding_registration.h"
#include "scripting/components/component_type_queries.h"
#include "scripting/exceptions/managed_exceptions.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"

// A managed boolean as the runtime passes it: one byte, non-zero for true.
using ManagedBoolean = uint8_t;

// The roles of the exceptions a binding raises.
enum BindingRaiseRole : uint8_t {
  kBindingRaiseNone = 0,
  kBindingRaiseNullObject,    // a null object, a wrapper whose object is gone, a required null argument
  kBindingRaiseArgument,      // a value the operation does not accept
  kBindingRaiseIndexRange,    // an index or count outside its bound
  kBindingRaiseInvalidState,  // the object's state forbids the operation
  kBindingRaiseUnavailable,   // a failed look-up
  kBindingRaiseEngine,        // the engine's own exception class
  kBindingRaiseArgumentNull,  // the argument-null class; the message is the parameter's name
};

// Engine objects made by constructor bindings.
constexpr MemoryTag kMemoryTagConstructedObject = 50;
constexpr float kBindingRadiansPerDegree = 0.017453292519943295f;
constexpr float kBindingDegreesPerRadian = 57.29577951308232f;

struct PendingBindingException {
  BindingRaiseRole role;
  char message[kManagedExceptionMessageCapacity];
};
// This thread's pending exception, read inline: every binding's outer frame tests it once.
extern thread_local PendingBindingException tPendingBindingException;
inline PendingBindingException& GetPendingBindingException() { return tPendingBindingException; }

// Records the exception the outer frame raises; a second one while one is pending is dropped (the
// first failure is the one the caller sees). Longer messages are cut at the buffer.
void SetPendingBindingException(BindingRaiseRole role, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Raises the pending exception (and clears it) when there is one; returns otherwise.
void RaisePendingBindingExceptionSlow();
inline void RaisePendingBindingException() {
  if (GetPendingBindingException().role != kBindingRaiseNone) RaisePendingBindingExceptionSlow();
}

// The engine object behind a wrapper when it is of class T; null for a null wrapper, an unbound or
// gone object, or an object of another class.
template <class T>
T* ReadBindingNative(ManagedObject* wrapper) {
  Object* object = GetNativeObjectOfWrapper(wrapper);
  if constexpr (std::is_same_v<T, Object>) {
    return object;
  } else {
    return object != nullptr && IsA(object, &T::typeInfo) ? static_cast<T*>(object) : nullptr;
  }
}
// The object a stored reference names (loaded when it is not yet) when it is of class T; null for
// none or another class, so a result typed T never hands a script the wrapper of another class.
template <class T>
T* ResolveBindingReference(GlobalObjectId id) {
  Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
  return object != nullptr && IsA(object, &T::typeInfo) ? static_cast<T*>(object) : nullptr;
}
// The native record a handle object's pointer word holds (null when released).
template <class T>
T* ReadHandleRecord(ManagedObject* handle) {
  return reinterpret_cast<T*>(GetNativeObjectOfWrapper(handle));
}
// A direct binding's two-word record: the second word is the native pointer.
template <class T>
T* ReadDirectRecordNative(void* record) {
  if (record == nullptr) return nullptr;
  T* native;
  std::memcpy(&native, static_cast<char*>(record) + sizeof(void*), sizeof native);
  return native;
}

// A record result written through the managed record's address. The managed record is aligned
// only as its widest field; a native record aligned more (a 16-byte matrix, say) is copied byte-wise,
// since a plain store may use instructions that need the native alignment.
template <size_t ManagedAlignment, class T>
void StoreManagedRecord(T* out, const T& value) {
  if constexpr (alignof(T) > ManagedAlignment) {
    std::memcpy(static_cast<void*>(out), &value, sizeof value);
  } else {
    *out = value;
  }
}

template <class T>
T ClampBindingValue(T value, T low, T high) {
  return value < low ? low : (high < value ? high : value);
}
template <class T>
T ClampBindingValue(T value, double low, double high) {
  return ClampBindingValue<T>(value, static_cast<T>(low), static_cast<T>(high));
}
// The mapped value of the first pair whose key equals value; other when no key does.
template <size_t N, class T>
T MapBindingValue(const std::pair<T, T> (&pairs)[N], T value, T other) {
  for (const auto& pair : pairs) {
    if (pair.first == value) return pair.second;
  }
  return other;
}
// Compare-before-write: equal within the tolerance (exactly when it is 0).
template <class T>
bool BindingValuesEqual(const T& stored, const T& value, double tolerance) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::fabs(static_cast<double>(stored) - static_cast<double>(value)) <= tolerance;
  } else {
    (void)tolerance;
    return stored == value;
  }
}

inline ManagedObject* NewManagedStringFromCoreString(const CoreString& text) {
  return NewManagedString(text.CStr(), static_cast<uint32_t>(text.Size()));
}
// A managed string array (the runtime's string class) with one new string per text, in order; null
// after a report when it cannot be made.
ManagedObject* NewManagedStringArray(const CoreString* texts, size_t count);
// Stores the wrappers of the objects from element first on (null for a null object), sets every
// later element to null, and returns count. References go through the collector's write barrier.
// Objects past the array's end are not stored.
size_t FillManagedArrayFromObjects(ManagedObject* array, Object* const* objects, size_t count, size_t first);
// Stores the wrapper of the object of each id (loaded from its file when it is not in the object
// table; null when neither holds it) from element 0 on, sets every later element to null, and
// returns count. Ids past the array's end are not stored.
size_t FillManagedArrayFromObjectIds(ManagedObject* array, const GlobalObjectId* ids, size_t count);
// The same from element first on: element first + k holds the wrapper of id k (null for id 0), and
// every element after the last id is set to null.
size_t FillManagedArrayFromReferences(ManagedObject* array, const GlobalObjectId* ids, size_t count, size_t first);
// The native pairs of a managed record array: pairs is emptied and sized to the array's length
// (new pairs zero), then convert(record, pair) fills pair i from record i. A record it refuses
// leaves the pending null exception naming the index (the pairs stay emptied) and answers false.
template <class Pair, class Converter>
bool FillPairsFromManagedArray(ManagedObject* array, size_t recordSize, std::vector<Pair>& pairs, Converter convert) {
  pairs.clear();
  const uintptr_t length = GetManagedArrayLength(array);
  pairs.resize(static_cast<size_t>(length), Pair{});
  for (uintptr_t i = 0; i < length; ++i) {
    if (!convert(ManagedArrayElementAddress(array, i, recordSize), pairs[i])) {
      pairs.clear();
      SetPendingBindingException(kBindingRaiseNullObject, "Element %zu of the array is null", static_cast<size_t>(i));
      return false;
    }
  }
  return true;
}
// Replaces a managed list's contents by count records of elementSize bytes; returns count, or 0
// (reported) when the object is no list.
size_t FillManagedListFromRecords(ManagedObject* list, ManagedClass* elementClass, const void* records, size_t count,
                                  size_t elementSize);
// The same for records whose first field is a reference: element i is references[i] followed by
// tailSize bytes of tails (at i x tailSize). The references are held by handles while the list's
// array may be made (the collector may run then) and go in through the collector's write barrier.
size_t FillManagedListFromReferenceRecords(ManagedObject* list, ManagedClass* elementClass, size_t elementSize,
                                           ManagedObject* const* references, const void* tails, size_t tailSize,
                                           size_t count);

// The module registry's registrar over a name and function table ended by a null name (for blocks
// of libraries that register through their module's callback).
void RegisterModuleBindingTable(const char* const* names, const void* const* functions);
