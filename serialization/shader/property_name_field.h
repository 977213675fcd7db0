// The stored form of a shader property name: the id of the render module's name table in memory,
// its text in storage (a PropertyNameText field holding one string field of the same name).
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "objects/interfaces/shader_property_names.h"
#include "serialization/archives/archives.h"

struct PropertyNameText {
  CoreString text;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(text, kStatePropertyNameFieldName);
    archive.Align();
  }
};

// The property-name field of a state value or vector state; the readers turn the text into an id
// (a named read only when the field was found), the writer and describer the id into text.
template <class Archive>
void TransferPropertyNameField(int32_t& id, const char* fieldName, Archive& archive, FieldMetaFlags metaFlags = 0) {
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    (void)id;
    (void)fieldName;
  } else if constexpr (kKind == ArchiveKind::kBinaryWriter || kKind == ArchiveKind::kLayoutTreeBuilder) {
    PropertyNameText name;
    name.text = ShaderPropertyIdToString(id);
    archive.Transfer(name, fieldName, metaFlags);
  } else if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    PropertyNameText name;
    archive.Transfer(name, fieldName);
    if (archive.WasLastFieldFound()) id = ShaderPropertyIdFromString(name.text.CStr());
  } else {
    PropertyNameText name;
    archive.Transfer(name, fieldName);
    id = ShaderPropertyIdFromString(name.text.CStr());
  }
}
