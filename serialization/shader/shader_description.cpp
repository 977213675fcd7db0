/*
 * Defines the stored field order of a shader description and of the records nested in it.
 * ShaderDescription::Transfer is the entry; it passes its arrays and members to the archive, which
 * reaches the smaller Transfer methods in turn. Each method serves both reading and writing, so a
 * changed order or a dropped Align alters the format for both.
 */
#include "serialization/shader/shader_description.h"

#include "serialization/archives/archives.h"

const char* const ShaderTextureDefault::kTransferTypeName = kTypeNameShaderTextureDefault;
const char* const ShaderPropertyDescription::kTransferTypeName = kTypeNameShaderPropertyDescription;
const char* const ShaderDependencyName::kTransferTypeName = kTypeNameShaderDependencyName;
const char* const SubShaderDescription::kTransferTypeName = kTypeNameSubShaderDescription;
const char* const ShaderPropertyList::kTransferTypeName = kTypeNameShaderPropertyList;
const char* const ShaderDescription::kTransferTypeName = kTypeNameShaderDescription;

template <class Archive>
void ShaderTextureDefault::Transfer(Archive& archive) {
  archive.Transfer(textureName, kTextureNameFieldName);
  // Text can have any length, so the position is aligned again before the next field. The same
  // holds after the other strings here.
  archive.Align();
  archive.Transfer(dimension, kDimensionFieldName);
}

template <class Archive>
void ShaderPropertyDescription::Transfer(Archive& archive) {
  static const char* const defaultNames[4] = {kDefaultValue0FieldName, kDefaultValue1FieldName,
                                              kDefaultValue2FieldName, kDefaultValue3FieldName};
  archive.Transfer(name, kShaderNameFieldName);
  archive.Align();
  archive.Transfer(displayText, kDisplayTextFieldName);
  archive.Align();
  TransferArrayField(attributes, kAttributesFieldName, archive);
  archive.Transfer(kind, kShaderKindFieldName);
  archive.Transfer(flags, kPropertyFlagsFieldName);
  // The four default values are stored as four separately named numbers, not as an array with a
  // count.
  for (int i = 0; i < 4; ++i) archive.Transfer(defaultValues[i], defaultNames[i]);
  archive.Transfer(textureDefault, kTextureDefaultFieldName);
}

template <class Archive>
void ShaderDependencyName::Transfer(Archive& archive) {
  archive.Transfer(keyName, kKeyNameFieldName);
  archive.Align();
  archive.Transfer(valueName, kValueNameFieldName);
  archive.Align();
}

template <class Archive>
void SubShaderDescription::Transfer(Archive& archive) {
  TransferArrayField(passes, kPassesFieldName, archive);
  archive.Transfer(tags, kShaderTagsFieldName);
  archive.Transfer(lod, kShaderLodFieldName);
}

template <class Archive>
void ShaderPropertyList::Transfer(Archive& archive) {
  // items points at the description's own array, so elements read through this wrapper land there
  // without a copy. It must be set before the transfer.
  TransferArrayField(*items, kItemsFieldName, archive);
}

template <class Archive>
void ShaderDescription::Transfer(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  // These two kinds work with named fields and need the extra level around the list. The other
  // kinds go straight to the array, and both branches handle the same properties.
  if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder || kKind == ArchiveKind::kNamedFieldReader) {
    ShaderPropertyList list{&properties};
    archive.Transfer(list, kPropertiesFieldName);
  } else {
    TransferArray(properties, archive);
  }
  TransferArrayField(subShaders, kSubShadersFieldName, archive);
  archive.Transfer(name, kShaderNameFieldName);
  archive.Align();
  archive.Transfer(secondaryName, kSecondaryNameFieldName);
  archive.Align();
  archive.Transfer(fallbackName, kFallbackNameFieldName);
  archive.Align();
  // Shares its field name constant with the dependencies of Shader, but holds pairs of names here,
  // not object ids.
  TransferArrayField(dependencyNames, kPackageDependenciesFieldName, archive);
  archive.Transfer(silentIfUnsupported, kSilentIfUnsupportedFieldName);
  archive.Align();
}

// The template bodies are in this source file, so they must be instantiated here. Naming the
// outermost type is enough, because its Transfer uses the nested ones.
ENGINE_INSTANTIATE_TRANSFERS(ShaderDescription);
