/*
 * Presents a caller-owned table of memory blocks as a BlockSource: locking hands out pointers into
 * the blocks themselves, so unlocking has nothing to release, and direct reads copy through those
 * same locks.
 */
#include "serialization/streams/block_array_source.h"

#include "foundation/reporting/report.h"
#include "foundation/text/core_string.h"

namespace {
// What a block at or past the end shows: nothing, at an address that is never null.
uint8_t gNoBytes[4];
}  // namespace

void BlockArraySource::Construct(uint8_t* const* blockTable, int32_t totalSize, int32_t blockSize) {
  if (blockSize <= 0 || totalSize < 0) {
    ENGINE_ERROR("A block array source of %d bytes in blocks of %d bytes holds nothing", totalSize, blockSize);
    blockTable = nullptr;
    totalSize = 0;
    // 1 rather than 0, because readers divide positions by the block size.
    blockSize = 1;
  }
  blocks_ = blockTable;
  totalSize_ = blockTable != nullptr ? totalSize : 0;
  blockSize_ = blockSize;
}

void BlockArraySource::GetName(CoreString& name) const { name = "mblk"; }

bool BlockArraySource::DirectRead(void* buffer, uint32_t position, uint32_t size) {
  return ReadThroughBlocks(*this, buffer, position, size);
}

bool BlockArraySource::LockBlock(uint32_t index, uint8_t** start, uint8_t** end) {
  // In 64 bits, a huge index lands past the end instead of wrapping.
  const int64_t from = static_cast<int64_t>(index) * blockSize_;
  if (blocks_ == nullptr || from >= totalSize_) {
    *start = *end = gNoBytes;
    return true;
  }
  const int64_t left = totalSize_ - from;
  // For 10 bytes in blocks of 4, block 2 starts at 8 and has length 2.
  const int64_t length = left < blockSize_ ? left : blockSize_;
  *start = blocks_[index];
  *end = *start + length;
  return true;
}
