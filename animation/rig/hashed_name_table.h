// The texts behind the 32-bit name hashes that relocatable blobs store instead of names (bone paths
// of a skeleton, state and parameter names of a state machine): a map from the CRC-32 of a text to
// the text, in ascending key order with unique keys. An entry is never replaced: of two texts with
// one hash the first stays. Stored with its owner as an array of {key, text} pairs.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"

class NamedFieldReader;

struct HashedName {
  uint32_t key = 0;
  CoreString text;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

class HashedNameTable {
 public:
  HashedNameTable();
  ~HashedNameTable();
  HashedNameTable(const HashedNameTable&) = delete;
  HashedNameTable& operator=(const HashedNameTable&) = delete;

  // Inserts (key, text) unless key is present; false when the table cannot grow.
  bool Insert(uint32_t key, const char* text, size_t length);
  // Adds the text under its CRC-32 (unless that hash is present) and returns the hash.
  static uint32_t AddPath(HashedNameTable& table, const char* text);
  // The text of key, or null when the table has none.
  const CoreString* Find(uint32_t key) const;
  // Empties this table and makes it an exact copy of source; false (this table left empty) when
  // memory runs out.
  bool CopyFrom(const HashedNameTable& source);
  void Clear();
  void Swap(HashedNameTable& other);
  size_t Size() const { return entries_.size; }
  const HashedName& Entry(size_t index) const { return entries_[index]; }

  // The table as one field of its owner, for every archive kind.
  template <class Archive>
  void Transfer(Archive& archive, const char* fieldName);

 private:
  size_t LowerBound(uint32_t key) const;
  // After a read in stored order: key order, the first of equal keys kept.
  void SortReadEntries();
  // The stored pairs of an open named table, each inserted in turn.
  void ReadNamedEntries(NamedFieldReader& reader);

  DynamicArray<HashedName> entries_;
};
