/*
 * Holds the pending exception of each thread and the code that raises it, along with the helpers
 * that move native results into managed arrays and lists. A binding's inner frame records a
 * failure here and the outer frame raises it once the inner one has closed. The array helpers
 * write into an array that already exists, while the list helpers first prepare the list's
 * storage, then write the elements and finish with the new count.
 */
#include "scripting/bindings/binding_frame.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/modules/module_registry.h"
#include "foundation/reporting/report.h"
#include "scripting/managed_list_fill.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "scripting/manager/script_manager.h"

// Zero initialisation gives role 0, kBindingRaiseNone, so a new thread starts with nothing
// pending.
thread_local PendingBindingException tPendingBindingException{};

void SetPendingBindingException(BindingRaiseRole role, const char* format, ...) {
  if (tPendingBindingException.role != kBindingRaiseNone || role == kBindingRaiseNone) return;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(tPendingBindingException.message, sizeof tPendingBindingException.message, format, arguments);
  va_end(arguments);
  tPendingBindingException.role = role;
}

void RaisePendingBindingExceptionSlow() {
  const BindingRaiseRole role = tPendingBindingException.role;
  // Cleared before the raise, because control does not come back here. A role left set would make
  // this thread's next binding raise again and its own failure be dropped.
  tPendingBindingException.role = kBindingRaiseNone;
  // The message stays in the thread's buffer, which outlives the raise; the raisers copy it.
  const char* message = tPendingBindingException.message;
  switch (role) {
    case kBindingRaiseNone:
      return;
    case kBindingRaiseNullObject:
      // The cases need no break: a raiser unwinds into the managed caller instead of returning.
      RaiseNullObjectExceptionFormatted("%s", message);
    case kBindingRaiseArgument:
      RaiseExceptionClassB("%s", message);
    case kBindingRaiseIndexRange:
      RaiseExceptionClassC("%s", message);
    case kBindingRaiseInvalidState:
      RaiseExceptionClassD("%s", message);
    case kBindingRaiseUnavailable:
      RaiseExceptionClassE("%s", message);
    case kBindingRaiseEngine:
      RaiseExceptionFromScriptImage("%s", message);
    case kBindingRaiseArgumentNull:
      RaiseArgumentNullException(message);
  }
}

ManagedObject* NewManagedStringArray(const CoreString* texts, size_t count) {
  ScriptManager* manager = GetScriptManager();
  ManagedClass* stringClass = manager != nullptr ? manager->coreScriptClasses.stringClass : nullptr;
  ManagedObject* array = stringClass != nullptr ? NewManagedArray(stringClass, sizeof(void*), count) : nullptr;
  if (array == nullptr) {
    ENGINE_ERROR("No managed array of %zu strings could be made", count);
    return nullptr;
  }
  for (size_t i = 0; i < count; ++i) ManagedArraySetReference(array, i, NewManagedStringFromCoreString(texts[i]));
  return array;
}

size_t FillManagedArrayFromObjects(ManagedObject* array, Object* const* objects, size_t count, size_t first) {
  const uintptr_t length = GetManagedArrayLength(array);
  // With length 5, first 2 and count 2, elements 2 and 3 get wrappers, 4 becomes null, and 0 and 1
  // stay untouched. With count 6 only three objects fit, yet the result is still 6, so it is not
  // the number stored.
  for (size_t k = 0; k < count && first + k < length; ++k) {
    ManagedArraySetReference(array, first + k, GetOrCreateScriptObject(objects[k]));
  }
  for (uintptr_t i = first + count; i < length; ++i) ManagedArraySetReference(array, i, nullptr);
  return count;
}

size_t FillManagedArrayFromReferences(ManagedObject* array, const GlobalObjectId* ids, size_t count, size_t first) {
  const uintptr_t length = GetManagedArrayLength(array);
  for (size_t k = 0; k < count && first + k < length; ++k) {
    // A local copy, since the resolver takes the id by address and the caller's array is const.
    GlobalObjectId id = ids[k];
    ManagedArraySetReference(array, first + k, id != 0 ? GetOrCreateScriptObject(ResolveObjectReference(&id)) : nullptr);
  }
  for (uintptr_t i = first + count; i < length; ++i) ManagedArraySetReference(array, i, nullptr);
  return count;
}

size_t FillManagedArrayFromObjectIds(ManagedObject* array, const GlobalObjectId* ids, size_t count) {
  return FillManagedArrayFromReferences(array, ids, count, 0);
}

size_t FillManagedListFromRecords(ManagedObject* list, ManagedClass* elementClass, const void* records, size_t count,
                                  size_t elementSize) {
  ManagedObject* items = PrepareManagedListItems(list, elementClass, elementSize, count);
  if (items == nullptr) return 0;
  // A plain byte copy bypasses the collector's write barrier, so these records must hold no
  // managed references; FillManagedListFromReferenceRecords serves those that do.
  if (count > 0) std::memcpy(ManagedArrayElementAddress(items, 0, elementSize), records, count * elementSize);
  FinishManagedListFill(list, count);
  return count;
}

size_t FillManagedListFromReferenceRecords(ManagedObject* list, ManagedClass* elementClass, size_t elementSize,
                                           ManagedObject* const* references, const void* tails, size_t tailSize,
                                           size_t count) {
  // With 8-byte references and a 12-byte tail, an element needs at least 20 bytes; a smaller one
  // would let the tail run into the next element.
  if (elementSize < sizeof(ManagedObject*) + tailSize) {
    ENGINE_ERROR("A list element of %zu bytes cannot hold a reference and %zu further bytes", elementSize, tailSize);
    return 0;
  }
  std::vector<uint32_t> handles(count, 0);
  for (size_t i = 0; i < count; ++i) {
    // Handles are taken before the list is prepared, as that step may allocate and let the
    // collector run. A null reference keeps handle 0.
    if (references[i] != nullptr) handles[i] = CreateScriptObjectHandle(references[i]);
  }
  ManagedObject* items = PrepareManagedListItems(list, elementClass, elementSize, count);
  for (size_t i = 0; items != nullptr && i < count; ++i) {
    char* element = ManagedArrayElementAddress(items, i, elementSize);
    // The reference is fetched through its handle, not from references, whose copy may be out of
    // date after a collection.
    ManagedArraySetReferenceAt(items, element, handles[i] != 0 ? GetScriptObjectFromHandle(handles[i]) : nullptr);
    std::memcpy(element + sizeof(ManagedObject*), static_cast<const char*>(tails) + i * tailSize, tailSize);
  }
  // Runs before the null test below, so the handles are given back when preparing the list failed
  // too.
  for (uint32_t handle : handles) {
    if (handle != 0) ReleaseScriptObjectHandle(handle);
  }
  if (items == nullptr) return 0;
  FinishManagedListFill(list, count);
  return count;
}

void RegisterModuleBindingTable(const char* const* names, const void* const* functions) {
  for (int32_t i = 0; names[i] != nullptr; ++i) RegisterModuleBinding(names[i], functions[i]);
}
