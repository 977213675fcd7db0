// A flattened record's bytes moved into the block its user keeps: a 16-aligned copy from the blob
// allocator, as the flatteners of relocatable records hand them out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/containers/dynamic_array.h"
#include "foundation/reporting/report.h"
#include "serialization/archives/blob_allocator.h"

// The copy, or null when the allocator has no room (reported, the record named by what).
inline void* CopyFlattenedBytes(const DynamicArray<uint8_t>& bytes, BlobAllocator& allocator, const char* what) {
  void* block = allocator.Allocate(bytes.size, 16);
  if (block == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not allocate %zu bytes for a flattened %s", bytes.size, what);
    return nullptr;
  }
  std::memcpy(block, bytes.data, bytes.size);
  return block;
}
