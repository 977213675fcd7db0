// ShaderPassDescription: one stored pass of a sub-shader: kind, render state, program variants in
// six slots (slot 0 is never stored), three names, tags, and the name table that the variants'
// parameter and keyword indices refer to. PassNameTable rebuilds the table before a write and
// resolves the indices after a read.
#pragma once

#include <cstdint>

#include "serialization/shader/shader_program_variant.h"
#include "serialization/shader/shader_state_block.h"
#include "serialization/transfers/container_transfers.h"

constexpr int32_t kShaderProgramSlotCount = 6;

struct ShaderProgramSlot {
  RecordArray<ShaderProgramVariant> variants{kMemoryTagKeywordNames};

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferArrayField(variants, kVariantsFieldName, archive);
  }
};

using ShaderNameTable = StringMultimap<int32_t>;

struct ShaderPassDescription {
  int32_t kind = 0;
  ShaderStateBlock state;
  uint32_t programMask = 0;  // bit i: slot i holds variants
  ShaderProgramSlot programSlots[kShaderProgramSlotCount];
  uint8_t passFlag = 0;
  CoreString usePassName;
  CoreString name;
  CoreString targetPropertyName;
  ShaderTagMap tags;
  ShaderNameTable nameTable;

  ShaderPassDescription() = default;
  ShaderPassDescription(const ShaderPassDescription& other);
  ShaderPassDescription& operator=(const ShaderPassDescription& other);

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

namespace PassNameTable {
// Empties the table and numbers every parameter name and keyword name of the variants of the slots
// whose mask bit is set, storing the indices in the records and keyword lists.
void Rebuild(ShaderPassDescription& pass);
// Gives the records of those slots their names and the variants their keyword sets; indices the
// table does not hold are skipped.
void Resolve(ShaderPassDescription& pass);
}  // namespace PassNameTable
