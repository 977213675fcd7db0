/*
 * Serves a byte array as 256-byte blocks for reading and grows one block by block for writing. The
 * source hands out pointers straight into the array, so a lock copies nothing and is just counted.
 * The sink extends the array to whole blocks as they are locked, and SetFinalSize then cuts it to
 * the bytes really written. A failure to grow is remembered, and the writer learns of it when it
 * sets the final size.
 */
#include "serialization/streams/memory_block_source.h"

#include <algorithm>
#include <cstring>

#include "foundation/text/core_string.h"
#include "foundation/reporting/report.h"

namespace {
// Stands in for the data of an empty array, so block pointers are never null.
uint8_t gNoBytes[4];
}  // namespace

uint32_t MemoryBlockSource::GetTotalSize() const {
  return static_cast<uint32_t>(std::min<size_t>(bytes_.size, UINT32_MAX));
}

void MemoryBlockSource::GetName(CoreString& name) const { name = "memory"; }

bool MemoryBlockSource::LockBlock(uint32_t index, uint8_t** start, uint8_t** end) {
  uint8_t* data = bytes_.data != nullptr ? bytes_.data : gNoBytes;
  uint64_t size = GetTotalSize();
  // Worked out in 64 bits so a large index cannot wrap. Of 600 bytes, block 2 is 512 to 600 and
  // block 3 is empty, 600 to 600.
  uint64_t first = std::min<uint64_t>(uint64_t(index) * kMemoryBlockSize, size);
  uint64_t last = std::min<uint64_t>(first + kMemoryBlockSize, size);
  *start = data + first;
  *end = data + last;
  ++lockCount_;
  return true;
}

bool MemoryBlockSource::LockBlocksFrom(uint32_t index, uint8_t** start, uint8_t** end) {
  // Takes a single lock however many blocks the range spans, so one UnlockBlock pairs with it.
  LockBlock(index, start, end);
  uint8_t* data = bytes_.data != nullptr ? bytes_.data : gNoBytes;
  *end = data + GetTotalSize();
  return true;
}

void MemoryBlockSource::UnlockBlock(uint32_t) { --lockCount_; }

bool MemoryBlockSource::DirectRead(void* buffer, uint32_t position, uint32_t size) {
  uint64_t total = GetTotalSize();
  // The sum is 64-bit: a position near the 32-bit limit would otherwise wrap and pass the check.
  if (uint64_t(position) + size > total) {
    ENGINE_ERROR("Direct read of %u bytes at %u past the end of %u bytes in memory", size, position,
                 static_cast<uint32_t>(total));
    std::memset(buffer, 0, size);
    return false;
  }
  // An empty array may have null data, which memcpy must not be given even for zero bytes.
  if (size > 0) std::memcpy(buffer, bytes_.data + position, size);
  return true;
}

void MemoryBlockSink::LockBlockForWrite(uint32_t index, uint8_t** start, uint8_t** end) {
  size_t needed = (size_t(index) + 1) * kMemoryBlockSize;
  if (bytes_.size < needed) {
    // At least doubling the capacity keeps a long run of block locks from reallocating each time.
    if (bytes_.Capacity() < needed && !bytes_.ReserveElements(std::max(needed, bytes_.Capacity() * 2))) {
      // The array could not grow: the bytes go to a scratch block and the sink keeps nothing.
      failed_ = true;
      *start = scratch_;
      *end = scratch_ + kMemoryBlockSize;
      return;
    }
    bytes_.size = needed;
  }
  *start = bytes_.data + size_t(index) * kMemoryBlockSize;
  *end = *start + kMemoryBlockSize;
}

bool MemoryBlockSink::SetFinalSize(uint32_t size) {
  if (failed_ || size > bytes_.size) return false;
  bytes_.size = size;
  // A borrowed buffer is not reallocated or freed here; it just gets the new size.
  if (bytes_.OwnsBuffer() && bytes_.Capacity() > size) {
    if (size == 0) {
      bytes_.FreeStorage();
      bytes_.capacity = 0;
    } else {
      // A failed shrink leaves the larger buffer in place, data and all: only the trimming is lost.
      void* shrunk = ReallocateTagged(bytes_.data, size, 4, bytes_.tag, 0, __FILE__, __LINE__);
      if (shrunk != nullptr) {
        bytes_.data = static_cast<uint8_t*>(shrunk);
        bytes_.capacity = size;
      }
    }
  }
  return true;
}
