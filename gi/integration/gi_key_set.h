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

// The records of the manager's sets: {data-object key, runtime key}.
struct GiKeyPairRecord {
  GiHashKey key;
  GiHashKey runtimeKey;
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

 private:
  DynamicArray<Record> records_;
  bool needsSort_ = true;
  GiHashKey hash_;
  bool hashStale_ = true;
};

// The keys only in wanted go to onlyWanted, the keys only in current to onlyCurrent, both in key
// order; the number of differences. Equal hashes count as no difference without a walk.
template <typename A, typename B>
size_t ComputeKeySetDifference(GiKeySet<A>& current, GiKeySet<B>& wanted, DynamicArray<GiHashKey>& onlyWanted,
                               DynamicArray<GiHashKey>& onlyCurrent) {
  if (current.Hash() == wanted.Hash()) return 0;
  const DynamicArray<A>& have = current.Records();
  const DynamicArray<B>& want = wanted.Records();
  size_t i = 0, j = 0;
  while (i < have.size || j < want.size) {
    if (j == want.size || (i < have.size && GiHashKeyLess(have[i].key, want[j].key))) {
      onlyCurrent.PushBack(have[i++].key);
    } else if (i == have.size || GiHashKeyLess(want[j].key, have[i].key)) {
      onlyWanted.PushBack(want[j++].key);
    } else {
      ++i;
      ++j;
    }
  }
  return onlyWanted.size + onlyCurrent.size;
}
