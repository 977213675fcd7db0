// The probe set's stored form in every archive kind. Binary: the asset name, the cells (80 bytes
// each: four vertices, four neighbours, the matrix row by row), the hull rays and positions (12
// bytes each), the ranges (24: key bytes, first, count), the range index (20: key bytes, index),
// the coefficients (108 each) and the occlusion records (16: a count of 1, the light index, a count
// of 1, the occlusion).
#include <cstdint>

#include "foundation/reporting/report.h"
#include "objects/interfaces/engine_event_lists.h"
#include "render/lighting/probes/probe_set_data.h"
#include "serialization/archives/archives.h"
#include "serialization/layouts/named_field_reader.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/byte_block_transfers.h"
#include "serialization/transfers/value_array_elements.h"
#include "serialization/transfers/value_transfers.h"

const char* const ProbeTetrahedron::kTransferTypeName = "ProbeCell";
const char* const ProbeRange::kTransferTypeName = "ProbeSourceRange";
const char* const ProbeRangeIndexEntry::kTransferTypeName = kTypeNamePair;
const char* const ProbeOcclusion::kTransferTypeName = "ProbeLightOcclusion";
const char* const ProbeTetrahedralization::kTransferTypeName = "ProbeCellSet";
const char* const ProbeSetRecord::kTransferTypeName = "ProbeSetArrays";

namespace {

constexpr const char* kTypeName = "ProbeSetData";
constexpr const char* kFixedArrayTypeName = "fixed_array";
constexpr const char* kVertexFields[4] = {"corner0", "corner1", "corner2", "corner3"};
constexpr const char* kNeighbourFields[4] = {"across0", "across1", "across2", "across3"};

// Coefficient sets: 27 words each; the native reader takes the whole array in one block.
struct ShArrayElement {
  using Form = ValueTransfer<SphericalHarmonicsL2>;
  static const char* TypeName() { return Form::TypeName(); }
  static constexpr uint32_t kMinimumStoredSize = 108;
  static constexpr int32_t kFixedStoredSize = -1;
  static constexpr bool kBlockCopy = true;
  static constexpr bool kAcceptAnyType = true;
  template <class Archive>
  static void Binary(SphericalHarmonicsL2& value, Archive& archive) {
    Form::Binary(value, archive);
  }
  static void DescribeContents(SphericalHarmonicsL2& value, LayoutTreeBuilder& builder) {
    Form::Describe(value, builder);
  }
  static void ReadNamedContents(SphericalHarmonicsL2& value, NamedFieldReader& reader) {
    Form::ReadNamed(value, reader);
  }
  static void Remap(SphericalHarmonicsL2&, ReferenceRemapper&) {}
};

// One value stored as an array of at most one element. The binary readers take the first stored
// value and skip the others, so the fields after a longer array stay aligned.
template <class T, class Archive>
void TransferSingleValue(T& value, const char* fieldName, Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kBinaryWriter) {
    const uint32_t one = 1;
    archive.WriteScalar(one);
    archive.WriteScalar(value);
  } else if constexpr (kKind == ArchiveKind::kBinaryReader || kKind == ArchiveKind::kSwappedBinaryReader) {
    const uint32_t count = archive.ReadCount(sizeof(T));
    if (count == 0) return;
    archive.ReadScalar(value);
    if (count > 1) archive.reader.Skip((count - 1) * static_cast<uint32_t>(sizeof(T)));
  } else if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder || kKind == ArchiveKind::kNamedFieldReader) {
    TemporaryArray<T> single(kMemoryTagDefault);
    if (!single.array.PushBack(value)) return;
    TransferTypedArrayField(single.array, fieldName, kFixedArrayTypeName, archive);
    if (single.array.size != 0) value = single.array.data[0];
  }
}

}  // namespace

template <class Archive>
void ProbeTetrahedron::Transfer(Archive& archive) {
  for (int i = 0; i < 4; ++i) archive.Transfer(probes[i], kVertexFields[i]);
  for (int i = 0; i < 4; ++i) archive.Transfer(neighbours[i], kNeighbourFields[i]);
  TransferValueField(matrix, "matrix", archive);
}

template <class Archive>
void ProbeRange::Transfer(Archive& archive) {
  TransferHash128Field(key, "key", archive);
  archive.Transfer(first, "first");
  archive.Transfer(count, "count");
}

template <class Archive>
void ProbeRangeIndexEntry::Transfer(Archive& archive) {
  TransferHash128Field(key, kPairFirstFieldName, archive);
  archive.Transfer(index, kPairSecondFieldName);
}

template <class Archive>
void ProbeOcclusion::Transfer(Archive& archive) {
  TransferSingleValue(lightIndex, "lightIndices", archive);
  TransferSingleValue(occlusion, "occlusionValues", archive);
}

template <class Archive>
void ProbeTetrahedralization::Transfer(Archive& archive) {
  TransferArrayField(tetrahedra, "cells", archive);
  TransferArrayField<Float3, Float3ArrayElement>(hullRays, "hullRays", archive);
}

template <class Archive>
void ProbeSetRecord::Transfer(Archive& archive) {
  archive.Transfer(tetrahedralization, "tetrahedralization");
  TransferArrayField(ranges, "ranges", archive);
  TransferArrayField<Float3, Float3ArrayElement>(positions, "positions", archive);
  TransferTypedArrayField(rangeIndex, "rangeIndex", kTypeNameMap, archive);
}

template <class Archive>
void ProbeSetData::Transfer(Archive& archive) {
  AssetObject::Transfer(archive);
  if constexpr (Archive::kKind != ArchiveKind::kReferenceRemapper) {
    archive.Transfer(record_, "probeSet");
    TransferArrayField<SphericalHarmonicsL2, ShArrayElement>(coefficients_, "coefficients", archive);
    const ProbeOcclusion fill{};
    TransferArrayField(occlusion_, "occlusion", archive, 0, &fill);
    if constexpr (IsReadingArchiveKind(Archive::kKind)) AfterRead();
  }
  GetEngineEventList(kEventListLightingDataChanged).InvokeAll();
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(ProbeSetData, kTypeName)
ENGINE_INSTANTIATE_TRANSFERS(ProbeSetData);
