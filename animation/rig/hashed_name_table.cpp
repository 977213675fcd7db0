/*
 * Keeps texts sorted by their hash and moves them through the archives. LowerBound is the one
 * search that Insert and Find share, and it works only while entries_ is in ascending key order.
 * Insert and CopyFrom keep that order as they go, whereas the typed array transfer fills entries_
 * in stored order and SortReadEntries has to restore it. Named-field reads go through
 * ReadNamedEntries, which inserts pair by pair and needs no sorting.
 */
#include "animation/rig/hashed_name_table.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "foundation/reporting/report.h"
#include "objects/geometry/geometry_types.h"
#include "serialization/transfers/array_transfers.h"

const char* const HashedName::kTransferTypeName = kTypeNamePair;

// Key, then text, then alignment is the stored layout of a pair. The alignment follows the text
// because its length varies.
template <class Archive>
void HashedName::Transfer(Archive& archive) {
  archive.Transfer(key, kPairFirstFieldName);
  archive.Transfer(text, kPairSecondFieldName);
  archive.Align();
}

HashedNameTable::HashedNameTable() { entries_.tag = kMemoryTagDefault; }

HashedNameTable::~HashedNameTable() { DestroyArrayElements(entries_); }

// Index of the first entry whose key is not below the given one. With keys 10, 20, 30, key 20
// gives 1, 25 gives 2 and 40 gives 3, which is past the end, so callers check the range before
// reading.
size_t HashedNameTable::LowerBound(uint32_t key) const {
  return static_cast<size_t>(
      std::lower_bound(entries_.begin(), entries_.end(), key,
                       [](const HashedName& entry, uint32_t k) { return entry.key < k; }) -
      entries_.begin());
}

bool HashedNameTable::Insert(uint32_t key, const char* text, size_t length) {
  const size_t position = LowerBound(key);
  if (position < entries_.size && entries_[position].key == key) return true;
  // The text is copied before the array grows or shifts, so a failure at either step leaves the
  // existing entries unchanged.
  HashedName entry;
  entry.key = key;
  if (!entry.text.Assign(text, length)) return false;
  if (entries_.Capacity() < entries_.size + 1) {
    // Doubling keeps repeated inserts cheap: a full capacity of 8 becomes 16, while an empty table
    // starts with 1.
    const size_t grown = entries_.Capacity() * 2;
    if (!entries_.ReserveElements(grown > entries_.size + 1 ? grown : entries_.size + 1)) return false;
  }
  // Strings hold no pointer into themselves: the entries move by bytes.
  std::memmove(static_cast<void*>(entries_.data + position + 1), static_cast<void*>(entries_.data + position),
               (entries_.size - position) * sizeof(HashedName));
  // Constructs in place, without assigning: after the move this slot is either raw memory or stale
  // bytes of the entry now one further on, and an assignment could release that entry's text.
  new (entries_.data + position) HashedName(std::move(entry));
  ++entries_.size;
  return true;
}

uint32_t HashedNameTable::AddPath(HashedNameTable& table, const char* text) {
  const uint32_t key = ComputeCrc32String(text);
  table.Insert(key, text, std::strlen(text));
  return key;
}

// The pointer leads into the entry array, so it holds only until the table is next changed; an
// insert can shift or reallocate the entries.
const CoreString* HashedNameTable::Find(uint32_t key) const {
  const size_t position = LowerBound(key);
  return position < entries_.size && entries_[position].key == key ? &entries_[position].text : nullptr;
}

void HashedNameTable::Clear() { ResizeArrayElements(entries_, 0, entries_.tag); }

void HashedNameTable::Swap(HashedNameTable& other) { std::swap(entries_, other.entries_); }

bool HashedNameTable::CopyFrom(const HashedNameTable& source) {
  // Without this check, Clear would empty the source as well.
  if (&source == this) return true;
  Clear();
  if (!ResizeArrayElements(entries_, source.entries_.size, entries_.tag)) return false;
  for (size_t i = 0; i < source.entries_.size; ++i) {
    entries_[i].key = source.entries_[i].key;
    if (!entries_[i].text.Assign(source.entries_[i].text.CStr(), source.entries_[i].text.Size())) {
      Clear();
      return false;
    }
  }
  return true;
}

// The stable sort keeps stored order among equal keys, so the first stored one survives. Keys 3,
// 7, 7, 9 are compacted by swapping to 3, 7, 9, 7, and the resize then drops the last.
void HashedNameTable::SortReadEntries() {
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const HashedName& a, const HashedName& b) { return a.key < b.key; });
  size_t kept = 0;
  for (size_t i = 0; i < entries_.size; ++i) {
    if (kept != 0 && entries_[kept - 1].key == entries_[i].key) continue;
    if (kept != i) std::swap(entries_[kept], entries_[i]);
    ++kept;
  }
  ResizeArrayElements(entries_, kept, entries_.tag);
}

template <class Archive>
void HashedNameTable::Transfer(Archive& archive, const char* fieldName) {
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    // Absent: the table is kept; present: it is replaced by the stored entries.
    NamedFieldConverter converter = nullptr;
    const int found = archive.BeginField(fieldName, kTypeNameMap, &converter, false);
    if (found == kFieldAbsent) return;
    if (found > 0) {
      Clear();
      ReadNamedEntries(archive);
    } else if (converter != nullptr) {
      converter(this, archive);
    }
    archive.EndField();
  } else {
    // Only the binary readers start from an empty table; the other archives on this branch work on
    // the entries that are there.
    if constexpr (kKind == ArchiveKind::kBinaryReader || kKind == ArchiveKind::kSwappedBinaryReader) Clear();
    TransferTypedArrayField(entries_, fieldName, kTypeNameMap, archive);
    if constexpr (IsReadingArchiveKind(kKind)) SortReadEntries();
  }
}

void HashedNameTable::ReadNamedEntries(NamedFieldReader& reader) {
  int32_t stored = 0;
  if (!reader.BeginArray(kArrayFieldName, kArrayFieldName, &stored)) return;
  // Each stored pair takes at least its key and its text's length.
  if (stored < 0 || uint64_t(stored) * 8 > reader.dataSize) {
    ENGINE_REPORT(kReportDataError, "A stored name table claims %d entries, more than its data holds", stored);
    reader.reader.failed = 1;
    reader.EndArray();
    return;
  }
  // One scratch pair for every element: a member absent from a stored element keeps the previous
  // element's value.
  HashedName scratch;
  for (int32_t i = 0; i < stored; ++i) {
    NamedFieldConverter converter = nullptr;
    const int element = reader.BeginField(kArrayElementFieldName, kTypeNamePair, &converter, true);
    if (element == kFieldAbsent) continue;
    if (element > 0) {
      scratch.Transfer(reader);
    } else if (converter != nullptr) {
      converter(&scratch, reader);
    }
    reader.EndField();
    // Running out of memory ends the loop but still reaches EndArray, and the pairs inserted so
    // far stay.
    if (!Insert(scratch.key, scratch.text.CStr(), scratch.text.Size())) {
      ENGINE_REPORT(kReportMemoryError, "Could not store %d bone names", stored);
      break;
    }
  }
  reader.EndArray();
}

// The template's body is in this source file, so each archive type used elsewhere needs its own
// instantiation here to link.
template void HashedNameTable::Transfer(NamedFieldReader&, const char*);
template void HashedNameTable::Transfer(SwappedBinaryReader&, const char*);
template void HashedNameTable::Transfer(LayoutTreeBuilder&, const char*);
template void HashedNameTable::Transfer(ReferenceRemapper&, const char*);
template void HashedNameTable::Transfer(BinaryReader&, const char*);
template void HashedNameTable::Transfer(BinaryWriter&, const char*);
