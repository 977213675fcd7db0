// GiKeySet: a set of fixed-size records whose first 16 bytes are a GiHashKey, kept unsorted while it
// is filled and sorted (duplicates dropped) on the first read, with a cached hash of its keys. Two
// sets with equal hashes count as unchanged, which lets an unchanged scene skip its synchronisation.
#pragma once

#include <algorithm>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/hashes/spooky_hash.h"
#include "gi/integration/gi_integration_constants.h"
#include "gi/runtime/memory/gi_hash_key.h"
#include "gi/runtime/scheduler/gi_task.h"
#include "objects/core/object_ids.h"

// The records of the manager's sets: {data-object key, runtime key}.
struct GiKeyPairRecord {
  GiHashKey key;
  GiHashKey runtimeKey;
};
// The records of the manager's light set: the light's key and id.
struct GiLightSetRecord {
  GiHashKey key;
  GlobalObjectId id;
};

template <typename Record>
class GiKeySet {
 public:
  GiKeySet() { records_.tag = kGiKeySetLabel; }
  GiKeySet(const GiKeySet&) = delete;
  GiKeySet& operator=(const GiKeySet&) = delete;
  ~GiKeySet() { records_.FreeStorage(); }

  // False (nothing changed) without memory.
  bool Add(const Record& record) {
    if (records_.PushBack(record) == nullptr) return false;
    needsSort_ = true;
    hashStale_ = true;
    return true;
  }
  void Clear() {
    records_.Clear();
    needsSort_ = true;
    hashStale_ = true;
  }
  void FreeStorage() {
    // The array keeps its size when its storage goes; the set must not.
    records_.Clear();
    records_.FreeStorage();
    records_.tag = kGiKeySetLabel;
    needsSort_ = true;
    hashStale_ = true;
  }
  // Copies other's records (false, this set emptied, without memory).
  bool Assign(GiKeySet& other) {
    Clear();
    for (const Record& record : other.Records()) {
      if (!Add(record)) {
        Clear();
        return false;
      }
    }
    return true;
  }

  // Sorted by key, without duplicate keys.
  const DynamicArray<Record>& Records() {
    if (needsSort_ && records_.size > 1) {
      std::stable_sort(records_.begin(), records_.end(),
                       [](const Record& a, const Record& b) { return GiHashKeyLess(a.key, b.key); });
      Record* last = std::unique(records_.begin(), records_.end(),
                                 [](const Record& a, const Record& b) { return a.key == b.key; });
      records_.size = static_cast<size_t>(last - records_.begin());
    }
    needsSort_ = false;
    return records_;
  }
  const Record* Find(const GiHashKey& key) {
    const DynamicArray<Record>& sorted = Records();
    const Record* at = std::lower_bound(sorted.begin(), sorted.end(), key,
                                        [](const Record& a, const GiHashKey& k) { return GiHashKeyLess(a.key, k); });
    return at != sorted.end() && at->key == key ? at : nullptr;
  }
  // The SpookyHash of the sorted keys, each hashed with the previous result as its seed.
  GiHashKey Hash() {
    if (hashStale_) {
      uint64_t h1 = 0, h2 = 0;
      for (const Record& record : Records()) SpookyHash128(record.key.bytes, sizeof record.key.bytes, &h1, &h2);
      for (int i = 0; i < 8; ++i) {
        hash_.bytes[i] = static_cast<uint8_t>(h1 >> (8 * i));
        hash_.bytes[8 + i] = static_cast<uint8_t>(h2 >> (8 * i));
      }
      hashStale_ = false;
    }
    return hash_;
  }
  size_t Size() { return Records().size; }
  // Removes the record of key (its place taken by the last record); false when there is none.
  bool Remove(const GiHashKey& key) {
    const Record* found = Find(key);
    if (found == nullptr) return false;
    records_[static_cast<size_t>(found - records_.begin())] = records_[records_.size - 1];
    --records_.size;
    needsSort_ = true;
    hashStale_ = true;
    return true;
  }
  // Removes the records of the keys (absent keys and repeats change nothing): each found record's
  // place is taken by the last record, from the highest place down. The number removed.
  size_t RemoveKeys(const GiHashKey* keys, size_t count) {
    // The places live on the stack for the usual handful of keys.
    constexpr size_t kStackPlaces = 1996 / sizeof(size_t);
    size_t stackPlaces[kStackPlaces];
    DynamicArray<size_t> heapPlaces;
    heapPlaces.tag = kGiTemporaryLabel;
    size_t* places = stackPlaces;
    if (count > kStackPlaces) {
      if (!heapPlaces.ReserveElements(count)) return 0;
      places = heapPlaces.data;
    }
    const DynamicArray<Record>& sorted = Records();
    size_t found = 0;
    for (size_t i = 0; i < count; ++i) {
      const Record* at = std::lower_bound(sorted.begin(), sorted.end(), keys[i],
                                          [](const Record& a, const GiHashKey& k) { return GiHashKeyLess(a.key, k); });
      if (at != sorted.end() && at->key == keys[i]) places[found++] = static_cast<size_t>(at - sorted.begin());
    }
    std::sort(places, places + found);
    found = static_cast<size_t>(std::unique(places, places + found) - places);
    for (size_t i = found; i-- > 0;) {
      records_[places[i]] = records_[records_.size - 1];
      --records_.size;
    }
    heapPlaces.FreeStorage();
    if (found != 0) {
      needsSort_ = true;
      hashStale_ = true;
    }
    return found;
  }

 private:
  DynamicArray<Record> records_;
  bool needsSort_ = true;
  GiHashKey hash_;
  bool hashStale_ = true;
};

// Walks both sets in key order: onlyCurrent(record) for each record whose key only current holds,
// onlyWanted(record) for each only wanted holds. Equal hashes count as no difference without a walk.
template <typename A, typename B, typename OnlyCurrent, typename OnlyWanted>
void WalkKeySetDifference(GiKeySet<A>& current, GiKeySet<B>& wanted, OnlyCurrent onlyCurrent, OnlyWanted onlyWanted) {
  if (current.Hash() == wanted.Hash()) return;
  const DynamicArray<A>& have = current.Records();
  const DynamicArray<B>& want = wanted.Records();
  size_t i = 0, j = 0;
  while (i < have.size || j < want.size) {
    if (j == want.size || (i < have.size && GiHashKeyLess(have[i].key, want[j].key))) {
      onlyCurrent(have[i++]);
    } else if (i == have.size || GiHashKeyLess(want[j].key, have[i].key)) {
      onlyWanted(want[j++]);
    } else {
      ++i;
      ++j;
    }
  }
}

// The keys only in wanted go to onlyWanted, the keys only in current to onlyCurrent, both in key
// order; the number of differences.
template <typename A, typename B>
size_t ComputeKeySetDifference(GiKeySet<A>& current, GiKeySet<B>& wanted, DynamicArray<GiHashKey>& onlyWanted,
                               DynamicArray<GiHashKey>& onlyCurrent) {
  WalkKeySetDifference(
      current, wanted, [&](const A& record) { onlyCurrent.PushBack(record.key); },
      [&](const B& record) { onlyWanted.PushBack(record.key); });
  return onlyWanted.size + onlyCurrent.size;
}

// The change from current to wanted as whole records: added (only in wanted) and removed (only in
// current), in key order; the number of changes.
template <typename Record>
size_t ComputeGiChangeSet(GiKeySet<Record>& current, GiKeySet<Record>& wanted, DynamicArray<Record>& added,
                          DynamicArray<Record>& removed) {
  WalkKeySetDifference(
      current, wanted, [&](const Record& record) { removed.PushBack(record); },
      [&](const Record& record) { added.PushBack(record); });
  return added.size + removed.size;
}

// Removes the records of the keys from the set (see GiKeySet::RemoveKeys).
template <typename Record>
size_t RemoveRecordsByKey(GiKeySet<Record>& set, const GiHashKey* keys, size_t count) {
  return set.RemoveKeys(keys, count);
}
