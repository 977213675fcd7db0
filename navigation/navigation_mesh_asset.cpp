/*
 * Stores and loads the navigation mesh asset: tiles, build settings, terrain references, height
 * meshes and point links. Each record has one Transfer template that the different archive kinds
 * share, and the asset's own Transfer calls them in a fixed order. Tiles travel as raw byte
 * blocks, so a reader for the other byte order converts them in place after loading. Failed
 * allocations and tiles that cannot be converted are reported rather than thrown. Before an asset
 * goes away, a single registered function is told about it.
 */
#include "navigation/navigation_mesh_asset.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "navigation/core/navigation_tile_format.h"
#include "objects/core/type_registry.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/byte_block_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_array_elements.h"
#include "serialization/transfers/value_field_transfers.h"

// Passed to the registry by RegisterClass, which has to run before the type can be looked up
// there.
TypeInfo NavigationMeshAsset::typeInfo;
const char* const kNavigationMeshAssetTypeName = "NavigationMeshAsset";
const char* const NavigationBuildSettings::kTransferTypeName = "NavigationBuildSettings";
const char* const NavigationTileData::kTransferTypeName = "NavigationTileData";
const char* const NavigationTerrainReference::kTransferTypeName = "NavigationTerrainReference";
const char* const NavigationHeightMeshNode::kTransferTypeName = "NavigationHeightMeshNode";
const char* const NavigationHeightMesh::kTransferTypeName = "NavigationHeightMesh";
const char* const NavigationAssetPointLink::kTransferTypeName = "NavigationAssetPointLink";
const char* const kNavigationTileHeaderSwapError = "Navigation tile header matches neither byte order";
const char* const kNavigationTileDataSwapError = "Navigation tile data does not fit the counts of its header";

namespace {

// One function for all assets; setting another replaces it, and null means nobody is told.
NavigationAssetDestroyedFunction gAssetDestroyed = nullptr;

// Position i names settings[i], so the order here must match the code that indexes the array.
// Index 2, linkSnapRadius, is the one AddPointLink uses as link width.
constexpr const char* kSettingNames[5] = {"tileSize", "verticalExtent", "linkSnapRadius", "linkSnapHeight",
                                          "stepHeight"};

// A Float3 field in the stored form of a three-float value.
template <class Archive>
void TransferPoint(Float3& value, const char* name, Archive& archive) {
  TransferValueField<Float3ArrayElement>(value, name, archive, kFieldCompactValue);
}

// True for the reader whose type alone says that bytes are swapped. The named-field reader is not
// covered, since it learns this from a flag at run time.
template <class Archive>
constexpr bool kSwappedRead = Archive::kKind == ArchiveKind::kSwappedBinaryReader;

}  // namespace

void SetNavigationAssetDestroyedFunction(NavigationAssetDestroyedFunction function) { gAssetDestroyed = function; }
NavigationAssetDestroyedFunction GetNavigationAssetDestroyedFunction() { return gAssetDestroyed; }

// Converts a tile in place and reports a failure against the context object. An empty blob counts
// as converted. A header that was already swapped is not swapped back when the data then fails.
bool ConvertNavigationTileToNative(DynamicArray<uint8_t, 16>& blob, GlobalObjectId context) {
  if (blob.size == 0) return true;
  // The size test comes first so that the swap never reads past a short blob. The header goes
  // before the data because the data is laid out by the header's counts, which must be readable by
  // then.
  if (blob.size < sizeof(NavigationTileHeader) || !SwapNavigationTileHeader(blob.data)) {
    ReportMessage(kNavigationTileHeaderSwapError, 0, __FILE__, __LINE__, kReportError, context, 0, 0);
    return false;
  }
  if (!SwapNavigationTileData(blob.data, blob.size)) {
    ReportMessage(kNavigationTileDataSwapError, 0, __FILE__, __LINE__, kReportError, context, 0, 0);
    return false;
  }
  return true;
}

// --- Records ----------------------------------------------------------------------------------------

template <class Archive>
void NavigationBuildSettings::Transfer(Archive& archive) {
  for (int i = 0; i < 5; ++i) archive.Transfer(settings[i], kSettingNames[i]);
}

// A constructor cannot return a failure, so a copy that finds no memory is only reported.
NavigationTileData::NavigationTileData(const NavigationTileData& other) {
  data.tag = other.data.tag;
  if (!AssignBytes(data, other.data.data, other.data.data + other.data.size, other.data.tag)) {
    ENGINE_REPORT(kReportMemoryError, "Could not copy a navigation tile of %zu bytes", other.data.size);
  }
}

// Picks the branch at compile time. The layout builder describes the block, the writer stores size
// and bytes, the reference remapper has nothing to do because a tile holds no object references,
// and the remaining kinds read.
template <class Archive>
void NavigationTileData::Transfer(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  constexpr const char* kBlobField = "blob";
  if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder) {
    DescribeByteBlock(kBlobField, 0, archive);
  } else if constexpr (kKind == ArchiveKind::kBinaryWriter) {
    WriteByteBlock(static_cast<uint32_t>(data.size), data.data, archive);
  } else if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    (void)archive;
  } else {
    uint32_t count = 0;
    if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
      BeginByteBlock(&count, kBlobField, archive);
      // A count larger than what is left in the archive cannot be right and is read as an empty
      // tile, before it leads to a huge allocation. A count of 5000 with 300 bytes left becomes 0.
      if (count > StoredBytesLeft(archive)) count = 0;
    } else {
      count = ReadByteBlockCount(archive);
    }
    // Only an array without storage takes the archive's label; existing storage stays under the
    // tag it was allocated with.
    if (data.data == nullptr) data.tag = static_cast<MemoryTag>(archive.memoryLabel);
    if (!data.ReserveElements(count)) {
      ENGINE_REPORT(kReportMemoryError, "Could not make room for a navigation tile of %u bytes", count);
      data.size = 0;
      // The block is still consumed, with no target, so that the next field is read from its
      // proper place.
      ReadByteBlockBytes(count, nullptr, archive);
      return;
    }
    // Reserving only makes room, so the size is set by hand before the bytes are read over it.
    data.size = count;
    ReadByteBlockBytes(count, data.data, archive);
    // This reader finds out from the archive's flags whether the bytes are swapped, while the
    // swapped binary reader below converts without asking. No owning object is known here, hence
    // the context of 0.
    if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
      if ((archive.flags & kArchiveSwapBytes) != 0) ConvertNavigationTileToNative(data, 0);
    } else if constexpr (kSwappedRead<Archive>) {
      ConvertNavigationTileToNative(data, 0);
    }
  }
}

// The terrain goes through TransferReference rather than a plain Transfer, so that archives can
// treat it as a link to another object.
template <class Archive>
void NavigationTerrainReference::Transfer(Archive& archive) {
  TransferPoint(position, "position", archive);
  archive.TransferReference(terrain, "terrain");
}

template <class Archive>
void NavigationHeightMeshNode::Transfer(Archive& archive) {
  TransferPoint(minimum, "minimum", archive);
  TransferPoint(maximum, "maximum", archive);
  archive.Transfer(b, "first");
  archive.Transfer(c, "count");
}

// The tags are set before anything is allocated, so that later storage is counted under navigation
// arrays.
NavigationHeightMesh::NavigationHeightMesh() {
  vertices.tag = kMemoryTagNavigationArrays;
  indices.tag = kMemoryTagNavigationArrays;
  nodes.tag = kMemoryTagNavigationArrays;
}

// Copies all three arrays or none. They are all sized before the first byte is copied, and a
// failure empties the mesh, so indices never remain without their vertices. The bounds are kept
// even then.
NavigationHeightMesh::NavigationHeightMesh(const NavigationHeightMesh& other) : NavigationHeightMesh() {
  bounds = other.bounds;
  const bool copied = ResizeArrayElements(vertices, other.vertices.size, other.vertices.tag) &&
                      ResizeArrayElements(indices, other.indices.size, other.indices.tag) &&
                      ResizeArrayElements(nodes, other.nodes.size, other.nodes.tag);
  if (!copied) {
    ENGINE_REPORT(kReportMemoryError, "Could not copy a navigation height mesh");
    Release();
    return;
  }
  // The size tests avoid calling memcpy with null pointers, which is undefined even for a length
  // of 0. Copying raw bytes also requires the three element types to stay plain data.
  if (vertices.size != 0) std::memcpy(vertices.data, other.vertices.data, vertices.size * sizeof(Float3));
  if (indices.size != 0) std::memcpy(indices.data, other.indices.data, indices.size * sizeof(uint32_t));
  if (nodes.size != 0) std::memcpy(nodes.data, other.nodes.data, nodes.size * sizeof(NavigationHeightMeshNode));
}

// Sizes are zeroed along with the storage so that the arrays read as empty afterwards. The bounds
// are not touched.
void NavigationHeightMesh::Release() {
  vertices.FreeStorage();
  vertices.size = 0;
  indices.FreeStorage();
  indices.size = 0;
  nodes.FreeStorage();
  nodes.size = 0;
}

template <class Archive>
void NavigationHeightMesh::Transfer(Archive& archive) {
  TransferArrayField<Float3, Float3ArrayElement>(vertices, "vertices", archive);
  TransferArrayField(indices, "indices", archive);
  TransferValueField<AABBElement>(bounds, "bounds", archive);
  TransferArrayField(nodes, "nodes", archive);
}

template <class Archive>
void NavigationAssetPointLink::Transfer(Archive& archive) {
  TransferPoint(start, "start", archive);
  TransferPoint(end, "end", archive);
  archive.Transfer(width, "width");
  archive.Transfer(tag, "tag");
  archive.Transfer(area, "area");
  archive.Transfer(bidirectional, "bidirectional");
}

// --- The asset --------------------------------------------------------------------------------------

NavigationMeshAsset::NavigationMeshAsset(MemoryTag memoryTag, int32_t creationMode)
    : AssetObject(memoryTag, creationMode),
      tiles(kMemoryTagNavigation),
      heightMeshes(kMemoryTagNavigation),
      pointLinks(kMemoryTagNavigation) {
  terrainReferences.tag = kMemoryTagNavigationArrays;
}

// Tiles and height meshes hold arrays of their own, so the elements are destroyed one by one and
// not just the outer storage.
NavigationMeshAsset::~NavigationMeshAsset() {
  DestroyArrayElements(pointLinks);
  DestroyArrayElements(heightMeshes);
  DestroyArrayElements(terrainReferences);
  DestroyArrayElements(tiles);
}

// The registered function runs before the base class cleans up, while the asset and its tiles are
// still whole.
void NavigationMeshAsset::CleanupBeforeDestroy() {
  if (gAssetDestroyed != nullptr) gAssetDestroyed(this);
  AssetObject::CleanupBeforeDestroy();
}

// The base part comes first, then the fields in this order. Binary archives carry no names to
// match by, so moving a line changes the stored form.
template <class Archive>
void NavigationMeshAsset::Transfer(Archive& archive) {
  AssetObject::Transfer(archive);
  TransferArrayField(tiles, "tiles", archive);
  archive.Transfer(buildSettings, "buildSettings");
  TransferArrayField(terrainReferences, "terrainReferences", archive);
  TransferArrayField(heightMeshes, "heightMeshes", archive);
  TransferArrayField(pointLinks, "pointLinks", archive);
}

// The Transfer bodies are templates defined in a source file, so they have to be instantiated here
// for other units to link against them.
ENGINE_DEFINE_TRANSFER_OPERATIONS(NavigationMeshAsset, kNavigationMeshAssetTypeName)
ENGINE_INSTANTIATE_TRANSFERS(NavigationMeshAsset);

// Does nothing when there is no registry, when it is already finalized or when the class id is
// taken, so a repeated call is harmless.
void NavigationMeshAsset::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdNavigationMeshAsset) != nullptr) {
    return;
  }
  RegisterType(MakeTypeRegistration<NavigationMeshAsset>(kClassIdNavigationMeshAsset, kNavigationMeshAssetTypeName,
                                                         &AssetObject::typeInfo, &typeInfo));
}

// The records on their own, for the stored forms of other holders (and the tests).
ENGINE_INSTANTIATE_TRANSFERS(NavigationBuildSettings);
ENGINE_INSTANTIATE_TRANSFERS(NavigationTileData);
ENGINE_INSTANTIATE_TRANSFERS(NavigationTerrainReference);
ENGINE_INSTANTIATE_TRANSFERS(NavigationHeightMeshNode);
ENGINE_INSTANTIATE_TRANSFERS(NavigationHeightMesh);
ENGINE_INSTANTIATE_TRANSFERS(NavigationAssetPointLink);
