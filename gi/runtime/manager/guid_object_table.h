// Sorted tables of GI objects by key: a key array in ascending key order and a parallel array of
// object pointers, searched by the runtime's stepping lower bound.
#pragma once
#include <cstdint>

#include "gi/runtime/memory/gi_hash_key.h"
#include "gi/runtime/memory/gi_vectors.h"

// The index of the first key of keys[0..count) not less than key (count when all are less). Equal
// keys are not told apart: the caller compares the key at the index.
int32_t FindGuidRecord(const GiHashKey* keys, uint32_t count, const GiHashKey& key);
inline int32_t FindGuidRecord(const GiVector<GiHashKey>& keys, const GiHashKey& key) {
  return FindGuidRecord(keys.begin, keys.Size(), key);
}

// Invariant: both arrays have the same length and the keys ascend strictly.
struct GuidObjectTable {
  GiVector<GiHashKey> keys;
  GiVector<void*> objects;

  // Both arrays with room for 4; false (reported) when either cannot be had.
  bool Init();
  void Release();
  uint32_t Size() const { return keys.Size(); }
  // The table's own stepping lower bound; 0 on an empty table.
  uint32_t LowerBound(const GiHashKey& key) const;
  // The object stored for exactly the key, or null.
  void* Find(const GiHashKey& key) const;
  // Places the pair at the lower bound, moving later entries up; false when an array cannot grow
  // (the table is then unchanged).
  bool Insert(const GiHashKey& key, void* object);
  // Removes the exact key; its object, or null when absent.
  void* Remove(const GiHashKey& key) {
    int32_t index;
    return Remove(key, &index);
  }
  // The same, storing the key's former index (-1 when absent).
  void* Remove(const GiHashKey& key, int32_t* index);
  // Empties both arrays, keeping their storage.
  void Clear() {
    keys.end = keys.begin;
    objects.end = objects.begin;
  }
};

// The object at FindGuidRecord's index when its key equals the searched one in all four words.
void* FindGiObjectInTable(const GuidObjectTable& table, const GiHashKey& key);
