// The stored form of ClipAsset, version 6, the same fields in every archive kind: the asset name,
// the three flags, the rotation tracks plain and compressed (one of the two lists is always empty),
// the other track lists, the sample rate, wrap mode and bounds, the blob with its size, the binding
// table and the events. Readers bound every count by the bytes left before they allocate.
#include "animation/clips/clip_asset.h"
#include "animation/clips/clip_blob_transfer.h"
#include "foundation/reporting/report.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"

namespace {
constexpr char kRotationCurvesName[] = "rotationCurves";
constexpr char kCompressedCurvesName[] = "compressedRotationCurves";
constexpr char kOldClipKindName[] = "clipKind";
// Record lists are visited by the remapper with this flag.
constexpr FieldMetaFlags kClipListFlags = 1;
constexpr FieldMetaFlags kClipSettingFlags = 0x10;
// The stored blob takes less room than the one in memory: a size beyond this many bytes per stored
// byte (plus the blob record) cannot be real.
constexpr uint64_t kBlobBytesPerStoredByte = 2;

// An array field read by the named reader; false when the stored data did not hold it.
template <class T>
bool ReadNamedArrayField(DynamicArray<T>& array, const char* name, NamedFieldReader& archive) {
  NamedFieldConverter converter = nullptr;
  const int found = archive.BeginField(name, kTypeNameVector, &converter, false);
  if (found == kFieldAbsent) return false;
  if (found > 0) TransferArray(array, archive);
  archive.EndField();
  return found > 0;
}

template <class Archive>
void TransferBounds(AABB& bounds, Archive& archive) {
  if constexpr (Archive::kKind == ArchiveKind::kLayoutTreeBuilder) {
    archive.BeginField("bounds", kTypeNameAABB, &bounds, 0);
  } else if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    NamedFieldConverter converter = nullptr;
    const int found = archive.BeginField("bounds", kTypeNameAABB, &converter, false);
    if (found == kFieldAbsent) return;
    if (found < 0) {
      archive.EndField();
      return;
    }
  }
  TransferFloatWords(&bounds.center.x, 3, "center", kTypeNameFloat3, archive);
  TransferFloatWords(&bounds.extent.x, 3, "extent", kTypeNameFloat3, archive);
  if constexpr (Archive::kKind == ArchiveKind::kLayoutTreeBuilder || Archive::kKind == ArchiveKind::kNamedFieldReader) {
    archive.EndField();
  }
}
}  // namespace

template <class Archive>
void ClipAsset::TransferRotationTracks(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kReferenceRemapper) return;  // no references in rotation tracks
  const bool withCompressed = compressed == 0 || (archive.flags & kArchiveOmitCompressedTracks) == 0;
  TemporaryArray<QuaternionCurveRecord> plainTemporary(kMemoryTagClipRecords);
  TemporaryArray<CompressedQuaternionCurve> packed(kMemoryTagDefault);
  // Field 4 holds the plain tracks unless they are stored compressed.
  DynamicArray<QuaternionCurveRecord>& plain = compressed == 0 ? rotationCurves : plainTemporary.array;
  TransferArrayField(plain, kRotationCurvesName, archive, kClipListFlags);
  if (!withCompressed) return;
  if constexpr (kKind == ArchiveKind::kBinaryWriter) {
    if (compressed != 0 && !CompressRotationTracks(rotationCurves, packed.array, GetName())) {
      ResizeArrayElements(packed.array, 0, kMemoryTagDefault);  // reported; written empty
    }
  }
  bool present = true;
  if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    present = ReadNamedArrayField(packed.array, kCompressedCurvesName, archive);
  } else {
    TransferArrayField(packed.array, kCompressedCurvesName, archive, kClipListFlags);
  }
  if constexpr (IsReadingArchiveKind(kKind)) {
    if (compressed != 0 && present) DecompressRotationTracks(packed.array, rotationCurves);
  }
}

template <class Archive>
void ClipAsset::TransferBlob(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kReferenceRemapper) return;  // the blob holds no references
  uint32_t size = clipBlobSize;
  if constexpr (kKind == ArchiveKind::kBinaryWriter) {
    if (GetRuntimeData() == nullptr) return;  // reported; the stream is not usable
    size = clipBlobSize = MeasureClipBlob(clipBlob);
  }
  archive.Transfer(size, "clipBlobSize");
  ClipBlobTransfer transfer{clipBlob, &curveBlobAllocator, false};
  if constexpr (IsReadingArchiveKind(kKind)) {
    if (uint64_t{size} > sizeof(ClipBlob) + kBlobBytesPerStoredByte * StoredBytesLeft(archive)) {
      ReportFormatted(kReportDataError, __FILE__, __LINE__, GetObjectId(),
                      "Clip '%s' claims a blob of %u bytes, more than its data holds; it has no blob", GetName(), size);
      archive.reader.failed = 1;
      ReleaseRuntimeData();
      return;
    }
    clipBlobSize = size;
    if (clipBlob == nullptr) {
      // The whole blob lands in one block.
      curveBlobAllocator.Reserve(size > sizeof(ClipBlob) ? size : sizeof(ClipBlob));
      clipBlob = NewDefaultClipBlob(curveBlobAllocator);
      if (clipBlob == nullptr) {
        archive.reader.failed = 1;
        ReleaseRuntimeData();
        return;
      }
      transfer.blob = clipBlob;
    }
  }
  archive.Transfer(transfer, "clipBlob");
  if (transfer.failed) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(), "Clip '%s' has a damaged blob; it has no blob",
                    GetName());
    ReleaseRuntimeData();
  }
}

template <class Archive>
void ClipAsset::Transfer(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  MotionAssetBase::Transfer(archive);
  bool legacyFlag = legacy != 0;
  bool compressedFlag = compressed != 0;
  bool auxiliary = auxiliaryFlag != 0;
  archive.Transfer(legacyFlag, "legacy", kFieldBool);
  archive.Transfer(compressedFlag, "compressed", kClipSettingFlags);
  archive.Transfer(auxiliary, "auxiliaryFlag", kClipSettingFlags);
  legacy = legacyFlag ? 1 : 0;
  compressed = compressedFlag ? 1 : 0;
  auxiliaryFlag = auxiliary ? 1 : 0;
  archive.Align();
  TransferRotationTracks(archive);
  TransferArrayField(eulerCurves, "eulerCurves", archive, kClipListFlags);
  TransferArrayField(positionCurves, "positionCurves", archive, kClipListFlags);
  TransferArrayField(scaleCurves, "scaleCurves", archive, kClipListFlags);
  TransferArrayField(floatCurves, "floatCurves", archive, kClipListFlags);
  TransferArrayField(objectCurves, "objectCurves", archive, kClipListFlags);
  archive.Transfer(sampleRate, "sampleRate");
  archive.Transfer(wrapMode, "wrapMode");
  TransferBounds(bounds, archive);
  if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    if (archive.IsStoredVersionAtMost(4) && !UsesExtendedControllerNames()) RenameOldAttributes();
    if (archive.IsStoredVersionAtMost(5)) {
      int32_t kind = 1;
      archive.Transfer(kind, kOldClipKindName);
      legacy = kind == 1 ? 1 : 0;
    }
  }
  TransferBlob(archive);
  archive.Transfer(bindings, "bindings");
  TransferArrayField(events, "events", archive, kClipListFlags);
  if constexpr (IsReadingArchiveKind(kKind)) ResetCachedRange();
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(ClipAsset)
ENGINE_INSTANTIATE_TRANSFERS(ClipAsset);
