#include "animation/values/clip_binding_table.h"

#include <cstring>

#include "foundation/reporting/report.h"

namespace {

// count elements of size bytes, zeroed; null for a count of 0 (then ok stays true).
void* AllocateZeroed(size_t count, size_t size, BlobAllocator& allocator, bool* ok) {
  if (count == 0) return nullptr;
  void* block = allocator.Allocate(count * size, 4);
  if (block == nullptr) {
    *ok = false;
    return nullptr;
  }
  std::memset(block, 0, count * size);
  return block;
}

}  // namespace

ClipBindingTable* ClipBindingTable::Create(uint32_t bindingCount, uint32_t pointerSlotCount, uint32_t indexCount,
                                           BlobAllocator& allocator) {
  bool ok = true;
  auto* table = static_cast<ClipBindingTable*>(AllocateZeroed(1, sizeof(ClipBindingTable), allocator, &ok));
  if (table != nullptr) {
    table->bindings = static_cast<ClipBinding*>(AllocateZeroed(bindingCount, sizeof(ClipBinding), allocator, &ok));
    table->indices = static_cast<int32_t*>(AllocateZeroed(indexCount, sizeof(int32_t), allocator, &ok));
    table->pointerSlots = static_cast<void**>(AllocateZeroed(pointerSlotCount, sizeof(void*), allocator, &ok));
    table->firstMarker = -1;
    table->secondMarker = -1;
    if (ok) {
      table->bindingCount = bindingCount;
      table->indexCount = indexCount;
      table->pointerSlotCount = pointerSlotCount;
      for (uint32_t i = 0; i < indexCount; ++i) table->indices[i] = -1;
      return table;
    }
    Destroy(table, allocator);
  }
  ENGINE_REPORT(kReportMemoryError, "Could not create a clip binding table of %u clips", bindingCount);
  return nullptr;
}

void ClipBindingTable::Destroy(ClipBindingTable* table, BlobAllocator& allocator) {
  if (table == nullptr) return;
  if (table->pointerSlots != nullptr) {
    for (uint32_t i = 0; i < table->pointerSlotCount; ++i) BlobAllocator::FreeWithChild(table->pointerSlots[i], allocator);
  }
  if (table->bindings != nullptr) {
    for (uint32_t i = 0; i < table->bindingCount; ++i) {
      ClipValueMap& map = table->bindings[i].map;
      for (int16_t* indices : {map.positions, map.rotations, map.eulerRotations, map.rotationOrders, map.scales,
                               map.floats, map.ints}) {
        BlobAllocator::FreeIfPresent(indices, allocator);
      }
    }
  }
  BlobAllocator::FreeIfPresent(table->bindings, allocator);
  BlobAllocator::FreeIfPresent(table->indices, allocator);
  BlobAllocator::FreeIfPresent(table->pointerSlots, allocator);
  BlobAllocator::FreeWithChild(table->ownerBlock, allocator);
  allocator.Free(table);
}
