/*
 * Keeps cooked mesh bytes in one contiguous block, either its own growing one or a caller's.
 * Writes append at size_ while reads advance readPosition_, so bytes just written can be read from
 * the start without a rewind. Whether a buffer was passed at construction fixes ownsBuffer_, which
 * decides if the stream may write, grow and free the block.
 */
#include "physics/meshes/cooking_stream.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/memory/ref_counted.h"
#include "foundation/reporting/report.h"

CookingStream::CookingStream(void* buffer, uint32_t capacity)
    : ownsBuffer_(buffer == nullptr), capacity_(capacity), buffer_(static_cast<uint8_t*>(buffer)) {
  if (buffer != nullptr) {
    size_ = capacity;
    return;
  }
  if (capacity == 0) return;
  buffer_ = static_cast<uint8_t*>(ENGINE_ALLOCATE(capacity, kMemoryTagArchiveStream));
  // A failed allocation leaves an empty owning stream: with capacity_ back at 0, the next write
  // tries to grow it again.
  if (buffer_ == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, 0, "no memory for a cooking stream of %u bytes", capacity);
    capacity_ = 0;
  }
}

CookingStream::~CookingStream() {
  if (ownsBuffer_ && buffer_ != nullptr) FreeTagged(buffer_, kMemoryTagArchiveStream);
}

uint32_t CookingStream::write(const void* source, uint32_t length) {
  if (length == 0) return 0;
  if (!ownsBuffer_) {
    ReportFormatted(kReportError, __FILE__, __LINE__, 0, "a cooking stream over a caller's buffer is only read");
    return 0;
  }
  // Added in 64 bits so that the sum cannot wrap. With a capacity of 4096 and a size of 4000,
  // writing 5000 bytes grows the block to 4096 + 2 * 5000 = 14096; writing 100 grows it to 8192.
  if (uint64_t{size_} + length >= capacity_) {
    const uint64_t grown = uint64_t{capacity_} + (length > 4096 ? 2 * uint64_t{length} : 4096);
    if (grown > UINT32_MAX) {
      ReportFormatted(kReportError, __FILE__, __LINE__, 0, "a cooking stream cannot grow past 4 GiB");
      return 0;
    }
    auto* bigger = static_cast<uint8_t*>(ENGINE_ALLOCATE(grown, kMemoryTagArchiveStream));
    if (bigger == nullptr) {
      ReportFormatted(kReportError, __FILE__, __LINE__, 0, "no memory to grow a cooking stream to %llu bytes",
                      static_cast<unsigned long long>(grown));
      return 0;
    }
    // The old block is freed only after its bytes are copied, so a failed allocation above leaves
    // the earlier contents intact.
    if (size_ != 0) std::memcpy(bigger, buffer_, size_);
    if (buffer_ != nullptr) FreeTagged(buffer_, kMemoryTagArchiveStream);
    buffer_ = bigger;
    capacity_ = static_cast<uint32_t>(grown);
  }
  std::memcpy(buffer_ + size_, source, length);
  size_ += length;
  return length;
}

uint32_t CookingStream::read(void* destination, uint32_t count) {
  // Cannot go below zero: the read position moves only by counts already cut to what is left.
  const uint32_t left = size_ - readPosition_;
  if (count > left) count = left;
  if (count != 0) std::memcpy(destination, buffer_ + readPosition_, count);
  readPosition_ += count;
  return count;
}
