/*
 * Allocates binding sets as two blocks, a header and its run of records, joined by a relative
 * offset. The header starts empty and receives its count after the offset is set, so a failure
 * leaves no count without records behind it. Whatever was allocated before a failing step is freed
 * again.
 */
#include "animation/values/value_bindings.h"

#include <cstring>

#include "foundation/reporting/report.h"

bool InitValueBindingSet(ValueBindingSet* set, uint32_t kind, uint32_t count, BlobAllocator& allocator) {
  set->count = 0;
  set->bindings.Clear();
  if (count == 0) return true;
  auto* records = static_cast<ValueBinding*>(allocator.Allocate(size_t{count} * sizeof(ValueBinding), 4));
  if (records == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not allocate %u value bindings", count);
    return false;
  }
  // For kind 1 and count 3 this gives {0, 1, 0}, {0, 1, 1} and {0, 1, 2}.
  for (uint32_t i = 0; i < count; ++i) records[i] = ValueBinding{0, kind, i};
  // Set can refuse the pointer; the records are then reachable from nowhere else and have to be
  // freed here.
  if (!set->bindings.Set(records)) {
    allocator.Free(records);
    return false;
  }
  set->count = count;
  return true;
}

ValueBindingSet* MakeValueBindingSet(uint32_t kind, uint32_t count, BlobAllocator& allocator) {
  auto* set = static_cast<ValueBindingSet*>(allocator.Allocate(sizeof(ValueBindingSet), 4));
  if (set == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not allocate a value binding set");
    return nullptr;
  }
  if (!InitValueBindingSet(set, kind, count, allocator)) {
    allocator.Free(set);
    return nullptr;
  }
  return set;
}

ValueBindingSet* BlobBuilder::CopyRecordArray12(const ValueBindingSet* bindings, BlobAllocator& allocator) {
  auto* copy = static_cast<ValueBindingSet*>(allocator.Allocate(sizeof(ValueBindingSet), 4));
  if (copy == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not allocate a value binding set");
    return nullptr;
  }
  copy->count = 0;
  copy->bindings.Clear();
  const uint32_t count = bindings != nullptr ? bindings->count : 0;
  // A null or empty source gives a valid empty set, so a null result means failure.
  if (count == 0) return copy;
  void* records = allocator.Allocate(size_t{count} * sizeof(ValueBinding), 4);
  if (records == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not allocate %u value bindings", count);
    allocator.Free(copy);
    return nullptr;
  }
  std::memcpy(records, bindings->Bindings(), size_t{count} * sizeof(ValueBinding));
  if (!copy->bindings.Set(records)) {
    allocator.Free(records);
    allocator.Free(copy);
    return nullptr;
  }
  copy->count = count;
  return copy;
}
