/*
 * Hands out aligned pieces by moving a cursor through the newest block of a chain. When a piece
 * does not fit, AllocateInNewBlock gets a block from NewBlock, and Link makes it the current one.
 * Older blocks stay in the chain only to be searched by Owns and freed by ReleaseAll; their unused
 * tails are not filled later.
 */
#include "animation/clips/page_allocator.h"

#include <algorithm>
#include <utility>

#include "foundation/reporting/report.h"
#include "serialization/archives/relocatable_region.h"

namespace {

constexpr size_t kBlockAlignment = 16;

// Works only for powers of two, as the mask depends on it: 100 at 16 gives 112.
uintptr_t RoundUp(uintptr_t value, size_t alignment) { return (value + (alignment - 1)) & ~uintptr_t(alignment - 1); }

}  // namespace

PageBlock* PageAllocator::NewBlock(size_t capacity, size_t alignment) {
  alignment = std::max(alignment, kBlockAlignment);
  const size_t header = RoundUp(sizeof(PageBlock), kBlockAlignment);
  // The memory is only 16-aligned, so a stricter alignment needs room to slide the data start: 64
  // asks for 48 spare bytes.
  const size_t padding = alignment - kBlockAlignment;
  // The capacity is kept in 32 bits, and the second test keeps the sum below from wrapping to a
  // small allocation.
  if (capacity > UINT32_MAX || capacity > SIZE_MAX - header - padding - kBlockAlignment) {
    ENGINE_REPORT(kReportMemoryError, "A blob block of %zu bytes is too large", capacity);
    return nullptr;
  }
  const size_t bytes = header + padding + RoundUp(capacity, kBlockAlignment);
  void* memory = blockSource != nullptr ? blockSource->Allocate(bytes, kBlockAlignment)
                                        : relocatable_region::Allocate(bytes, kBlockAlignment);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not allocate a blob block of %zu bytes", bytes);
    return nullptr;
  }
  auto* block = static_cast<PageBlock*>(memory);
  block->next = nullptr;
  block->dataStart = reinterpret_cast<uint8_t*>(RoundUp(reinterpret_cast<uintptr_t>(memory) + header, alignment));
  // The requested capacity is recorded, not the rounded one: a block for 100 bytes has 112 behind
  // its header but offers 100.
  block->capacity = static_cast<uint32_t>(capacity);
  return block;
}

void PageAllocator::Link(PageBlock* block) {
  if (firstBlock == nullptr) {
    firstBlock = block;
  } else {
    // Relies on currentBlock being set whenever firstBlock is; ReleaseAll clears both together.
    currentBlock->next = block;
  }
  currentBlock = block;
  cursor = block->dataStart;
}

void* PageAllocator::AllocateInNewBlock(size_t size, size_t alignment) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
    alignment = kBlockAlignment;
    // The inline bump took only powers of two: the current block may still hold the piece.
    if (currentBlock != nullptr) return Allocate(size, alignment);
  }
  // With a block size of 4096, a piece of 100 bytes opens a block of 4096 and one of 5000 a block
  // of 5000.
  PageBlock* block = NewBlock(std::max<size_t>(size, blockSize), alignment);
  if (block == nullptr) return nullptr;
  Link(block);
  // Must follow Link, which puts the cursor at the start of the block.
  cursor = block->dataStart + size;
  return block->dataStart;
}

void PageAllocator::Reserve(size_t size) {
  if (size == 0) return;
  PageBlock* block = NewBlock(firstBlock == nullptr ? size : std::max<size_t>(size, blockSize), kBlockAlignment);
  if (block != nullptr) Link(block);
}

void PageAllocator::ReleaseAll() {
  for (PageBlock* block = firstBlock; block != nullptr;) {
    // Read before the free, since the link lives inside the block's own memory.
    PageBlock* next = block->next;
    if (blockSource != nullptr) {
      blockSource->Free(block);
    } else {
      relocatable_region::Free(block);
    }
    block = next;
  }
  firstBlock = nullptr;
  currentBlock = nullptr;
  cursor = nullptr;
}

void PageAllocator::Swap(PageAllocator& other) {
  // The source travels with its chain, because ReleaseAll gives blocks back to the source set at
  // that time.
  std::swap(blockSource, other.blockSource);
  std::swap(firstBlock, other.firstBlock);
  std::swap(currentBlock, other.currentBlock);
  std::swap(cursor, other.cursor);
  std::swap(blockSize, other.blockSize);
}

uint32_t PageAllocator::BlockCount() const {
  uint32_t count = 0;
  for (const PageBlock* block = firstBlock; block != nullptr; block = block->next) ++count;
  return count;
}

bool PageAllocator::Owns(const void* pointer) const {
  const auto* byte = static_cast<const uint8_t*>(pointer);
  for (const PageBlock* block = firstBlock; block != nullptr; block = block->next) {
    // Covers the whole capacity, handed out or not; the header, the alignment padding and the
    // address just past the end do not count.
    if (byte >= block->dataStart && byte < block->dataStart + block->capacity) return true;
  }
  return false;
}
