// The bucket-count rule shared by every IntHashMap.
#include "foundation/containers/int_hash_map.h"

#include <sys/mman.h>

uint32_t HashMapMinBucketCount(uint32_t elementCount, uint32_t minWanted) {
  // 64-bit so that the doubling cannot wrap; a table never grows past 2^31 buckets.
  uint64_t count = kHashMapMinBucketCount;
  while (count < kHashMapMaxBucketCount &&
         (count < minWanted || static_cast<double>(elementCount) >= static_cast<double>(count) * kHashMapMaxLoadFactor)) {
    count *= 2;
  }
  return static_cast<uint32_t>(count);
}

uint32_t HashMapShrinkThreshold(uint32_t bucketCount) {
  return static_cast<uint32_t>(static_cast<double>(bucketCount) * kHashMapMinLoadFactor);
}

uint32_t HashMapEnlargeThreshold(uint32_t bucketCount) {
  return static_cast<uint32_t>(static_cast<double>(bucketCount) * kHashMapMaxLoadFactor);
}

void AdviseLargeHashTable(void* memory, size_t size) {
  constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
  if (size < 2 * kLargePage) return;
  // Only the large pages wholly inside the block: its neighbours are not ours to advise.
  uintptr_t first = (reinterpret_cast<uintptr_t>(memory) + kLargePage - 1) & ~(kLargePage - 1);
  uintptr_t last = (reinterpret_cast<uintptr_t>(memory) + size) & ~(kLargePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}
