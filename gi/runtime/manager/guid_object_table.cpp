/*
 * Keeps object pointers findable by key through two parallel arrays, where one index names both
 * the key and its object. Lookups and removals search with FindGuidRecord and insertions with
 * LowerBound; both expect ascending keys. Neither search tests for equality, so callers compare
 * the key at the index they get.
 */
#include "gi/runtime/manager/guid_object_table.h"

#include <cstring>

int32_t FindGuidRecord(const GiHashKey* keys, uint32_t count, const GiHashKey& key) {
  const int64_t n = count;
  int64_t i = n / 2;
  int64_t step = (n / 2) / 2;
  if (step < 1) step = 1;
  if (i >= n) return static_cast<int32_t>(i);
  // Starts in the middle and halves the step down to 1. With 8 keys and a searched key between
  // entries 2 and 3, the index goes 4, 2, 3 and stops, as entry 3 is not less and entry 2 is.
  for (;;) {
    if (!GiHashKeyLess(keys[i], key)) {
      if (i == 0 || GiHashKeyLess(keys[i - 1], key)) return static_cast<int32_t>(i);
      i -= step;
      if (i < 0) i = 0;
    } else {
      i += step;
    }
    step = step / 2 < 1 ? 1 : step / 2;
    if (i >= n) return static_cast<int32_t>(n);
  }
}

bool GuidObjectTable::Init() {
  const bool keysOk = keys.Allocate(kGiVectorInitialCapacity);
  const bool objectsOk = objects.Allocate(kGiVectorInitialCapacity);
  return keysOk && objectsOk;
}

void GuidObjectTable::Release() {
  keys.Release();
  objects.Release();
}

uint32_t GuidObjectTable::LowerBound(const GiHashKey& key) const {
  const uint32_t n = Size();
  uint32_t i = n / 2;
  uint32_t step = n / 4 < 1 ? 1 : n / 4;
  while (i < n) {
    const bool notGreater = !GiHashKeyLess(keys.begin[i], key);
    if (notGreater && (i == 0 || GiHashKeyLess(keys.begin[i - 1], key))) return i;
    if (notGreater) {
      // The index is unsigned, so subtracting a larger step would wrap instead of going below
      // zero.
      if (i <= step) return 0;  // the step would pass the first entry: every earlier key is not less
      i -= step;
    } else {
      i += step;
    }
    step = step / 2 < 1 ? 1 : step / 2;
  }
  return n;
}

void* GuidObjectTable::Find(const GiHashKey& key) const { return FindGiObjectInTable(*this, key); }

namespace {
template <typename T>
bool MakeRoom(GiVector<T>& vector) {
  if (vector.end != vector.capacityEnd) return true;
  // Doubling in 64 bits cannot wrap, so the limit check below sees the true size.
  uint64_t grown = uint64_t{vector.Size()} * 2;
  if (grown < kGiVectorInitialCapacity) grown = kGiVectorInitialCapacity;
  return grown <= kGiMaxVectorElements && vector.Reserve(static_cast<uint32_t>(grown));
}
}  // namespace

bool GuidObjectTable::Insert(const GiHashKey& key, void* object) {
  // Both arrays get room before either changes, so a failed growth cannot leave them with
  // different lengths. The key must not be in the table yet: an equal one is not looked for, and
  // the keys would no longer ascend strictly.
  if (!MakeRoom(keys) || !MakeRoom(objects)) return false;
  const uint32_t at = LowerBound(key);
  keys.InsertAt(at, key);
  objects.InsertAt(at, object);
  return true;
}

void* GuidObjectTable::Remove(const GiHashKey& key, int32_t* index) {
  const int32_t at = FindGuidRecord(keys, key);
  *index = -1;
  if (at < 0 || static_cast<uint32_t>(at) >= Size() || GiHashKeyNotEqual(keys.begin[at], key)) return nullptr;
  *index = at;
  // The pointer is read before the entry goes; the object itself is not released here.
  void* object = objects.begin[at];
  keys.RemoveAt(static_cast<uint32_t>(at));
  objects.RemoveAt(static_cast<uint32_t>(at));
  return object;
}

void* FindGiObjectInTable(const GuidObjectTable& table, const GiHashKey& key) {
  const int32_t at = FindGuidRecord(table.keys, key);
  if (at < 0 || static_cast<uint32_t>(at) >= table.Size() || GiHashKeyNotEqual(table.keys.begin[at], key)) {
    return nullptr;
  }
  return table.objects.begin[at];
}
