// The published TLSF operations over the 64-bit layout of tlsf_pool.h (whose inline part holds the
// mapping, the search and the usual carve): removal of free blocks, split and merge, aligned
// allocation with a leading free gap, in-place reallocation, the structural check and the physical
// walk.
#include "foundation/memory/tlsf_pool.h"

#include <cstring>

#include "foundation/reporting/report.h"

using namespace tlsf_detail;

namespace {

static_assert(kTlsfBlockStartOffset == 2 * sizeof(size_t));
static_assert(kTlsfBlockSizeMin >= 2 * sizeof(void*), "a free block holds its two list links");
static_assert(kTlsfBlockSizeMin % kTlsfAlignSize == 0);
static_assert(kTlsfControlSize % kTlsfAlignSize == 0);

// ---- block header access (the reading side is in the header) ----
inline bool IsLast(const BlockHeader* block) { return BlockSize(block) == 0; }
inline void SetFree(BlockHeader* block) { StoreSize(block, LoadSize(block) | kFreeBit); }
inline void SetUsed(BlockHeader* block) { StoreSize(block, LoadSize(block) & ~kFreeBit); }
inline void SetPrevFree(BlockHeader* block) { StoreSize(block, LoadSize(block) | kPrevFreeBit); }
inline void SetPrevUsed(BlockHeader* block) { StoreSize(block, LoadSize(block) & ~kPrevFreeBit); }

inline BlockHeader* BlockPrevious(const BlockHeader* block) { return block->prevPhysical; }
inline BlockHeader* LinkNext(BlockHeader* block) {
  BlockHeader* next = BlockNext(block);
  next->prevPhysical = block;
  return next;
}
inline void MarkAsFree(BlockHeader* block) {
  BlockHeader* next = LinkNext(block);
  SetPrevFree(next);
  SetFree(block);
}
inline void MarkAsUsed(BlockHeader* block) {
  BlockHeader* next = BlockNext(block);
  SetPrevUsed(next);
  SetUsed(block);
}

inline size_t AlignUp(size_t value, size_t alignment) { return (value + (alignment - 1)) & ~(alignment - 1); }
inline size_t AlignDown(size_t value, size_t alignment) { return value - (value & (alignment - 1)); }

// A request rounded to the alignment (at least the granularity) with the minimum block size; 0 for
// size 0 and for requests the pool can never serve.
size_t AdjustRequestSize(size_t size, size_t alignment) {
  if (size == 0 || size >= kTlsfBlockSizeMax) return 0;
  size_t aligned = AlignUp(size, alignment < kTlsfAlignSize ? kTlsfAlignSize : alignment);
  if (aligned > kTlsfBlockSizeMax) return 0;
  return aligned < kTlsfBlockSizeMin ? kTlsfBlockSizeMin : aligned;
}

// ---- free lists ----
void RemoveFreeBlock(TlsfControl* control, BlockHeader* block, int fl, int sl) {
  BlockHeader* prev = block->prevFree;
  BlockHeader* next = block->nextFree;
  next->prevFree = prev;
  prev->nextFree = next;
  if (control->blocks[fl][sl] == block) {
    control->blocks[fl][sl] = next;
    if (next == &control->nullBlock) {
      control->secondLevelBitmap[fl] &= ~(uint32_t{1} << sl);
      if (control->secondLevelBitmap[fl] == 0) control->firstLevelBitmap &= ~(uint32_t{1} << fl);
    }
  }
}

void BlockRemove(TlsfControl* control, BlockHeader* block) {
  int fl, sl;
  MappingInsert(BlockSize(block), &fl, &sl);
  RemoveFreeBlock(control, block, fl, sl);
}

void BlockInsert(TlsfControl* control, BlockHeader* block) {
  int fl, sl;
  MappingInsert(BlockSize(block), &fl, &sl);
  InsertFreeBlock(control, block, fl, sl);
}

// ---- split and merge ----
bool CanSplit(const BlockHeader* block, size_t size) { return BlockSize(block) >= sizeof(BlockHeader) + size; }

// Cuts `size` bytes off the front of the block; returns the remainder, marked free (not listed).
BlockHeader* BlockSplit(BlockHeader* block, size_t size) {
  BlockHeader* remaining = OffsetToBlock(BlockToPointer(block), static_cast<intptr_t>(size - kTlsfBlockHeaderOverhead));
  size_t remainingSize = BlockSize(block) - (size + kTlsfBlockHeaderOverhead);
  SetBlockSize(remaining, remainingSize);
  SetBlockSize(block, size);
  MarkAsFree(remaining);
  return remaining;
}

// Absorbs `block` into its physical predecessor `prev`.
BlockHeader* BlockAbsorb(BlockHeader* prev, BlockHeader* block) {
  StoreSize(prev, LoadSize(prev) + BlockSize(block) + kTlsfBlockHeaderOverhead);
  LinkNext(prev);
  return prev;
}

BlockHeader* MergePrevious(TlsfControl* control, BlockHeader* block) {
  if (IsPrevFree(block)) {
    BlockHeader* prev = BlockPrevious(block);
    BlockRemove(control, prev);
    block = BlockAbsorb(prev, block);
  }
  return block;
}

BlockHeader* MergeNext(TlsfControl* control, BlockHeader* block) {
  BlockHeader* next = BlockNext(block);
  if (IsFree(next)) {
    BlockRemove(control, next);
    block = BlockAbsorb(block, next);
  }
  return block;
}

// A free block (already off its list) keeps `size` bytes; the rest goes back to the lists.
void TrimFree(TlsfControl* control, BlockHeader* block, size_t size) {
  if (CanSplit(block, size)) {
    BlockHeader* remaining = BlockSplit(block, size);
    LinkNext(block);
    SetPrevFree(remaining);
    BlockInsert(control, remaining);
  }
}

// A used block keeps `size` bytes; the rest is freed and merged with a free successor.
void TrimUsed(TlsfControl* control, BlockHeader* block, size_t size) {
  if (CanSplit(block, size)) {
    BlockHeader* remaining = BlockSplit(block, size);
    SetPrevUsed(remaining);
    remaining = MergeNext(control, remaining);
    BlockInsert(control, remaining);
  }
}

// Gives the first `size` bytes of a free block (off its list) back to the lists as a block of their
// own and returns the block behind them.
BlockHeader* TrimFreeLeading(TlsfControl* control, BlockHeader* block, size_t size) {
  BlockHeader* remaining = block;
  if (CanSplit(block, size)) {
    remaining = BlockSplit(block, size - kTlsfBlockHeaderOverhead);
    SetPrevFree(remaining);
    LinkNext(block);
    BlockInsert(control, block);
  }
  return remaining;
}

void* PrepareUsed(TlsfControl* control, BlockHeader* block, size_t size) {
  if (block == nullptr) return nullptr;
  TrimFree(control, block, size);
  MarkAsUsed(block);
  return BlockToPointer(block);
}

bool IsPowerOfTwo(size_t value) { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace

size_t TlsfPoolBytesFor(size_t bytes) {
  if (bytes < kTlsfControlSize + kTlsfPoolOverhead) return 0;
  size_t poolBytes = AlignDown(bytes - kTlsfControlSize - kTlsfPoolOverhead, kTlsfAlignSize);
  // A free block of exactly kTlsfBlockSizeMax would map to a first-level class past the table.
  if (poolBytes < kTlsfBlockSizeMin || poolBytes >= kTlsfBlockSizeMax) return 0;
  return poolBytes;
}

TlsfPool TlsfCreatePool(void* memory, size_t bytes) {
  if (memory == nullptr || reinterpret_cast<uintptr_t>(memory) % kTlsfAlignSize != 0) return nullptr;
  size_t poolBytes = TlsfPoolBytesFor(bytes);
  if (poolBytes == 0) return nullptr;

  TlsfControl* control = static_cast<TlsfControl*>(memory);
  control->nullBlock.nextFree = &control->nullBlock;
  control->nullBlock.prevFree = &control->nullBlock;
  control->nullBlock.prevPhysical = nullptr;
  control->nullBlock.size = 0;
  control->firstLevelBitmap = 0;
  for (int i = 0; i < kTlsfFirstLevelCount; ++i) {
    control->secondLevelBitmap[i] = 0;
    for (int j = 0; j < kTlsfSecondLevelCount; ++j) control->blocks[i][j] = &control->nullBlock;
  }

  // The first block's header starts one word before the pool: its prevPhysical word lies in the
  // control structure's tail and is never used, because its previous-free bit is never set.
  char* pool = static_cast<char*>(memory) + kTlsfControlSize;
  BlockHeader* block = OffsetToBlock(pool, -static_cast<intptr_t>(kTlsfBlockHeaderOverhead));
  block->size = 0;
  SetBlockSize(block, poolBytes);
  SetFree(block);
  SetPrevUsed(block);
  BlockInsert(control, block);
  // The zero-sized used sentinel ends the physical chain.
  BlockHeader* next = LinkNext(block);
  next->size = 0;
  SetUsed(next);
  SetPrevFree(next);
  return control;
}

void* TlsfAllocate(TlsfPool pool, size_t size) {
  size_t adjusted = AdjustRequestSize(size, kTlsfAlignSize);
  int fl = 0, sl = 0;
  BlockHeader* block = FindFree(pool, adjusted, &fl, &sl);
  if (block == nullptr) return nullptr;
  if (void* carved = CarveFromListHead(pool, block, fl, sl, 0, adjusted)) return carved;
  RemoveFreeBlock(pool, block, fl, sl);
  return PrepareUsed(pool, block, adjusted);
}

namespace {
// An allocation at an alignment above the granularity (a power of two), inlined into its caller so
// that the heaps' usual alignment is folded in as a constant.
constexpr size_t kGapMinimum = sizeof(BlockHeader);

// The search and the carve for a request already adjusted, with withGap the room searched for: the
// request, the worst misalignment and a leading gap big enough to be a free block.
[[gnu::always_inline]] inline void* AllocateAdjustedWithGap(TlsfControl* control, size_t alignment, size_t adjusted,
                                                            size_t withGap) {
  int fl = 0, sl = 0;
  BlockHeader* block = FindFree(control, withGap, &fl, &sl);
  if (block == nullptr) return nullptr;
  uintptr_t pointer = reinterpret_cast<uintptr_t>(BlockToPointer(block));
  uintptr_t aligned = AlignPointer(pointer, alignment);
  size_t gap = aligned - pointer;
  if (alignment == 2 * kTlsfAlignSize) {
    // Block pointers are multiples of the granularity, so a block is aligned or one granule short;
    // for the latter the general rule (the next branch) gives a gap of the minimum free block and
    // that granule. Known here, the gap block's class is known to the compiler too.
    gap = gap == 0 ? 0 : kGapMinimum + kTlsfAlignSize;
  } else if (gap != 0 && gap < kGapMinimum) {
    // A gap too small to be a free block of its own moves the block to the next aligned position.
    size_t gapRemain = kGapMinimum - gap;
    size_t offset = gapRemain > alignment ? gapRemain : alignment;
    aligned = AlignPointer(aligned + offset, alignment);
    gap = aligned - pointer;
  }
  if (void* carved = CarveFromListHead(control, block, fl, sl, gap, adjusted)) return carved;
  RemoveFreeBlock(control, block, fl, sl);
  if (gap != 0) block = TrimFreeLeading(control, block, gap);
  return PrepareUsed(control, block, adjusted);
}

[[gnu::always_inline]] inline void* AllocateWithGap(TlsfControl* control, size_t alignment, size_t size) {
  size_t adjusted = AdjustRequestSize(size, kTlsfAlignSize);
  if (adjusted == 0) return nullptr;
  if (adjusted > kTlsfBlockSizeMax - alignment - kGapMinimum) return nullptr;
  size_t withGap = AdjustRequestSize(adjusted + alignment + kGapMinimum, alignment);
  if (withGap == 0) return nullptr;
  return AllocateAdjustedWithGap(control, alignment, adjusted, withGap);
}
}  // namespace

void* TlsfAllocateRounded16(TlsfPool pool, size_t size) {
  // A multiple of 16 from 32 up is its own adjusted request, and with the gap's room added it stays
  // a multiple of 16: both roundings of the general path leave these sizes as they are.
  return AllocateAdjustedWithGap(pool, 16, size, size + 16 + kGapMinimum);
}

void* TlsfAllocateAligned(TlsfPool pool, size_t alignment, size_t size) {
  // The heaps' medium blocks ask for 16 bytes.
  if (alignment == 16) return AllocateWithGap(pool, 16, size);
  if (!IsPowerOfTwo(alignment)) return nullptr;
  if (alignment <= kTlsfAlignSize) return TlsfAllocate(pool, size);
  return AllocateWithGap(pool, alignment, size);
}

void TlsfFree(TlsfPool pool, void* pointer) {
  if (pointer == nullptr) return;
  BlockHeader* block = BlockFromPointer(pointer);
  if (IsFree(block)) {
    ENGINE_REPORT(kReportDataError, "TLSF: block %p freed twice", pointer);
    return;
  }
  MarkAsFree(block);
  block = MergePrevious(pool, block);
  block = MergeNext(pool, block);
  BlockInsert(pool, block);
}

void* TlsfReallocateAligned(TlsfPool pool, void* pointer, size_t alignment, size_t size) {
  if (pointer == nullptr) return TlsfAllocateAligned(pool, alignment, size);
  if (size == 0) {
    TlsfFree(pool, pointer);
    return nullptr;
  }
  if (!IsPowerOfTwo(alignment) || size > kTlsfBlockSizeMax) return nullptr;
  // The request: the size rounded to the alignment, then to the granularity with the minimum.
  size_t request = AdjustRequestSize(AlignUp(size, alignment), kTlsfAlignSize);
  if (request == 0) return nullptr;

  BlockHeader* block = BlockFromPointer(pointer);
  BlockHeader* next = BlockNext(block);
  size_t current = BlockSize(block);
  size_t combined = current + BlockSize(next) + kTlsfBlockHeaderOverhead;
  bool aligned = (reinterpret_cast<uintptr_t>(pointer) & (alignment - 1)) == 0;
  bool fits = request <= current || (IsFree(next) && request <= combined);
  if (aligned && fits) {
    if (request > current) {
      MergeNext(pool, block);
      MarkAsUsed(block);
    }
    TrimUsed(pool, block, request);
    return pointer;
  }
  void* moved = TlsfAllocateAligned(pool, alignment, request);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, pointer, current < request ? current : request);
  TlsfFree(pool, pointer);
  return moved;
}

bool TlsfCheckIntegrity(TlsfPool pool) {
  TlsfControl* control = pool;
  bool sound = true;
  auto fault = [&sound, control](const char* what, int fl, int sl) {
    ENGINE_REPORT(kReportDataError, "TLSF pool %p: %s (class %d/%d)", static_cast<void*>(control), what, fl, sl);
    sound = false;
  };
  for (int fl = 0; fl < kTlsfFirstLevelCount; ++fl) {
    bool firstBit = (control->firstLevelBitmap & (uint32_t{1} << fl)) != 0;
    uint32_t secondMap = control->secondLevelBitmap[fl];
    if (!firstBit && secondMap != 0) fault("second-level bitmap set without its first-level bit", fl, -1);
    if (firstBit && secondMap == 0) fault("first-level bit set over an empty second-level bitmap", fl, -1);
    for (int sl = 0; sl < kTlsfSecondLevelCount; ++sl) {
      bool secondBit = (secondMap & (uint32_t{1} << sl)) != 0;
      BlockHeader* block = control->blocks[fl][sl];
      if (!secondBit) {
        if (block != &control->nullBlock) fault("list not empty although its bit is clear", fl, sl);
        continue;
      }
      if (block == &control->nullBlock) fault("list empty although its bit is set", fl, sl);
      size_t guard = 0;
      for (; block != &control->nullBlock; block = block->nextFree) {
        if (++guard > (kTlsfBlockSizeMax / kTlsfBlockSizeMin)) {
          fault("free list does not end", fl, sl);
          break;
        }
        if (!IsFree(block)) fault("listed block not marked free", fl, sl);
        if (IsPrevFree(block)) fault("listed block has a free predecessor (not merged)", fl, sl);
        BlockHeader* next = BlockNext(block);
        if (IsFree(next)) fault("listed block has a free successor (not merged)", fl, sl);
        if (!IsPrevFree(next)) fault("successor of a free block not marked previous-free", fl, sl);
        if (BlockSize(block) < kTlsfBlockSizeMin) fault("free block below the minimum size", fl, sl);
        int blockFl, blockSl;
        MappingInsert(BlockSize(block), &blockFl, &blockSl);
        if (blockFl != fl || blockSl != sl) fault("free block in the wrong list", fl, sl);
        if (block->nextFree->prevFree != block && block->nextFree != &control->nullBlock) {
          fault("broken free-list back link", fl, sl);
        }
      }
    }
  }
  return sound;
}

bool TlsfWalkPool(TlsfPool pool, TlsfWalker walker, void* userData) {
  char* start = reinterpret_cast<char*>(pool) + kTlsfControlSize;
  BlockHeader* block = OffsetToBlock(start, -static_cast<intptr_t>(kTlsfBlockHeaderOverhead));
  bool sound = true;
  bool previousFree = false;
  BlockHeader* previous = nullptr;
  size_t total = 0;
  size_t limit = kTlsfBlockSizeMax + kTlsfPoolOverhead;
  while (block != nullptr && !IsLast(block)) {
    size_t size = BlockSize(block);
    if (IsPrevFree(block) != previousFree || (previousFree && BlockPrevious(block) != previous)) {
      ENGINE_REPORT(kReportDataError, "TLSF pool %p: block %p has a wrong previous-block state",
                    static_cast<void*>(pool), BlockToPointer(block));
      sound = false;
    }
    if (previousFree && IsFree(block)) {
      ENGINE_REPORT(kReportDataError, "TLSF pool %p: adjacent free blocks at %p", static_cast<void*>(pool),
                    BlockToPointer(block));
      sound = false;
    }
    if (size < kTlsfBlockSizeMin || size % kTlsfAlignSize != 0 || total + size > limit) {
      ENGINE_REPORT(kReportDataError, "TLSF pool %p: block %p has a bad size %zu", static_cast<void*>(pool),
                    BlockToPointer(block), size);
      return false;
    }
    if (walker != nullptr) walker(BlockToPointer(block), size, !IsFree(block), userData);
    total += size + kTlsfBlockHeaderOverhead;
    previousFree = IsFree(block);
    previous = block;
    block = BlockNext(block);
  }
  if (IsPrevFree(block) != previousFree) {
    ENGINE_REPORT(kReportDataError, "TLSF pool %p: sentinel has a wrong previous-block state",
                  static_cast<void*>(pool));
    sound = false;
  }
  return sound;
}
