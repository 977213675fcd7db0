/*
 * Native code fills or reads a script list by touching the list object's own fields, without
 * calling its managed methods. A fill takes two calls: the first returns an array with enough
 * room, the caller writes the elements, and the second sets the size and moves the version. Both
 * calls and the reader share one lookup from the object's class to its three fields, which keeps
 * the answers in a small table.
 */
#include "scripting/managed_list_fill.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "scripting/classes/script_class_caches.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"

namespace {

// A list class's three fields, found by name once per class and kept until the managed classes are
// freed (every list of one element type shares its class).
struct ListFields {
  ManagedClass* listClass;
  ManagedField* items;
  ManagedField* size;
  ManagedField* version;
};
constexpr int32_t kListFieldSlots = 16;
ListFields gListFields[kListFieldSlots] = {};
int32_t gListFieldCount = 0;
bool gListFieldsRegistered = false;

// Resetting the count is enough: the lookup reads only entries below it, and later classes
// overwrite the old slots.
void ForgetListFields() { gListFieldCount = 0; }

// Null fields when the object is no list.
ListFields FieldsOfList(ManagedObject* list) {
  ManagedClass* klass = gScriptRuntimeApi.RuntimeObjectGetClass(list);
  for (int32_t i = 0; i < gListFieldCount; ++i) {
    if (gListFields[i].listClass == klass) return gListFields[i];
  }
  ListFields fields{klass, gScriptRuntimeApi.RuntimeClassGetFieldByName(klass, kCoreListItemsFieldName),
                    gScriptRuntimeApi.RuntimeClassGetFieldByName(klass, "_size"),
                    gScriptRuntimeApi.RuntimeClassGetFieldByName(klass, "_version")};
  // One missing field rejects the object. The failure is not kept, so an object that is no list is
  // looked up by name each time.
  if (fields.items == nullptr || fields.size == nullptr || fields.version == nullptr) return ListFields{};
  if (!gListFieldsRegistered) {
    gListFieldsRegistered = true;
    RegisterScriptClassCache([] {}, &ForgetListFields);
  }
  // With the table full, further classes still work; their fields are just looked up on each call.
  if (gListFieldCount < kListFieldSlots) gListFields[gListFieldCount++] = fields;
  return fields;
}

char* FieldAddress(ManagedObject* list, ManagedField* field) {
  return reinterpret_cast<char*>(list) + gScriptRuntimeApi.RuntimeFieldGetOffset(field);
}

}  // namespace

ManagedObject* PrepareManagedListItems(ManagedObject* list, ManagedClass* elementClass, size_t elementSize,
                                       size_t count) {
  ManagedField* itemsField = list != nullptr ? FieldsOfList(list).items : nullptr;
  if (itemsField == nullptr) {
    ENGINE_ERROR("The object to fill is not a list");
    return nullptr;
  }
  void* itemsAddress = FieldAddress(list, itemsField);
  ManagedObject* items;
  std::memcpy(&items, itemsAddress, sizeof items);
  // The array's length counts here, not the list's size: a list of size 2 over an array of 8 takes
  // 5 items without an allocation.
  if (items != nullptr && GetManagedArrayLength(items) >= count) return items;
  // The old elements are not copied over, so the caller has to write all count elements.
  items = NewManagedArray(elementClass, elementSize, count);
  if (items == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "A list cannot grow to %zu items", count);
    return nullptr;
  }
  // Through the runtime's reference store, so its collector sees the new array.
  ManagedObject* exception = nullptr;
  gScriptRuntimeApi.RuntimeEntry046(itemsAddress, reinterpret_cast<uintptr_t>(list), reinterpret_cast<uintptr_t>(items),
                                    &exception);
  return items;
}

// The fields are used untested, so the list must be one that PrepareManagedListItems accepted, and
// count must fit the 32-bit size field.
void FinishManagedListFill(ManagedObject* list, size_t count) {
  const auto size = static_cast<int32_t>(count);
  const ListFields fields = FieldsOfList(list);
  std::memcpy(FieldAddress(list, fields.size), &size, sizeof size);
  char* versionAddress = FieldAddress(list, fields.version);
  int32_t version;
  std::memcpy(&version, versionAddress, sizeof version);
  ++version;
  std::memcpy(versionAddress, &version, sizeof version);
}

bool ReadManagedListItems(ManagedObject* list, ManagedObject** items, size_t* count) {
  const ListFields fields = list != nullptr ? FieldsOfList(list) : ListFields{};
  if (fields.items == nullptr) return false;
  ManagedObject* array;
  std::memcpy(&array, FieldAddress(list, fields.items), sizeof array);
  int32_t size;
  std::memcpy(&size, FieldAddress(list, fields.size), sizeof size);
  // A null items array has length 0 and gives true with count 0. A size of 5 over 3 elements gives
  // 3, and a negative size gives 0.
  const uintptr_t length = GetManagedArrayLength(array);
  *items = array;
  *count = size <= 0 ? 0 : (static_cast<uintptr_t>(size) > length ? length : static_cast<size_t>(size));
  return true;
}
