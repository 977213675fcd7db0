// The stored forms of the visibility classes in every archive kind. Binary: the asset's name, its
// data block (a byte count and the bytes, aligned to 4) and its records (a count, then 32 bytes
// each: four int32 and the key's four words); the settings' key, asset reference and the two
// reference arrays; the gate's open byte, alignment, centre and size; the volume's size, centre,
// flag byte and alignment.
#include <cstring>

#include "foundation/reporting/report.h"
#include "render/lighting/visibility/visibility_data.h"
#include "render/pipeline/culling/culling_module_interface.h"
#include "serialization/archives/archives.h"
#include "serialization/layouts/named_field_reader.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_array_elements.h"

const char* const SceneVisibilityKey::kTransferTypeName = "SceneVisibilityKey";
const char* const VisibilitySceneRecord::kTransferTypeName = "VisibilitySceneRecord";

namespace {

constexpr const char* kAssetTypeName = "VisibilityDataAsset";
constexpr const char* kSettingsTypeName = "SceneVisibilitySettings";
constexpr const char* kGateTypeName = "VisibilityGate";
constexpr const char* kVolumeTypeName = "VisibilityVolume";
// The asset's block and the settings' old embedded block share the field name and type.
constexpr const char* kDataFieldName = "visibilityData";
constexpr const char* kKeyWordNames[4] = {"word0", "word1", "word2", "word3"};

template <class Archive>
constexpr bool kReads = IsReadingArchiveKind(Archive::kKind);

template <class Archive>
void TransferBox(Float3& first, const char* firstName, Float3& second, const char* secondName, Archive& archive) {
  TransferFloatWords(&first.x, 3, firstName, kTypeNameFloat3, archive);
  TransferFloatWords(&second.x, 3, secondName, kTypeNameFloat3, archive);
}

}  // namespace

template <class Archive>
void SceneVisibilityKey::Transfer(Archive& archive) {
  for (int i = 0; i < 4; ++i) archive.Transfer(words[i], kKeyWordNames[i]);
}

template <class Archive>
void VisibilitySceneRecord::Transfer(Archive& archive) {
  archive.Transfer(rendererStart, "rendererStart");
  archive.Transfer(rendererCount, "rendererCount");
  archive.Transfer(gateStart, "gateStart");
  archive.Transfer(gateCount, "gateCount");
  archive.Transfer(key, "key");
}

template <class Archive>
void VisibilityDataAsset::Transfer(Archive& archive) {
  AssetObject::Transfer(archive);
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    return;  // no object references
  } else {
    TemporaryArray<uint8_t> bytes(kMemoryTagVisibilityData);
    if constexpr (!kReads<Archive>) {
      CullingModuleInterface* kit = GetCullingModuleInterface();
      const size_t size = dataBlock_ != nullptr && kit != nullptr ? kit->GetDataSize(dataBlock_) : 0;
      const auto* block = static_cast<const uint8_t*>(dataBlock_);
      if (size != 0) AssignBytes(bytes.array, block, block + size, kMemoryTagVisibilityData);
    }
    TransferArrayField(bytes.array, kDataFieldName, archive);
    if constexpr (kReads<Archive>) {
      bool load = !archive.reader.HasFailed();
      if constexpr (kKind == ArchiveKind::kNamedFieldReader) load = load && archive.WasLastFieldFound();
      if (load) LoadDataBlock(bytes.array.data, bytes.array.size);
    }
    const VisibilitySceneRecord fill{};
    TransferArrayField(records, "records", archive, 0, &fill);
  }
}

template <class Archive>
void SceneVisibilitySettings::Transfer(Archive& archive) {
  archive.Transfer(key, "key");
  archive.TransferReference(asset, "asset", 0, "Ref<VisibilityDataAsset>");
  TransferReferenceArrayField(renderers, "renderers", archive);
  TransferReferenceArrayField(gates, "gates", archive);
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    if (archive.IsStoredVersionAtMost(1)) {
      // Older scenes embedded the block; it is not carried over.
      TemporaryArray<uint8_t> old(kMemoryTagVisibilityData);
      TransferArrayField(old.array, kDataFieldName, archive);
      if (old.array.size != 0) {
        ENGINE_REPORT(kReportError,
                      "This scene stores visibility data of an older form, which is not carried over: build the "
                      "scene's visibility data again into a visibility data asset");
      }
    }
  }
}

template <class Archive>
void VisibilityGate::Transfer(Archive& archive) {
  Component::Transfer(archive);
  archive.Transfer(open, "open");
  archive.Align();
  TransferBox(centre, "centre", size, "size", archive);
}

template <class Archive>
void VisibilityVolume::Transfer(Archive& archive) {
  Component::Transfer(archive);
  TransferBox(size, "size", centre, "centre", archive);
  archive.Transfer(flag, "flag");
  archive.Align();
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(VisibilityDataAsset, kAssetTypeName)
ENGINE_INSTANTIATE_TRANSFERS(VisibilityDataAsset);
ENGINE_DEFINE_TRANSFER_OPERATIONS(SceneVisibilitySettings, kSettingsTypeName)
ENGINE_INSTANTIATE_TRANSFERS(SceneVisibilitySettings);
ENGINE_DEFINE_TRANSFER_OPERATIONS(VisibilityGate, kGateTypeName)
ENGINE_INSTANTIATE_TRANSFERS(VisibilityGate);
ENGINE_DEFINE_TRANSFER_OPERATIONS(VisibilityVolume, kVolumeTypeName)
ENGINE_INSTANTIATE_TRANSFERS(VisibilityVolume);
ENGINE_INSTANTIATE_TRANSFERS(SceneVisibilityKey);
ENGINE_INSTANTIATE_TRANSFERS(VisibilitySceneRecord);
