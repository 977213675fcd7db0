// AlignedByteBuffer: a growable block of bytes, always 64-byte aligned, under a chosen memory tag.
// Writers append variable-sized records at aligned positions and grow the buffer in large steps
// (command streams start at 256 bytes and grow by at least 8,192).
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/memory/memory_manager.h"

constexpr size_t kAlignedByteBufferAlignment = 64;

struct AlignedByteBuffer {
  MemoryTag memoryTag;
  uint8_t* data;
  size_t capacity;
  size_t usedSize;  // the writers' append position; at most capacity
  size_t growthStep;

  // False (no storage, capacity 0) when the allocation fails.
  bool Construct(MemoryTag tag, size_t initialCapacity, size_t step);
  // Own storage holding a copy of other's used bytes; false (no storage) when the allocation fails.
  bool CopyConstruct(const AlignedByteBuffer& other);
  void Destroy();
  // The capacity grows by the larger of the growth step and end - start, contents kept; false
  // (buffer unchanged) when the storage cannot grow.
  bool Grow(size_t start, size_t end);
  // Appends a record of size bytes aligned to alignment (a power of two): it starts at the used size
  // rounded up, and the used size becomes its end rounded up. Null (nothing changed) when the buffer
  // cannot grow.
  uint8_t* Append(size_t size, size_t alignment);
};
