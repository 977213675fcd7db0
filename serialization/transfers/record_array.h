// RecordArray: a DynamicArray that owns its elements, for lists of stored records
// (records holding strings and lists of their own). It destroys its elements, copies them one by
// one, and moves by taking the storage; the array transfers see it as the DynamicArray it is.
#pragma once

#include <new>
#include <utility>

#include "serialization/transfers/array_transfers.h"

template <class T>
struct RecordArray : DynamicArray<T> {
  explicit RecordArray(MemoryTag label = kMemoryTagDefault) { this->tag = label; }
  ~RecordArray() { DestroyArrayElements(*this); }
  RecordArray(const RecordArray& other) {
    this->tag = other.tag;
    CopyFrom(other);
  }
  RecordArray& operator=(const RecordArray& other) {
    if (this != &other) {
      ResizeArrayElements(*this, 0, this->tag);
      CopyFrom(other);
    }
    return *this;
  }
  RecordArray(RecordArray&& other) noexcept {
    static_cast<DynamicArray<T>&>(*this) = other;
    other.data = nullptr;
    other.size = 0;
    other.capacity = 0;
  }
  RecordArray& operator=(RecordArray&& other) noexcept {
    if (this != &other) {
      DestroyArrayElements(*this);
      static_cast<DynamicArray<T>&>(*this) = other;
      other.data = nullptr;
      other.size = 0;
      other.capacity = 0;
    }
    return *this;
  }

  // Copies of other's elements after this one's; false (reported) when the storage cannot grow.
  bool CopyFrom(const RecordArray& other) {
    if (other.size == 0) return true;
    if (!this->ReserveElements(this->size + other.size)) {
      ENGINE_REPORT(kReportMemoryError, "Could not copy %zu shader records", other.size);
      return false;
    }
    for (const T& element : other) new (this->data + this->size++) T(element);
    return true;
  }
};

// Reading kinds that fill records (not the describer, writer or remapper).
template <class Archive>
constexpr bool kArchiveReads = Archive::kKind == ArchiveKind::kBinaryReader ||
                               Archive::kKind == ArchiveKind::kSwappedBinaryReader ||
                               Archive::kKind == ArchiveKind::kNamedFieldReader;
