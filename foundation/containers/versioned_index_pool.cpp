/*
 * Keeps one word per slot, which serves as the live handle while allocated and as a free-list link
 * otherwise. Allocate pops the list head or appends a slot, and raises the slot's version; Free
 * puts the link back and keeps the version.
 */
#include "foundation/containers/versioned_index_pool.h"

#include "foundation/reporting/report.h"

bool VersionedIndexPool::Construct(MemoryTag label) {
  slots = DynamicArray<uint32_t>{};
  slots.tag = label;
  freeHead = 1;
  return slots.PushBack(kVersionedIndexMask) != nullptr;
}

uint32_t VersionedIndexPool::Allocate() {
  if (slots.size == 0) return 0;  // never constructed, or destroyed
  // The array grows only when the list is empty, so no free slot's link can hold an outdated end
  // marker.
  if (freeHead == slots.size) {
    // More slots would spill into the version bits.
    if (slots.size >= kVersionedIndexMaxSlots) {
      ReportMessage("Versioned index pool: all 16777214 slots are in use", 0, __FILE__, __LINE__, kReportError, 0, 0,
                    0);
      return 0;
    }
    if (slots.Capacity() < slots.size + 1 && !slots.ReserveElements(slots.Capacity() * 2)) return 0;
    slots.PushBack((static_cast<uint32_t>(slots.size) + 1) & kVersionedIndexMask);
  }
  uint32_t index = freeHead;
  uint32_t& word = slots[index];
  freeHead = word & kVersionedIndexMask;
  // The first handle is 0x01000001; once freed, slot 1 next yields 0x02000001.
  uint32_t version = ((word >> kVersionedIndexVersionShift) + 1) & 0xFF;
  word = version << kVersionedIndexVersionShift | index;
  return word;
}

void VersionedIndexPool::Free(uint32_t index) {
  if (index == 0 || index >= slots.size) return;
  uint32_t& word = slots[index];
  // A slot freed twice would join the free list twice and be handed out to two owners.
  if ((word & kVersionedIndexMask) != index) return;
  word = (word & kVersionedIndexVersionMask) | freeHead;
  freeHead = index;
}

bool VersionedIndexPool::IsValid(uint32_t handle) const {
  uint32_t index = handle & kVersionedIndexMask;
  // A free slot's index bits never equal its own index, so a handle fails here as soon as its slot
  // is freed.
  return index != 0 && index < slots.size && slots[index] == handle;
}

// Slots are pushed in ascending order, so the highest one freed is reused first.
void VersionedIndexPool::RebuildFreeList() {
  for (uint32_t i = 1; i < slots.size; ++i) {
    if ((slots[i] & kVersionedIndexMask) == i) Free(i);
  }
}

void VersionedIndexPool::Destroy() {
  slots.FreeStorage();
  slots.size = 0;
  slots.capacity = 0;
  freeHead = 0xFFFFFFFFu;
}
