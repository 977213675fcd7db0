// The five operations of the engine memory pool that the audio memory uses over a caller's block.
// The pool installs them here; until it does, none are installed and a caller block cannot be used.
#pragma once

#include <cstddef>
#include <cstdint>

struct BlockAllocatorInterface {
  // (region start, region length, reserved 0) -> the allocator's state placed in the region, or null
  // when the region is too small or too large.
  void* (*create)(void* regionStart, uint32_t regionLength, uint32_t reserved);
  // (state, size) -> a block inside the region, or null.
  void* (*allocate)(void* state, uint32_t size);
  // (state, block): the block returns to the region.
  void (*free)(void* state, void* block);
  // (state, block, new size) -> the moved or grown block, or null with the old block intact.
  void* (*reallocate)(void* state, void* block, uint32_t newSize);
  // (block) -> the block's usable bytes.
  uint32_t (*usableSize)(const void* block);
};

// The installed operations, or null when none are.
const BlockAllocatorInterface* GetBlockAllocatorInterface();
// Installs the operations (null removes them). Done before the caller block is chosen.
void SetBlockAllocatorInterface(const BlockAllocatorInterface* operations);
