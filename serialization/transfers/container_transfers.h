// The containers that content packages and settings records store, all as arrays: a 4-byte count
// and the elements. A ContentEntry {first reference, reference count, asset}; pairs of a path with an
// entry or with an object reference; multimaps of such pairs, kept ordered by key (equal keys in the
// order they were added or read); vectors of shared strings and arrays of references (see
// array_transfers.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "serialization/transfers/array_transfers.h"

struct ContentEntry {
  int32_t firstReference = 0;
  int32_t referenceCount = 0;
  GlobalObjectId asset = 0;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(firstReference, kEntryFirstReferenceFieldName);
    archive.Transfer(referenceCount, kEntryReferenceCountFieldName);
    archive.TransferReference(asset, kEntryAssetFieldName, 0, kTypeNameObjectReference);
  }
  bool operator==(const ContentEntry&) const = default;
};

// A path with a ContentEntry or with an object reference.
template <class Value>
struct StringPair {
  CoreString first;
  Value second{};

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(first, kPairFirstFieldName);
    archive.Align();
    if constexpr (std::is_same_v<Value, GlobalObjectId>) {
      archive.TransferReference(second, kPairSecondFieldName, 0, kTypeNameObjectReference);
    } else {
      archive.Transfer(second, kPairSecondFieldName);
    }
  }
};
template <class Value>
const char* const StringPair<Value>::kTransferTypeName = kTypeNamePair;

using ContentEntryPair = StringPair<ContentEntry>;
using StringReferencePair = StringPair<GlobalObjectId>;

// A multimap from a path to a value: pairs ordered by the bytes of their keys; equal keys keep the
// order they arrived in.
template <class Value>
struct StringMultimap {
  using Pair = StringPair<Value>;
  DynamicArray<Pair> entries;

  StringMultimap() = default;
  StringMultimap(const StringMultimap&) = delete;
  StringMultimap& operator=(const StringMultimap&) = delete;
  ~StringMultimap() { DestroyArrayElements(entries); }

  size_t Size() const { return entries.size; }
  void Clear() { ResizeArrayElements(entries, 0, entries.tag); }
  // Inserts after every entry of an equal key; false when the map cannot grow.
  bool Insert(const char* key, const Value& value) {
    size_t position = UpperBound(key);
    Pair pair;
    if (!pair.first.Assign(key)) return false;
    pair.second = value;
    if (entries.Capacity() < entries.size + 1) {
      size_t grown = entries.Capacity() * 2;
      if (!entries.ReserveElements(grown > entries.size + 1 ? grown : entries.size + 1)) return false;
    }
    std::memmove(static_cast<void*>(entries.data + position + 1), static_cast<void*>(entries.data + position),
                 (entries.size - position) * sizeof(Pair));
    new (entries.data + position) Pair(pair);
    ++entries.size;
    return true;
  }
  // The first entry with key, or null; further ones follow it.
  const Pair* Find(const char* key) const {
    size_t position = LowerBound(key);
    return position < entries.size && std::strcmp(entries.data[position].first.CStr(), key) == 0
               ? entries.data + position
               : nullptr;
  }
  size_t LowerBound(const char* key) const {
    return static_cast<size_t>(std::lower_bound(entries.begin(), entries.end(), key,
                                                [](const Pair& pair, const char* k) {
                                                  return std::strcmp(pair.first.CStr(), k) < 0;
                                                }) -
                               entries.begin());
  }
  size_t UpperBound(const char* key) const {
    return static_cast<size_t>(std::upper_bound(entries.begin(), entries.end(), key,
                                                [](const char* k, const Pair& pair) {
                                                  return std::strcmp(k, pair.first.CStr()) < 0;
                                                }) -
                               entries.begin());
  }
  // Restores key order after the elements were read in stored order (a file need not keep it).
  void SortReadEntries() {
    std::stable_sort(entries.begin(), entries.end(), [](const Pair& a, const Pair& b) {
      return std::strcmp(a.first.CStr(), b.first.CStr()) < 0;
    });
  }
};

using ContentEntryMap = StringMultimap<ContentEntry>;
using StringReferenceMap = StringMultimap<GlobalObjectId>;

// The array part of a multimap for any archive kind: read in stored order, then put in key order;
// written in key order. The remapper visits the values under flags when they are not 0.
template <class Value, class Archive>
void TransferStringMultimap(StringMultimap<Value>& map, Archive& archive, FieldMetaFlags flags = 0) {
  using Pair = StringPair<Value>;
  if constexpr (Archive::kKind == ArchiveKind::kReferenceRemapper) {
    for (Pair& pair : map.entries) {
      if (flags != 0) archive.PushFlags(flags);
      pair.Transfer(archive);
      if (flags != 0) archive.PopFlags();
    }
  } else {
    constexpr bool kReads = Archive::kKind != ArchiveKind::kBinaryWriter &&
                            Archive::kKind != ArchiveKind::kLayoutTreeBuilder && Archive::kKind != ArchiveKind::kJsonWriter;
    if constexpr (kReads) {
      // A named read of an absent array leaves the map as it was; the others start from empty.
      if constexpr (Archive::kKind != ArchiveKind::kNamedFieldReader && Archive::kKind != ArchiveKind::kJsonReader) {
        map.Clear();
      }
    }
    TransferArray<Pair, RecordElement<Pair>>(map.entries, archive);
    if constexpr (kReads) map.SortReadEntries();
  }
}

// A whole multimap field (a kTypeNameMap node in the tree kinds).
template <class Value, class Archive>
void TransferStringMultimapField(StringMultimap<Value>& map, const char* fieldName, Archive& archive,
                                 FieldMetaFlags metaFlags = 0) {
  if constexpr (Archive::kKind == ArchiveKind::kLayoutTreeBuilder) {
    archive.BeginField(fieldName, kTypeNameMap, &map, metaFlags);
    TransferStringMultimap(map, archive);
    archive.EndField();
  } else if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    NamedFieldConverter converter = nullptr;
    int found = archive.BeginField(fieldName, kTypeNameMap, &converter, false);
    if (found == kFieldAbsent) return;
    if (found > 0) {
      TransferStringMultimap(map, archive);
    } else if (converter != nullptr) {
      converter(&map, archive);
    }
    archive.EndField();
  } else if constexpr (Archive::kKind == ArchiveKind::kJsonWriter || Archive::kKind == ArchiveKind::kJsonReader) {
    archive.TransferField(fieldName, kTypeNameMap, metaFlags, [&] { TransferStringMultimap(map, archive); });
  } else {
    TransferStringMultimap(map, archive, metaFlags);
  }
}

// A field holding a vector of shared strings.
template <class Archive>
void TransferSharedStringListField(DynamicArray<SharedString>& list, const char* fieldName, Archive& archive,
                                   FieldMetaFlags metaFlags = 0) {
  TransferArrayField<SharedString, SharedStringElement>(list, fieldName, archive, metaFlags);
}
