// The parameter records of a stored program variant, its byte pairs and its parameter blocks. Each
// record begins with the parameter's name, which is not stored: the pass's name table gives it from
// nameIndex after a read and recomputes nameIndex from it before a write.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "serialization/shader/keyword_names.h"
#include "serialization/transfers/record_array.h"

// A value kept in 32 bits and stored as one signed byte: widened when read, written as its low byte
// (and the field set to that byte widened again).
template <class Archive>
void TransferSignedByte(int32_t& value, const char* fieldName, Archive& archive) {
  int8_t stored = static_cast<int8_t>(value);
  archive.Transfer(stored, fieldName);
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    if (archive.WasLastFieldFound()) value = stored;  // an absent field keeps its value
  } else if constexpr (Archive::kKind != ArchiveKind::kReferenceRemapper &&
                       Archive::kKind != ArchiveKind::kLayoutTreeBuilder) {
    value = stored;
  }
}

// A vertex channel binding: source channel (byteA) and target (byteB); -1 for none.
struct ShaderBytePair {
  int32_t byteA = -1;
  int32_t byteB = -1;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferSignedByte(byteA, kByteAFieldName, archive);
    TransferSignedByte(byteB, kByteBFieldName, archive);
  }
};

// Resizes a binding list (taking memoryTag when it has no storage yet); new bindings are (-1, -1).
// False when memory runs out.
inline bool ResizeChannelBindings(RecordArray<ShaderBytePair>& bindings, size_t count, MemoryTag memoryTag) {
  if (bindings.data == nullptr) bindings.tag = memoryTag;
  return ResizeArrayElements(bindings, count, bindings.tag);
}

struct ShaderBytePairList {
  RecordArray<ShaderBytePair> pairs{kMemoryTagKeywordNames};
  uint32_t pairsExtra = 0;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferArrayField(pairs, kBytePairsFieldName, archive);
    archive.Align();
    archive.Transfer(pairsExtra, kPairsExtraFieldName);
  }
};

struct ShaderParameterRecordA {
  CoreString name;
  int32_t nameIndex = -1;
  int32_t slotIndex = 0;
  int32_t countA = 0;
  int8_t kind = 0;
  int8_t subKindA = 0;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(nameIndex, kNameIndexFieldName);
    archive.Transfer(slotIndex, kSlotIndexFieldName);
    archive.Transfer(countA, kCountAFieldName);
    archive.Transfer(kind, kShaderKindFieldName);
    archive.Transfer(subKindA, kSubKindAFieldName);
    archive.Align();
  }
};

struct ShaderParameterRecordB {
  CoreString name;
  int32_t nameIndex = -1;
  int32_t slotIndex = 0;
  int32_t countA = 0;
  int8_t kind = 0;
  int8_t subKindB = 0;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(nameIndex, kNameIndexFieldName);
    archive.Transfer(slotIndex, kSlotIndexFieldName);
    archive.Transfer(countA, kCountAFieldName);
    archive.Transfer(kind, kShaderKindFieldName);
    archive.Transfer(subKindB, kSubKindBFieldName);
    archive.Align();
  }
};

struct ShaderParameterRecordC {
  CoreString name;
  int32_t nameIndex = -1;
  int32_t slotIndex = 0;
  int32_t secondIndex = 0;
  int8_t subKindA = 0;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(nameIndex, kNameIndexFieldName);
    archive.Transfer(slotIndex, kSlotIndexFieldName);
    archive.Transfer(secondIndex, kSecondIndexFieldName);
    archive.Transfer(subKindA, kSubKindAFieldName);
    archive.Align();
  }
};

struct ShaderParameterRecordD {
  CoreString name;
  int32_t nameIndex = -1;
  int32_t slotIndex = 0;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(nameIndex, kNameIndexFieldName);
    archive.Transfer(slotIndex, kSlotIndexFieldName);
  }
};

struct ShaderParameterRecordG {
  CoreString name;
  int32_t nameIndex = -1;
  int32_t slotIndex = 0;
  int32_t thirdIndex = 0;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(nameIndex, kNameIndexFieldName);
    archive.Transfer(slotIndex, kSlotIndexFieldName);
    archive.Transfer(thirdIndex, kThirdIndexFieldName);
  }
};

struct ShaderParameterBlock {
  CoreString name;
  int32_t nameIndex = -1;
  RecordArray<ShaderParameterRecordB> blockListB{kMemoryTagKeywordNames};
  RecordArray<ShaderParameterRecordA> blockListA{kMemoryTagKeywordNames};
  int32_t byteSize = 0;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(nameIndex, kNameIndexFieldName);
    TransferArrayField(blockListB, kParameterListBFieldName, archive);
    TransferArrayField(blockListA, kParameterListAFieldName, archive);
    archive.Transfer(byteSize, kByteSizeFieldName);
  }
};
