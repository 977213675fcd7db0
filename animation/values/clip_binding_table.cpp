/*
 * Allocates a clip binding table with its arrays in one step and takes it apart again. Create uses
 * Destroy for its own cleanup, so Destroy must cope with a table that is only partly filled.
 */
#include "animation/values/clip_binding_table.h"

#include "animation/values/zeroed_blob_records.h"
#include "foundation/reporting/report.h"

ClipBindingTable* ClipBindingTable::Create(uint32_t bindingCount, uint32_t pointerSlotCount, uint32_t indexCount,
                                           BlobAllocator& allocator) {
  // One flag is passed to all the allocations, so a single check further down covers them.
  bool ok = true;
  auto* table = NewZeroedBlobRecords<ClipBindingTable>(1, allocator, &ok);
  if (table != nullptr) {
    table->bindings = NewZeroedBlobRecords<ClipBinding>(bindingCount, allocator, &ok);
    table->indices = NewZeroedBlobRecords<int32_t>(indexCount, allocator, &ok);
    table->pointerSlots = NewZeroedBlobRecords<void*>(pointerSlotCount, allocator, &ok);
    table->firstMarker = -1;
    table->secondMarker = -1;
    if (ok) {
      // The counts are stored only once every array exists. Until then they are 0, so Destroy on a
      // half-made table walks no entries.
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

// What the slots and bindings point to is freed first, because those pointers are lost with the
// arrays that hold them.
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
