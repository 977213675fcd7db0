/*
 * Keeps one block of tagged storage and hands out records from it by moving usedSize forward,
 * growing the block when a record's rounded end passes the capacity. Growing may move the storage,
 * so pointers from earlier appends hold only until the next growth; offsets stay valid.
 */
#include "foundation/containers/aligned_byte_buffer.h"

#include <cstring>

bool AlignedByteBuffer::Construct(MemoryTag tag, size_t initialCapacity, size_t step) {
  memoryTag = tag;
  growthStep = step;
  usedSize = 0;
  data = static_cast<uint8_t*>(
      AllocateTagged(initialCapacity, kAlignedByteBufferAlignment, tag, 0, __FILE__, __LINE__));
  capacity = data != nullptr ? initialCapacity : 0;
  return data != nullptr;
}

bool AlignedByteBuffer::CopyConstruct(const AlignedByteBuffer& other) {
  if (!Construct(other.memoryTag, other.capacity, other.growthStep)) return false;
  if (other.usedSize != 0) std::memcpy(data, other.data, other.usedSize);
  usedSize = other.usedSize;
  return true;
}

void AlignedByteBuffer::Destroy() {
  if (data != nullptr) FreeTagged(data, memoryTag);
  // Tag and growth step are kept, so a later Append can start again from empty through the
  // allocating branch of Grow.
  data = nullptr;
  capacity = 0;
  usedSize = 0;
}

bool AlignedByteBuffer::Grow(size_t start, size_t end) {
  size_t span = end > start ? end - start : 0;
  size_t increase = span > growthStep ? span : growthStep;
  if (increase > SIZE_MAX - capacity) return false;
  size_t grown = capacity + increase;
  void* moved = data != nullptr
                    ? ReallocateTagged(data, grown, kAlignedByteBufferAlignment, memoryTag, 0, __FILE__, __LINE__)
                    : AllocateTagged(grown, kAlignedByteBufferAlignment, memoryTag, 0, __FILE__, __LINE__);
  if (moved == nullptr) return false;
  data = static_cast<uint8_t*>(moved);
  capacity = grown;
  return true;
}

uint8_t* AlignedByteBuffer::Append(size_t size, size_t alignment) {
  size_t mask = alignment - 1;
  // Refuses sizes whose rounding would wrap around. Otherwise, with 10 bytes used, a 20-byte
  // record aligned to 16 starts at 16 and ends at 48.
  if (usedSize > SIZE_MAX - mask || size > SIZE_MAX - mask - ((usedSize + mask) & ~mask)) return nullptr;
  size_t start = (usedSize + mask) & ~mask;
  size_t end = (start + size + mask) & ~mask;
  if (end > capacity && !Grow(start, end)) return nullptr;
  // Padding before the record can leave one step short of its end.
  if (end > capacity && !Grow(capacity, end)) return nullptr;
  usedSize = end;
  return data + start;
}
