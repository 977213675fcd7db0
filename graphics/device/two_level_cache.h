// TwoLevelCache: a map from key bytes to a value that recording threads read without a lock. The
// main map is only written at frame boundaries (FoldSideMap) while nobody records; entries made in
// between go into a side map under the cache's lock, and the value is created under that lock, so
// two threads never create the same entry twice. Keys are hashed (MurmurHash3, seed 0xdeadbeef) and
// compared over all their bytes; keys made only of 0xFE bytes or only of 0xFF bytes are the maps'
// reserved empty and deleted keys and are never looked up.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "foundation/containers/int_hash_map.h"
#include "foundation/hashes/murmur_hash.h"
#include "foundation/reporting/report.h"
#include "foundation/threads/mutex.h"

constexpr uint32_t kTwoLevelCacheSeed = 0xdeadbeefu;
constexpr uint8_t kTwoLevelCacheEmptyByte = 0xFE;
constexpr uint8_t kTwoLevelCacheDeletedByte = 0xFF;

template <typename Key>
struct KeyBytesHash {
  uint32_t operator()(const Key& key) const {
    uint32_t hash = 0;
    MurmurHash3_32(&key, static_cast<int32_t>(sizeof(Key)), kTwoLevelCacheSeed, &hash);
    return hash;
  }
};

template <typename Key>
struct KeyBytesEqual {
  bool operator()(const Key& a, const Key& b) const { return std::memcmp(&a, &b, sizeof(Key)) == 0; }
};

// True for the reserved keys.
template <typename Key>
bool IsReservedCacheKey(const Key& key) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&key);
  bool allEmpty = true;
  bool allDeleted = true;
  for (size_t i = 0; i < sizeof(Key); ++i) {
    allEmpty = allEmpty && bytes[i] == kTwoLevelCacheEmptyByte;
    allDeleted = allDeleted && bytes[i] == kTwoLevelCacheDeletedByte;
  }
  return allEmpty || allDeleted;
}

template <typename Key, typename Value>
class TwoLevelCache {
 public:
  using Map = IntHashMap<Key, Value, KeyBytesHash<Key>, KeyBytesEqual<Key>>;

  explicit TwoLevelCache(MemoryTag tag) : mainMap_(0, tag), sideMap_(0, tag) {
    SetReservedKeys(mainMap_);
    SetReservedKeys(sideMap_);
  }
  TwoLevelCache(const TwoLevelCache&) = delete;
  TwoLevelCache& operator=(const TwoLevelCache&) = delete;

  // The value stored for the key, made by create(key) under the lock when neither map holds it. A
  // value that cannot be stored (the side map cannot grow) is still returned, reported, and made
  // again next time: onDropped(value) lets the caller destroy it then.
  template <typename Create, typename Dropped>
  Value GetOrCreate(const Key& key, Create&& create, Dropped&& onDropped) {
#ifndef NDEBUG
    if (IsReservedCacheKey(key)) {
      ENGINE_ERROR("TwoLevelCache: a reserved key was looked up");
      return Value{};
    }
#endif
    if (mainMap_.GetSize() != 0) {
      auto found = mainMap_.Find(key);
      if (found != mainMap_.end()) return found->value;
    }
    return GetOrCreateLocked(key, create, onDropped);
  }

  template <typename Create, typename Dropped>
  Value GetOrCreateLocked(const Key& key, Create&& create, Dropped&& onDropped) {
    MutexLock lock(lock_);
    lockAcquisitions_.fetch_add(1, std::memory_order_relaxed);
    auto found = sideMap_.Find(key);
    if (found != sideMap_.end()) return found->value;
    const Value value = create(key);
    if (!sideMap_.Insert(key, value).second) {
      ENGINE_REPORT(kReportMemoryError, "TwoLevelCache: out of memory for a new entry");
      onDropped(value);
      return Value{};
    }
    return value;
  }

  // Moves the side map's entries into the main map (frame boundary: nobody records). Entries the
  // main map cannot take stay in the side map, reported.
  void FoldSideMap() {
    MutexLock lock(lock_);
    if (sideMap_.GetSize() == 0) return;
    bool complete = mainMap_.Reserve(sideMap_.GetSize());
    if (complete) {
      for (auto& entry : sideMap_) mainMap_.Insert(entry.key, entry.value);
      sideMap_.Clear();
    } else {
      ENGINE_REPORT(kReportMemoryError, "TwoLevelCache: out of memory folding %u entries", sideMap_.GetSize());
    }
  }

  // Every entry of both maps, then both maps emptied.
  template <typename Visit>
  void DrainAll(Visit&& visit) {
    FoldSideMap();
    MutexLock lock(lock_);
    for (auto& entry : sideMap_) visit(entry.key, entry.value);
    for (auto& entry : mainMap_) visit(entry.key, entry.value);
    sideMap_.Clear();
    mainMap_.Clear();
  }

  // Visits every value of the main map (after FoldSideMap, with nobody recording).
  template <typename Visit>
  void ForEachValue(Visit&& visit) const {
    for (const auto& entry : mainMap_) visit(entry.value);
  }

  // Erases the main map's entries the predicate picks, after visiting them (no recording in flight).
  template <typename Pick, typename Visit>
  void EraseMainEntries(Pick&& pick, Visit&& visit) {
    for (auto it = mainMap_.begin(); it != mainMap_.end(); ++it) {
      if (!pick(it->key)) continue;
      visit(it->key, it->value);
      mainMap_.Erase(it);
    }
  }

  uint32_t GetMainSize() const { return mainMap_.GetSize(); }
  uint32_t GetSideSize() {
    MutexLock lock(lock_);
    return sideMap_.GetSize();
  }
  uint32_t GetSideBucketCount() {
    MutexLock lock(lock_);
    return sideMap_.GetBucketCount();
  }
  // How often the lock was taken by lookups (tests and benchmarks count them).
  uint64_t GetLockAcquisitions() const { return lockAcquisitions_.load(std::memory_order_relaxed); }

 private:
  static void SetReservedKeys(Map& map) {
    typename Map::Bucket empty;
    std::memset(&empty, 0, sizeof empty);
    std::memset(&empty.key, kTwoLevelCacheEmptyByte, sizeof empty.key);
    map.SetEmptyKey(empty);
    typename Map::Bucket deleted;
    std::memset(&deleted, 0, sizeof deleted);
    std::memset(&deleted.key, kTwoLevelCacheDeletedByte, sizeof deleted.key);
    map.SetDeletedKey(deleted);
  }

  Mutex lock_;
  Map mainMap_;
  Map sideMap_;
  std::atomic<uint64_t> lockAcquisitions_{0};
};
