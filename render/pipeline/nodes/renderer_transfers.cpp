// The stored form of Renderer (no version field): after the component's owner, the enabled byte and
// five switch bytes of the flags word, aligned; both lightmap indices and scale-offsets; the
// materials; the static-batch record; three references, aligned; the sorting layer id and order,
// aligned. The sorting layer value is not stored: the after-load operation derives it. A stored
// material count larger than the bytes left can hold is reported and ends the read before the
// array changes.
#include "objects/entities/entity.h"
#include "render/pipeline/nodes/renderer.h"
#include "serialization/transfers/object_pointer_transfers.h"

namespace {
constexpr char kEnabledField[] = "enabled";
constexpr char kCastShadowsField[] = "castShadows";
constexpr char kReceiveShadowsField[] = "receiveShadows";
constexpr char kMotionVectorsField[] = "motionVectors";
constexpr char kLightProbeUsageField[] = "lightProbeUsage";
constexpr char kReflectionProbeUsageField[] = "reflectionProbeUsage";
constexpr char kLightmapIndexField[] = "lightmapIndex";
constexpr char kSecondLightmapIndexField[] = "secondLightmapIndex";
constexpr char kLightmapScaleOffsetField[] = "lightmapScaleOffset";
constexpr char kSecondLightmapScaleOffsetField[] = "secondLightmapScaleOffset";
constexpr char kMaterialsField[] = "materials";
constexpr char kStaticBatchInfoField[] = "staticBatchInfo";
constexpr char kFirstSubmeshField[] = "firstSubmesh";
constexpr char kSubmeshCountField[] = "submeshCount";
constexpr char kStaticBatchRootField[] = "staticBatchRoot";
constexpr char kProbeAnchorField[] = "probeAnchor";
constexpr char kProxyVolumeOverrideField[] = "lightProbeVolumeOverride";
constexpr char kSortingLayerIdField[] = "sortingLayerID";
constexpr char kSortingOrderField[] = "sortingOrder";

// The two 16-bit values of the static batch as one stored record.
struct StoredStaticBatchInfo {
  uint16_t firstSubmesh;
  uint16_t submeshCount;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(firstSubmesh, kFirstSubmeshField);
    archive.Transfer(submeshCount, kSubmeshCountField);
  }
};
const char* const StoredStaticBatchInfo::kTransferTypeName = "StaticBatchInfo";

// One 2-bit (or 1-bit) field of the flags word as a stored byte; reading keeps the low bits.
template <class Archive>
void TransferFlagByte(uint32_t& flags, int32_t shift, uint32_t mask, const char* fieldName, FieldMetaFlags metaFlags,
                      Archive& archive) {
  uint8_t value = static_cast<uint8_t>(GetFlagField(flags, shift, mask));
  archive.Transfer(value, fieldName, metaFlags);
  flags = WithFlagField(flags, shift, mask, value);
}

template <class Archive>
constexpr bool IsBinaryRead() {
  return Archive::kKind == ArchiveKind::kBinaryReader || Archive::kKind == ArchiveKind::kSwappedBinaryReader;
}
}  // namespace

// The binary readers check the stored count against the bytes left first (one report) and stop;
// every other kind goes through the generic reference-array transfer.
template <class Archive>
void Renderer::TransferMaterials(Archive& archive, bool* stop) {
  if constexpr (IsBinaryRead<Archive>()) {
    const uint32_t count = archive.ReadCount(ReferenceElement::kMinimumStoredSize);
    if (archive.reader.HasFailed()) {
      *stop = true;
      return;
    }
    if (!ResizeArrayElements(materials_, count, GetMemoryTag())) {
      ENGINE_REPORT(kReportMemoryError, "Could not make room for %u stored materials", count);
      *stop = true;
      return;
    }
    for (GlobalObjectId& reference : materials_) ReferenceElement::Binary(reference, archive);
  } else {
    TransferReferenceArrayField(materials_, kMaterialsField, archive);
  }
}

template <class Archive>
void Renderer::Transfer(Archive& archive) {
  Component::Transfer(archive);
  bool enabled = enabled_ != 0;
  archive.Transfer(enabled, kEnabledField, kFieldCarried);
  enabled_ = enabled ? 1 : 0;
  TransferFlagByte(block.flags, kRenderableShadowCastingShift, 3, kCastShadowsField, 0, archive);
  TransferFlagByte(block.flags, 8, 1, kReceiveShadowsField, kFieldBool, archive);
  TransferFlagByte(block.flags, kRenderableMotionVectorShift, 3, kMotionVectorsField, 0, archive);
  TransferFlagByte(block.flags, kRenderableLightProbeShift, 3, kLightProbeUsageField, 0, archive);
  TransferFlagByte(block.flags, kRenderableReflectionProbeShift, 3, kReflectionProbeUsageField, 0, archive);
  archive.Align();
  archive.Transfer(block.lightmapIndices[0], kLightmapIndexField, kRendererLightmapFieldFlags);
  archive.Transfer(block.lightmapIndices[1], kSecondLightmapIndexField, kRendererLightmapFieldFlags);
  TransferFloatWords(&block.lightmapScaleOffsets[0].x, 4, kLightmapScaleOffsetField, kTypeNameFloat4, archive,
                     kRendererLightmapFieldFlags);
  TransferFloatWords(&block.lightmapScaleOffsets[1].x, 4, kSecondLightmapScaleOffsetField, kTypeNameFloat4, archive,
                     kRendererLightmapFieldFlags);
  bool stop = false;
  TransferMaterials(archive, &stop);
  if (stop) return;
  StoredStaticBatchInfo staticBatch{block.staticBatch.firstSubmesh, block.staticBatch.submeshCount};
  archive.Transfer(staticBatch, kStaticBatchInfoField, kFieldCarried);
  block.staticBatch = {staticBatch.firstSubmesh, staticBatch.submeshCount};
  archive.TransferReference(staticBatchRoot, kStaticBatchRootField, kFieldCarried, kTransformReferenceTypeName);
  archive.TransferReference(probeAnchor, kProbeAnchorField, 0, kTransformReferenceTypeName);
  archive.TransferReference(proxyVolumeOverride, kProxyVolumeOverrideField, 0, kEntityReferenceTypeName);
  archive.Align();
  archive.Transfer(sortingLayerId_, kSortingLayerIdField, kFieldCarried);
  archive.Transfer(sortingOrder_, kSortingOrderField, kFieldCarried);
  archive.Align();
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(Renderer)
ENGINE_INSTANTIATE_TRANSFERS(Renderer);
