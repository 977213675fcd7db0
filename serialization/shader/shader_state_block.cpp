/*
 * Transfers the render state of a pass as nested records. The block hands its targets, stencil
 * states and vector state to the archive, and these break down into state values, each a number
 * followed by a property name. The order of the calls is the stored order, so moving one changes
 * the format. Data of version 1 is handled only by the named-field reader, inside the block's own
 * Transfer.
 */
#include "serialization/shader/shader_state_block.h"

#include "serialization/archives/archives.h"
#include "serialization/shader/property_name_field.h"

const char* const PropertyNameText::kTransferTypeName = kTypeNamePropertyNameText;
const char* const ShaderStateValue::kTransferTypeName = kTypeNameShaderStateValue;
const char* const ShaderTargetState::kTransferTypeName = kTypeNameShaderTargetState;
const char* const ShaderStencilState::kTransferTypeName = kTypeNameShaderStencilState;
const char* const ShaderVectorState::kTransferTypeName = kTypeNameShaderVectorState;
const char* const ShaderStateBlock::kTransferTypeName = kTypeNameShaderStateBlock;

namespace {

// Shared by the target record and the version 1 branch of the block, which look for the same seven
// names at different levels.
const char* const* TargetValueNames() {
  static const char* const names[7] = {kTargetValue1FieldName, kTargetValue2FieldName, kTargetValue3FieldName,
                                       kTargetValue4FieldName, kTargetValue5FieldName, kTargetValue6FieldName,
                                       kTargetValue7FieldName};
  return names;
}

// The texts FormatString("target%d", i) gives, as pool names so that stored trees refer to them.
const char* TargetFieldName(int i) {
  static const char* const names[8] = {kTarget0FieldName, kTarget1FieldName, kTarget2FieldName, kTarget3FieldName,
                                       kTarget4FieldName, kTarget5FieldName, kTarget6FieldName, kTarget7FieldName};
  // There is no range check: i must be 0 to 7, as in the loop over the eight targets.
  return names[i];
}

}  // namespace

template <class Archive>
void ShaderStateValue::Transfer(Archive& archive) {
  archive.Transfer(value, kStateValueFieldName);
  TransferPropertyNameField(propertyName, kStatePropertyNameFieldName, archive);
}

template <class Archive>
void ShaderTargetState::Transfer(Archive& archive) {
  for (int i = 0; i < 7; ++i) archive.Transfer(values[i], TargetValueNames()[i]);
}

template <class Archive>
void ShaderStencilState::Transfer(Archive& archive) {
  static const char* const names[4] = {kStencilValue1FieldName, kStencilValue2FieldName, kStencilValue3FieldName,
                                       kStencilValue4FieldName};
  for (int i = 0; i < 4; ++i) archive.Transfer(values[i], names[i]);
}

template <class Archive>
void ShaderVectorState::Transfer(Archive& archive) {
  archive.Transfer(x, kFieldNameX);
  archive.Transfer(y, kFieldNameY);
  archive.Transfer(z, kFieldNameZ);
  archive.Transfer(w, kFieldNameW);
  // Comes after the four components, each of which has already transferred a property name of its
  // own.
  TransferPropertyNameField(propertyName, kStatePropertyNameFieldName, archive);
}

template <class Archive>
void ShaderStateBlock::Transfer(Archive& archive) {
  // The twelve state values are split into two runs because the three stencil states are stored
  // between the sixth and the seventh.
  static const char* const frontNames[6] = {kStateValue1FieldName, kStateValue2FieldName, kStateValue3FieldName,
                                            kStateValue4FieldName, kStateValue5FieldName, kStateValue6FieldName};
  static const char* const backNames[6] = {kStateValue7FieldName,  kStateValue8FieldName,  kStateValue9FieldName,
                                           kStateValue10FieldName, kStateValue11FieldName, kStateValue12FieldName};
  static const char* const stencilNames[3] = {kStencilState1FieldName, kStencilState2FieldName,
                                              kStencilState3FieldName};
  archive.Transfer(name, kShaderNameFieldName);
  archive.Align();
  for (int i = 0; i < 8; ++i) archive.Transfer(targets[i], TargetFieldName(i));
  // Stored here, right behind the targets, although it is the last member in memory. It is a
  // single byte, so the position is aligned again before the state values.
  archive.Transfer(separateTargets, kSeparateTargetsFieldName);
  archive.Align();
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    // Version 1 stored one set of target values in the block itself.
    if (archive.IsStoredVersion(1)) {
      // Runs after the loop over the targets, so that loop cannot overwrite what is read here. The
      // seven names are looked up in the block itself, not in a target record, and their values
      // land in target 0.
      for (int i = 0; i < 7; ++i) archive.Transfer(targets[0].values[i], TargetValueNames()[i]);
      // Version 1 has a single set of values, so the targets cannot count as independent. Targets
      // 1 to 7 are not filled from that set.
      separateTargets = 0;
    }
  }
  for (int i = 0; i < 6; ++i) archive.Transfer(frontValues[i], frontNames[i]);
  for (int i = 0; i < 3; ++i) archive.Transfer(stencilStates[i], stencilNames[i]);
  for (int i = 0; i < 6; ++i) archive.Transfer(backValues[i], backNames[i]);
  archive.Transfer(vectorState, kVectorStateFieldName);
  archive.Transfer(intValue1, kIntValue1FieldName);
  archive.Transfer(intValue2, kIntValue2FieldName);
  archive.Transfer(tags, kShaderTagsFieldName);
  archive.Transfer(lod, kShaderLodFieldName);
  archive.Transfer(blockFlag, kBlockFlagFieldName);
  archive.Align();
}

// The Transfer templates are defined in this file, so other files can link against them only for
// the archives instantiated here.
ENGINE_INSTANTIATE_TRANSFERS(ShaderStateValue);
ENGINE_INSTANTIATE_TRANSFERS(ShaderTargetState);
ENGINE_INSTANTIATE_TRANSFERS(ShaderStencilState);
ENGINE_INSTANTIATE_TRANSFERS(ShaderVectorState);
ENGINE_INSTANTIATE_TRANSFERS(ShaderStateBlock);
