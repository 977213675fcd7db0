/*
 * Hands out power-of-two blocks of a numeric range as handles, touching only its own bitmaps and
 * never the range. Each level has a bitmap in which a set bit means a block free as a whole at
 * that size; level 0 holds the smallest blocks. Allocation takes a bit at the level that fits, or
 * splits a block from the nearest higher level that has one; freeing climbs again while the
 * buddy's bit is set. Bits, counts and hints change atomically without a lock, but Construct and
 * Destroy write the records plainly and must not overlap other calls.
 */
#include "foundation/memory/buddy_allocator.h"

#include <atomic>
#include <new>

#include "foundation/reporting/report.h"

namespace {

constexpr uint64_t kRangeLimit = uint64_t{1} << kBuddyOffsetBits;
// The record array keeps its element count in the word before the first record; the records start
// a whole alignment unit later.
constexpr size_t kRecordArrayHeader = 16;

// Rounds up by smearing the highest bit of value - 1 downwards: 100 gives 127 + 1 = 128, and 64
// stays 64. Zero would wrap to 0, so callers pass at least 1.
uint64_t NextPowerOfTwo(uint64_t value) {
  uint64_t x = value - 1;
  x |= x >> 1;
  x |= x >> 2;
  x |= x >> 4;
  x |= x >> 8;
  x |= x >> 16;
  x |= x >> 32;
  return x + 1;
}

// The value must not be zero, for which the builtin is undefined.
uint8_t HighestBit(uint64_t value) { return static_cast<uint8_t>(63 - __builtin_clzll(value)); }

// The hint is a plain value in the algorithm; relaxed accesses are plain moves on this processor and
// keep the concurrent reads and writes defined.
uint32_t LoadHint(const uint32_t& hint) { return std::atomic_ref<const uint32_t>(hint).load(std::memory_order_relaxed); }
void StoreHint(uint32_t& hint, uint32_t value) { std::atomic_ref<uint32_t>(hint).store(value, std::memory_order_relaxed); }

void AddFree(int32_t& count, int32_t delta) { std::atomic_ref<int32_t>(count).fetch_add(delta, std::memory_order_relaxed); }

}  // namespace

bool TakeLowestSetBit(uint32_t* word, uint32_t* bit) {
  std::atomic_ref<uint32_t> atomicWord(*word);
  uint32_t value = atomicWord.load(std::memory_order_acquire);
  while (value != 0) {
    const uint32_t lowest = static_cast<uint32_t>(__builtin_ctz(value));
    // A failed exchange reloads value, so the lowest bit is chosen anew, and the loop ends once
    // other threads have emptied the word. From 0b0110 it takes bit 1 and leaves 0b0100.
    if (atomicWord.compare_exchange_weak(value, value & ~(1u << lowest), std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
      *bit = lowest;
      return true;
    }
  }
  return false;
}

bool BuddyLevel::TakeFreeBlock(uint32_t* index) {
  // Bits and count change in separate steps, so a nonzero count does not promise a block; the scan
  // below decides.
  if (std::atomic_ref<int32_t>(freeCount).load(std::memory_order_relaxed) == 0) return false;
  uint32_t bit = 0;
  uint32_t word = LoadHint(hintWord);
  // The hint may be stale: it only names the word to try first, and a miss falls through to the
  // scan of the whole bitmap.
  bool taken = word < wordCount && TakeLowestSetBit(bitmap.data + word, &bit);
  for (uint32_t w = 0; !taken && w < wordCount; ++w) {
    taken = TakeLowestSetBit(bitmap.data + w, &bit);
    word = w;
  }
  if (!taken) return false;
  AddFree(freeCount, -1);
  *index = word * 32 + bit;
  return true;
}

// Returns true when the buddy was free and has been taken, so the caller now owns the parent block
// and must free that one level up. False means the climb ends, either with the block marked free
// or with a double free reported.
bool BuddyLevel::FreeOrTakeBuddy(uint32_t index, uint32_t buddy) {
  std::atomic_ref<uint32_t> word(bitmap.data[index / 32]);
  const uint32_t own = 1u << (index % 32);
  const uint32_t other = 1u << (buddy % 32);
  uint32_t value = word.load(std::memory_order_acquire);
  for (;;) {
    if ((value & own) != 0) {
      ENGINE_ERROR("Buddy allocator: block %u freed while free", index);
      return false;
    }
    const bool merge = (value & other) != 0;
    // One exchange decides between both outcomes, which works because buddies differ only in bit 0
    // and so share a word. If both halves are freed at once, one thread sets its bit and the other
    // sees it and merges. Freeing 5 with 4 free turns 0x10 into 0; with 4 in use, 0 becomes 0x20.
    if (word.compare_exchange_weak(value, merge ? value & ~other : value | own, std::memory_order_acq_rel,
                                   std::memory_order_acquire)) {
      AddFree(freeCount, merge ? -1 : 1);
      if (merge) StoreHint(hintWord, index / 32);
      return merge;
    }
  }
}

void BuddyLevel::MarkFree(uint32_t index) {
  // The addition acts as setting the bit only while that bit is clear; on a set bit it would carry
  // into the neighbouring blocks' bits. The release pairs with the acquire in TakeLowestSetBit.
  std::atomic_ref<uint32_t>(bitmap.data[index / 32]).fetch_add(1u << (index % 32), std::memory_order_release);
  AddFree(freeCount, 1);
  StoreHint(hintWord, index / 32);
}

uint32_t BuddyLevelTable::LevelCount() const {
  return records == nullptr ? 0 : static_cast<uint32_t>(reinterpret_cast<const uint64_t*>(records)[-1]);
}

bool BuddyLevelTable::Construct(MemoryTag tag, uint8_t levelCount, uint32_t levelZeroBits) {
  records = nullptr;
  void* array = AllocateTagged(kRecordArrayHeader + sizeof(BuddyLevel) * levelCount, 16, kMemoryTagOperatorNew,
                               kAllocateNoFailureReport, __FILE__, __LINE__);
  if (array == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Buddy allocator: out of memory for %u level records", levelCount);
    return false;
  }
  records = reinterpret_cast<BuddyLevel*>(static_cast<uint8_t*>(array) + kRecordArrayHeader);
  reinterpret_cast<uint64_t*>(records)[-1] = levelCount;
  // Every record is constructed before the first bitmap is requested, so Destroy can walk all of
  // them when a later allocation fails.
  for (uint32_t level = 0; level < levelCount; ++level) {
    BuddyLevel* record = new (records + level) BuddyLevel{};
    record->bitmap.tag = tag;
  }
  for (uint32_t level = 0; level < levelCount; ++level) {
    BuddyLevel& record = records[level];
    // Each level has half the blocks of the one below, rounded up to whole words: 256 blocks at
    // level 0 need 8 words, the 8 blocks at level 5 still need 1.
    record.wordCount = ((levelZeroBits >> level) + 31) / 32;
    void* words = AllocateTagged(sizeof(uint32_t) * record.wordCount, 4, tag, kAllocateNoFailureReport, __FILE__,
                                 __LINE__);
    if (words == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Buddy allocator: out of memory for a bitmap of %u words", record.wordCount);
      Destroy();
      return false;
    }
    for (uint32_t w = 0; w < record.wordCount; ++w) static_cast<uint32_t*>(words)[w] = 0;
    record.bitmap.data = static_cast<uint32_t*>(words);
    record.bitmap.size = record.wordCount;
    record.bitmap.capacity = record.wordCount;
  }
  return true;
}

void BuddyLevelTable::Destroy() {
  if (records == nullptr) return;
  // The count lives in the array's own header, so it is read before the array is released.
  for (uint32_t level = LevelCount(); level-- > 0;) {
    records[level].bitmap.FreeStorage();
    records[level].~BuddyLevel();
  }
  FreeTagged(reinterpret_cast<uint8_t*>(records) - kRecordArrayHeader, kMemoryTagOperatorNew);
  records = nullptr;
}

// levels stays null on every failure, which makes Allocate return the invalid handle and Free do
// nothing. For sizes 100 to 1000 and count 3, blocks run from 128 to 1024, maxLevel is 10 - 7 = 3
// and the span is 3072.
void BuddyAllocator::Construct(MemoryTag tag, uint32_t minSize, uint32_t maxSize, uint32_t count) {
  memoryTag = tag;
  levels = nullptr;
  const uint64_t smallest = NextPowerOfTwo(minSize > 1 ? minSize : 1);
  const uint64_t largest = NextPowerOfTwo(maxSize >= smallest ? maxSize : smallest);
  topBlockCount = count > 1 ? count : 1;
  const uint64_t span = uint64_t{topBlockCount} * largest;
  // Tested in 64 bits before the sizes are narrowed, since rounding a large maxSize can give 2^32.
  if (span > kRangeLimit) {
    // The handles' 26-bit offsets could not name the blocks above the limit.
    ENGINE_ERROR("Buddy allocator: %u blocks of %llu units exceed the %llu units a handle addresses", topBlockCount,
                 static_cast<unsigned long long>(largest), static_cast<unsigned long long>(kRangeLimit));
    minBlockSize = maxBlockSize = 0;
    minBlockShift = maxBlockShift = maxLevel = 0;
    return;
  }
  minBlockSize = static_cast<uint32_t>(smallest);
  maxBlockSize = static_cast<uint32_t>(largest);
  minBlockShift = HighestBit(smallest);
  maxBlockShift = HighestBit(largest);
  maxLevel = static_cast<uint8_t>(maxBlockShift - minBlockShift);
  // Rounding the span up leaves bits for blocks beyond the range: 3072 becomes 4096, so 32 bits of
  // 128 each. Those bits are never set, as only topBlockCount top-level blocks are marked free
  // below.
  const uint32_t levelZeroBits = static_cast<uint32_t>(NextPowerOfTwo(span) / smallest);

  void* table = AllocateTagged(sizeof(BuddyLevelTable), 16, memoryTag, kAllocateNoFailureReport, __FILE__, __LINE__);
  if (table == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Buddy allocator: out of memory for its level table");
    return;
  }
  auto* built = new (table) BuddyLevelTable{};
  if (!built->Construct(memoryTag, static_cast<uint8_t>(maxLevel + 1), levelZeroBits)) {
    FreeTagged(table, memoryTag);
    return;
  }
  levels = built;
  BuddyLevel& top = levels->records[maxLevel];
  for (uint32_t i = 0; i < topBlockCount; ++i) top.MarkFree(i);
  // Searches start at the range's first blocks, so an owner that obtains the storage of a top-level
  // block on first use (a device-memory chunk) fills its first chunks before it needs more.
  top.hintWord = 0;
}

void BuddyAllocator::Destroy() {
  if (levels == nullptr) return;
  levels->Destroy();
  levels->~BuddyLevelTable();
  FreeTagged(levels, memoryTag);
  levels = nullptr;
}

BuddyHandle BuddyAllocator::Allocate(uint32_t size) {
  if (levels == nullptr) return kInvalidBuddyHandle;
  // Rounds the size up to a level; size - 1 keeps exact powers in their own. With a smallest block
  // of 128, 300 gives 8 + 1 - 7 = 2 (512) and 256 gives level 1. Size 0 takes a smallest block.
  const uint32_t level = size <= minBlockSize ? 0 : HighestBit(size - 1) + 1u - minBlockShift;
  uint32_t index = 0;
  if (level > maxLevel || !AllocateAtLevel(static_cast<uint8_t>(level), &index)) return kInvalidBuddyHandle;
  // The offset fills the low bits and level + 1 the bits above, so field 0 never names a block.
  // Index 3 at level 2 with 128 as smallest gives offset 3 << 9 = 1536 and field 3.
  return (index << (minBlockShift + level)) | ((level + 1) << kBuddyOffsetBits);
}

bool BuddyAllocator::AllocateAtLevel(uint8_t level, uint32_t* index) {
  if (levels == nullptr || level > maxLevel) return false;
  BuddyLevel& record = levels->records[level];
  if (record.TakeFreeBlock(index)) return true;
  uint32_t parent = 0;
  // The recursion ends above maxLevel, where the call returns false; nothing has been taken by
  // then, so there is nothing to undo. Otherwise parent 1 becomes halves 2 and 3 here, and each
  // level on the way back splits once more.
  if (!AllocateAtLevel(static_cast<uint8_t>(level + 1), &parent)) return false;
  // Keep the first half, free the second.
  record.MarkFree(2 * parent + 1);
  *index = 2 * parent;
  return true;
}

void BuddyAllocator::Free(BuddyHandle handle) {
  const uint32_t field = BuddyHandleLevelField(handle);
  if (field == 0 || levels == nullptr) return;
  const uint32_t level = field - 1;
  const uint32_t offset = BuddyHandleOffset(handle);
  const uint32_t shift = minBlockShift + level;
  // The level is tested first, which keeps the shifts after it in range. The offset must then be a
  // multiple of the block size and lie within the top-level blocks: with 3 of them and maxLevel 3,
  // level 2 has indices 0 to 5.
  if (level > maxLevel || (offset & ((1u << shift) - 1)) != 0 ||
      (offset >> shift) >= (topBlockCount << (maxLevel - level))) {
    ENGINE_ERROR("Buddy allocator: handle 0x%08X names no block", handle);
    return;
  }
  FreeAtLevel(offset >> shift, static_cast<uint8_t>(level));
}

// Each merge continues with the parent, index / 2: freeing 2 while 3 is free goes on with block 1
// one level up. Top-level blocks have no buddy and are only marked.
void BuddyAllocator::FreeAtLevel(uint32_t index, uint8_t level) {
  for (; level != maxLevel; ++level, index /= 2) {
    if (!levels->records[level].FreeOrTakeBuddy(index, index ^ 1)) return;
  }
  BuddyLevel& top = levels->records[maxLevel];
  // MarkFree adds the bit without looking, so a block already free has to be caught here.
  if ((std::atomic_ref<uint32_t>(top.bitmap.data[index / 32]).load(std::memory_order_relaxed) &
       (1u << (index % 32))) != 0) {
    ENGINE_ERROR("Buddy allocator: top-level block %u freed while free", index);
    return;
  }
  top.MarkFree(index);
}

// Reads the size from the handle's level alone; neither the offset nor whether the block is in use
// is checked.
uint32_t BuddyAllocator::GetBlockSize(BuddyHandle handle) const {
  const uint32_t field = BuddyHandleLevelField(handle);
  if (field == 0 || field - 1 > maxLevel) return 0;
  return 1u << (minBlockShift + field - 1);
}
