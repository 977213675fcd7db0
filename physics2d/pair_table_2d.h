// An open-addressing table keyed by an ordered pair of colliders: the ignored-pair set of the module
// interface, and the contact pair table of the contact tracking. The hash is fixed (scripts see the
// table's order when pairs are walked), and so are the probe and the growth rules: the home bucket
// is the pair hash masked by the bucket count, the k-th probe adds k, a search ends at an empty
// bucket, erased buckets are taken again by inserts, the table grows past half full and shrinks
// below ShrinkFactor of its buckets at the next insert after an erase. Keys are two pointers
// (empty marker null, null; erased marker all bits set); IdOf gives the 32-bit id each key object
// is hashed by. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "foundation/containers/int_hash_map.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "physics2d/physics2d_constants.h"

// The pair hash: the first four rounds of the 32-bit integer mix, with b folded into the second.
constexpr uint32_t HashColliderPair2D(uint32_t a, uint32_t b) {
  uint32_t h = a * 4097u + 0x7ED55D16u;
  h = (h >> 19) ^ b ^ h ^ 0xC761C23Cu;
  h = h * 33u + 0x165667B1u;
  h = (h - 0x2C5D9B94u) ^ (h << 9);
  return h;
}

// The factor is passed by reference: a floating-point value is not a template argument every
// compiler takes.
template <class Value, class IdOf, const double& ShrinkFactor = PairSetShrinkFactor>
class ColliderPairTable2D {
 public:
  // The pair's hash is kept with it, so that growing never reads the key objects again.
  struct Entry {
    const void* first;
    const void* second;
    Value value;
    uint32_t hash;
  };

  ColliderPairTable2D() { ResetThresholds(); }
  ~ColliderPairTable2D() { FreeBuckets(); }
  ColliderPairTable2D(const ColliderPairTable2D&) = delete;
  ColliderPairTable2D& operator=(const ColliderPairTable2D&) = delete;

  static const void* ErasedKey() { return reinterpret_cast<const void*>(~static_cast<uintptr_t>(0)); }
  static bool IsLive(const Entry& e) { return e.first != nullptr && e.first != ErasedKey(); }
  static uint32_t Hash(const void* first, const void* second) {
    return HashColliderPair2D(IdOf::Get(first), IdOf::Get(second));
  }

  uint32_t Size() const { return usedCount_ - erasedCount_; }
  uint32_t BucketCount() const { return bucketCount_; }
  // The bucket array in table order (null before the first insert).
  const Entry* Buckets() const { return buckets_; }

  Value* Find(const void* first, const void* second) {
    Entry* e = FindEntry(first, second);
    return e != nullptr ? &e->value : nullptr;
  }

  // The value of the pair, inserted with value when absent (an existing entry stays; inserted says
  // which). Null when the table could not grow (reported, nothing changed).
  Value* Insert(const void* first, const void* second, const Value& value, bool* inserted = nullptr) {
    if (inserted != nullptr) *inserted = false;
    if (!CheckGrowth()) {
      ENGINE_REPORT(kReportMemoryError, "No memory to grow a collider pair table of %u pairs", Size());
      return nullptr;
    }
    // One probe finds the pair or the place it goes: the first erased bucket on its path while
    // erased buckets exist, else the empty one that ends the path.
    const uint32_t mask = Mask();
    const uint32_t hash = Hash(first, second);
    uint32_t index = hash & mask;
    Entry* place = nullptr;
    for (uint32_t step = 1;; ++step) {
      Entry& e = buckets_[index];
      if (e.first == first && e.second == second) return &e.value;
      if (e.first == nullptr) {
        if (place == nullptr) place = &e;
        break;
      }
      if (place == nullptr && erasedCount_ > 0 && e.first == ErasedKey()) place = &e;
      if (step >= bucketCount_) break;
      index = (index + step) & mask;
    }
    if (place == nullptr) return nullptr;
    if (place->first == ErasedKey()) {
      --erasedCount_;
    } else {
      ++usedCount_;
    }
    place->first = first;
    place->second = second;
    place->value = value;
    place->hash = hash;
    if (inserted != nullptr) *inserted = true;
    return &place->value;
  }

  bool Erase(const void* first, const void* second) {
    Entry* e = FindEntry(first, second);
    if (e == nullptr) return false;
    EraseEntry(*e);
    return true;
  }

  // Erases every entry for which drop(entry) answers true, in table order (drop may change the
  // value of an entry it keeps); the number erased.
  template <class Drop>
  uint32_t EraseIf(Drop drop) {
    uint32_t erased = 0;
    for (uint32_t i = 0; i < bucketCount_ && buckets_ != nullptr; ++i) {
      if (IsLive(buckets_[i]) && drop(buckets_[i])) {
        EraseEntry(buckets_[i]);
        ++erased;
      }
    }
    return erased;
  }

  template <class Visit>
  void ForEach(Visit visit) {
    for (uint32_t i = 0; i < bucketCount_ && buckets_ != nullptr; ++i) {
      if (IsLive(buckets_[i])) visit(buckets_[i]);
    }
  }

  void Swap(ColliderPairTable2D& other) {
    std::swap(buckets_, other.buckets_);
    std::swap(bucketCount_, other.bucketCount_);
    std::swap(usedCount_, other.usedCount_);
    std::swap(erasedCount_, other.erasedCount_);
    std::swap(considerShrink_, other.considerShrink_);
    ResetThresholds();
    other.ResetThresholds();
  }

  void Clear() {
    FreeBuckets();
    bucketCount_ = kHashMapMinBucketCount;
    usedCount_ = 0;
    erasedCount_ = 0;
    considerShrink_ = false;
    ResetThresholds();
  }

 private:
  uint32_t Mask() const { return bucketCount_ - 1; }

  Entry* FindEntry(const void* first, const void* second) {
    if (buckets_ == nullptr || first == nullptr || first == ErasedKey()) return nullptr;
    uint32_t index = Hash(first, second) & Mask();
    for (uint32_t step = 1; step <= bucketCount_; ++step) {
      Entry& e = buckets_[index];
      if (e.first == first && e.second == second) return &e;
      if (e.first == nullptr) return nullptr;
      index = (index + step) & Mask();
    }
    return nullptr;
  }

  void EraseEntry(Entry& e) {
    e.first = ErasedKey();
    e.second = ErasedKey();
    e.value = Value{};
    ++erasedCount_;
    considerShrink_ = true;
  }

  void ResetThresholds() {
    enlargeThreshold_ = static_cast<uint32_t>(static_cast<double>(bucketCount_) * HalfFactor);
    shrinkThreshold_ = static_cast<uint32_t>(static_cast<double>(bucketCount_) * ShrinkFactor);
  }

  bool CheckGrowth() {
    if (buckets_ == nullptr) return Rebuild(bucketCount_);
    if (considerShrink_) Shrink();
    if (usedCount_ + 1 <= enlargeThreshold_) return true;
    // Enough room once the erased buckets are dropped: rebuild at the same size.
    return Rebuild(HashMapMinBucketCount(Size() + 1, 0));
  }

  void Shrink() {
    considerShrink_ = false;
    const uint32_t live = Size();
    if (live >= shrinkThreshold_ || bucketCount_ <= kHashMapMinBucketCount) return;
    uint32_t size = bucketCount_ / 2;
    while (size > kHashMapMinBucketCount &&
           static_cast<double>(live) < static_cast<double>(size) * ShrinkFactor) {
      size /= 2;
    }
    Rebuild(size);
  }

  bool Rebuild(uint32_t count) {
    auto* fresh = static_cast<Entry*>(
        AllocateTagged(sizeof(Entry) * count, 16, kMemoryTagHashMapBuckets, 1, __FILE__, __LINE__));
    if (fresh == nullptr) return false;
    if constexpr (std::is_trivially_copyable_v<Value>) {
      // Empty buckets are all zero bits for plain values.
      std::memset(static_cast<void*>(fresh), 0, sizeof(Entry) * count);
    } else {
      for (uint32_t i = 0; i < count; ++i) new (&fresh[i]) Entry{nullptr, nullptr, Value{}, 0};
    }
    const uint32_t mask = count - 1;
    for (uint32_t i = 0; i < bucketCount_ && buckets_ != nullptr; ++i) {
      if (!IsLive(buckets_[i])) continue;
      uint32_t index = buckets_[i].hash & mask;
      for (uint32_t step = 1; fresh[index].first != nullptr; ++step) index = (index + step) & mask;
      fresh[index] = buckets_[i];
    }
    const uint32_t live = buckets_ != nullptr ? Size() : 0;
    FreeBuckets();
    buckets_ = fresh;
    bucketCount_ = count;
    usedCount_ = live;
    erasedCount_ = 0;
    ResetThresholds();
    return true;
  }

  void FreeBuckets() {
    if (buckets_ == nullptr) return;
    for (uint32_t i = 0; i < bucketCount_; ++i) buckets_[i].~Entry();
    FreeTagged(buckets_, kMemoryTagHashMapBuckets);
    buckets_ = nullptr;
  }

  Entry* buckets_ = nullptr;
  uint32_t bucketCount_ = kHashMapMinBucketCount;
  uint32_t usedCount_ = 0;
  uint32_t erasedCount_ = 0;
  uint32_t enlargeThreshold_ = 0;
  uint32_t shrinkThreshold_ = 0;
  bool considerShrink_ = false;
};
