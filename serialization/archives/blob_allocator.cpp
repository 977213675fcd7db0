/*
 * Hands out the blocks of relocatable records, either from the relocatable region or by advancing
 * a cursor through one given block, with helpers that fill and free records through whichever
 * allocator they are passed.
 */
#include "serialization/archives/blob_allocator.h"

#include "foundation/reporting/report.h"
#include "serialization/archives/relative_offset.h"
#include "serialization/archives/relocatable_region.h"

void BlobAllocator::FreeWithChild(void* record, BlobAllocator& allocator) {
  if (record == nullptr) return;
  // The storage is freed first, because its address is found through the offset held in the
  // record.
  auto* child = reinterpret_cast<RelativeOffset*>(static_cast<uint8_t*>(record) + 4);
  FreeIfPresent(child->Get<void>(), allocator);
  allocator.Free(record);
}

uint32_t* BlobAllocator::NewFilledWords(BlobAllocator& allocator, size_t count, uint32_t value, size_t alignment) {
  if (count == 0) return nullptr;
  if (count > SIZE_MAX / 4) {
    ENGINE_REPORT(kReportMemoryError, "%zu words do not fit in memory", count);
    return nullptr;
  }
  auto* words = static_cast<uint32_t*>(allocator.Allocate(count * 4, alignment));
  if (words == nullptr) return nullptr;
  for (size_t i = 0; i < count; ++i) words[i] = value;
  return words;
}

void* RegionBlobAllocator::Allocate(size_t size, size_t alignment) { return relocatable_region::Allocate(size, alignment); }

void RegionBlobAllocator::Free(void* block) { relocatable_region::Free(block); }

void* FixedBlockAllocator::Allocate(size_t requested, size_t alignment) {
  const uintptr_t base = reinterpret_cast<uintptr_t>(start);
  // The address is aligned, not the cursor: with base 0x1004, cursor 5 and alignment 8, at is
  // 0x1010 and offset is 12.
  const uintptr_t at = (base + cursor + (alignment - 1)) & ~static_cast<uintptr_t>(alignment - 1);
  const size_t offset = at - base;
  // Testing offset first keeps size - offset from wrapping; a refused request leaves cursor
  // unchanged.
  if (offset > size || requested > size - offset) {
    ENGINE_REPORT(kReportMemoryError, "A fixed block of %zu bytes has no room for %zu more bytes", size, requested);
    return nullptr;
  }
  cursor = offset + requested;
  return reinterpret_cast<void*>(at);
}
