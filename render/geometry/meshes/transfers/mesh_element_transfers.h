// The stored forms of the records a mesh holds, one set of fields per record serving every archive
// kind: submeshes (40 bytes: the derived range is never stored), bounds (centre, extent), blend-shape
// vertices (40 bytes) and channels, and bone weights (four weights, four bone indices).
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"

// Each Fields struct below hands out one of these through TypeName; they are only declared here,
// so a new record type also needs a definition in a source file.
extern const char* const kSubMeshTypeName;
extern const char* const kBlendShapeVertexTypeName;
extern const char* const kBlendShapeChannelTypeName;
extern const char* const kBoneWeightsTypeName;

// A centre/extent box as a field of its own.
struct StoredBounds {
  // Held by reference, so reading fills the caller's box directly and the wrapper must not outlive
  // it.
  AABB& box;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    // Passes the address of x with a count of 3, which relies on x, y and z lying next to each
    // other in memory.
    TransferFloatWords(&box.center.x, 3, "center", kTypeNameFloat3, archive);
    TransferFloatWords(&box.extent.x, 3, "extent", kTypeNameFloat3, archive);
  }
};

// Wraps the box in a temporary StoredBounds so that centre and extent are nested under one named
// field instead of sitting loose among the record's own fields.
template <class Archive>
void TransferBoundsField(AABB& box, const char* fieldName, Archive& archive, FieldMetaFlags metaFlags = 0) {
  StoredBounds stored{box};
  archive.Transfer(stored, fieldName, metaFlags);
}

// One Transfer serves reading, writing and layout description alike, so the order of the calls is
// the stored order: moving, adding or dropping a field changes the format for every archive kind.
struct SubMeshFields {
  static const char* TypeName() { return kSubMeshTypeName; }
  static constexpr uint32_t kStoredSize = 40;
  static constexpr int16_t kVersion = 2;
  template <class Archive>
  static void Transfer(SubMeshRecord& record, Archive& archive) {
    archive.Transfer(record.firstByte, "firstByte");
    archive.Transfer(record.indexCount, "indexCount");
    archive.Transfer(record.topology, "topology");
    // Compiled only for the reader that finds fields by name; other archive kinds never see the
    // old flag.
    if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
      // Records of version 1 hold a strip flag in place of the topology.
      if (archive.IsStoredVersion(1)) {
        // Starts at 0, so topology becomes 0 unless a non-zero flag is read. Any non-zero flag
        // gives 1: a stored 5 becomes 1, not 5.
        uint32_t strip = 0;
        archive.Transfer(strip, "stripFlag");
        record.topology = strip != 0 ? 1 : 0;
      }
    }
    archive.Transfer(record.firstVertex, "firstVertex");
    archive.Transfer(record.vertexCount, "vertexCount");
    TransferBoundsField(record.bounds, "localAABB", archive);
  }
};

struct BlendShapeVertexFields {
  static const char* TypeName() { return kBlendShapeVertexTypeName; }
  // Nine floats and one index: 9 x 4 + 4 = 40 bytes.
  static constexpr uint32_t kStoredSize = 40;
  static constexpr int16_t kVersion = 1;
  template <class Archive>
  static void Transfer(BlendShapeVertex& vertex, Archive& archive) {
    TransferFloatWords(&vertex.position.x, 3, "vertex", kTypeNameFloat3, archive);
    TransferFloatWords(&vertex.normal.x, 3, "normal", kTypeNameFloat3, archive);
    TransferFloatWords(&vertex.tangent.x, 3, "tangent", kTypeNameFloat3, archive);
    archive.Transfer(vertex.index, "index");
  }
};

struct BlendShapeChannelFields {
  static const char* TypeName() { return kBlendShapeChannelTypeName; }
  // A lower bound only, since the name varies in length.
  static constexpr uint32_t kStoredSize = 16;
  static constexpr int16_t kVersion = 1;
  template <class Archive>
  static void Transfer(BlendShapeChannel& channel, Archive& archive) {
    archive.Transfer(channel.name, "name");
    // The name can end at any byte, so the position is realigned before the fixed-size fields. The
    // call is part of the stored form and has to stay between name and nameHash.
    archive.Align();
    archive.Transfer(channel.nameHash, "nameHash");
    archive.Transfer(channel.firstFrame, "frameIndex");
    archive.Transfer(channel.frameCount, "frameCount");
  }
};

struct BoneWeightsFields {
  static const char* TypeName() { return kBoneWeightsTypeName; }
  static constexpr uint32_t kStoredSize = 32;
  static constexpr int16_t kVersion = 1;
  template <class Archive>
  static void Transfer(BoneWeights4& weights, Archive& archive) {
    static const char* const kWeightNames[4] = {"weight[0]", "weight[1]", "weight[2]", "weight[3]"};
    static const char* const kIndexNames[4] = {"boneIndex[0]", "boneIndex[1]", "boneIndex[2]", "boneIndex[3]"};
    // All four weights come before the first bone index, eight words in total. As this record is
    // block-copied, the order here has to match the member order of BoneWeights4.
    for (int i = 0; i < 4; ++i) archive.Transfer(weights.weights[i], kWeightNames[i]);
    for (int i = 0; i < 4; ++i) archive.Transfer(weights.boneIndices[i], kIndexNames[i]);
  }
};

// The array element policy of a record told by its Fields (see array_transfers.h). kBlockCopy:
// the native reader takes the whole array as one block (records whose memory is their stored form).
template <class T, class Fields, bool kBlock = false>
struct FieldsElement {
  static const char* TypeName() { return Fields::TypeName(); }
  static constexpr uint32_t kMinimumStoredSize = Fields::kStoredSize;
  static constexpr int32_t kFixedStoredSize = -1;
  // Where this is true the native reader bypasses the per-field Transfer, so a change to the
  // struct's members, their order or padding alters what is read even if Fields stays the same.
  static constexpr bool kBlockCopy = kBlock;
  static constexpr bool kAcceptAnyType = true;
  template <class Archive>
  static void Binary(T& value, Archive& archive) {
    Fields::Transfer(value, archive);
  }
  static void DescribeContents(T& value, LayoutTreeBuilder& builder) {
    // Version 1 is left implicit. Of the records here only submeshes, at version 2, announce one,
    // and they do so before their fields are described.
    if constexpr (Fields::kVersion != 1) builder.SetVersion(Fields::kVersion);
    Fields::Transfer(value, builder);
  }
  static void ReadNamedContents(T& value, NamedFieldReader& reader) {
    // Mirrors DescribeContents: a version raised in Fields reaches both the description and the
    // reader without further edits.
    if constexpr (Fields::kVersion != 1) reader.SetExpectedVersion(Fields::kVersion);
    Fields::Transfer(value, reader);
  }
  // Empty because these records transfer only numbers, a name and bounds, with no object
  // references to rewrite. A record that holds a reference can't use this policy unchanged.
  static void Remap(T&, ReferenceRemapper&) {}
};

using SubMeshElement = FieldsElement<SubMeshRecord, SubMeshFields>;
using BlendShapeVertexElement = FieldsElement<BlendShapeVertex, BlendShapeVertexFields, true>;
using BlendShapeChannelElement = FieldsElement<BlendShapeChannel, BlendShapeChannelFields>;
using BoneWeightsElement = FieldsElement<BoneWeights4, BoneWeightsFields, true>;
