// A field holding one engine value (a vector, rectangle, colour, mask, four-integer record...) in
// the stored form of its array element policy (array_transfers.h): the policy's words in the
// binary kinds, a node of the policy's type name around its named description in the tree kinds,
// the value's JSON form in the JSON kinds, nothing for the remapper.
#pragma once

#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"

template <class Element, class T, class Archive>
void TransferValueField(T& value, const char* fieldName, Archive& archive, FieldMetaFlags metaFlags = 0) {
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder) {
    archive.BeginField(fieldName, Element::TypeName(), &value, metaFlags);
    Element::DescribeContents(value, archive);
    archive.EndField();
  } else if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    NamedFieldConverter converter = nullptr;
    int found = archive.BeginField(fieldName, Element::TypeName(), &converter, Element::kAcceptAnyType);
    if (found == kFieldAbsent) return;
    if (found > 0) {
      Element::ReadNamedContents(value, archive);
    } else if (converter != nullptr) {
      converter(&value, archive);
    }
    archive.EndField();
  } else if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    Element::Remap(value, archive);
  } else if constexpr (kKind == ArchiveKind::kJsonWriter || kKind == ArchiveKind::kJsonReader) {
    archive.Transfer(value, fieldName, metaFlags);
  } else {
    Element::Binary(value, archive);
  }
}
