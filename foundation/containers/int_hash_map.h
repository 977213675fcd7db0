// IntHashMap: the engine's open-addressing hash map. One flat power-of-two array of buckets, a
// reserved empty key for unused buckets, an optional reserved deleted key (tombstone) for erased
// ones, triangular probing, and growth and shrinking at fixed load factors. The common form maps a
// 32-bit key to a value and hashes the key with Jenkins' 32-bit integer hash; other key types bring
// their own hash and equality. No per-entry allocation: one block from the tagged allocator under
// the map's tag holds the bucket array and, after it, one control byte per bucket (empty, deleted,
// or seven bits of the live key's hash). The probe reads the control bytes, so a miss stops at the
// first empty bucket without touching a key, and a key is compared only where its hash bits match;
// the buckets still hold the reserved keys, so their contents are what the rules describe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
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

// Robert Jenkins' 32-bit integer hash. The add-shift steps are written as multiplies (x + (x << n)
// is x * (2^n + 1) modulo 2^32), and the third and fourth steps are computed side by side from the
// second's result: fewer instructions stand between a key and its probe's loads, so more look-ups
// are in flight at once. The value is bit for bit the step-by-step one.
constexpr uint32_t JenkinsHash32(uint32_t key) {
  key = key * 4097u + 0x7ED55D16u;
  key = (key ^ 0xC761C23Cu) ^ (key >> 19);
  // y = x * 33 + 0x165667B1, then (y + 0xD3A2646C) ^ (y << 9), both halves straight from x.
  key = (key * 33u + (0x165667B1u + 0xD3A2646Cu)) ^ (key * (33u << 9) + (0x165667B1u << 9));
  key = key * 9u + 0xFD7046C5u;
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

// Control byte of a bucket: a live bucket holds the top seven bits of its key's hash.
constexpr uint8_t kHashMapControlEmpty = 0xFF;
constexpr uint8_t kHashMapControlDeleted = 0xFE;
constexpr uint8_t HashMapControlOfHash(uint32_t hash) { return static_cast<uint8_t>(hash >> 25); }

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

  // Enables erasing. Existing tombstones of a previous deleted key are dropped first. A key that is
  // live in the map cannot become the deleted key.
  void SetDeletedKey(const Bucket& bucket) {
    if (useEmptyKey_ && equal_(bucket.key, emptyBucket_.key)) {
      ENGINE_ERROR("IntHashMap: the deleted key must differ from the empty key");
      return;
    }
    if (GetSize() > 0 && FindPosition(bucket.key).foundIndex != kHashMapNoIndex) {
      ENGINE_ERROR("IntHashMap: the deleted key is a key of a live entry");
      return;
    }
    if (deletedCount_ > 0 && !Rebuild(bucketCount_)) return;
    useDeletedKey_ = 1;
    deletedBucket_ = bucket;
  }

  // The triangular probe from the key's hash: it stops at the first empty bucket, remembering the
  // first deleted one on the way for an insert. The first six probe steps (offsets 0, 1, 3, 6, 10
  // and 15) lie in the 16 control bytes from the home bucket, so they are matched at once; the
  // candidates are then visited in probe order, which keeps the result the step-by-step one.
  HashMapPosition FindPosition(const K& key) const { return FindPosition(key, hash_(key)); }
  HashMapPosition FindPosition(const K& key, uint32_t hash) const {
    const uint8_t wanted = HashMapControlOfHash(hash);
    const uint8_t* control = Control();
    const uint32_t mask = bucketCount_ - 1;
    const uint32_t home = hash & mask;
    uint32_t firstDeleted = kHashMapNoIndex;
#if defined(__SSE2__)
    constexpr uint32_t kFirstSteps = (1u << 0) | (1u << 1) | (1u << 3) | (1u << 6) | (1u << 10) | (1u << 15);
    // The home bucket is fetched while its control bytes are matched: a hit then waits for one miss.
    __builtin_prefetch(buckets_ + home);
    const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(control + home));
    const uint32_t empty = Matches(group, kHashMapControlEmpty) & kFirstSteps;
    const uint32_t deleted = Matches(group, kHashMapControlDeleted) & kFirstSteps;
    for (uint32_t candidates = (Matches(group, wanted) & kFirstSteps) | empty; candidates != 0;
         candidates &= candidates - 1) {
      const uint32_t step = static_cast<uint32_t>(__builtin_ctz(candidates));
      if (empty & (1u << step)) {
        const uint32_t before = deleted & ((1u << step) - 1);
        return {kHashMapNoIndex, (home + (before != 0 ? __builtin_ctz(before) : step)) & mask};
      }
      const uint32_t index = (home + step) & mask;
      if (equal_(buckets_[index].key, key)) return {index, kHashMapNoIndex};
    }
    if (deleted != 0) firstDeleted = (home + __builtin_ctz(deleted)) & mask;
    uint32_t index = (home + 21) & mask;
    uint32_t probes = 7;
#else
    uint32_t index = home;
    uint32_t probes = 1;
#endif
    for (;; ++probes) {
      const uint8_t byte = control[index];
      if (byte == wanted) {
        if (equal_(buckets_[index].key, key)) return {index, kHashMapNoIndex};
      } else if (byte == kHashMapControlEmpty) {
        return {kHashMapNoIndex, firstDeleted != kHashMapNoIndex ? firstDeleted : index};
      } else if (byte == kHashMapControlDeleted && firstDeleted == kHashMapNoIndex) {
        firstDeleted = index;
      }
      index = (index + probes) & mask;
    }
  }

  // The found half of FindPosition, without the insert position: the probe ends at the first
  // empty bucket and only buckets whose control byte matches are compared.
  uint32_t FindIndex(const K& key) const { return Probe<uint32_t>(key); }

  Iterator Find(const K& key) {
    if (GetSize() == 0) return end();
    const uint32_t found = FindIndex(key);
    if (found == kHashMapNoIndex) return end();
    return Iterator(this, buckets_ + found, buckets_ + bucketCount_);
  }
  ConstIterator Find(const K& key) const {
    if (GetSize() == 0) return end();
    const uint32_t found = FindIndex(key);
    if (found == kHashMapNoIndex) return end();
    return ConstIterator(this, buckets_ + found, buckets_ + bucketCount_);
  }
  bool Contains(const K& key) const { return GetSize() != 0 && Probe<bool>(key); }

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
    const uint32_t hash = hash_(key);
    const HashMapPosition position = FindPosition(key, hash);
    if (position.foundIndex != kHashMapNoIndex) {
      return {Iterator(this, buckets_ + position.foundIndex, buckets_ + bucketCount_), false};
    }
    Bucket& bucket = buckets_[position.insertIndex];
    if (Control()[position.insertIndex] == kHashMapControlDeleted) {
      --deletedCount_;
    } else {
      ++elementCount_;
    }
    SetControl(Control(), bucketCount_, position.insertIndex, HashMapControlOfHash(hash));
    bucket.key = key;
    bucket.value = value;
    return {Iterator(this, &bucket, buckets_ + bucketCount_), true};
  }

  // Starts fetching the key's home bucket and its control bytes: a caller that walks keys it knows
  // ahead asks for each a few keys before it looks it up or inserts it, so that the misses of
  // several keys overlap instead of coming one after the other. Changes nothing.
  void Prefetch(const K& key) const {
    if (buckets_ == nullptr) return;
    const uint32_t home = hash_(key) & (bucketCount_ - 1);
    __builtin_prefetch(Control() + home, 1);
    __builtin_prefetch(buckets_ + home, 1);
  }

  // Makes room for count more entries in one rebuild (tombstones dropped), so that a caller that
  // knows how many it will add does not grow the table step by step; a shrink that earlier erases
  // left for the next insert is dropped. False, and the map unchanged, when the array could not be
  // allocated or the count is more than a table holds.
  bool Reserve(uint32_t count) {
    if (!useEmptyKey_) return false;
    const uint64_t wanted = uint64_t{GetSize()} + count;
    if (wanted >= kHashMapMaxBucketCount / 2) return false;
    if (uint64_t{elementCount_} + count <= enlargeThreshold_) {
      considerShrink_ = 0;
      return true;
    }
    return Rebuild(HashMapMinBucketCount(static_cast<uint32_t>(wanted), 0));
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
    if (bucket == end) return it;
    const uint8_t* control = Control();
    while (bucket != end && !IsLiveControl(control[bucket - buckets_])) ++bucket;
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
  // The control bytes follow the buckets in the same block, and the first kControlMirror of them
  // are repeated after the last, so that 16 bytes from any bucket can be read without wrapping.
  static constexpr uint32_t kControlMirror = 16;
  uint8_t* Control() const { return ControlOf(buckets_, bucketCount_); }
  static uint8_t* ControlOf(Bucket* buckets, uint32_t count) { return reinterpret_cast<uint8_t*>(buckets + count); }
  static void SetControl(uint8_t* control, uint32_t count, uint32_t index, uint8_t byte) {
    control[index] = byte;
    if (index < kControlMirror) control[count + index] = byte;
  }
  static bool IsLiveControl(uint8_t byte) { return byte < kHashMapControlDeleted; }
#if defined(__SSE2__)
  static uint32_t Matches(__m128i group, uint8_t byte) {
    // The byte spread to all 16 lanes by a multiply and one shuffle.
    const __m128i spread = _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(byte * 0x01010101u)), 0);
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(group, spread)));
  }
#endif

  // FindIndex's probe, giving the bucket index (uint32_t, kHashMapNoIndex when absent) or only
  // whether the key is present (bool), so that Contains does not test an index it then drops.
  // Index arithmetic is in size_t: the hit path then needs no widening before its loads.
  template <typename Result>
  Result Probe(const K& key) const {
    constexpr bool kPresenceOnly = std::is_same_v<Result, bool>;
    const uint32_t hash = hash_(key);
    const uint8_t wanted = HashMapControlOfHash(hash);
    const uint8_t* control = Control();
    const size_t mask = bucketCount_ - 1;
    const size_t home = hash & mask;
    auto found = [](size_t index) -> Result {
      if constexpr (kPresenceOnly) {
        return true;
      } else {
        return static_cast<uint32_t>(index);
      }
    };
    const Result absent = static_cast<Result>(kPresenceOnly ? 0u : kHashMapNoIndex);
#if defined(__SSE2__)
    constexpr uint32_t kFirstSteps = (1u << 0) | (1u << 1) | (1u << 3) | (1u << 6) | (1u << 10) | (1u << 15);
    __builtin_prefetch(buckets_ + home);
    const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(control + home));
    // A live bucket holding the key is its only one, and it lies before the first empty bucket of
    // its probe path (buckets on the way only ever become deleted until a rebuild places every
    // key again), so a match in the first steps needs no check against the empty ones; those are
    // looked at only when no step matched, which keeps the hit path short.
    for (uint32_t match = Matches(group, wanted) & kFirstSteps; match != 0; match &= match - 1) {
      const size_t index = (home + static_cast<size_t>(__builtin_ctz(match))) & mask;
      if (equal_(buckets_[index].key, key)) return found(index);
    }
    if ((Matches(group, kHashMapControlEmpty) & kFirstSteps) != 0) return absent;
    size_t index = (home + 21) & mask;
    size_t probes = 7;
#else
    size_t index = home;
    size_t probes = 1;
#endif
    for (;; ++probes) {
      const uint8_t byte = control[index];
      if (byte == wanted && equal_(buckets_[index].key, key)) return found(index);
      if (byte == kHashMapControlEmpty) return absent;
      index = (index + probes) & mask;
    }
  }

  void EraseBucket(Bucket& bucket) {
    SetControl(Control(), bucketCount_, static_cast<uint32_t>(&bucket - buckets_), kHashMapControlDeleted);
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
    if (count == bucketCount_ && buckets_ != nullptr) return RebuildInPlace();
    Bucket* fresh = AllocateFilledBuckets(count);
    if (fresh == nullptr) return false;
    const uint8_t* control = Control();
    for (uint32_t i = 0; i < bucketCount_; ++i) {
      if (IsLiveControl(control[i])) PlaceKnownDistinct(fresh, count, buckets_[i]);
    }
    FreeBuckets(buckets_);
    buckets_ = fresh;
    elementCount_ = GetSize();
    deletedCount_ = 0;
    bucketCount_ = count;
    ResetThresholds();
    return true;
  }

  // A rebuild to the same bucket count, as when a table that a load filled and its unloading
  // emptied again into tombstones is made ready for the next load: the live entries, usually few,
  // are set aside in bucket order and placed back into the cleared array. That is the layout a
  // fresh array would get, without allocating, faulting in and freeing a second table.
  bool RebuildInPlace() {
    const uint32_t live = GetSize();
    Bucket* kept = nullptr;
    if (live != 0) {
      kept = static_cast<Bucket*>(
          AllocateTagged(static_cast<size_t>(live) * sizeof(Bucket), alignof(Bucket), tag_, 0, __FILE__, __LINE__));
      if (kept == nullptr) return false;
      const uint8_t* control = Control();
      uint32_t next = 0;
      for (uint32_t i = 0; i < bucketCount_ && next < live; ++i) {
        if (IsLiveControl(control[i])) kept[next++] = buckets_[i];
      }
    }
    for (uint32_t i = 0; i < bucketCount_; ++i) buckets_[i] = emptyBucket_;
    std::memset(Control(), kHashMapControlEmpty, bucketCount_ + kControlMirror);
    for (uint32_t i = 0; i < live; ++i) PlaceKnownDistinct(buckets_, bucketCount_, kept[i]);
    if (kept != nullptr) FreeTagged(kept, tag_);
    elementCount_ = live;
    deletedCount_ = 0;
    ResetThresholds();
    return true;
  }

  // Probes to the first empty bucket without comparing keys: they are known to be distinct.
  void PlaceKnownDistinct(Bucket* buckets, uint32_t count, const Bucket& entry) const {
    const uint32_t mask = count - 1;
    const uint32_t hash = hash_(entry.key);
    uint8_t* control = ControlOf(buckets, count);
    uint32_t index = hash & mask;
    for (uint32_t probes = 1; control[index] != kHashMapControlEmpty; ++probes) index = (index + probes) & mask;
    SetControl(control, count, index, HashMapControlOfHash(hash));
    buckets[index] = entry;
  }

  Bucket* AllocateFilledBuckets(uint32_t count) const { return AllocateFilledBucketsWith(count, emptyBucket_); }
  Bucket* AllocateFilledBucketsWith(uint32_t count, const Bucket& fill) const {
    void* memory =
        AllocateTagged(static_cast<size_t>(count) * (sizeof(Bucket) + 1) + kControlMirror, 16, tag_, 0, __FILE__,
                       __LINE__);
    if (memory == nullptr) return nullptr;
    Bucket* buckets = static_cast<Bucket*>(memory);
    for (uint32_t i = 0; i < count; ++i) buckets[i] = fill;
    std::memset(ControlOf(buckets, count), kHashMapControlEmpty, count + kControlMirror);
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
