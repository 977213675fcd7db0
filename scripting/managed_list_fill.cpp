#include "scripting/managed_list_fill.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"

namespace {

ManagedField* ListField(ManagedObject* list, const char* name) {
  return gScriptRuntimeApi.RuntimeClassGetFieldByName(gScriptRuntimeApi.RuntimeObjectGetClass(list), name);
}

char* FieldAddress(ManagedObject* list, ManagedField* field) {
  return reinterpret_cast<char*>(list) + gScriptRuntimeApi.RuntimeFieldGetOffset(field);
}

}  // namespace

ManagedObject* PrepareManagedListItems(ManagedObject* list, ManagedClass* elementClass, size_t elementSize,
                                       size_t count) {
  ManagedField* itemsField = list != nullptr ? ListField(list, kCoreListItemsFieldName) : nullptr;
  if (itemsField == nullptr || ListField(list, "_size") == nullptr || ListField(list, "_version") == nullptr) {
    ENGINE_ERROR("The object to fill is not a list");
    return nullptr;
  }
  void* itemsAddress = FieldAddress(list, itemsField);
  ManagedObject* items;
  std::memcpy(&items, itemsAddress, sizeof items);
  if (items != nullptr && GetManagedArrayLength(items) >= count) return items;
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

void FinishManagedListFill(ManagedObject* list, size_t count) {
  const auto size = static_cast<int32_t>(count);
  std::memcpy(FieldAddress(list, ListField(list, "_size")), &size, sizeof size);
  char* versionAddress = FieldAddress(list, ListField(list, "_version"));
  int32_t version;
  std::memcpy(&version, versionAddress, sizeof version);
  ++version;
  std::memcpy(versionAddress, &version, sizeof version);
}
