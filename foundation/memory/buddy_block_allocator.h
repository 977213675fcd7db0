// BuddyBlockAllocator: a lock-free power-of-two block allocator over an address space of chunkCount
// chunks of chunkSize bytes (at most 64 MiB). It hands out offsets, not memory: the owner maps them
// onto its own storage (device-memory chunks, say). A block never crosses a chunk.
//
// A block is named by a 32-bit code: bits 0-25 the byte offset, bits 26-31 the size class + 1 (class
// c is minimumBlock << c bytes). Free blocks of each class are bits of a bitmap in which a block and
// its buddy share one word, so a free either merges with its buddy or marks itself free in one
// atomic step, and concurrent frees of two buddies always meet and merge. Blocks are taken lowest
// address first; threads that find a size class empty at the same moment may each split a larger
// block, so concurrent use can spread blocks over more chunks than one thread would.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/memory/memory_manager.h"

class BuddyBlockAllocator {
 public:
  static constexpr uint32_t kFailure = 0xFFFFFFFFu;
  static constexpr uint32_t kOffsetBits = 26;
  static constexpr uint32_t kOffsetMask = (1u << kOffsetBits) - 1;
  static constexpr uint64_t kAddressSpace = uint64_t{1} << kOffsetBits;

  // minimumBlock and chunkSize are rounded up to powers of two (the chunk at least one minimum
  // block), chunkCount is at least 1 and cut to what fits the 26-bit offsets. When the bitmaps
  // cannot be allocated the failure is reported and every Allocate fails.
  BuddyBlockAllocator(MemoryTag tag, uint32_t minimumBlock, uint32_t chunkSize, uint32_t chunkCount);
  ~BuddyBlockAllocator();
  BuddyBlockAllocator(const BuddyBlockAllocator&) = delete;
  BuddyBlockAllocator& operator=(const BuddyBlockAllocator&) = delete;

  bool IsReady() const { return bits_ != nullptr; }
  // A block of at least size bytes; kFailure when size exceeds the chunk size or no block is free.
  uint32_t Allocate(uint32_t size);
  // Returns the block. Codes without a size class (kFailure, 0) are ignored; a code that names no
  // block of this allocator or a block that is free already is reported and ignored.
  void Free(uint32_t code);
  // The block's size in bytes; 0 for codes without a size class.
  uint32_t BlockSize(uint32_t code) const;
  static uint32_t Offset(uint32_t code) { return code & kOffsetMask; }

  uint32_t MinimumBlock() const { return minimumBlock_; }
  uint32_t ChunkSize() const { return chunkSize_; }
  uint32_t ChunkCount() const { return chunkCount_; }
  // Free blocks of a size class at this moment (for tests and statistics).
  int32_t FreeBlockCount(int32_t sizeClass) const;

 private:
  static constexpr int kMaxClasses = 27;
  struct SizeClass {
    std::atomic<uint64_t>* words;
    uint32_t wordCount;
    uint32_t blockCount;
    std::atomic<int32_t> freeBlocks;
  };

  int32_t ClassOf(uint32_t code) const;
  uint32_t TakeBlock(int32_t sizeClass);
  void ReleaseBlock(int32_t sizeClass, uint32_t index);
  void MarkFree(int32_t sizeClass, uint32_t index);

  MemoryTag tag_;
  uint32_t minimumBlock_;
  uint32_t chunkSize_;
  uint32_t chunkCount_;
  int32_t minimumShift_;
  int32_t topClass_;
  std::atomic<uint64_t>* bits_ = nullptr;
  uint32_t totalWords_ = 0;
  SizeClass classes_[kMaxClasses];
};
