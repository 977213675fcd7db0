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

// The pieces of a search and of its usual carve, here so that a heap's front path carves without a
// call (TlsfCarveRounded16); the pool's own operations use them too.

// Index of the highest / lowest set bit (word must be non-zero).
inline int HighestBit(size_t word) { return 63 - __builtin_clzll(word); }
inline int LowestBit(uint32_t word) { return __builtin_ctz(word); }

inline void StoreSize(BlockHeader* block, size_t size) { __atomic_store_n(&block->size, size, __ATOMIC_RELAXED); }
inline void SetBlockSize(BlockHeader* block, size_t size) { StoreSize(block, size | (LoadSize(block) & kFlagBits)); }

inline uintptr_t AlignPointer(uintptr_t pointer, size_t alignment) {
  return (pointer + (alignment - 1)) & ~static_cast<uintptr_t>(alignment - 1);
}

// ---- mapping ----
inline void MappingInsert(size_t size, int* firstLevel, int* secondLevel) {
  if (size < kTlsfSmallBlockSize) {
    *firstLevel = 0;
    *secondLevel = static_cast<int>(size / (kTlsfSmallBlockSize / kTlsfSecondLevelCount));
  } else {
    int f = HighestBit(size);
    *secondLevel = static_cast<int>(size >> (f - kTlsfSecondLevelLog2)) ^ kTlsfSecondLevelCount;
    *firstLevel = f - (kTlsfFirstLevelShift - 1);
  }
}

// The smallest size that maps to the class: the inverse of MappingInsert at a class's lower bound.
inline size_t ClassMinimum(int firstLevel, int secondLevel) {
  if (firstLevel == 0) return static_cast<size_t>(secondLevel) * (kTlsfSmallBlockSize / kTlsfSecondLevelCount);
  return (static_cast<size_t>(kTlsfSecondLevelCount) + static_cast<size_t>(secondLevel))
         << (firstLevel + kTlsfFirstLevelShift - 1 - kTlsfSecondLevelLog2);
}

// The class a search starts from: requests of 32 bytes or more are rounded up to the next class
// boundary so that any block of that class is large enough.
inline void MappingSearch(size_t size, int* firstLevel, int* secondLevel) {
  if (size >= (size_t{1} << kTlsfSecondLevelLog2)) {
    size_t round = (size_t{1} << (HighestBit(size) - kTlsfSecondLevelLog2)) - 1;
    size += round;
  }
  MappingInsert(size, firstLevel, secondLevel);
}

inline BlockHeader* SearchSuitableBlock(TlsfControl* control, int* firstLevel, int* secondLevel) {
  int fl = *firstLevel;
  int sl = *secondLevel;
  if (fl >= kTlsfFirstLevelCount) return nullptr;
  uint32_t secondMap = control->secondLevelBitmap[fl] & (~uint32_t{0} << sl);
  if (secondMap == 0) {
    uint32_t firstMap = fl + 1 >= 32 ? 0 : control->firstLevelBitmap & (~uint32_t{0} << (fl + 1));
    if (firstMap == 0) return nullptr;
    fl = LowestBit(firstMap);
    *firstLevel = fl;
    secondMap = control->secondLevelBitmap[fl];
  }
  sl = LowestBit(secondMap);
  *secondLevel = sl;
  return control->blocks[fl][sl];
}

inline void InsertFreeBlock(TlsfControl* control, BlockHeader* block, int fl, int sl) {
  BlockHeader* current = control->blocks[fl][sl];
  block->nextFree = current;
  block->prevFree = &control->nullBlock;
  current->prevFree = block;
  control->blocks[fl][sl] = block;
  control->firstLevelBitmap |= uint32_t{1} << fl;
  control->secondLevelBitmap[fl] |= uint32_t{1} << sl;
}

// A search's usual outcome splits the head of a large free list twice (a leading gap, then the
// request) and puts the remainder back at that list's head. When the remainder maps to the same list,
// that list's links are handed from the block to the remainder in place, without the unlink, the
// mappings and the bitmap updates; the blocks, their sizes and every list end up exactly as the
// separate steps leave them. Null, with nothing changed, when those steps would do something else:
// the block leaves no remainder big enough to be a block, the remainder falls into another list, or
// the gap falls into this one.
[[gnu::always_inline]] inline void* CarveFromListHead(TlsfControl* control, BlockHeader* block, int fl, int sl,
                                                      size_t gap, size_t size) {
  size_t blockSize = BlockSize(block);
  // The gap, when there is one, becomes a free block of gap - overhead bytes; the request must then
  // leave a remainder large enough to be a block of its own.
  if (blockSize < gap + size + sizeof(BlockHeader)) return nullptr;
  size_t remainderSize = blockSize - gap - size - kTlsfBlockHeaderOverhead;
  // The block's size maps to its list, and the smaller remainder maps to the same one exactly when it
  // is at least that class's smallest size.
  if (remainderSize < ClassMinimum(fl, sl)) return nullptr;
  int gapFl = 0, gapSl = 0;
  if (gap != 0) {
    MappingInsert(gap - kTlsfBlockHeaderOverhead, &gapFl, &gapSl);
    if (gapFl == fl && gapSl == sl) return nullptr;
  }
  BlockHeader* after = block->nextFree;
  BlockHeader* next = BlockNext(block);
  BlockHeader* used = block;
  if (gap != 0) {
    SetBlockSize(block, gap - kTlsfBlockHeaderOverhead);
    used = OffsetToBlock(BlockToPointer(block), static_cast<intptr_t>(gap - 2 * kTlsfBlockHeaderOverhead));
    used->prevPhysical = block;
    StoreSize(used, size | kPrevFreeBit);
  } else {
    StoreSize(used, size | (LoadSize(block) & kPrevFreeBit));
  }
  BlockHeader* remainder = OffsetToBlock(BlockToPointer(used), static_cast<intptr_t>(size - kTlsfBlockHeaderOverhead));
  StoreSize(remainder, remainderSize | kFreeBit);
  next->prevPhysical = remainder;
  // The block was its list's head: the remainder takes its place there.
  remainder->nextFree = after;
  remainder->prevFree = &control->nullBlock;
  after->prevFree = remainder;
  control->blocks[fl][sl] = remainder;
  if (gap != 0) InsertFreeBlock(control, block, gapFl, gapSl);
  return BlockToPointer(used);
}

// The head of the first list at or above the class of size, left on its list; null when nothing fits.
[[gnu::always_inline]] inline BlockHeader* FindFree(TlsfControl* control, size_t size, int* fl, int* sl) {
  if (size == 0) return nullptr;
  MappingSearch(size, fl, sl);
  if (*fl >= kTlsfFirstLevelCount) return nullptr;
  BlockHeader* block = SearchSuitableBlock(control, fl, sl);
  return block == &control->nullBlock ? nullptr : block;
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
// TlsfAllocateAligned at alignment 16 for a size that is a multiple of 16 from 32 to
// kTlsfRounded16Maximum, without the roundings that leave such a size unchanged: the heaps' medium
// requests, rounded before they come here.
constexpr size_t kTlsfRounded16Maximum = kTlsfBlockSizeMax / 2;
void* TlsfAllocateRounded16(TlsfPool pool, size_t size);
// The usual outcome of TlsfAllocateRounded16, inlined: the block carved from the head of the list
// the search finds, with that list's links handed to the remainder. Null, with nothing changed, when
// the request would take another path or fail: TlsfAllocateRounded16 then decides.
[[gnu::always_inline]] inline void* TlsfCarveRounded16(TlsfPool pool, size_t size) {
  using namespace tlsf_detail;
  constexpr size_t kGapMinimum = sizeof(BlockHeader);
  int fl = 0, sl = 0;
  BlockHeader* block = FindFree(pool, size + 16 + kGapMinimum, &fl, &sl);
  if (block == nullptr) return nullptr;
  // A block is aligned or one granule short; the latter leaves a gap of the minimum free block and
  // that granule, as the general rule gives.
  size_t gap = reinterpret_cast<uintptr_t>(BlockToPointer(block)) % 16 == 0 ? 0 : kGapMinimum + kTlsfAlignSize;
  return CarveFromListHead(pool, block, fl, sl, gap, size);
}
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
// The one-load form of TlsfLooksUsedBlock, for a free path whose blocks get TlsfIsUsedBlock's check
// before they go back to the pool: the block's own size word only (used, a whole number of granules
// from minimum to maximum bytes, ending inside the pool), not its neighbours', whose cache lines a
// free would otherwise pull in. The block's size when it passes, else 0.
inline size_t TlsfUsedBlockSizeIn(TlsfPool pool, size_t bytes, const void* pointer, size_t minimum, size_t maximum) {
  using namespace tlsf_detail;
  uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
  uintptr_t first = reinterpret_cast<uintptr_t>(pool) + kTlsfControlSize - kTlsfBlockHeaderOverhead + kTlsfBlockStartOffset;
  uintptr_t end = reinterpret_cast<uintptr_t>(pool) + bytes;
  if (address < first || address >= end) return 0;
  size_t word = LoadSize(BlockFromPointer(pointer));
  size_t size = word & ~kFlagBits;
  if ((word & kFreeBit) != 0 || size - minimum > maximum - minimum || size % kTlsfAlignSize != 0 || size > end - address) {
    return 0;
  }
  return size;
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
