// ShaderProgramVariant: one compiled program of a pass for one combination of keywords, with the
// parameter lists it reads. Version 2. Stored order differs from memory order: the program index,
// byte pairs and keyword indices come first, then the two kind bytes, then the lists with
// parameterListG last.
#pragma once

#include <cstdint>

#include "serialization/shader/keyword_names.h"
#include "serialization/shader/shader_parameters.h"

// Compiled program bytes.
constexpr MemoryTag kMemoryTagShaderPrograms = 68;

struct ShaderProgramVariant {
  int32_t kindA = 3;
  int32_t kindB = 0;
  RecordArray<uint8_t> programBytes{kMemoryTagShaderPrograms};  // filled by the render module, not stored
  uint32_t programIndex = 0xFFFFFFFFu;
  ShaderBytePairList bytePairs;
  RecordArray<uint16_t> keywordIndices{kMemoryTagKeywordNames};
  ShaderKeywordSet keywords;  // not stored: rebuilt from keywordIndices by the pass's name table
  RecordArray<ShaderParameterRecordA> parameterListA{kMemoryTagKeywordNames};
  RecordArray<ShaderParameterRecordB> parameterListB{kMemoryTagKeywordNames};
  RecordArray<ShaderParameterRecordC> parameterListC{kMemoryTagKeywordNames};
  RecordArray<ShaderParameterRecordG> parameterListG{kMemoryTagKeywordNames};
  RecordArray<ShaderParameterRecordD> parameterListD{kMemoryTagKeywordNames};
  RecordArray<ShaderParameterBlock> parameterBlocks{kMemoryTagKeywordNames};
  RecordArray<ShaderParameterRecordD> parameterListF{kMemoryTagKeywordNames};

  static const char* const kTransferTypeName;
  static constexpr int16_t kTransferVersion = 2;
  template <class Archive>
  void Transfer(Archive& archive);
};
