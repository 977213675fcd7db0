/*
 * Carves slots from the tail of the newest block by advancing its used count, and chains a new
 * block when the slot and its padding do not fit. Only last_ is tried, so space left in earlier
 * blocks stays unused until Rewind, which invalidates every slot handed out.
 */
#include "foundation/memory/chained_block_arena.h"

#include "foundation/reporting/report.h"

namespace {
constexpr size_t kSlotAlignment = 4;
constexpr size_t kBlockAlignment = 16;
size_t RoundUp(size_t value) { return (value + kSlotAlignment - 1) & ~(kSlotAlignment - 1); }
// For an address 4 past a 16-byte boundary this gives 12; the outer mask turns a full 16 into 0
// for an aligned address.
size_t PaddingOf(const uint8_t* at, size_t alignment) {
  return (alignment - (reinterpret_cast<uintptr_t>(at) & (alignment - 1))) & (alignment - 1);
}
}  // namespace

ChainedBlockArena::ChainedBlockArena(size_t blockSize, MemoryTag label) : blockSize_(blockSize), label_(label) {}

ChainedBlockArena::~ChainedBlockArena() {
  for (Block* block = first_; block != nullptr;) {
    Block* next = block->next;
    FreeTagged(block, label_);
    block = next;
  }
}

ChainedBlockArena::Block* ChainedBlockArena::AddBlock(size_t capacity) {
  if (capacity > SIZE_MAX - sizeof(Block)) return nullptr;
  void* memory = AllocateTagged(sizeof(Block) + capacity, kBlockAlignment, label_, 0, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  auto* block = static_cast<Block*>(memory);
  *block = {nullptr, capacity, 0};
  if (last_ != nullptr) {
    last_->next = block;
  } else {
    first_ = block;
  }
  last_ = block;
  return block;
}

void* ChainedBlockArena::Allocate(size_t size) { return AllocateAligned(size, kSlotAlignment); }

void* ChainedBlockArena::AllocateAligned(size_t size, size_t alignment) {
  if (alignment < kSlotAlignment) alignment = kSlotAlignment;
  if (alignment > kBlockAlignment || (alignment & (alignment - 1)) != 0) {
    ENGINE_REPORT(kReportError, "An arena slot cannot be aligned to %zu bytes", alignment);
    return nullptr;
  }
  // Leaves headroom for rounding up and for adding the alignment below, so neither sum wraps.
  if (size > SIZE_MAX - kBlockAlignment - kSlotAlignment) {
    ENGINE_REPORT(kReportMemoryError, "An arena slot of %zu bytes is too large", size);
    return nullptr;
  }
  // Size 5 takes 8 bytes; size 0 takes none, so the next slot may share its address.
  const size_t rounded = RoundUp(size);
  Block* block = last_;
  size_t padding = block != nullptr ? PaddingOf(DataOf(block) + block->used, alignment) : 0;
  // The padding is compared first, as the unsigned subtraction in the second test would otherwise
  // wrap.
  if (block == nullptr || block->capacity - block->used < padding ||
      block->capacity - block->used - padding < rounded) {
    // A block's data starts at least 8-aligned: room for the padding is kept too.
    const size_t wanted = rounded + alignment > blockSize_ ? rounded + alignment : blockSize_;
    block = AddBlock(wanted);
    if (block == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No memory for an arena block of %zu bytes", wanted);
      return nullptr;
    }
    // With 8-byte pointers the header is 24 bytes, so a 16-aligned slot starts 8 bytes into the
    // data.
    padding = PaddingOf(DataOf(block), alignment);
  }
  void* slot = DataOf(block) + block->used + padding;
  block->used += padding + rounded;
  return slot;
}

void ChainedBlockArena::Rewind() {
  if (first_ == nullptr) return;
  for (Block* block = first_->next; block != nullptr;) {
    Block* next = block->next;
    FreeTagged(block, label_);
    block = next;
  }
  first_->next = nullptr;
  // The first block keeps its full capacity, even when a large request made it bigger than
  // blockSize_.
  first_->used = 0;
  last_ = first_;
}

size_t ChainedBlockArena::BlockCount() const {
  size_t count = 0;
  for (const Block* block = first_; block != nullptr; block = block->next) ++count;
  return count;
}
