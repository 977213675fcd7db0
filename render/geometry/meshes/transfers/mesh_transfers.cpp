// The stored form of a mesh (type version 8), one Transfer for every archive kind. The geometry is
// stored raw unless the mesh is compressed; an in-memory copy between objects always copies it raw.
// Every count read is bounded by the bytes left (the readers' rule), and after a read the mesh is
// checked: a submesh whose range leaves the index data or whose indices reach past the vertices is
// reported and cleared, as are bone weights of another count than the vertices.
#include <cstring>
#include <utility>

#include "foundation/reporting/report.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/meshes/compression/mesh_compression.h"
#include "render/geometry/meshes/transfers/mesh_element_transfers.h"
#include "serialization/transfers/record_array.h"
#include "serialization/transfers/value_array_elements.h"
#include "serialization/transfers/value_transfers.h"
#include "serialization/transfers/vertex_data_transfers.h"

const char* const kSubMeshTypeName = "SubMesh";
const char* const kBlendShapeVertexTypeName = "BlendShapeVertex";
const char* const kBlendShapeChannelTypeName = "MeshBlendShapeChannel";
const char* const kBoneWeightsTypeName = "BoneWeights4";
const char* const StoredBounds::kTransferTypeName = kTypeNameAABB;

namespace {

constexpr FieldMetaFlags kMeshFieldFlags = 1;
// Tested in Mesh::Transfer: an archive carrying this flag gets the raw geometry whatever the
// mesh's compression level.
constexpr uint32_t kArchiveInMemoryCopy = 0x4000;

// Groups the four blend shape arrays under one field. It holds a reference and not a copy, so a
// read fills the mesh's own arrays directly.
struct StoredBlendShapes {
  MeshBlendShapeData& data;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferArrayField<BlendShapeVertex, BlendShapeVertexElement>(data.vertices, "vertices", archive);
    TransferArrayField(data.shapes, "shapes", archive);
    TransferArrayField<BlendShapeChannel, BlendShapeChannelElement>(data.channels, "channels", archive);
    TransferArrayField(data.fullWeights, "fullWeights", archive);
  }
};
const char* const StoredBlendShapes::kTransferTypeName = "BlendShapeData";

// Two byte arrays of baked physics shapes. No 3D physics module is present, so what is read is
// dropped and the writer stores both empty.
struct StoredCollisionData {
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    DynamicArray<uint8_t> convex;
    DynamicArray<uint8_t> triangles;
    convex.tag = triangles.tag = kMemoryTagThreadTemp;
    TransferArrayField(convex, "bakedConvexCollisionMesh", archive);
    TransferArrayField(triangles, "bakedTriangleCollisionMesh", archive);
    DestroyArrayElements(convex);
    DestroyArrayElements(triangles);
  }
};
const char* const StoredCollisionData::kTransferTypeName = "MeshCollisionData";

// Tells whether values that travel as plain bytes still need reversing. The swapped binary reader
// is settled by its kind, while a named field reader may serve either byte order and looks at its
// flags at run time.
template <class Archive>
bool ArchiveSwapsBytes(const Archive& archive) {
  if constexpr (Archive::kKind == ArchiveKind::kSwappedBinaryReader) {
    return true;
  } else if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    return (archive.flags & kArchiveSwapBytes) != 0;
  } else {
    return false;
  }
}

// The requires test lets archive kinds without a flags member compile and report 0, so the
// in-memory copy test in Mesh::Transfer simply fails for them.
template <class Archive>
uint32_t ArchiveFlagsOf(const Archive& archive) {
  if constexpr (requires { archive.flags; }) {
    return static_cast<uint32_t>(archive.flags);
  } else {
    return 0;
  }
}

// The index bytes as a byte array: the mesh keeps them 16-aligned, the array transfer takes the
// plain form, so they pass through a temporary.
template <class Archive>
void TransferIndexBytes(DynamicArray<uint8_t, 16>& indexData, Archive& archive) {
  DynamicArray<uint8_t> bytes;
  bytes.tag = kMemoryTagThreadTemp;
  if constexpr (!kArchiveReads<Archive>) {
    if (indexData.size != 0 && bytes.ReserveElements(indexData.size)) {
      std::memcpy(bytes.data, indexData.data, indexData.size);
      bytes.size = indexData.size;
    }
  }
  TransferArrayField(bytes, "indexBuffer", archive, kMeshFieldFlags);
  if constexpr (kArchiveReads<Archive>) {
    if (ArchiveSwapsBytes(archive)) {
      // The transfer sees single bytes and cannot know that each pair is one 16-bit index, so the
      // pairs are reversed here: 01 02 03 04 becomes 02 01 04 03. An odd last byte stays as it is.
      for (size_t i = 0; i + 1 < bytes.size; i += 2) std::swap(bytes.data[i], bytes.data[i + 1]);
    }
    // Room is asked for only when the size changes; a read of the same length reuses the present
    // storage.
    if (bytes.size != indexData.size && !indexData.ReserveElements(bytes.size)) {
      ENGINE_REPORT(kReportMemoryError, "Could not make room for %zu stored index bytes", bytes.size);
    } else {
      if (bytes.size != 0) std::memcpy(indexData.data, bytes.data, bytes.size);
      indexData.size = bytes.size;
    }
  }
  DestroyArrayElements(bytes);
}

// Two-float vectors and packed colours, the elements of the old separate vertex arrays.
struct Float2Element {
  static const char* TypeName() { return kTypeNameFloat2; }
  static constexpr bool kAcceptAnyType = true;
  static void DescribeContents(Float2& value, LayoutTreeBuilder& builder) { WriteNamedVector2(value, builder); }
  static void ReadNamedContents(Float2& value, NamedFieldReader& reader) { ReadNamedVector2(value, reader); }
  static void Remap(Float2&, ReferenceRemapper&) {}
};
struct Color32Element {
  static const char* TypeName() { return ValueTransfer<Rgba8Color>::TypeName(); }
  static constexpr bool kAcceptAnyType = true;
  static void DescribeContents(Rgba8Color& value, LayoutTreeBuilder& builder) { WriteNamedColor32(value, builder); }
  static void ReadNamedContents(Rgba8Color& value, NamedFieldReader& reader) { ReadNamedColor32(value, reader); }
  static void Remap(Rgba8Color&, ReferenceRemapper&) {}
};

// Spreads a packed array over one channel of the interleaved vertices: with a stride of 32, value
// 3 lands 96 bytes after the channel's start. The shorter count wins, so with 3 values for 4
// vertices the last vertex keeps what it held. Each copy writes sizeof(T) bytes whatever the
// channel's format, so the caller must see to it that T fits.
template <class T>
void CopyIntoChannel(VertexData& vertexData, uint32_t channel, const DynamicArray<T>& values) {
  uint8_t* target = vertexData.GetChannelData(channel);
  if (target == nullptr) return;
  const uint32_t stride = vertexData.GetChannelStride(channel);
  const size_t count = values.size < vertexData.vertexCount ? values.size : vertexData.vertexCount;
  for (size_t i = 0; i < count; ++i) std::memcpy(target + i * stride, &values.data[i], sizeof(T));
}

}  // namespace

// Files of version 5 and older hold the vertices as six separate arrays.
void Mesh::ReadOldVertexArrays(NamedFieldReader& reader) {
  // All six arrays are read into temporaries first, because the vertex storage can be laid out
  // only once the number of positions and the set of non-empty arrays are known.
  TemporaryArray<Float3> positions, normals;
  TemporaryArray<Float2> uv0, uv1;
  TemporaryArray<Float4> tangents;
  TemporaryArray<Rgba8Color> colors;
  TransferArrayField<Float3, Float3ArrayElement>(positions.array, "vertices", reader);
  TransferArrayField<Float2, Float2Element>(uv0.array, "UV", reader);
  TransferArrayField<Float2, Float2Element>(uv1.array, "UV1", reader);
  TransferArrayField<Float4, Float4ArrayElement>(tangents.array, "tangents", reader);
  TransferArrayField<Float3, Float3ArrayElement>(normals.array, "normals", reader);
  TransferArrayField<Rgba8Color, Color32Element>(colors.array, "colors", reader);
  uint32_t mask = 0;
  if (positions.array.size != 0) mask |= 1u << kChannelPosition;
  if (normals.array.size != 0) mask |= 1u << kChannelNormal;
  if (colors.array.size != 0) mask |= 1u << kChannelColor;
  if (uv0.array.size != 0) mask |= 1u << kChannelTexCoord0;
  if (uv1.array.size != 0) mask |= 1u << (kChannelTexCoord0 + 1);
  if (tangents.array.size != 0) mask |= 1u << kChannelTangent;
  VertexData& vertexData = sharedData->vertexData;
  // The positions alone give the vertex count; CopyIntoChannel cuts longer arrays to it. Clamping
  // before the cast keeps an oversized count one above the maximum, where a plain cast would turn
  // 4294967297 into 1.
  const auto count = static_cast<uint32_t>(positions.array.size > kMaxMeshVertexCount + 1ull ? kMaxMeshVertexCount + 1ull
                                                                                             : positions.array.size);
  if ((count != vertexData.vertexCount || mask != vertexData.channelMask) && !ResizeVertices(count, mask)) return;
  CopyIntoChannel(vertexData, kChannelPosition, positions.array);
  CopyIntoChannel(vertexData, kChannelNormal, normals.array);
  CopyIntoChannel(vertexData, kChannelTangent, tangents.array);
  // The channel may have another format or fewer components, and a Float2 copy writes two floats
  // per vertex, which in a narrower channel would run over the neighbouring data. Such a channel
  // is left unfilled.
  if (vertexData.channels[kChannelTexCoord0].format == kVertexFormatFloat32 &&
      vertexData.channels[kChannelTexCoord0].dimension >= 2) {
    CopyIntoChannel(vertexData, kChannelTexCoord0, uv0.array);
  }
  if (vertexData.channels[kChannelTexCoord0 + 1].format == kVertexFormatFloat32 &&
      vertexData.channels[kChannelTexCoord0 + 1].dimension >= 2) {
    CopyIntoChannel(vertexData, kChannelTexCoord0 + 1, uv1.array);
  }
  if (vertexData.channels[kChannelColor].format == kVertexFormatUNorm8 &&
      vertexData.channels[kChannelColor].dimension == 4) {
    CopyIntoChannel(vertexData, kChannelColor, colors.array);
  }
}

// After a read: every submesh inside the index data with its indices below the vertex count, and
// one bone-weight record per vertex or none.
void Mesh::CheckReadGeometry() {
  if (sharedData == nullptr) return;
  const uint32_t vertexCount = sharedData->vertexData.vertexCount;
  const uint64_t indexBytes = sharedData->indexData.size;
  const uint16_t* indices = sharedData->GetIndices();
  for (size_t s = 0; s < sharedData->subMeshes.size; ++s) {
    SubMeshRecord& record = sharedData->subMeshes[s];
    // The start must be even, as an index takes two bytes, and the end may at most equal the
    // data's size: firstByte 6 with 3 indices ends at 12. The sum is made in 64 bits, since an
    // indexCount of 2147483648 doubled would wrap to 0 in 32.
    bool bad = (record.firstByte & 1) != 0 ||
               static_cast<uint64_t>(record.firstByte) + static_cast<uint64_t>(record.indexCount) * 2 > indexBytes;
    // The !bad test keeps indices from being read before their range is known to lie inside the
    // data.
    for (uint32_t i = 0; !bad && i < record.indexCount; ++i) bad = indices[record.firstByte / 2 + i] >= vertexCount;
    if (!bad) continue;
    ENGINE_REPORT(kReportDataError,
                  "Mesh %s: submesh %zu refers to indices or vertices it does not have and was cleared", GetName(), s);
    record.SetDefault();
  }
  // Weights belong to vertices by position, so a different count cannot be matched up and all of
  // them go. An empty array is valid.
  if (sharedData->boneWeights.size != 0 && sharedData->boneWeights.size != vertexCount) {
    ENGINE_REPORT(kReportDataError, "Mesh %s: %zu bone weights for %u vertices; the weights were dropped", GetName(),
                  sharedData->boneWeights.size, vertexCount);
    DestroyArrayElements(sharedData->boneWeights);
  }
  for (size_t i = 0; i < blendShapes.vertices.size; ++i) {
    if (blendShapes.vertices[i].index < vertexCount) continue;
    ENGINE_REPORT(kReportDataError, "Mesh %s: a blend shape moves a vertex it does not have; the shapes were dropped",
                  GetName());
    // One bad vertex empties all four arrays, so that no shape or channel stays behind without its
    // vertices.
    DestroyArrayElements(blendShapes.vertices);
    DestroyArrayElements(blendShapes.shapes);
    DestroyArrayElements(blendShapes.channels);
    DestroyArrayElements(blendShapes.fullWeights);
    break;
  }
}

template <class Archive>
void Mesh::Transfer(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  constexpr bool kReads = kArchiveReads<Archive>;
  AssetObject::Transfer(archive);
  if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    return;  // a mesh holds no references beyond its base
  } else {
    // UnshareData has to come before the reference to the block is taken below, so that a read
    // fills storage of this mesh alone and not a block that another holder uses.
    if (sharedData == nullptr || !UnshareData()) {
      ENGINE_REPORT(kReportError, "Mesh %s has no geometry of its own to transfer", GetName());
      return;
    }
    // Stored colours are always in the stored byte order.
    const bool colorsInDeviceOrder = (meshFlags & kMeshFlagColorsInDeviceOrder) != 0;
    // The flag is sampled once, before either call, so the matching SyncColorByteOrder further
    // down depends on the state at entry. A return added between the two would leave the colours
    // in stored order.
    if (colorsInDeviceOrder) ResetColorByteOrder(true);

    MeshSharedData& data = *sharedData;
    // The calls from here on follow the stored field order. meshCompression must precede the
    // geometry, because on a read its freshly loaded value selects the branch below.
    TransferArrayField<SubMeshRecord, SubMeshElement>(data.subMeshes, "subMeshes", archive, kMeshFieldFlags);
    StoredBlendShapes shapes{blendShapes};
    archive.Transfer(shapes, "shapes", kMeshFieldFlags);
    TransferArrayField<Matrix44, Matrix44Element>(data.bindPoses, "bindPose", archive, kMeshFieldFlags);
    TransferArrayField(boneNameHashes, "boneNameHashes", archive, kMeshFieldFlags);
    archive.Transfer(rootBoneNameHash, "rootBoneNameHash", kMeshFieldFlags);
    archive.Transfer(meshCompression, "meshCompression", kMeshFieldFlags);
    archive.Transfer(isReadable, "isReadable", kMeshFieldFlags | kFieldBool);
    archive.Transfer(keepVertices, "keepVertices", kMeshFieldFlags | kFieldBool);
    archive.Transfer(keepIndices, "keepIndices", kMeshFieldFlags | kFieldBool);
    archive.Align();

    // The layout tree is the same either way; an in-memory copy between objects always copies raw.
    const bool raw = meshCompression == 0 || (ArchiveFlagsOf(archive) & kArchiveInMemoryCopy) != 0 ||
                     kKind == ArchiveKind::kLayoutTreeBuilder;
    // A file writer with compression level 2 takes the second branch; the same mesh with
    // kArchiveInMemoryCopy set, or with level 0, takes the first.
    if (raw) {
      TransferIndexBytes(data.indexData, archive);
      TransferArrayField<BoneWeights4, BoneWeightsElement>(data.boneWeights, "boneWeights", archive, kMeshFieldFlags);
      if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
        // Version 5 still goes through the separate arrays; version 6 is the first to be read from
        // vertexData.
        if (archive.IsStoredVersionAtMost(5)) {
          ReadOldVertexArrays(archive);
        } else {
          TransferVertexDataField(data.vertexData, "vertexData", archive);
          // Vertex bytes of the other byte order have their float components reversed here, once.
          if ((archive.flags & kArchiveSwapBytes) != 0) data.vertexData.SwapByteOrder();
        }
      } else {
        TransferVertexDataField(data.vertexData, "vertexData", archive);
        if constexpr (kKind == ArchiveKind::kSwappedBinaryReader) data.vertexData.SwapByteOrder();
      }
    } else {
      // A compressed mesh still transfers the raw fields, through temporaries, so that the field
      // sequence is the same in both branches. A writer stores them empty and a reader discards
      // what it finds; the real geometry follows in compressedMesh.
      DynamicArray<uint8_t, 16> indexBytes;
      indexBytes.tag = kMemoryTagThreadTemp;
      TransferIndexBytes(indexBytes, archive);
      indexBytes.FreeStorage();
      DynamicArray<BoneWeights4> weights;
      weights.tag = kMemoryTagThreadTemp;
      TransferArrayField<BoneWeights4, BoneWeightsElement>(weights, "boneWeights", archive, kMeshFieldFlags);
      DestroyArrayElements(weights);
      VertexData empty;
      TransferVertexDataField(empty, "vertexData", archive);
    }
    archive.Align();
    // This field is transferred for raw meshes too, where it goes out empty. Only a binary writer
    // of a compressed mesh fills it.
    CompressedMesh compressed;
    if constexpr (kKind == ArchiveKind::kBinaryWriter) {
      if (!raw) CompressMesh(compressed, *this, GetMeshCompressionBits(meshCompression));
    }
    archive.Transfer(compressed, "compressedMesh", kMeshFieldFlags);
    if constexpr (kReads) {
      // A named field reader may find the field missing. DecompressMesh is then skipped, so the
      // mesh is not rebuilt from an empty CompressedMesh.
      bool present = true;
      if constexpr (kKind == ArchiveKind::kNamedFieldReader) present = archive.WasLastFieldFound();
      if (!raw && present) DecompressMesh(compressed, *this);
    }
    if (colorsInDeviceOrder) SyncColorByteOrder(true);
    TransferBoundsField(localBounds, "localAABB", archive, kMeshFieldFlags);
    archive.Transfer(reservedWord, "meshUsageFlags", kMeshFieldFlags);
    StoredCollisionData collision;
    archive.Transfer(collision, "collisionData", kMeshFieldFlags);
    if constexpr (kReads) {
      // The check comes after both branches, when vertices, indices, weights and blend shapes are
      // final. The dirty flags are then needed because UploadToDevice returns at once when neither
      // is set.
      CheckReadGeometry();
      meshFlags |= kMeshFlagVerticesDirty | kMeshFlagIndicesDirty;
      for (uint32_t s = 0; s < data.subMeshes.size; ++s) data.subMeshes[s].derivedIndexCount = 0;
    }
  }
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(Mesh)
ENGINE_INSTANTIATE_TRANSFERS(Mesh);
