#include "scripting/bindings/binding_frame.h"

#include <cstdarg>
#include <cstdio>

#include "app/modules/module_registry.h"
#include "foundation/reporting/report.h"
#include "scripting/managed_list_fill.h"
#include "scripting/manager/script_manager.h"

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
  tPendingBindingException.role = kBindingRaiseNone;
  // The message stays in the thread's buffer, which outlives the raise; the raisers copy it.
  const char* message = tPendingBindingException.message;
  switch (role) {
    case kBindingRaiseNone:
      return;
    case kBindingRaiseNullObject:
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
  for (size_t k = 0; k < count && first + k < length; ++k) {
    ManagedArraySetReference(array, first + k, GetOrCreateScriptObject(objects[k]));
  }
  for (uintptr_t i = first + count; i < length; ++i) ManagedArraySetReference(array, i, nullptr);
  return count;
}

size_t FillManagedArrayFromReferences(ManagedObject* array, const GlobalObjectId* ids, size_t count, size_t first) {
  const uintptr_t length = GetManagedArrayLength(array);
  for (size_t k = 0; k < count && first + k < length; ++k) {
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
  if (count > 0) std::memcpy(ManagedArrayElementAddress(items, 0, elementSize), records, count * elementSize);
  FinishManagedListFill(list, count);
  return count;
}

void RegisterModuleBindingTable(const char* const* names, const void* const* functions) {
  for (int32_t i = 0; names[i] != nullptr; ++i) RegisterModuleBinding(names[i], functions[i]);
}
