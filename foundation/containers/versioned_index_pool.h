// VersionedIndexPool: 32-bit handles made of a 24-bit slot index and an 8-bit version, so that a
// handle kept past its slot's release is recognised as stale once the slot is handed out again.
// Slot 0 is reserved, so 0 is never a valid handle. The version wraps after 256 reuses of a slot:
// a handle that old matches again. No lock.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/memory_manager.h"

constexpr uint32_t kVersionedIndexMask = 0x00FFFFFFu;
constexpr uint32_t kVersionedIndexVersionMask = 0xFF000000u;
constexpr int kVersionedIndexVersionShift = 24;
// Slots 1 to 0xFFFFFE can be handed out; the index bits of a free slot's word link the free list,
// with the array size as its end.
constexpr uint32_t kVersionedIndexMaxSlots = 0x00FFFFFFu;

struct VersionedIndexPool {
  // Slot words: bits 0-23 the slot's own index while allocated, else the next free slot; bits
  // 24-31 the version.
  DynamicArray<uint32_t> slots;
  uint32_t freeHead;

  // False when the reserved slot cannot be allocated (the pool then hands out nothing).
  bool Construct(MemoryTag label);
  // 0 when no slot is left or the array cannot grow (reported).
  uint32_t Allocate();
  uint32_t AllocateIndex() { return Allocate() & kVersionedIndexMask; }
  // Slots outside the array, slot 0 and slots already free are left alone.
  void Free(uint32_t index);
  void FreeIndex(uint32_t handle) { Free(handle & kVersionedIndexMask); }
  bool IsValid(uint32_t handle) const;
  // Returns every allocated slot to the free list.
  // entry point for tests' checks of the rebuilt free list; game has no caller.
  void RebuildFreeList();
  void Destroy();
};
