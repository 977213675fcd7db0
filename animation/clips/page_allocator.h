// The blob allocator that animation assets embed for their relocatable blobs: aligned pieces bumped
// from a chain of blocks, never returned one by one; the owner releases every block at once. An owner
// that knows a blob's size reserves one block for it first, so the whole blob is one contiguous run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "serialization/archives/blob_allocator.h"

// The memory label of the blocks.
constexpr MemoryTag kMemoryTagPageBlocks = 25;

struct PageBlock {
  PageBlock* next;
  uint8_t* dataStart;  // the first usable byte
  uint32_t capacity;   // usable bytes from dataStart
};

class PageAllocator final : public BlobAllocator {
 public:
  explicit PageAllocator(uint32_t defaultBlockSize = 4096) : blockSize(defaultBlockSize) {}
  ~PageAllocator() { ReleaseAll(); }
  PageAllocator(const PageAllocator&) = delete;
  PageAllocator& operator=(const PageAllocator&) = delete;

  // The next size bytes at alignment (a power of two) of the current block, or of a new block of
  // max(size, blockSize) when they do not fit; null (reported, nothing changed) when that block
  // cannot be had. The bump inside the current block is inline: readers that know the allocator is
  // this one allocate every record of a blob through it.
  void* Allocate(size_t size, size_t alignment) override { return AllocateInline(size, alignment); }
  [[gnu::always_inline]] void* AllocateInline(size_t size, size_t alignment) {
    if (currentBlock != nullptr && alignment != 0 && (alignment & (alignment - 1)) == 0) {
      const uintptr_t at = (reinterpret_cast<uintptr_t>(cursor) + (alignment - 1)) & ~uintptr_t(alignment - 1);
      const uintptr_t end = reinterpret_cast<uintptr_t>(currentBlock->dataStart) + currentBlock->capacity;
      if (at <= end && size <= end - at) {
        cursor = reinterpret_cast<uint8_t*>(at + size);
        return reinterpret_cast<void*>(at);
      }
    }
    return AllocateInNewBlock(size, alignment);
  }
  // Pieces are only released all together.
  void Free(void*) override {}
  // Starts a block of at least size usable bytes, 16-aligned, as the current one (exactly size for
  // the first block, else at least blockSize). Size 0, or a failed block, changes nothing.
  void Reserve(size_t size);
  // Frees every block and empties the chain.
  void ReleaseAll();
  // Exchanges the chains (and block sources) of two allocators.
  void Swap(PageAllocator& other);

  uint32_t BlockCount() const;
  // Whether pointer lies in the usable bytes of one of the blocks.
  bool Owns(const void* pointer) const;

  PageBlock* firstBlock = nullptr;
  PageBlock* currentBlock = nullptr;
  uint8_t* cursor = nullptr;
  uint32_t blockSize;
  // Where blocks come from: null for the relocatable region under kMemoryTagPageBlocks (tests put a
  // refusing allocator here).
  BlobAllocator* blockSource = nullptr;

 private:
  // Allocate past the current block (or with an alignment that is not a power of two).
  void* AllocateInNewBlock(size_t size, size_t alignment);
  // A block of capacity usable bytes whose data starts at alignment; null when refused.
  PageBlock* NewBlock(size_t capacity, size_t alignment);
  void Link(PageBlock* block);
};
