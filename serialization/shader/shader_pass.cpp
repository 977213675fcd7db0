/*
 * Copies and transfers a shader pass, and converts between the names its variants hold in memory
 * and the numbers they are stored with. The binary writer runs Rebuild before the first field goes
 * out; archives that read run Resolve after the last field, when table, mask and slots are all
 * present. Both walk the variants through the same two visitor helpers. Parameters and keywords
 * share one table, so equal texts get one number.
 */
#include "serialization/shader/shader_pass.h"

#include <unordered_map>

#include "serialization/archives/archives.h"

const char* const ShaderProgramSlot::kTransferTypeName = kTypeNameShaderProgramSlot;
const char* const ShaderPassDescription::kTransferTypeName = kTypeNameShaderPassDescription;

ShaderPassDescription::ShaderPassDescription(const ShaderPassDescription& other) { *this = other; }

ShaderPassDescription& ShaderPassDescription::operator=(const ShaderPassDescription& other) {
  // Without this return, clearing nameTable below would empty the very table that the loop then
  // copies from.
  if (this == &other) return *this;
  kind = other.kind;
  state = other.state;
  programMask = other.programMask;
  for (int i = 0; i < kShaderProgramSlotCount; ++i) programSlots[i] = other.programSlots[i];
  passFlag = other.passFlag;
  usePassName = other.usePassName;
  name = other.name;
  targetPropertyName = other.targetPropertyName;
  tags = other.tags;
  nameTable.Clear();
  for (const auto& pair : other.nameTable.entries) nameTable.Insert(pair.first.CStr(), pair.second);
  return *this;
}

template <class Archive>
void ShaderPassDescription::Transfer(Archive& archive) {
  static const char* const slotNames[kShaderProgramSlotCount - 1] = {
      kProgramSlot1FieldName, kProgramSlot2FieldName, kProgramSlot3FieldName, kProgramSlot4FieldName,
      kProgramSlot5FieldName};
  // The table is stored ahead of the slots, so it must be complete before the first field. Writing
  // therefore changes the pass: its table, record indices and keyword lists are replaced.
  if constexpr (Archive::kKind == ArchiveKind::kBinaryWriter) PassNameTable::Rebuild(*this);
  TransferStringMultimapField(nameTable, kNameTableFieldName, archive);
  archive.Transfer(kind, kShaderKindFieldName);
  archive.Transfer(state, kPassStateFieldName);
  archive.Transfer(programMask, kProgramMaskFieldName);
  // Slot 0 is skipped, though its mask bit is stored with the rest. The names start at slot 1, so
  // slot 3 takes slotNames[2].
  for (int i = 1; i < kShaderProgramSlotCount; ++i) archive.Transfer(programSlots[i], slotNames[i - 1]);
  archive.Transfer(passFlag, kPassFlagFieldName);
  archive.Align();
  archive.Transfer(usePassName, kUsePassNameFieldName);
  archive.Align();
  archive.Transfer(name, kShaderNameFieldName);
  archive.Align();
  archive.Transfer(targetPropertyName, kTargetPropertyNameFieldName);
  archive.Align();
  archive.Transfer(tags, kShaderTagsFieldName);
  if constexpr (kArchiveReads<Archive>) PassNameTable::Resolve(*this);
}

ENGINE_INSTANTIATE_TRANSFERS(ShaderPassDescription);

namespace {

// Calls visit(name, nameIndex) for every parameter record and block of a variant, in the order the
// indices are handed out: vectors, matrices, textures, buffers, the blocks' own names, each block's
// vectors then matrices, block bindings, other bindings.
template <class Visit>
void ForEachParameter(ShaderProgramVariant& variant, Visit&& visit) {
  auto list = [&](auto& records) {
    for (auto& record : records) visit(record.name, record.nameIndex);
  };
  list(variant.parameterListA);
  list(variant.parameterListB);
  list(variant.parameterListC);
  list(variant.parameterListG);
  // Block names are numbered in a loop of their own: block X with vector a and block Y with vector
  // b are visited as X, Y, a, b.
  for (ShaderParameterBlock& block : variant.parameterBlocks) visit(block.name, block.nameIndex);
  for (ShaderParameterBlock& block : variant.parameterBlocks) {
    list(block.blockListA);
    list(block.blockListB);
  }
  list(variant.parameterListF);
  list(variant.parameterListD);
}

template <class Visit>
void ForEachMaskedVariant(ShaderPassDescription& pass, Visit&& visit) {
  for (int slot = 0; slot < kShaderProgramSlotCount; ++slot) {
    // A mask of 6 (binary 110) visits slots 1 and 2 only.
    if ((pass.programMask & (1u << slot)) == 0) continue;
    for (ShaderProgramVariant& variant : pass.programSlots[slot].variants) visit(variant);
  }
}

int32_t IndexOfName(ShaderNameTable& table, const char* name) {
  if (const auto* pair = table.Find(name)) return pair->second;
  // The size before the insert is the next free number: starting from an empty table, the names a,
  // b, a get 0, 1, 0. A failed insert yields -1, which Resolve takes as no index.
  int32_t index = static_cast<int32_t>(table.Size());
  if (!table.Insert(name, index)) {
    ENGINE_REPORT(kReportMemoryError, "Could not add %s to a shader pass's name table", name);
    return -1;
  }
  return index;
}

}  // namespace

void PassNameTable::Rebuild(ShaderPassDescription& pass) {
  ShaderNameTable& table = pass.nameTable;
  table.Clear();
  ForEachMaskedVariant(pass, [&](ShaderProgramVariant& variant) {
    ForEachParameter(variant, [&](CoreString& name, int32_t& index) { index = IndexOfName(table, name.CStr()); });
    ResizeArrayElements(variant.keywordIndices, 0, variant.keywordIndices.tag);
    for (int32_t number = 0; number < kMaxKeywordCount; ++number) {
      if (!variant.keywords.Has(number)) continue;
      int32_t index = IndexOfName(table, KeywordNameTable::GetName(number));
      // The sign is tested before the cast, since -1 would turn into 65535. The return leaves only
      // the lambda for this variant, so its remaining keywords are not listed while later variants
      // are still numbered.
      if (index < 0 || variant.keywordIndices.PushBack(static_cast<uint16_t>(index)) == nullptr) {
        ENGINE_REPORT(kReportMemoryError, "Could not list the keywords of a shader program");
        return;
      }
    }
  });
}

void PassNameTable::Resolve(ShaderPassDescription& pass) {
  // A name stored twice keeps its first index: the first pair of each index wins.
  std::unordered_map<int32_t, const char*> names;
  // The map borrows the table's texts instead of copying them, so nameTable must not change until
  // the walk ends.
  for (const auto& pair : pass.nameTable.entries) names.emplace(pair.second, pair.first.CStr());
  ForEachMaskedVariant(pass, [&](ShaderProgramVariant& variant) {
    ForEachParameter(variant, [&](CoreString& name, int32_t& index) {
      // A record without an index, or with one the table lacks, keeps its name.
      if (index == -1) return;
      auto found = names.find(index);
      if (found != names.end()) name = found->second;
    });
    // Keywords held before the read are dropped, so the set ends up with just what the index list
    // names.
    variant.keywords.ClearAll();
    for (uint16_t index : variant.keywordIndices) {
      auto found = names.find(index);
      if (found != names.end()) variant.keywords.Set(InternName256(found->second));
    }
  });
}
