// The stored form of SkeletonAsset, the same fields in every archive kind: the asset name, the
// description's byte size, the rig description, the bone-name table.
#include <algorithm>
#include <cstring>

#include "animation/rig/rig_description_transfers.h"
#include "animation/rig/skeleton_asset.h"
#include "foundation/reporting/report.h"
#include "serialization/transfers/object_pointer_transfers.h"

namespace {
constexpr char kDescriptionSizeFieldName[] = "descriptionSize";
constexpr char kDescriptionFieldName[] = "description";
constexpr char kBoneNamesFieldName[] = "boneNames";

// The record every describer, remapper and writer of an asset without description uses.
RigDescription DefaultRigDescription() {
  RigDescription rig;
  std::memset(static_cast<void*>(&rig), 0, sizeof rig);
  rig.rootNodeIndex = -1;
  rig.rootTransform = PoseTransform::Identity();
  return rig;
}

// The records in memory are larger than their stored form (positions, rotations and scales take
// four lanes and the records their padding, at most 4/3 of the stored bytes, and every array its
// alignment), so a description's size is bounded by twice the bytes left plus this much.
constexpr uint64_t kDescriptionSizeSlack = 4096;

// Bytes the stored description can hold at most: what is left of the stored data.
template <class Archive>
uint64_t BytesLeft(Archive& archive) {
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    return archive.dataSize;
  } else {
    const uint64_t end = std::min(archive.reader.rangeEnd, archive.reader.totalSize);
    const uint64_t position = archive.reader.GetPosition();
    return end > position ? end - position : 0;
  }
}
}  // namespace

template <class Archive>
void SkeletonAsset::TransferDescription(Archive& archive, uint32_t storedSize) {
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (IsReadingArchiveKind(kKind)) {
    // The size is checked in 64 bits against the stored bytes before one block is reserved for it.
    if (uint64_t{storedSize} > 2 * BytesLeft(archive) + kDescriptionSizeSlack) {
      ENGINE_REPORT(kReportDataError,
                    "Skeleton '%s' claims a description of %u bytes, more than its data holds; it has no description",
                    GetName(), storedSize);
      archive.reader.failed = 1;
      ReplaceBlobWithNothing();
      return;
    }
    PageAllocator fresh(allocator_.blockSize);
    fresh.blockSource = allocator_.blockSource;
    fresh.Reserve(storedSize);
    RigDescription* root = NewRigDescription(fresh);
    if (root == nullptr) {
      ReplaceBlobWithNothing();
      return;
    }
    RigDescriptionTransfer transfer{root, &fresh, true};
    archive.Transfer(transfer, kDescriptionFieldName);
    if (!transfer.valid) {
      ENGINE_REPORT(kReportDataError, "Skeleton '%s' has a damaged description; it has no description", GetName());
      ReplaceBlobWithNothing();
      return;
    }
    ReplaceBlob(fresh, root, storedSize);
  } else {
    RigDescription local = DefaultRigDescription();
    RigDescription* rig = description_;
    if (kKind != ArchiveKind::kBinaryWriter || rig == nullptr) rig = &local;
    RigDescriptionTransfer transfer{rig, &allocator_, true};
    archive.Transfer(transfer, kDescriptionFieldName);
  }
}

template <class Archive>
void SkeletonAsset::Transfer(Archive& archive) {
  AssetObject::Transfer(archive);
  uint32_t size = descriptionSize_;
  archive.Transfer(size, kDescriptionSizeFieldName);
  TransferDescription(archive, size);
  nameTable_.Transfer(archive, kBoneNamesFieldName);
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(SkeletonAsset)
ENGINE_INSTANTIATE_TRANSFERS(SkeletonAsset);
