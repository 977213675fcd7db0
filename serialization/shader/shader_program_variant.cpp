/*
 * Transfers one shader program variant field by field, in an order that differs from the members'
 * order. The keyword indices go through a helper of their own, because the two kind bytes must
 * follow them without padding. The keyword set and the program bytes are left out; after a read,
 * the pass's Resolve fills the set from the indices.
 */
#include "serialization/shader/shader_program_variant.h"

#include "serialization/archives/archives.h"
#include "serialization/layouts/named_field_reads.h"

const char* const ShaderBytePair::kTransferTypeName = kTypeNameShaderBytePair;
const char* const ShaderBytePairList::kTransferTypeName = kTypeNameShaderBytePairList;
const char* const ShaderParameterRecordA::kTransferTypeName = kTypeNameShaderParameterRecordA;
const char* const ShaderParameterRecordB::kTransferTypeName = kTypeNameShaderParameterRecordB;
const char* const ShaderParameterRecordC::kTransferTypeName = kTypeNameShaderParameterRecordC;
const char* const ShaderParameterRecordD::kTransferTypeName = kTypeNameShaderParameterRecordD;
const char* const ShaderParameterRecordG::kTransferTypeName = kTypeNameShaderParameterRecordG;
const char* const ShaderParameterBlock::kTransferTypeName = kTypeNameShaderParameterBlock;
const char* const ShaderProgramVariant::kTransferTypeName = kTypeNameShaderProgramVariant;

namespace {

// The keyword index list: 2-byte elements with no alignment after them (the kind bytes follow).
template <class Archive>
void TransferKeywordIndices(DynamicArray<uint16_t>& list, Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  // The tree builder and the named reader need the field's name and type; the remaining archives
  // get the bare array.
  if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder) {
    archive.BeginField(kKeywordIndicesFieldName, kTypeNameVector, &list, 0);
    TransferArray(list, archive);
    archive.EndField();
  } else if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    ReadNamedFieldOrConvert(archive, kKeywordIndicesFieldName, kTypeNameVector, false, &list,
                            [&] { TransferArray(list, archive); });
  } else {
    TransferArray(list, archive);
  }
}

}  // namespace

template <class Archive>
void ShaderProgramVariant::Transfer(Archive& archive) {
  archive.Transfer(programIndex, kProgramIndexFieldName);
  archive.Transfer(bytePairs, kBytePairsFieldName);
  TransferKeywordIndices(keywordIndices, archive);
  // Both kinds are 32-bit in memory but take one signed byte each in storage, so a value outside
  // -128 to 127 would not survive.
  TransferSignedByte(kindA, kKindAFieldName, archive);
  TransferSignedByte(kindB, kKindBFieldName, archive);
  // Three 2-byte indices and the two kind bytes make 8 bytes, two indices and the kind bytes only
  // 6. The end position thus depends on the keyword count and has to be aligned before the lists.
  archive.Align();
  TransferArrayField(parameterListA, kParameterListAFieldName, archive);
  TransferArrayField(parameterListB, kParameterListBFieldName, archive);
  TransferArrayField(parameterListC, kParameterListCFieldName, archive);
  TransferArrayField(parameterListD, kParameterListDFieldName, archive);
  TransferArrayField(parameterBlocks, kParameterBlocksFieldName, archive);
  TransferArrayField(parameterListF, kParameterListFFieldName, archive);
  TransferArrayField(parameterListG, kParameterListGFieldName, archive);
}

ENGINE_INSTANTIATE_TRANSFERS(ShaderProgramVariant);
