// BuddyAllocator: lock-free power-of-two blocks of a numbered range. It deals in offsets, not memory:
// the owner keeps the storage the offsets address (device-memory chunks of maxBlockSize, say, one per
// top-level block). Any number of threads may allocate and free at once; construction and
// destruction run alone.
//
// Levels: level 0 holds blocks of minBlockSize, each level up doubles the size, up to maxLevel whose
// blocks have maxBlockSize and never merge. A level's free blocks are the set bits of its bitmap; a
// block and its buddy share one word, so a free either takes the free buddy (merge) or marks itself
// free in one compare-and-swap, and two threads freeing a pair of buddies meet. Bits are cleared only
// by compare-and-swap and set by atomic addition only when known clear; no lock, no heap after
// Construct.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/memory_manager.h"

// Bits 0-25: the block's offset from the start of the range; bits 26-31: level + 1, 0 for a handle
// that names no block.
using BuddyHandle = uint32_t;

constexpr uint32_t kBuddyOffsetBits = 26;
constexpr uint32_t kBuddyOffsetMask = (1u << kBuddyOffsetBits) - 1;
// The handle an allocation answers when no block can be had; its level field is 0.
constexpr BuddyHandle kInvalidBuddyHandle = 0;

constexpr uint32_t BuddyHandleOffset(BuddyHandle handle) { return handle & kBuddyOffsetMask; }
constexpr uint32_t BuddyHandleLevelField(BuddyHandle handle) { return handle >> kBuddyOffsetBits; }

// Atomically clears the lowest set bit of *word and gives its number; false when the word is 0.
bool TakeLowestSetBit(uint32_t* word, uint32_t* bit);

struct BuddyLevel {
  DynamicArray<uint32_t> bitmap;  // bit i set: block i of this level is free
  int32_t freeCount;              // changed atomically; exact when no operation is in flight
  uint32_t wordCount;
  uint32_t hintWord;              // where a search starts; any value is harmless

  // Takes one free block of this level; false when none was found.
  bool TakeFreeBlock(uint32_t* index);
  // True when the buddy was free and has been taken out (the pair merges upwards); false when the
  // block has been marked free. A block that is free already is reported and left as it is (false).
  bool FreeOrTakeBuddy(uint32_t index, uint32_t buddy);
  // Sets a bit known to be clear.
  void MarkFree(uint32_t index);
};

struct BuddyLevelTable {
  // levelCount records; the count is kept in the word before the first.
  BuddyLevel* records;

  uint32_t LevelCount() const;
  // The records with cleared bitmaps of ((bits0 >> L) + 31) / 32 words; false (reported, nothing
  // kept) when their storage cannot be had.
  bool Construct(MemoryTag tag, uint8_t levelCount, uint32_t levelZeroBits);
  // Frees the bitmaps, then the record array.
  void Destroy();
};

struct BuddyAllocator {
  MemoryTag memoryTag = 0;
  BuddyLevelTable* levels = nullptr;  // null until constructed, after destruction or a refusal
  uint32_t minBlockSize = 0;
  uint32_t maxBlockSize = 0;
  uint32_t topBlockCount = 0;
  uint8_t minBlockShift = 0;
  uint8_t maxBlockShift = 0;
  uint8_t maxLevel = 0;

  BuddyAllocator() = default;
  BuddyAllocator(MemoryTag tag, uint32_t minSize, uint32_t maxSize, uint32_t count) {
    Construct(tag, minSize, maxSize, count);
  }
  ~BuddyAllocator() { Destroy(); }
  BuddyAllocator(const BuddyAllocator&) = delete;
  BuddyAllocator& operator=(const BuddyAllocator&) = delete;

  // Sizes rounded up to powers of two (the largest at least the smallest), count at least 1; the
  // top-level blocks start free. Refused (reported, levels null, every Allocate fails) when
  // count x maxBlockSize exceeds the 2^26 units the handles address, or when storage is short.
  void Construct(MemoryTag tag, uint32_t minSize, uint32_t maxSize, uint32_t count);
  void Destroy();
  bool IsReady() const { return levels != nullptr; }

  // A free block of the lowest level whose size is at least size; kInvalidBuddyHandle when none.
  BuddyHandle Allocate(uint32_t size);
  // Gives the block back, merging it with free buddies. A handle without a level is ignored; one
  // that names no block of this allocator, or a block already free, is reported and ignored.
  void Free(BuddyHandle handle);
  // minBlockSize << level; 0 for a handle without a level.
  uint32_t GetBlockSize(BuddyHandle handle) const;

  // True with a block of that level taken, splitting larger blocks as needed.
  bool AllocateAtLevel(uint8_t level, uint32_t* index);
  // Returns the block at that level and merges upwards.
  void FreeAtLevel(uint32_t index, uint8_t level);
};
