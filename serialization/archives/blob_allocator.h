// The allocator interface of relocatable records. Every record of a blob is allocated through one;
// records linked by relative offsets must lie within 2 GiB of each other, so the allocators that
// serve them take their memory from the one reserved relocatable region (relocatable_region.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/memory/memory_manager.h"

class BlobAllocator {
 public:
  // A block of size bytes at alignment (a power of two), or null when there is none (the
  // allocator reports).
  virtual void* Allocate(size_t size, size_t alignment) = 0;
  // Releases a block from Allocate; null is ignored.
  virtual void Free(void* block) = 0;

  static void FreeIfPresent(void* block, BlobAllocator& allocator) {
    if (block != nullptr) allocator.Free(block);
  }
  // count 4-byte words at alignment, each set to value; null for count 0 or when there is no room
  // (reported).
  static uint32_t* NewFilledWords(BlobAllocator& allocator, size_t count, uint32_t value, size_t alignment);
  // A two-block record (a count and a relative offset at byte 4 to its storage): frees the storage
  // when referenced, then the record. Null does nothing.
  static void FreeWithChild(void* record, BlobAllocator& allocator);

 protected:
  ~BlobAllocator() = default;
};

// The allocator a graph node embeds, or one evaluation uses: the interface plus a memory label, served
// from the relocatable region.
class RegionBlobAllocator final : public BlobAllocator {
 public:
  explicit RegionBlobAllocator(MemoryTag memoryLabel) : label(memoryLabel) {}
  void* Allocate(size_t size, size_t alignment) override;
  void Free(void* block) override;

  MemoryTag label;
};

// Hands out consecutive pieces of one given block; fails (reported) when a request does not fit.
// Freeing is a no-op: the block is released as a whole by its owner.
class FixedBlockAllocator final : public BlobAllocator {
 public:
  FixedBlockAllocator(void* blockStart, size_t blockSize) : start(static_cast<uint8_t*>(blockStart)), size(blockSize) {}
  void* Allocate(size_t size, size_t alignment) override;
  void Free(void*) override {}

  uint8_t* start;
  size_t cursor = 0;
  size_t size;
};
