// The bucket-count rule shared by every IntHashMap.
#include "foundation/containers/int_hash_map.h"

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
