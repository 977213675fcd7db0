// Zeroed arrays of blob records for makers that build a record of several blocks: a count of 0 gives
// null and leaves ok as it is; a refused block gives null and clears ok, so that the maker releases
// what it made and reports once.
#pragma once

#include <cstdint>
#include <cstring>

#include "serialization/archives/blob_allocator.h"

template <typename T>
T* NewZeroedBlobRecords(uint32_t count, BlobAllocator& allocator, bool* ok) {
  if (count == 0) return nullptr;
  void* block = allocator.Allocate(size_t{count} * sizeof(T), alignof(T) < 4 ? 4 : alignof(T));
  if (block == nullptr) {
    *ok = false;
    return nullptr;
  }
  std::memset(block, 0, size_t{count} * sizeof(T));
  return static_cast<T*>(block);
}
