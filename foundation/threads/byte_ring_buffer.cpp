/*
 * Passes variable-length records from several threads to one reader through a fixed circular
 * buffer, using three growing positions instead of a lock. A producer calls Reserve, fills the
 * record with CopyIn or directly through Commit, and must then call Commit, because later
 * producers wait in Commit until it has. The reader takes records with Read, which advances the
 * read position and so gives the room back to Reserve. Construct and Destroy change the buffer
 * without synchronisation, so no other thread may be using the ring at that time.
 */
#include "foundation/threads/byte_ring_buffer.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/threads/thread.h"

namespace {
constexpr MemoryTag kRingTag = 10;
constexpr uint32_t kMaxSize = 0x40000000u;
uint32_t RoundUp4(uint32_t value) { return (value + 3) & ~3u; }
}  // namespace

bool ByteRingBuffer::Construct(uint32_t size) {
  // The old buffer and its unread records go even when the new size is then refused.
  Destroy();
  // Mask() is size - 1, which selects an offset only for a power of two.
  if (size < 8 || size > kMaxSize || (size & (size - 1)) != 0) {
    ENGINE_ERROR("ByteRingBuffer: %u bytes is not a power of two from 8 to %u", size, kMaxSize);
    return false;
  }
  begin_ = static_cast<uint8_t*>(AllocateTagged(size, 16, kRingTag, 0, __FILE__, __LINE__));
  if (begin_ == nullptr) return false;
  end_ = begin_ + size;
  size_ = size;
  readPosition_.store(0, std::memory_order_relaxed);
  commitPosition_.store(0, std::memory_order_relaxed);
  reservePosition_.store(0, std::memory_order_relaxed);
  return true;
}

void ByteRingBuffer::Destroy() {
  if (begin_ != nullptr) FreeTagged(begin_, kRingTag);
  begin_ = end_ = nullptr;
  size_ = 0;
}

uint8_t* ByteRingBuffer::Reserve(uint32_t byteCount) {
  // Bounding byteCount by the size (at most 2^30) first keeps the rounding below from overflowing
  // 32 bits.
  if (begin_ == nullptr || byteCount > size_) return nullptr;
  // The claim covers the length word too: 5 payload bytes take 8 + 4 = 12. In an empty ring of 16
  // that fits, but a following empty record (12 + 4 = 16) is refused.
  uint32_t claim = RoundUp4(byteCount) + 4;
  uint64_t reserve = reservePosition_.load(std::memory_order_acquire);
  for (;;) {
    uint64_t read = readPosition_.load(std::memory_order_acquire);
    // The ring never fills up completely: a reservation reaching the unread start is refused.
    if (reserve + claim - read >= size_) return nullptr;
    // On failure the exchange reloads reserve, and the next pass checks the room again with a
    // fresh read position.
    if (reservePosition_.compare_exchange_weak(reserve, reserve + claim, std::memory_order_acq_rel,
                                               std::memory_order_acquire)) {
      break;
    }
  }
  uint8_t* record = begin_ + (reserve & Mask());
  std::memcpy(record, &byteCount, 4);
  return record;
}

void ByteRingBuffer::CopyAround(uint32_t position, const void* data, uint32_t count) {
  // With size 16, position 12 and count 8, 4 bytes go to the end and 4 to the start.
  uint32_t first = size_ - position < count ? size_ - position : count;
  std::memcpy(begin_ + position, data, first);
  if (first < count) std::memcpy(begin_, static_cast<const uint8_t*>(data) + first, count - first);
}

void ByteRingBuffer::CopyIn(uint8_t* record, const void* data, uint32_t payloadOffset, uint32_t count) {
  uint32_t position = (static_cast<uint32_t>(record - begin_) + 4 + payloadOffset) & Mask();
  CopyAround(position, data, count);
}

void ByteRingBuffer::Commit(uint8_t* record, const void* data, uint32_t payloadOffset, uint32_t count) {
  if (data != nullptr && count > 0) CopyIn(record, data, payloadOffset, count);
  uint32_t length;
  // The claim is recomputed from the length Reserve stored, so a producer must leave that word
  // intact.
  std::memcpy(&length, record, 4);
  uint64_t offset = static_cast<uint64_t>(record - begin_);
  uint64_t claim = RoundUp4(length) + 4;
  for (;;) {
    // Records commit in reservation order: the commit position stands at this record's start (its
    // only position within a lap of the record) once every earlier record is committed.
    uint64_t expected = commitPosition_.load(std::memory_order_acquire);
    if ((expected & Mask()) == offset &&
        commitPosition_.compare_exchange_strong(expected, expected + claim, std::memory_order_acq_rel,
                                                std::memory_order_acquire)) {
      return;
    }
    // An earlier record is still being filled.
    SleepSeconds(0);
  }
}

int64_t ByteRingBuffer::GetNextLength() const {
  uint64_t read = readPosition_.load(std::memory_order_relaxed);
  // This acquire pairs with the exchange in Commit, making the length and payload visible before
  // they are read.
  if (begin_ == nullptr || read == commitPosition_.load(std::memory_order_acquire)) return -1;
  uint32_t length;
  std::memcpy(&length, begin_ + (read & Mask()), 4);
  return length;
}

bool ByteRingBuffer::Read(void* destination, uint32_t capacity) {
  int64_t length = GetNextLength();
  if (length < 0) return false;
  uint32_t padded = RoundUp4(static_cast<uint32_t>(length));
  // Capacity is checked against the padded length, as the padding is copied too: a 5-byte record
  // needs 8 bytes.
  if (padded > capacity) {
    ENGINE_ERROR("ByteRingBuffer: a record of %u bytes does not fit %u bytes; it stays queued", padded, capacity);
    return false;
  }
  uint64_t read = readPosition_.load(std::memory_order_relaxed);
  uint32_t payload = static_cast<uint32_t>((read + 4) & Mask());
  uint32_t first = size_ - payload < padded ? size_ - payload : padded;
  std::memcpy(destination, begin_ + payload, first);
  if (first < padded) std::memcpy(static_cast<uint8_t*>(destination) + first, begin_, padded - first);
  // Released only after both copies; any earlier, a producer could claim and overwrite bytes still
  // being copied.
  readPosition_.store(read + padded + 4, std::memory_order_release);
  return true;
}
