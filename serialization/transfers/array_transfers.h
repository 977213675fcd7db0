// Transfers of DynamicArrays for every archive kind. Stored form in the binary kinds: a 4-byte
// element count, then the elements back to back, each in its own transfer's layout, with no padding
// between them and none after the last; multi-byte values are in the archive's byte order. In a
// layout tree: an array node (field and type name kArrayFieldName) holding the 4-byte count and one
// element node kArrayElementFieldName with the element's type name; the array's size is variable.
//
// One element policy per element kind says how a single element is stored (ScalarElement,
// RecordElement, ReferenceElement, StringElement, SharedStringElement); TransferArray runs the
// array steps the same way for all of them, so every kind visits elements in one order.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "foundation/containers/dynamic_array.h"
#include "foundation/reporting/report.h"
#include "foundation/text/core_string.h"
#include "objects/core/shared_string.h"
#include "serialization/archives/archives.h"

// Arrays that get storage while being read take the reader's memory label.
template <class Archive>
MemoryTag ArrayLabelOf(const Archive& archive) {
  if constexpr (requires { archive.memoryLabel; }) {
    return static_cast<MemoryTag>(archive.memoryLabel);
  } else {
    return kMemoryTagDefault;
  }
}

// Destroys the elements and frees the storage.
template <class T>
void DestroyArrayElements(DynamicArray<T>& array) {
  if constexpr (!std::is_trivially_destructible_v<T>) {
    for (T& element : array) element.~T();
  }
  array.size = 0;
  array.FreeStorage();
  array.capacity = 0;
}

// An array that lives for one transfer: its elements are destroyed and its storage freed at the end.
template <class T>
struct TemporaryArray {
  DynamicArray<T> array;
  explicit TemporaryArray(MemoryTag tag = kMemoryTagThreadTemp) { array.tag = tag; }
  ~TemporaryArray() { DestroyArrayElements(array); }
  TemporaryArray(const TemporaryArray&) = delete;
  TemporaryArray& operator=(const TemporaryArray&) = delete;
};

// An element stored as its bytes (integers, floats, doubles, enums).
template <class T>
struct ScalarElement {
  static_assert(TransferScalar<T>);
  static const char* TypeName() { return ScalarTypeName<T>(); }
  static constexpr uint32_t kMinimumStoredSize = sizeof(T);
  static constexpr int32_t kFixedStoredSize = static_cast<int32_t>(sizeof(T));
  // The native binary reader takes the whole array in one block read.
  static constexpr bool kBlockCopy = !std::is_same_v<T, bool>;
  static constexpr bool kAcceptAnyType = false;
  template <class Archive>
  static void Binary(T& value, Archive& archive) {
    if constexpr (Archive::kKind == ArchiveKind::kBinaryWriter) {
      archive.WriteScalar(value);
    } else {
      archive.ReadScalar(value);
    }
  }
  static void DescribeContents(T&, LayoutTreeBuilder& builder) { builder.SetByteSize(kFixedStoredSize); }
  // The open element's stored bytes (reversed under the swap flag).
  static void ReadNamedContents(T& value, NamedFieldReader& reader) {
    uint8_t bytes[sizeof(T)];
    reader.ReadFieldValue(bytes, sizeof(T));
    StoreScalarBytes(value, bytes);
  }
  static void Remap(T&, ReferenceRemapper&) {}
};

// A record with its own Transfer template; its fields are children of the element node.
template <class T>
struct RecordElement {
  static const char* TypeName() { return RecordTypeName<T>(); }
  static constexpr uint32_t kMinimumStoredSize = 1;
  static constexpr int32_t kFixedStoredSize = -1;  // the describer sums the fields
  static constexpr bool kBlockCopy = false;
  static constexpr bool kAcceptAnyType = true;
  template <class Archive>
  static void Binary(T& value, Archive& archive) {
    value.Transfer(archive);
  }
  static void DescribeContents(T& value, LayoutTreeBuilder& builder) {
    if constexpr (RecordVersion<T>() != 1) builder.SetVersion(RecordVersion<T>());
    value.Transfer(builder);
  }
  static void ReadNamedContents(T& value, NamedFieldReader& reader) {
    if constexpr (RecordVersion<T>() != 1) reader.SetExpectedVersion(RecordVersion<T>());
    value.Transfer(reader);
  }
  static void Remap(T& value, ReferenceRemapper& remapper) { value.Transfer(remapper); }
};

// An object reference: a GlobalObjectId in memory, 12 stored bytes (file index, object id).
struct ReferenceElement {
  static const char* TypeName() { return kTypeNameObjectReference; }
  static constexpr uint32_t kMinimumStoredSize = 12;
  static constexpr int32_t kFixedStoredSize = -1;  // the two children give 12
  static constexpr bool kBlockCopy = false;
  static constexpr bool kAcceptAnyType = true;
  template <class Archive>
  static void Binary(GlobalObjectId& value, Archive& archive) {
    archive.TransferReference(value, kArrayElementFieldName);
  }
  static void DescribeContents(GlobalObjectId& value, LayoutTreeBuilder& builder) {
    WriteNamedReference(value, builder);
  }
  static void ReadNamedContents(GlobalObjectId& value, NamedFieldReader& reader) {
    ReadNamedObjectReference(value, reader);
  }
  static void Remap(GlobalObjectId& value, ReferenceRemapper& remapper) { remapper.RemapReference(value); }
};

// A CoreString: its length and characters, aligned after each element in the binary kinds.
struct StringElement {
  static const char* TypeName() { return kTypeNameString; }
  static constexpr uint32_t kMinimumStoredSize = 4;
  static constexpr int32_t kFixedStoredSize = -1;
  static constexpr bool kBlockCopy = false;
  static constexpr bool kAcceptAnyType = false;
  template <class Archive>
  static void Binary(CoreString& value, Archive& archive) {
    archive.Transfer(value, kArrayElementFieldName);
    archive.Align();
  }
  static void DescribeContents(CoreString& value, LayoutTreeBuilder& builder) { builder.DescribeString(value); }
  static void ReadNamedContents(CoreString& value, NamedFieldReader& reader) { ReadNamedString(value, reader); }
  static void Remap(CoreString&, ReferenceRemapper&) {}
};

// A SharedString: read through a temporary and assigned to the shared text (its own alignment).
struct SharedStringElement {
  static const char* TypeName() { return kTypeNameString; }
  static constexpr uint32_t kMinimumStoredSize = 4;
  static constexpr int32_t kFixedStoredSize = -1;
  static constexpr bool kBlockCopy = false;
  static constexpr bool kAcceptAnyType = false;
  template <class Archive>
  static void Binary(SharedString& value, Archive& archive) {
    archive.Transfer(value, kArrayElementFieldName);
  }
  static void DescribeContents(SharedString&, LayoutTreeBuilder& builder) { builder.DescribeSharedString(); }
  static void ReadNamedContents(SharedString& value, NamedFieldReader& reader) { ReadNamedSharedString(value, reader); }
  static void Remap(SharedString&, ReferenceRemapper&) {}
};

template <class T>
struct DefaultArrayElement {
  using Type = std::conditional_t<TransferScalar<T>, ScalarElement<T>, RecordElement<T>>;
};
template <>
struct DefaultArrayElement<CoreString> {
  using Type = StringElement;
};
template <>
struct DefaultArrayElement<SharedString> {
  using Type = SharedStringElement;
};

namespace array_transfer_detail {

// The named read of elements already in place: by position when the stored element has a fixed
// size without alignment, else one look-up per element (an absent element keeps its value).
template <class T, class Element>
void ReadNamedArrayElements(T* data, size_t length, NamedFieldReader& reader, const Element& element = Element()) {
  if (length == 0) return;
  int found = reader.BeginField(kArrayElementFieldName, Element::TypeName(), nullptr, Element::kAcceptAnyType);
  reader.SetArrayElementIndex(0);
  if (found == kFieldPresentFixedSize) {
    uint64_t step = static_cast<uint64_t>(reader.currentFrame->node.Node().byteSize);
    uint64_t first = reader.currentFrame->dataPosition;
    for (size_t i = 0; i < length; ++i) {
      uint64_t position = first + i * step;
      reader.MoveCurrentFrame(position > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(position));
      reader.SetArrayElementIndex(static_cast<int32_t>(i + 1));
      element.ReadNamedContents(data[i], reader);
    }
    reader.EndField();
    return;
  }
  if (found != kFieldAbsent) reader.EndField();
  for (size_t i = 0; i < length; ++i) {
    NamedFieldConverter converter = nullptr;
    int present = reader.BeginField(kArrayElementFieldName, Element::TypeName(), &converter, Element::kAcceptAnyType);
    if (present == kFieldAbsent) continue;
    if (present > 0) {
      element.ReadNamedContents(data[i], reader);
    } else if (converter != nullptr) {
      converter(&data[i], reader);
    }
    reader.EndField();
  }
}

// The named read of the array part: count from the stored array, then the elements.
template <class T, class Element>
void ReadNamedArray(DynamicArray<T>& array, NamedFieldReader& reader, const T* fill) {
  int32_t count = static_cast<int32_t>(array.size);
  if (!reader.BeginArray(kArrayFieldName, kArrayFieldName, &count)) return;  // absent: unchanged
  size_t length = count > 0 ? static_cast<size_t>(count) : 0;
  if (!ResizeArrayElements(array, length, ArrayLabelOf(reader), fill)) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for %zu stored array elements", length);
    reader.EndArray();
    return;
  }
  ReadNamedArrayElements<T, Element>(array.data, length, reader);
  reader.EndArray();
}

// The array node of a layout description, its element described on element (the array may be empty).
template <class T, class Element>
void DescribeArrayNode(uint32_t size, T& element, LayoutTreeBuilder& builder, const Element& policy = Element()) {
  builder.BeginArray(kArrayFieldName, kArrayFieldName, &size, 0);
  builder.BeginField(kArrayElementFieldName, Element::TypeName(), nullptr, 0);
  policy.DescribeContents(element, builder);
  builder.EndField();
  builder.EndVariableSizeField();
}

template <class T, class Element>
void DescribeArray(DynamicArray<T>& array, LayoutTreeBuilder& builder) {
  T element{};  // described on a temporary: the array may be empty
  DescribeArrayNode<T, Element>(static_cast<uint32_t>(array.size), element, builder);
}

}  // namespace array_transfer_detail

// The array part of a field, for any archive kind. fill, when given, is what new elements start as
// before they are read (the box fill of bounds arrays); otherwise they start value-initialised.
template <class T, class Element = typename DefaultArrayElement<T>::Type, class Archive>
void TransferArray(DynamicArray<T>& array, Archive& archive, const T* fill = nullptr) {
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kBinaryWriter) {
    uint32_t count = static_cast<uint32_t>(array.size);
    archive.writer.WriteInline(&count, 4);
    for (T& element : array) Element::Binary(element, archive);
  } else if constexpr (kKind == ArchiveKind::kBinaryReader || kKind == ArchiveKind::kSwappedBinaryReader) {
    // A count the data cannot hold is a range violation (reported once) and reads as 0.
    uint32_t count = archive.ReadCount(Element::kMinimumStoredSize);
    // The native block read writes every byte of the elements (the stored bytes, or zeros where the
    // read fails), so plain elements are not zeroed first.
    constexpr bool kOverwrite = kKind == ArchiveKind::kBinaryReader && Element::kBlockCopy &&
                                std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>;
    bool sized;
    if constexpr (kOverwrite) {
      sized = fill == nullptr ? ResizeArrayForOverwrite(array, count, ArrayLabelOf(archive))
                              : ResizeArrayElements(array, count, ArrayLabelOf(archive), fill);
    } else {
      sized = ResizeArrayElements(array, count, ArrayLabelOf(archive), fill);
    }
    if (!sized) {
      ENGINE_REPORT(kReportMemoryError, "Could not make room for %u stored array elements", count);
      archive.reader.Skip(count * Element::kMinimumStoredSize);  // bounded by the data left
      return;
    }
    // A list read back holds no room beyond what was stored.
    array.ShrinkToSize();
    if constexpr (kKind == ArchiveKind::kBinaryReader && Element::kBlockCopy) {
      if (count != 0) archive.ReadBytes(array.data, static_cast<uint32_t>(count * sizeof(T)));
    } else {
      for (T& element : array) Element::Binary(element, archive);
    }
  } else if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder) {
    array_transfer_detail::DescribeArray<T, Element>(array, archive);
  } else if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    array_transfer_detail::ReadNamedArray<T, Element>(array, archive, fill);
  } else if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    for (T& element : array) Element::Remap(element, archive);
  } else if constexpr (kKind == ArchiveKind::kJsonWriter || kKind == ArchiveKind::kJsonReader) {
    // The current JSON value is the array; the JSON archives know every element kind.
    archive.TransferArrayElements(array, Element::TypeName(), [&](T& element) {
      if constexpr (std::is_same_v<Element, ReferenceElement>) {
        archive.TransferArrayElementReference(element);
      } else {
        archive.TransferArrayElement(element);
      }
    });
  }
}

// A whole field holding an array: a kTypeNameVector node around the array part in the tree kinds;
// the binary kinds align after arrays of 1- and 2-byte elements so the next field starts on 4.
// TransferTypedArrayField names the field's type (kTypeNameSet, kTypeNameMap for arrays of pairs).
template <class T, class Element = typename DefaultArrayElement<T>::Type, class Archive>
void TransferTypedArrayField(DynamicArray<T>& array, const char* fieldName, const char* typeName, Archive& archive,
                             FieldMetaFlags metaFlags = 0, const T* fill = nullptr) {
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder) {
    archive.BeginField(fieldName, typeName, &array, metaFlags);
    TransferArray<T, Element>(array, archive, fill);
    archive.EndField();
    if constexpr (Element::kFixedStoredSize > 0 && Element::kFixedStoredSize < 4) archive.Align();
  } else if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    NamedFieldConverter converter = nullptr;
    int found = archive.BeginField(fieldName, typeName, &converter, false);
    if (found == kFieldAbsent) return;
    if (found > 0) {
      TransferArray<T, Element>(array, archive, fill);
    } else if (converter != nullptr) {
      converter(&array, archive);
    }
    archive.EndField();
  } else if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    if (metaFlags != 0) archive.PushFlags(metaFlags);
    TransferArray<T, Element>(array, archive, fill);
    if (metaFlags != 0) archive.PopFlags();
  } else if constexpr (kKind == ArchiveKind::kJsonWriter || kKind == ArchiveKind::kJsonReader) {
    archive.TransferField(fieldName, typeName, metaFlags, [&] { TransferArray<T, Element>(array, archive, fill); });
  } else {
    TransferArray<T, Element>(array, archive, fill);
    if constexpr (Element::kFixedStoredSize > 0 && Element::kFixedStoredSize < 4) archive.Align();
  }
}
template <class T, class Element = typename DefaultArrayElement<T>::Type, class Archive>
void TransferArrayField(DynamicArray<T>& array, const char* fieldName, Archive& archive, FieldMetaFlags metaFlags = 0,
                        const T* fill = nullptr) {
  TransferTypedArrayField<T, Element>(array, fieldName, kTypeNameVector, archive, metaFlags, fill);
}

// A field holding a DynamicArray of object references.
template <class Archive>
void TransferReferenceArrayField(DynamicArray<GlobalObjectId>& array, const char* fieldName, Archive& archive,
                                 FieldMetaFlags metaFlags = 0) {
  TransferArrayField<GlobalObjectId, ReferenceElement>(array, fieldName, archive, metaFlags);
}
