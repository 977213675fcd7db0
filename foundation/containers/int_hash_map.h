// IntHashMap: the engine's open-addressing hash map. One flat power-of-two array of buckets, a
// reserved empty key for unused buckets, an optional reserved deleted key (tombstone) for erased
// ones, triangular probing, and growth and shrinking at fixed load factors. The common form maps a
// 32-bit key to a value and hashes the key with Jenkins' 32-bit integer hash; other key types bring
// their own hash and equality. No per-entry allocation: the bucket array is the only storage and it
// comes from the tagged allocator under the map's tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"

// Bucket arrays of the engine's id-keyed tables live under this tag unless the owner names another.
constexpr MemoryTag kMemoryTagHashMapBuckets = 65;

// DenseHashMapPolicy: the bucket-count rule shared by every map.
constexpr uint32_t kHashMapMinBucketCount = 32;
constexpr uint32_t kHashMapMaxBucketCount = 0x80000000u;
constexpr double kHashMapMaxLoadFactor = 0.5;
constexpr double kHashMapMinLoadFactor = 0.2;
constexpr uint32_t kHashMapNoIndex = 0xFFFFFFFFu;

// The smallest power of two, at least 32, that is at least minWanted and for which
// elementCount < maximum load factor x count.
uint32_t HashMapMinBucketCount(uint32_t elementCount, uint32_t minWanted);
// bucketCount x the minimum / maximum load factor, truncated.
uint32_t HashMapShrinkThreshold(uint32_t bucketCount);
uint32_t HashMapEnlargeThreshold(uint32_t bucketCount);

// Robert Jenkins' 32-bit integer hash.
constexpr uint32_t JenkinsHash32(uint32_t key) {
  key = (key + 0x7ED55D16u) + (key << 12);
  key = (key ^ 0xC761C23Cu) ^ (key >> 19);
  key = (key + 0x165667B1u) + (key << 5);
  key = (key + 0xD3A2646Cu) ^ (key << 9);
  key = (key + 0xFD7046C5u) + (key << 3);
  key = (key ^ 0xB55A4F09u) ^ (key >> 16);
  return key;
}

struct IntegerKeyHash {
  uint32_t operator()(int32_t key) const { return JenkinsHash32(static_cast<uint32_t>(key)); }
  uint32_t operator()(uint32_t key) const { return JenkinsHash32(key); }
};

template <typename K, typename V>
struct HashMapBucket {
  K key;
  V value;
};

// Result of the probe: the bucket holding the key (or kHashMapNoIndex) and the bucket an insert
// would use (or kHashMapNoIndex when the key was found).
struct HashMapPosition {
  uint32_t foundIndex;
  uint32_t insertIndex;
};

template <typename K, typename V, typename Hash = IntegerKeyHash, typename KeyEqual = std::equal_to<K>>
class IntHashMap {
 public:
  using Bucket = HashMapBucket<K, V>;
  // Buckets are filled and moved by plain copies, and live in raw tagged memory.
  static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>,
                "IntHashMap keys and values must be trivially copyable");

  template <typename MapType, typename BucketType>
  class IteratorBase {
   public:
    IteratorBase() = default;
    IteratorBase(MapType* map, BucketType* bucket, BucketType* end) : map_(map), bucket_(bucket), end_(end) {}
    // const iterators from mutable ones
    template <typename M, typename B>
    IteratorBase(const IteratorBase<M, B>& other)  // NOLINT: implicit by design
        : map_(other.GetMap()), bucket_(other.GetBucket()), end_(other.GetEnd()) {}

    BucketType& operator*() const { return *bucket_; }
    BucketType* operator->() const { return bucket_; }
    IteratorBase& operator++() {
      ++bucket_;
      *this = map_->SkipEmptyBuckets(*this);
      return *this;
    }
    template <typename M, typename B>
    bool operator==(const IteratorBase<M, B>& other) const {
      return bucket_ == other.GetBucket();
    }

    MapType* GetMap() const { return map_; }
    BucketType* GetBucket() const { return bucket_; }
    BucketType* GetEnd() const { return end_; }

   private:
    MapType* map_ = nullptr;
    BucketType* bucket_ = nullptr;
    BucketType* end_ = nullptr;
  };
  using Iterator = IteratorBase<IntHashMap, Bucket>;
  using ConstIterator = IteratorBase<const IntHashMap, const Bucket>;

  explicit IntHashMap(uint32_t minWanted = 0, MemoryTag tag = kMemoryTagHashMapBuckets) : tag_(tag) {
    bucketCount_ = HashMapMinBucketCount(0, minWanted);
    ResetThresholds();
  }

  // Copies the live entries of other into at least minWanted buckets; tombstones are not copied.
  IntHashMap(const IntHashMap& other, uint32_t minWanted = 0) : tag_(other.tag_) {
    useDeletedKey_ = other.useDeletedKey_;
    useEmptyKey_ = other.useEmptyKey_;
    deletedBucket_ = other.deletedBucket_;
    emptyBucket_ = other.emptyBucket_;
    bucketCount_ = HashMapMinBucketCount(other.GetSize(), minWanted);
    ResetThresholds();
    if (!useEmptyKey_) return;
    buckets_ = AllocateFilledBuckets(bucketCount_);
    if (buckets_ == nullptr) {
      useEmptyKey_ = 0;
      return;
    }
    for (const Bucket& bucket : other) PlaceKnownDistinct(buckets_, bucketCount_, bucket);
    elementCount_ = other.GetSize();
  }

  IntHashMap& operator=(const IntHashMap& other) {
    if (this != &other) {
      IntHashMap copy(other);
      Swap(copy);
    }
    return *this;
  }

  ~IntHashMap() { FreeBuckets(buckets_); }

  // Required before any other use: allocates the bucket array, filled with the empty bucket (any
  // entries of an earlier array are dropped).
  void SetEmptyKey(const Bucket& bucket) {
    if (useDeletedKey_ && equal_(bucket.key, deletedBucket_.key)) {
      ENGINE_ERROR("IntHashMap: the empty key must differ from the deleted key");
      return;
    }
    Bucket* fresh = AllocateFilledBucketsWith(bucketCount_, bucket);
    if (fresh == nullptr) return;
    FreeBuckets(buckets_);
    buckets_ = fresh;
    emptyBucket_ = bucket;
    useEmptyKey_ = 1;
    elementCount_ = 0;
    deletedCount_ = 0;
  }

  // Enables erasing. Existing tombstones of a previous deleted key are dropped first.
  void SetDeletedKey(const Bucket& bucket) {
    if (useEmptyKey_ && equal_(bucket.key, emptyBucket_.key)) {
      ENGINE_ERROR("IntHashMap: the deleted key must differ from the empty key");
      return;
    }
    if (deletedCount_ > 0 && !Rebuild(bucketCount_)) return;
    useDeletedKey_ = 1;
    deletedBucket_ = bucket;
  }

  // The triangular probe from the key's hash.
  HashMapPosition FindPosition(const K& key) const {
    const uint32_t mask = bucketCount_ - 1;
    uint32_t index = hash_(key) & mask;
    uint32_t probes = 0;
    uint32_t firstDeleted = kHashMapNoIndex;
    const bool skipDeleted = useDeletedKey_ && deletedCount_ > 0;
    for (;;) {
      const Bucket& bucket = buckets_[index];
      if (equal_(bucket.key, emptyBucket_.key)) {
        return {kHashMapNoIndex, firstDeleted != kHashMapNoIndex ? firstDeleted : index};
      }
      ++probes;
      if (skipDeleted && equal_(bucket.key, deletedBucket_.key)) {
        if (firstDeleted == kHashMapNoIndex) firstDeleted = index;
      } else if (equal_(bucket.key, key)) {
        return {index, kHashMapNoIndex};
      }
      index = (index + probes) & mask;
    }
  }

  Iterator Find(const K& key) {
    if (GetSize() == 0) return end();
    const HashMapPosition position = FindPosition(key);
    if (position.foundIndex == kHashMapNoIndex) return end();
    return Iterator(this, buckets_ + position.foundIndex, buckets_ + bucketCount_);
  }
  ConstIterator Find(const K& key) const {
    if (GetSize() == 0) return end();
    const HashMapPosition position = FindPosition(key);
    if (position.foundIndex == kHashMapNoIndex) return end();
    return ConstIterator(this, buckets_ + position.foundIndex, buckets_ + bucketCount_);
  }
  bool Contains(const K& key) const { return Find(key) != end(); }

  // Inserts (key, value) unless the key is present; an existing entry keeps its value. Returns the
  // entry and whether it was inserted. The reserved keys are refused (they would corrupt the table).
  std::pair<Iterator, bool> Insert(const K& key, const V& value) {
    if (!useEmptyKey_) {
      ENGINE_ERROR("IntHashMap: insert before the empty key was set");
      return {end(), false};
    }
    if (equal_(key, emptyBucket_.key) || (useDeletedKey_ && equal_(key, deletedBucket_.key))) {
      ENGINE_ERROR("IntHashMap: insert of a reserved key");
      return {end(), false};
    }
    if (!CheckGrowth(1, 0)) return {end(), false};
    const HashMapPosition position = FindPosition(key);
    if (position.foundIndex != kHashMapNoIndex) {
      return {Iterator(this, buckets_ + position.foundIndex, buckets_ + bucketCount_), false};
    }
    Bucket& bucket = buckets_[position.insertIndex];
    if (IsDeletedBucket(bucket)) {
      --deletedCount_;
    } else {
      ++elementCount_;
    }
    bucket.key = key;
    bucket.value = value;
    return {Iterator(this, &bucket, buckets_ + bucketCount_), true};
  }

  // Erases the key's entry; returns the number of entries erased (0 or 1).
  size_t Erase(const K& key) {
    if (!useDeletedKey_) {
      ENGINE_ERROR("IntHashMap: erase before the deleted key was set");
      return 0;
    }
    Iterator it = Find(key);
    if (it == end()) return 0;
    EraseBucket(*it);
    return 1;
  }
  void Erase(Iterator it) {
    if (it == end()) return;
    if (!useDeletedKey_) {
      ENGINE_ERROR("IntHashMap: erase before the deleted key was set");
      return;
    }
    EraseBucket(*it);
  }

  // Back to 32 empty buckets.
  void Clear() {
    bucketCount_ = HashMapMinBucketCount(0, 0);
    ResetThresholds();
    elementCount_ = 0;
    deletedCount_ = 0;
    if (!useEmptyKey_) return;
    Bucket* fresh = AllocateFilledBuckets(bucketCount_);
    FreeBuckets(buckets_);
    buckets_ = fresh;
    if (fresh == nullptr) useEmptyKey_ = 0;
  }

  // Moves it forward past empty buckets and, while tombstones exist, past deleted ones.
  template <typename It>
  It SkipEmptyBuckets(It it) const {
    auto* bucket = it.GetBucket();
    auto* end = it.GetEnd();
    const bool skipDeleted = useDeletedKey_ && deletedCount_ > 0;
    while (bucket != end && (equal_(bucket->key, emptyBucket_.key) ||
                             (skipDeleted && equal_(bucket->key, deletedBucket_.key)))) {
      ++bucket;
    }
    return It(it.GetMap(), bucket, end);
  }

  Iterator begin() { return SkipEmptyBuckets(Iterator(this, buckets_, EndBucket())); }
  Iterator end() { return Iterator(this, EndBucket(), EndBucket()); }
  ConstIterator begin() const { return SkipEmptyBuckets(ConstIterator(this, buckets_, EndBucket())); }
  ConstIterator end() const { return ConstIterator(this, EndBucket(), EndBucket()); }

  // Exchanges every field; both maps then start from fresh thresholds.
  void Swap(IntHashMap& other) {
    std::swap(deletedCount_, other.deletedCount_);
    std::swap(useDeletedKey_, other.useDeletedKey_);
    std::swap(useEmptyKey_, other.useEmptyKey_);
    std::swap(deletedBucket_, other.deletedBucket_);
    std::swap(emptyBucket_, other.emptyBucket_);
    std::swap(buckets_, other.buckets_);
    std::swap(bucketCount_, other.bucketCount_);
    std::swap(elementCount_, other.elementCount_);
    std::swap(considerShrink_, other.considerShrink_);
    std::swap(tag_, other.tag_);
    std::swap(hash_, other.hash_);
    std::swap(equal_, other.equal_);
    ResetThresholds();
    other.ResetThresholds();
  }

  // Live entries.
  uint32_t GetSize() const { return elementCount_ - deletedCount_; }
  bool IsEmpty() const { return GetSize() == 0; }
  // Live entries plus tombstones.
  uint32_t GetElementCount() const { return elementCount_; }
  uint32_t GetDeletedCount() const { return deletedCount_; }
  uint32_t GetBucketCount() const { return bucketCount_; }
  uint32_t GetShrinkThreshold() const { return shrinkThreshold_; }
  uint32_t GetEnlargeThreshold() const { return enlargeThreshold_; }
  MemoryTag GetMemoryTag() const { return tag_; }
  // Index of the bucket an iterator refers to (bucket order is the iteration order).
  uint32_t GetBucketIndex(ConstIterator it) const { return static_cast<uint32_t>(it.GetBucket() - buckets_); }

 private:
  Bucket* EndBucket() const { return buckets_ == nullptr ? nullptr : buckets_ + bucketCount_; }

  bool IsDeletedBucket(const Bucket& bucket) const {
    return useDeletedKey_ && deletedCount_ > 0 && equal_(bucket.key, deletedBucket_.key);
  }
  bool IsLiveBucket(const Bucket& bucket) const {
    return !equal_(bucket.key, emptyBucket_.key) && !IsDeletedBucket(bucket);
  }

  void EraseBucket(Bucket& bucket) {
    bucket = deletedBucket_;
    ++deletedCount_;
    considerShrink_ = 1;
  }

  void ResetThresholds() {
    shrinkThreshold_ = HashMapShrinkThreshold(bucketCount_);
    enlargeThreshold_ = HashMapEnlargeThreshold(bucketCount_);
    considerShrink_ = 0;
  }

  // Before an insert of delta entries. False only when a needed rebuild could not allocate.
  bool CheckGrowth(uint32_t delta, uint32_t minWanted) {
    if (considerShrink_) Shrink();
    if (minWanted < bucketCount_ && elementCount_ + delta <= enlargeThreshold_) return true;
    const uint32_t needed = HashMapMinBucketCount(elementCount_ + delta, minWanted);
    if (bucketCount_ >= needed) return true;
    return Rebuild(HashMapMinBucketCount(elementCount_ + delta - deletedCount_, minWanted));
  }

  void Shrink() {
    const uint32_t live = GetSize();
    if (live < shrinkThreshold_ && bucketCount_ > kHashMapMinBucketCount) {
      uint32_t size = bucketCount_ / 2;
      while (size > kHashMapMinBucketCount &&
             static_cast<double>(live) < static_cast<double>(size) * kHashMapMinLoadFactor) {
        size /= 2;
      }
      Rebuild(size);
    }
    considerShrink_ = 0;
  }

  // Re-inserts every live entry into a fresh array of count buckets, dropping tombstones.
  bool Rebuild(uint32_t count) {
    Bucket* fresh = AllocateFilledBuckets(count);
    if (fresh == nullptr) return false;
    for (uint32_t i = 0; i < bucketCount_; ++i) {
      if (IsLiveBucket(buckets_[i])) PlaceKnownDistinct(fresh, count, buckets_[i]);
    }
    FreeBuckets(buckets_);
    buckets_ = fresh;
    elementCount_ = GetSize();
    deletedCount_ = 0;
    bucketCount_ = count;
    ResetThresholds();
    return true;
  }

  // Probes to the first empty bucket without comparing keys: they are known to be distinct.
  void PlaceKnownDistinct(Bucket* buckets, uint32_t count, const Bucket& entry) const {
    const uint32_t mask = count - 1;
    uint32_t index = hash_(entry.key) & mask;
    for (uint32_t probes = 1; !equal_(buckets[index].key, emptyBucket_.key); ++probes) {
      index = (index + probes) & mask;
    }
    buckets[index] = entry;
  }

  Bucket* AllocateFilledBuckets(uint32_t count) const { return AllocateFilledBucketsWith(count, emptyBucket_); }
  Bucket* AllocateFilledBucketsWith(uint32_t count, const Bucket& fill) const {
    void* memory = AllocateTagged(static_cast<size_t>(count) * sizeof(Bucket), 16, tag_, 0, __FILE__, __LINE__);
    if (memory == nullptr) return nullptr;
    Bucket* buckets = static_cast<Bucket*>(memory);
    for (uint32_t i = 0; i < count; ++i) buckets[i] = fill;
    return buckets;
  }
  void FreeBuckets(Bucket* buckets) const {
    if (buckets != nullptr) FreeTagged(buckets, tag_);
  }

  uint32_t deletedCount_ = 0;
  uint8_t useDeletedKey_ = 0;
  uint8_t useEmptyKey_ = 0;
  Bucket deletedBucket_{};
  Bucket emptyBucket_{};
  Bucket* buckets_ = nullptr;
  uint32_t bucketCount_ = 0;
  uint32_t elementCount_ = 0;
  uint32_t shrinkThreshold_ = 0;
  uint32_t enlargeThreshold_ = 0;
  uint8_t considerShrink_ = 0;
  MemoryTag tag_;
  [[no_unique_address]] Hash hash_{};
  [[no_unique_address]] KeyEqual equal_{};
};
