// Arrays inside relocatable blobs for every archive kind: a count field and a relative offset to the
// contiguous elements, given as the two field addresses and the blob allocator that reading takes the
// elements from. Stored form in the binary kinds: the count, then the elements in their own stored
// form (the offset is never stored); a layout tree holds an array node like a DynamicArray's. The
// element policies are those of array_transfers.h (ScalarElement, Int4Element, RecordElement, or a
// policy object of the caller's with the same members, for records whose own arrays need the
// allocator). The word and float arrays below are these transfers of 4-byte scalars.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/reporting/report.h"
#include "serialization/archives/blob_allocator.h"
#include "serialization/archives/relative_offset.h"
#include "serialization/transfers/array_transfers.h"

struct BlobArrayField {
  RelativeOffset* offset;
  uint32_t* count;
  BlobAllocator* allocator;
};

namespace blob_array_detail {

// count elements of fill from the field's allocator, the field pointed at them; count 0 is an empty
// array with a null offset. False (reported, the array empty) when memory runs out.
template <class T>
bool AllocateBlobElements(const BlobArrayField& field, uint32_t count, const T& fill, size_t alignment) {
  field.offset->Clear();
  *field.count = 0;
  if (count == 0) return true;
  void* memory = field.allocator != nullptr ? field.allocator->Allocate(size_t{count} * sizeof(T), alignment) : nullptr;
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not allocate %u elements of a blob array", count);
    return false;
  }
  if (!field.offset->Set(memory)) {
    field.allocator->Free(memory);
    return false;
  }
  T* elements = static_cast<T*>(memory);
  for (uint32_t i = 0; i < count; ++i) new (elements + i) T(fill);
  *field.count = count;
  return true;
}

}  // namespace blob_array_detail

// The allocations of builders: count elements of the element's default (zero) from the field's
// allocator, the offset pointed at them (null for count 0); false (reported, the array empty) when
// memory runs out.
namespace BlobBuilder {
inline bool AllocateWordArray(const BlobArrayField& field, uint32_t count) {
  return blob_array_detail::AllocateBlobElements(field, count, 0u, 4);
}
inline bool AllocateWordArrayB(const BlobArrayField& field, uint32_t count) {
  return blob_array_detail::AllocateBlobElements(field, count, 0.0f, 4);
}
inline bool AllocateByteArray(const BlobArrayField& field, uint32_t count) {
  return blob_array_detail::AllocateBlobElements(field, count, uint8_t{0}, 1);
}
}  // namespace BlobBuilder

// Reading allocates through the field's allocator with the element default fill (alignment 4, or 1 for
// bytes); false when a reading kind could not allocate (reported; the array is then empty).
template <class T, class Element, class Archive>
bool TransferBlobArray(const BlobArrayField& field, Archive& archive, const T& fill, const Element& element = Element(),
                       size_t alignment = sizeof(T) == 1 ? 1 : 4) {
  constexpr ArchiveKind kKind = Archive::kKind;
  T* elements = field.offset->template Get<T>();
  if constexpr (kKind == ArchiveKind::kBinaryWriter) {
    uint32_t count = elements != nullptr ? *field.count : 0;
    archive.writer.WriteInline(&count, 4);
    if constexpr (Element::kBlockCopy) {
      if (count != 0) archive.writer.Write(elements, count * static_cast<uint32_t>(sizeof(T)));
    } else {
      for (uint32_t i = 0; i < count; ++i) element.Binary(elements[i], archive);
    }
    return true;
  } else if constexpr (kKind == ArchiveKind::kBinaryReader || kKind == ArchiveKind::kSwappedBinaryReader) {
    // A count the data cannot hold is a range violation (reported once) and reads as 0.
    const uint32_t count = archive.ReadCount(Element::kMinimumStoredSize);
    if (!blob_array_detail::AllocateBlobElements(field, count, fill, alignment)) {
      archive.reader.Skip(count * Element::kMinimumStoredSize);
      return false;
    }
    elements = field.offset->template Get<T>();
    if constexpr (kKind == ArchiveKind::kBinaryReader && Element::kBlockCopy) {
      if (count != 0) archive.ReadBytes(elements, count * static_cast<uint32_t>(sizeof(T)));
    } else {
      for (uint32_t i = 0; i < count; ++i) element.Binary(elements[i], archive);
    }
    return true;
  } else if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder) {
    T local(fill);
    array_transfer_detail::DescribeArrayNode<T, Element>(elements != nullptr ? *field.count : 0, local, archive,
                                                         element);
    return true;
  } else if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    int32_t stored = 0;
    if (!archive.BeginArray(kArrayFieldName, kArrayFieldName, &stored)) return true;  // absent: unchanged
    bool allocated = false;
    if (stored < 0 || uint64_t(uint32_t(stored)) * Element::kMinimumStoredSize > archive.dataSize) {
      ENGINE_REPORT(kReportDataError, "A stored blob array claims %d elements, more than its data holds", stored);
      archive.reader.failed = 1;
    } else {
      allocated = blob_array_detail::AllocateBlobElements(field, static_cast<uint32_t>(stored), fill, alignment);
      if (allocated) {
        array_transfer_detail::ReadNamedArrayElements<T, Element>(field.offset->template Get<T>(), *field.count,
                                                                  archive, element);
      }
    }
    archive.EndArray();
    return allocated;
  } else if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    for (uint32_t i = 0, count = elements != nullptr ? *field.count : 0; i < count; ++i) element.Remap(elements[i], archive);
    return true;
  } else {
    static_assert(kKind == ArchiveKind::kBinaryWriter, "blob arrays have no JSON form");
    return false;
  }
}

// A named field (type kTypeNameVector) holding a blob array: a node round the array in the tree
// kinds, the array alone in the binary kinds; byte arrays are followed by alignment in the binary and
// describing kinds.
template <class T, class Element, class Archive>
bool TransferBlobArrayField(const BlobArrayField& field, const char* name, Archive& archive, const T& fill,
                            const Element& element = Element()) {
  bool ok = true;
  TransferFieldNode(archive, name, kTypeNameVector, [&] { ok = TransferBlobArray<T, Element>(field, archive, fill, element); });
  if constexpr (Archive::kKind != ArchiveKind::kNamedFieldReader && Archive::kKind != ArchiveKind::kReferenceRemapper) {
    if constexpr (sizeof(T) < 4) archive.Align();
  }
  return ok;
}

// The word, float and byte arrays by name.
template <class Archive>
bool TransferBlobWordArray(const BlobArrayField& field, const char* name, Archive& archive) {
  return TransferBlobArrayField<uint32_t, ScalarElement<uint32_t>>(field, name, archive, 0u);
}
template <class Archive>
bool TransferBlobFloatArray(const BlobArrayField& field, const char* name, Archive& archive) {
  return TransferBlobArrayField<float, ScalarElement<float>>(field, name, archive, 0.0f);
}
template <class Archive>
bool TransferBlobByteArray(const BlobArrayField& field, const char* name, Archive& archive) {
  return TransferBlobArrayField<uint8_t, ScalarElement<uint8_t>>(field, name, archive, uint8_t{0});
}
