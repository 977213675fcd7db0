/*
 * Plans and hands out memory blocks. A layout goes through Init, then one AddArray per array,
 * which only computes offsets, then Allocate, which makes the block and fills in the pointers. A
 * writer draws its blocks from an arena, which records them in a table indexed by an atomic
 * counter and releases them together, so every pointer a writer returned ends with FreeAllBlocks.
 */
#include "foundation/memory/block_layout.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstring>

#include "foundation/reporting/report.h"

void BlockLayout::Init(BlockLayoutEntry* entryStorage, uint32_t capacity) {
  totalSize = 0;
  entryCount = 0;
  alignment = 4;
  entries = entryStorage;
  entryCapacity = capacity;
  overflowed = false;
}

int32_t BlockLayout::AddArray(uintptr_t destination, int32_t parent, size_t elementSize, size_t count,
                              size_t arrayAlignment) {
  if (entryCount >= entryCapacity) {
    ENGINE_ERROR("A block layout with room for %u arrays was given one more", entryCapacity);
    return -1;
  }
  // A bad parent, a pointer field outside the parent's array or an alignment that is not a power of
  // two would make Allocate write outside the block: the layout fails instead, so every outside
  // destination receives null and nothing is allocated.
  const char* refusal = nullptr;
  if (arrayAlignment == 0 || (arrayAlignment & (arrayAlignment - 1)) != 0) {
    refusal = "its alignment is not a power of two";
  } else if (parent < -1 || parent >= static_cast<int32_t>(entryCount)) {
    // Parents must come earlier, so an entry can never name itself or a later one.
    refusal = "its parent is not an array added before it";
  } else if (parent >= 0 && (entries[parent].byteSize < sizeof(void*) ||
                             destination > entries[parent].byteSize - sizeof(void*))) {
    refusal = "its pointer field lies outside the parent array";
  }
  if (refusal != nullptr) {
    ENGINE_ERROR("A block layout array (parent %d, destination %" PRIuPTR ", alignment %zu) was refused: %s",
                 parent, destination, arrayAlignment, refusal);
    overflowed = true;
    return -1;
  }
  BlockLayoutEntry& entry = entries[entryCount];
  entry.parent = parent;
  entry.destination = destination;
  size_t padded = 0;
  size_t end = 0;
  // Rounds the running total up to the alignment, checking each step for overflow: a total of 10
  // with alignment 8 gives padded = 17 and offset 16.
  if (__builtin_mul_overflow(elementSize, count, &entry.byteSize) ||
      __builtin_add_overflow(totalSize, arrayAlignment - 1, &padded) ||
      __builtin_add_overflow(padded & ~(arrayAlignment - 1), entry.byteSize, &end)) {
    ENGINE_ERROR("A block layout array of %zu elements of %zu bytes does not fit in memory", count, elementSize);
    overflowed = true;
    entry.offset = 0;
    // A size of 0 also makes later arrays that name this entry as parent be refused.
    entry.byteSize = 0;
    return static_cast<int32_t>(entryCount++);
  }
  entry.offset = padded & ~(arrayAlignment - 1);
  totalSize = end;
  // Both are powers of two: the OR of the masks is the mask of the larger one.
  alignment = ((alignment - 1) | (arrayAlignment - 1)) + 1;
  return static_cast<int32_t>(entryCount++);
}

void* BlockLayout::Allocate(MemoryTag tag) const {
  char* block =
      overflowed ? nullptr : static_cast<char*>(AllocateTagged(totalSize, alignment, tag, 0, __FILE__, __LINE__));
  // Outside pointers are written even without a block, so they never keep a stale value; pointers
  // inside the block are written only when it exists.
  for (uint32_t i = 0; i < entryCount; ++i) {
    const BlockLayoutEntry& entry = entries[i];
    if (entry.parent < 0) {
      *reinterpret_cast<void**>(entry.destination) = block != nullptr ? block + entry.offset : nullptr;
    } else if (block != nullptr) {
      void* address = block + entry.offset;
      // The field lies at the parent's offset plus the destination. It is copied bytewise because
      // AddArray does not check that the field is aligned for a pointer.
      std::memcpy(block + entries[entry.parent].offset + entry.destination, &address, sizeof(address));
    }
  }
  return block;
}

void BlockArena::Construct(const char* name, MemoryTag tag) {
  tag_ = tag;
  name_ = name;
  // The table is left as it is: only slots below the counter are ever read.
  blockCounter_.store(0, std::memory_order_relaxed);
}

void* BlockArena::AllocateBlock(size_t size) {
  // The atomic add gives each caller its own slot, so threads can fill the table without a lock.
  const uint32_t index = blockCounter_.fetch_add(1, std::memory_order_relaxed);
  if (index >= kMaxBlocks) {
    ENGINE_REPORT(kReportDataError,
                  "Block arena '%s' is full: it holds at most %u blocks (%" PRIu64
                  " MB); a block of %zu bytes was refused",
                  name_ != nullptr ? name_ : "", kMaxBlocks, kReportedCapacityBytes >> 20, size);
    return nullptr;
  }
  void* block = AllocateTagged(size, 128, tag_, 0, __FILE__, __LINE__);
  blocks_[index] = block;
  return block;
}

void BlockArena::FreeAllBlocks() {
  uint32_t count = blockCounter_.load(std::memory_order_relaxed);
  // Refused requests raise the counter too, so it can exceed the table size.
  if (count > kMaxBlocks) count = kMaxBlocks;
  for (uint32_t i = 0; i < count; ++i) FreeTagged(blocks_[i], tag_);
  // Writers still hold pointers to their freed blocks and have to Attach again before the next
  // Append.
  blockCounter_.store(0, std::memory_order_relaxed);
}

void LinearBlockWriter::Attach(BlockArena* blockArena) {
  arena = blockArena;
  writeOffset = 0;
  block = arena->AllocateBlock(kFirstBlockSize);
  blockSize = kFirstBlockSize;
}

void* LinearBlockWriter::Append(const void* data, size_t size) {
  // Rounds up to a multiple of 16: 20 bytes take 32.
  const size_t rounded = (size + kAppendGranule - 1) / kAppendGranule * kAppendGranule;
  if (rounded > UINT32_MAX - kAppendGranule) return nullptr;
  // The unused tail of the current block is given up; earlier copies stay valid, as the arena
  // keeps that block.
  if (block == nullptr || writeOffset + rounded > blockSize) {
    const uint32_t wanted = static_cast<uint32_t>(std::max<size_t>(kFirstBlockSize, rounded));
    if (StartNewBlock(wanted) == nullptr) return nullptr;
  }
  void* copy = static_cast<uint8_t*>(block) + writeOffset;
  // A size of 0 leaves data unread and the offset unmoved, so the next append can return the same
  // address.
  if (size != 0) std::memcpy(copy, data, size);
  writeOffset += static_cast<uint32_t>(rounded);
  return copy;
}

void* LinearBlockWriter::StartNewBlock(uint32_t size) {
  writeOffset = 0;
  // If this yields null, the null test in Append makes the next call ask the arena again.
  block = arena->AllocateBlock(size);
  blockSize = size;
  return block;
}
