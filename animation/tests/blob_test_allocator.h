// Test helper: a blob allocator over the relocatable region that counts live blocks (so a test sees
// every block freed) and can refuse the allocation numbered failAt (0 = the first) and after.
#pragma once

#include <cstdint>

#include "serialization/archives/blob_allocator.h"

class TestBlobAllocator final : public BlobAllocator {
 public:
  void* Allocate(size_t size, size_t alignment) override {
    if (failAt >= 0 && allocations >= failAt) {
      ++refused;
      return nullptr;
    }
    if (size > largest) largest = size;
    void* block = region.Allocate(size, alignment);
    if (block != nullptr) {
      ++allocations;
      ++live;
    }
    return block;
  }
  void Free(void* block) override {
    if (block == nullptr) return;
    --live;
    region.Free(block);
  }

  RegionBlobAllocator region{25};
  int64_t failAt = -1;
  int64_t allocations = 0;
  int64_t live = 0;
  int64_t refused = 0;
  size_t largest = 0;  // the largest request seen
};
