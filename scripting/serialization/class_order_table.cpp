/*
 * Builds, answers from and frees one global array of bucket and order pairs, indexed by a type's
 * firstTreeIndex. Creation sizes the array from the subtree count of the root object class; both
 * lookups share one bounds-checked helper and fall back to defaults for a type outside the array.
 * Nothing here locks, so creation and destruction must not overlap a lookup.
 */
#include "scripting/serialization/class_order_table.h"

#include <new>

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "objects/core/type_registry.h"
#include "scripting/components/script_component.h"

namespace {
ClassOrderTable* gClassOrderTable = nullptr;

// Null for a null type, a negative tree index or one past the array: with 300 pairs, 299 is the
// last index that answers. The pointer goes into the array's storage and dies with the table.
const ClassOrderPair* PairOf(const ClassOrderTable& table, const TypeInfo* typeInfo) {
  if (typeInfo == nullptr || typeInfo->firstTreeIndex < 0) return nullptr;
  const size_t index = static_cast<size_t>(typeInfo->firstTreeIndex);
  return index < table.pairs.size ? &table.pairs.data[index] : nullptr;
}
}  // namespace

int32_t ClassOrderTable::GetLoadBucket(const TypeInfo* typeInfo) const {
  const ClassOrderPair* pair = PairOf(*this, typeInfo);
  return pair != nullptr ? pair->loadBucket : kClassOrderNoFixedBucket;
}

int32_t ClassOrderTable::GetSortOrder(GlobalObjectId objectId, const TypeInfo* typeInfo) const {
  // A script component answers for itself, before the type's pair is looked at.
  if (ScriptComponent* component = IsScriptComponentObject(ResolveObjectReference(&objectId))) {
    return component->GetExecutionOrder();
  }
  const ClassOrderPair* pair = PairOf(*this, typeInfo);
  return pair != nullptr ? pair->sortOrder : 0;
}

void CreateClassOrderTable() {
  if (gClassOrderTable != nullptr) return;
  TypeRegistry* registry = GetTypeRegistry();
  const TypeInfo* root = registry != nullptr ? registry->FindTypeById(kClassIdObject) : nullptr;
  // Without a registry or root type the count is 0 and an empty table is still made: lookups by
  // type then give the defaults.
  const size_t count = root != nullptr && root->subtreeCount > 0 ? static_cast<size_t>(root->subtreeCount) : 0;
  void* memory = ENGINE_ALLOCATE_ALIGNED(sizeof(ClassOrderTable), 16, kMemoryTagClassOrderTable);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "The class order table could not be allocated");
    return;
  }
  auto* table = new (memory) ClassOrderTable();
  table->pairs.tag = kMemoryTagClassOrderPairs;
  if (count != 0 && !table->pairs.ReserveElements(count)) {
    ENGINE_REPORT(kReportMemoryError, "The class order table could not hold %zu classes", count);
    table->~ClassOrderTable();
    ENGINE_FREE(memory, kMemoryTagClassOrderTable);
    return;
  }
  for (size_t i = 0; i < count; ++i) table->pairs.PushBack(ClassOrderPair{kClassOrderNoFixedBucket, 0});
  // Published only once filled, so a failed creation leaves the global null and may be tried
  // again.
  gClassOrderTable = table;
}

void DestroyClassOrderTable() {
  if (gClassOrderTable == nullptr) return;
  gClassOrderTable->pairs.FreeStorage();
  gClassOrderTable->~ClassOrderTable();
  ENGINE_FREE(gClassOrderTable, kMemoryTagClassOrderTable);
  gClassOrderTable = nullptr;
}

ClassOrderTable* GetClassOrderTable() { return gClassOrderTable; }
