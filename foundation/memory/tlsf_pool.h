// Two-level segregated-fit pools (TLSF), the allocator inside
// each region of a RegionHeap. A pool is a control structure at the start of a memory
// range followed by the blocks; allocation and freeing are O(1): a size maps to a first-level class
// (its highest set bit) and one of 32 second-level classes, two bitmaps find the first non-empty
// free list at or above the request's class, and a freed block merges at once with free neighbours.
//
// 64-bit layout (a 32-bit build would use 4-byte words throughout): header words are pointer-sized,
// the granularity is 8 bytes, a used block costs one 8-byte size word, the minimum block is 24 bytes
// and the largest 1 GiB. Blocks below 256 bytes all sit in first-level class 0 (second level =
// size / 8); above, f = highest set bit gives (f - 7, (size >> (f - 5)) xor 32).
//
// Not thread-safe: the caller serialises every operation on one pool.
#pragma once

#include <cstddef>
#include <cstdint>

struct TlsfControl;
using TlsfPool = TlsfControl*;

namespace tlsf_detail {
// Block header as laid out in memory: prevPhysical lives in the last word of the previous block and is
// valid only while that block is free; nextFree/prevFree are the first two body words of a free block.
struct BlockHeader {
  BlockHeader* prevPhysical;
  size_t size;  // bit 0: this block is free; bit 1: the previous block is free
  BlockHeader* nextFree;
  BlockHeader* prevFree;
};
constexpr int Log2(size_t value) { return value <= 1 ? 0 : 1 + Log2(value / 2); }
}  // namespace tlsf_detail

// Allocation granularity: pointer-sized words.
constexpr size_t kTlsfAlignSize = sizeof(void*);
constexpr int kTlsfAlignSizeLog2 = tlsf_detail::Log2(kTlsfAlignSize);
// 32 second-level classes per first-level class.
constexpr int kTlsfSecondLevelLog2 = 5;
constexpr int kTlsfSecondLevelCount = 1 << kTlsfSecondLevelLog2;
// Sizes below kTlsfSmallBlockSize all map to first-level class 0, in steps of the granularity.
constexpr int kTlsfFirstLevelShift = kTlsfSecondLevelLog2 + kTlsfAlignSizeLog2;
constexpr size_t kTlsfSmallBlockSize = size_t{1} << kTlsfFirstLevelShift;
// The largest block (and pool): 1 GiB.
constexpr int kTlsfFirstLevelMax = 30;
constexpr int kTlsfFirstLevelCount = kTlsfFirstLevelMax - kTlsfFirstLevelShift + 1;
// Header words: a used block pays for its size word; the previous-block pointer overlaps the
// previous block's last word.
constexpr size_t kTlsfBlockHeaderOverhead = sizeof(size_t);
constexpr size_t kTlsfBlockStartOffset = offsetof(tlsf_detail::BlockHeader, size) + sizeof(size_t);
constexpr size_t kTlsfBlockSizeMin = sizeof(tlsf_detail::BlockHeader) - sizeof(tlsf_detail::BlockHeader*);
constexpr size_t kTlsfBlockSizeMax = size_t{1} << kTlsfFirstLevelMax;
// The pool loses the first block's size word and the zero-sized sentinel block's size word.
constexpr size_t kTlsfPoolOverhead = 2 * kTlsfBlockHeaderOverhead;

// The control structure that TlsfCreatePool puts at the start of the memory.
struct TlsfControl {
  tlsf_detail::BlockHeader nullBlock;  // empty-list sentinel, linked to itself
  uint32_t firstLevelBitmap;
  uint32_t secondLevelBitmap[kTlsfFirstLevelCount];
  tlsf_detail::BlockHeader* blocks[kTlsfFirstLevelCount][kTlsfSecondLevelCount];
};
constexpr size_t kTlsfControlSize = (sizeof(TlsfControl) + kTlsfAlignSize - 1) & ~(kTlsfAlignSize - 1);

static_assert(kTlsfFirstLevelCount <= 32, "one 32-bit first-level bitmap");
static_assert(kTlsfSecondLevelCount <= 32, "32-bit second-level bitmaps");
static_assert(alignof(TlsfControl) <= kTlsfAlignSize);

namespace tlsf_detail {
constexpr size_t kFreeBit = 1;
constexpr size_t kPrevFreeBit = 2;
constexpr size_t kFlagBits = kFreeBit | kPrevFreeBit;

// The size word is read and written as a relaxed atomic: a heap's thread cache reads a used block's
// own word without the heap's lock while a neighbour's free or allocation sets its previous-free bit.
// On the targets here these are plain loads and stores. The readers are here so that a heap's free
// path checks a block without a call.
inline size_t LoadSize(const BlockHeader* block) { return __atomic_load_n(&block->size, __ATOMIC_RELAXED); }
inline size_t BlockSize(const BlockHeader* block) { return LoadSize(block) & ~kFlagBits; }
inline bool IsFree(const BlockHeader* block) { return (LoadSize(block) & kFreeBit) != 0; }
inline bool IsPrevFree(const BlockHeader* block) { return (LoadSize(block) & kPrevFreeBit) != 0; }
inline BlockHeader* BlockFromPointer(const void* pointer) {
  return reinterpret_cast<BlockHeader*>(reinterpret_cast<uintptr_t>(pointer) - kTlsfBlockStartOffset);
}
inline void* BlockToPointer(const BlockHeader* block) {
  return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(block) + kTlsfBlockStartOffset);
}
inline BlockHeader* OffsetToBlock(const void* pointer, intptr_t offset) {
  return reinterpret_cast<BlockHeader*>(reinterpret_cast<intptr_t>(pointer) + offset);
}
// The next physical block's header starts in this block's last word.
inline BlockHeader* BlockNext(const BlockHeader* block) {
  return OffsetToBlock(BlockToPointer(block), static_cast<intptr_t>(BlockSize(block) - kTlsfBlockHeaderOverhead));
}

inline bool CheckUsedBlock(TlsfPool pool, size_t bytes, const void* pointer, bool checkPrevious) {
  uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
  uintptr_t first = reinterpret_cast<uintptr_t>(pool) + kTlsfControlSize - kTlsfBlockHeaderOverhead + kTlsfBlockStartOffset;
  uintptr_t end = reinterpret_cast<uintptr_t>(pool) + bytes;
  if (address % kTlsfAlignSize != 0 || address < first || address >= end) return false;
  const BlockHeader* block = BlockFromPointer(pointer);
  size_t size = BlockSize(block);
  if (IsFree(block) || size < kTlsfBlockSizeMin || size % kTlsfAlignSize != 0 || size > end - address) return false;
  // The successor's header lies inside the range; it must know this block as used.
  const BlockHeader* next = BlockNext(block);
  if (IsPrevFree(next)) return false;
  size_t nextSize = BlockSize(next);
  uintptr_t nextStart = reinterpret_cast<uintptr_t>(BlockToPointer(next));
  if (nextSize != 0 && (nextSize % kTlsfAlignSize != 0 || nextStart > end || nextSize > end - nextStart)) return false;
  if (checkPrevious && IsPrevFree(block)) {
    // A free predecessor links to this block through its own size.
    uintptr_t previous = reinterpret_cast<uintptr_t>(block->prevPhysical);
    if (previous < first - kTlsfBlockStartOffset || previous >= reinterpret_cast<uintptr_t>(block)) return false;
    if (!IsFree(block->prevPhysical) || BlockNext(block->prevPhysical) != block) return false;
  }
  return true;
}
}  // namespace tlsf_detail

// Bytes of pool that a memory range of `bytes` bytes yields behind the control structure (0 when the
// range is too small); a pool of fewer than kTlsfBlockSizeMin bytes or of kTlsfBlockSizeMax or more is
// refused (a free block of the largest size has no class).
size_t TlsfPoolBytesFor(size_t bytes);
// The smallest memory range TlsfCreatePool accepts.
constexpr size_t kTlsfMinimumMemory = kTlsfControlSize + kTlsfPoolOverhead + kTlsfBlockSizeMin;

// Puts the control structure at `memory` (aligned to kTlsfAlignSize) and one free block over the rest.
// Null when the range cannot hold a pool.
TlsfPool TlsfCreatePool(void* memory, size_t bytes);

// A block of at least size bytes at the alignment (a power of two), or null. Size 0 gives null.
void* TlsfAllocate(TlsfPool pool, size_t size);
void* TlsfAllocateAligned(TlsfPool pool, size_t alignment, size_t size);
// Frees a block of this pool, merging it with its free neighbours. Null does nothing.
void TlsfFree(TlsfPool pool, void* pointer);
// Resizes in place (trimmed, or grown into a free successor) when the pointer already has the
// alignment; otherwise moves inside the pool, copying min(old block size, request). Null when the
// pool has no room (the old block is untouched) or the request exceeds kTlsfBlockSizeMax.
// Null pointer: as TlsfAllocateAligned; size 0: frees and returns null.
void* TlsfReallocateAligned(TlsfPool pool, void* pointer, size_t alignment, size_t size);
// Whether pointer is the start of a used block of the pool made over `bytes` bytes at the pool's
// address: a freed block (a second free), an address inside a block or outside the range is not. A
// check of the block's header and its neighbours' links, not a walk: memory that a caller has
// scribbled over can still pass.
inline bool TlsfIsUsedBlock(TlsfPool pool, size_t bytes, const void* pointer) {
  return tlsf_detail::CheckUsedBlock(pool, bytes, pointer, true);
}
// TlsfIsUsedBlock without the check of a free predecessor's link: the part that the owner of a used
// block may run while other threads run pool operations beside it (size words are accessed
// atomically; a free predecessor's link word is not).
inline bool TlsfLooksUsedBlock(TlsfPool pool, size_t bytes, const void* pointer) {
  return tlsf_detail::CheckUsedBlock(pool, bytes, pointer, false);
}
// The usable size of a used block: its size word without the two flag bits. The owner of a used block
// may ask while other threads run pool operations.
inline size_t TlsfBlockSize(const void* pointer) {
  return pointer != nullptr ? tlsf_detail::BlockSize(tlsf_detail::BlockFromPointer(pointer)) : 0;
}

// The free-list structure: bitmaps agree with the lists, every listed block is free, in the class its
// size maps to, with no free physical neighbour. Reports each fault (flags 0x11); true when none.
bool TlsfCheckIntegrity(TlsfPool pool);
// Visits every block of the pool in address order. The walk itself checks the physical chain (flags,
// previous-block links, sizes summing to the pool); true when it is sound. Null walker: only checks.
using TlsfWalker = void (*)(void* pointer, size_t size, bool used, void* userData);
bool TlsfWalkPool(TlsfPool pool, TlsfWalker walker, void* userData);
