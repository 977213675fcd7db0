// The stored form of generated materials: the Material part, then the generated fields and the
// input records, for every archive kind.
#include <vector>

#include "render/textures/generated/generated_material.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/byte_block_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"

const char* const GeneratorInputChoice::kTransferTypeName = "GeneratorChoice";
const char* const GeneratorInput::kTransferTypeName = "GeneratorInput";

namespace {

// The value of an input as stored: four components and the texture of an image input.
struct GeneratorValueRecord {
  float x = 0, y = 0, z = 0, w = 0;
  GlobalObjectId texture = 0;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(x, "x");
    archive.Transfer(y, "y");
    archive.Transfer(z, "z");
    archive.Transfer(w, "w");
    archive.TransferReference(texture, "texture", 0, "Ref<Texture>");
  }
};
const char* const GeneratorValueRecord::kTransferTypeName = "GeneratorValue";

// A std::vector field through the array transfers: copied into an array of the same elements,
// transferred, and copied back for the kinds that change it. The named reader starts from the
// current elements, so an absent field keeps them.
template <class T, class Element = typename DefaultArrayElement<T>::Type, class Archive>
void TransferVectorField(std::vector<T>& vector, const char* fieldName, Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  constexpr bool kChanges = IsReadingArchiveKind(kKind) || kKind == ArchiveKind::kReferenceRemapper;
  TemporaryArray<T> array(kMemoryTagGeneration);
  const bool startFromCurrent = !IsReadingArchiveKind(kKind) || kKind == ArchiveKind::kNamedFieldReader;
  if (startFromCurrent && !vector.empty()) {
    if (!ResizeArrayElements(array.array, vector.size(), kMemoryTagGeneration)) return;
    for (size_t i = 0; i < vector.size(); ++i) array.array.data[i] = vector[i];
  }
  TransferArrayField<T, Element>(array.array, fieldName, archive);
  if constexpr (kChanges) vector.assign(array.array.begin(), array.array.end());
}

template <class Archive>
void TransferAlignedString(CoreString& text, const char* fieldName, Archive& archive) {
  archive.Transfer(text, fieldName);
  archive.Align();
}

}  // namespace

template <class Archive>
void GeneratorInputChoice::Transfer(Archive& archive) {
  archive.Transfer(value, "value");
  TransferAlignedString(label, "label", archive);
}

template <class Archive>
void GeneratorInput::Transfer(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  TransferAlignedString(identifier, "identifier", archive);
  TransferAlignedString(label, "label", archive);
  TransferAlignedString(extraText, "extraText", archive);
  TransferAlignedString(condition, "condition", archive);
  archive.Transfer(control, "control");
  GeneratorValueRecord record{value[0], value[1], value[2], value[3], texture};
  archive.Transfer(record, "value");
  value[0] = record.x, value[1] = record.y, value[2] = record.z, value[3] = record.w;
  texture = record.texture;
  archive.Transfer(valueType, "valueType");
  uint32_t index = static_cast<uint32_t>(handleIndex);
  archive.Transfer(index, "handleIndex");
  handleIndex = static_cast<int32_t>(index);
  archive.Transfer(packageUid, "packageUid");
  TransferVectorField<CoreString, StringElement>(extraStrings, "extraStrings", archive);
  archive.Transfer(minimum, "minimum");
  archive.Transfer(maximum, "maximum");
  archive.Transfer(extraFloat, "extraFloat");
  archive.Transfer(flags, "flags");
  std::vector<uint32_t> affected(affectedOutputs.begin(), affectedOutputs.end());
  TransferVectorField(affected, "affectedOutputs", archive);
  TransferVectorField(choices, "choices", archive);
  if constexpr (IsReadingArchiveKind(kKind)) {
    affectedOutputs = std::set<uint32_t>(affected.begin(), affected.end());
    // Read inputs are pushed again at the next generation; marks belong to the running scripts.
    flags = (flags | kInputFlagReapply) & ~kInputFlagMarked;
  }
}

void GeneratedMaterial::FinishStoredForm() {
  state.flags &= ~kGenFlagCacheStale;
  if (state.graphName.Empty()) state.graphName = GetName();
}

template <class Archive>
void GeneratedMaterial::Transfer(Archive& archive) {
  Material::Transfer(archive);
  constexpr ArchiveKind kKind = Archive::kKind;
  constexpr bool kReading = IsReadingArchiveKind(kKind);
  if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    if (archive.IsStoredVersionAtMost(2)) {
      int32_t both = paramA;
      archive.Transfer(both, "param");
      if (archive.WasLastFieldFound()) paramA = paramB = both;
    } else {
      archive.Transfer(paramA, "paramA");
      archive.Transfer(paramB, "paramB");
    }
    paramFlag = 1;
  } else {
    archive.Transfer(paramA, "paramA");
    archive.Transfer(paramB, "paramB");
  }
  archive.Transfer(paramFlag, "paramFlag");
  archive.Align();
  TransferVectorField<GlobalObjectId, ReferenceElement>(textures, "textures", archive);
  // The stored flags are written as held; readers drop the stale-cache flag and move the old
  // generate-on-load bit into loadBehaviour.
  archive.Transfer(state.flags, "flags");
  if constexpr (kReading) {
    state.loadBehaviour = static_cast<int32_t>(state.flags & kGenFlagLegacyGenerateOnLoad);
    state.flags &= ~(kGenFlagCacheStale | kGenFlagLegacyGenerateOnLoad);
  }
  archive.Transfer(state.loadBehaviour, "loadBehaviour");
  archive.TransferReference(package, "package", 0, "Ref<GeneratorPackage>");
  TransferVectorField(state.inputs, "inputs", archive);
  TransferAlignedString(state.graphName, "graphName", archive);
  archive.Transfer(timePeriod, "timePeriod");
  TransferHash128Field(state.cacheKey, "cacheKey", archive);
  if constexpr (kReading || kKind == ArchiveKind::kReferenceRemapper) {
    if (state.graphName.Empty()) state.graphName = GetName();
  } else {
    FinishStoredForm();
  }
}
ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(GeneratedMaterial)
ENGINE_INSTANTIATE_TRANSFERS(GeneratedMaterial);
