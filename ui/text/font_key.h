// A font face's key, family name and style bits, and the ordered map from keys that the face caches
// and the system font registry keep: entries sorted by key in one tagged array, found by binary search.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "ui/text/freetype_types.h"

struct FontKey {
  CoreString family;
  int32_t style = 0;
};

// Byte-wise by family (a prefix first), then by style.
inline bool FontKeyLess(const FontKey& a, const FontKey& b) {
  const size_t common = std::min(a.family.Size(), b.family.Size());
  const int order = std::memcmp(a.family.CStr(), b.family.CStr(), common);
  if (order != 0) return order < 0;
  if (a.family.Size() != b.family.Size()) return a.family.Size() < b.family.Size();
  return a.style < b.style;
}

template <class Value>
class FontKeyMap {
 public:
  struct Entry {
    FontKey key;
    Value value;
  };

  FontKeyMap() { entries_.tag = kMemoryTagFont; }
  ~FontKeyMap() { Clear(); }
  FontKeyMap(const FontKeyMap&) = delete;
  FontKeyMap& operator=(const FontKeyMap&) = delete;

  // The value of key, or null.
  Value* Find(const FontKey& key) {
    const size_t at = LowerBound(key);
    return at < entries_.size && !FontKeyLess(key, entries_.data[at].key) ? &entries_.data[at].value : nullptr;
  }
  // The value of key, a value-initialised one inserted when the key is new; null when the map cannot
  // grow (reported by the array).
  Value* Slot(const FontKey& key) {
    const size_t at = LowerBound(key);
    if (at < entries_.size && !FontKeyLess(key, entries_.data[at].key)) return &entries_.data[at].value;
    Entry entry{key, Value()};
    if (entry.key.family.Size() != key.family.Size()) return nullptr;
    Entry* inserted = entries_.Insert(at, entry);
    return inserted != nullptr ? &inserted->value : nullptr;
  }
  size_t Size() const { return entries_.size; }
  bool Empty() const { return entries_.size == 0; }
  Entry* begin() { return entries_.begin(); }
  Entry* end() { return entries_.end(); }
  void Clear() {
    for (Entry& entry : entries_) entry.~Entry();
    entries_.size = 0;
    entries_.FreeStorage();
    entries_.capacity = 0;
  }

 private:
  size_t LowerBound(const FontKey& key) const {
    return static_cast<size_t>(
        std::lower_bound(entries_.begin(), entries_.end(), key,
                         [](const Entry& entry, const FontKey& k) { return FontKeyLess(entry.key, k); }) -
        entries_.begin());
  }
  DynamicArray<Entry> entries_;
};
