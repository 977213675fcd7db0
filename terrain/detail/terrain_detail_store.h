// The ground cover of a terrain asset as far as it is stored: a square grid of blocks, each holding
// one layer of per-cell cover bytes for every detail kind painted into it; the detail kinds (what
// grows: a source object or texture, its size ranges, noise and colours); the motion parameters the
// detail shaders get; and the atlas source textures. The store also carries the tree data's stored
// fields in its node, through its tree-data pointer.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "objects/core/object_ids.h"
#include "render/geometry/meshes/transfers/mesh_element_transfers.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/value_array_elements.h"
#include "serialization/transfers/value_transfers.h"
#include "terrain/data/splat_database.h"
#include "terrain/data/tree_database.h"
#include "terrain/detail/detail_constants.h"
#include "terrain/detail/terrain_detail_owner.h"
#include "foundation/math/shared_random_state.h"

class Mesh;
class Texture2D;

// The shapes a kind is drawn as.
constexpr int32_t kDetailShapeBillboard = 0;
constexpr int32_t kDetailShapeMeshOwnNormals = 1;
constexpr int32_t kDetailShapeMeshGroundNormals = 2;
// Kind indices in a block are bytes: only the first 256 kinds can be painted.
constexpr int32_t kDetailMaxPaintedKinds = 256;
// Blocks per side times cells per block side: 16,384 cells per side (2^28 cells) at most.
constexpr int64_t kDetailMaxCellsPerSide = 16384;
// Vertex channels of a generated mesh: position, normal, colour, texture sets 0 and 1; billboards
// add the tangent channel, which carries the corner offsets.
constexpr uint32_t kDetailMeshChannels = 0x1F;
constexpr uint32_t kDetailBillboardChannels = 0x9F;

// One kind's placement in the atlas, in texture-coordinate units.
using DetailAtlasRect = FloatRect;

// The bytes of a block or a kind: copied deeply, freed with their record.
struct DetailByteArray {
  DynamicArray<uint8_t> bytes;

  DetailByteArray() { bytes.tag = 62; }
  DetailByteArray(const DetailByteArray& other);
  DetailByteArray& operator=(const DetailByteArray& other);
  ~DetailByteArray() { bytes.FreeStorage(); }
};

// One block of cover cells: 6 floats of bounds, then the kind indices and the cover bytes (each a
// count, the bytes and alignment to 4) in the binary forms.
struct DetailBlock {
  static constexpr const char* kTransferTypeName = "DetailBlock";

  AABB bounds{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
  uint8_t changed = 0;  // run-time only
  DetailByteArray kindIndices;
  DetailByteArray cover;

  template <class Archive>
  void Transfer(Archive& archive) {
    TransferBoundsField(bounds, "bounds", archive);
    TransferArrayField(kindIndices.bytes, "kindIndices", archive);
    TransferArrayField(cover.bytes, "cover", archive);
  }
};

// One detail kind: 92 bytes in the binary forms, record version 2.
struct DetailKind {
  static constexpr const char* kTransferTypeName = "DetailKind";
  static constexpr int16_t kTransferVersion = 2;

  GlobalObjectId sourceObject = 0;
  GlobalObjectId sourceTexture = 0;
  float widthLow = kDetailKindDefaultWidthLow;
  float widthHigh = kDetailKindDefaultWidthHigh;
  float heightLow = kDetailKindDefaultHeightLow;
  float heightHigh = kDetailKindDefaultHeightHigh;
  float noiseScale = kDetailKindDefaultNoiseScale;
  float spareFactor = kDetailKindDefaultSpareFactor;
  FloatColor noiseColourHigh = kDetailKindDefaultNoiseColourHigh;
  FloatColor noiseColourLow = kDetailKindDefaultNoiseColourLow;
  float spareValue = kDetailKindDefaultSpareValue;
  int32_t shape = kDetailKindDefaultShape;
  int32_t fromObject = 0;

  template <class Archive>
  void Transfer(Archive& archive);
};

// The cached mesh of one kind (not persisted; rebuilt by BuildKindMeshes). Texture coordinates are
// in atlas space once the atlas is packed. No positions: the kind generates nothing.
struct DetailKindMesh {
  DynamicArray<Float3> positions;
  DynamicArray<Float3> normals;
  DynamicArray<Float2> texcoords;
  DynamicArray<Rgba8Color> colours;
  DynamicArray<uint16_t> indices;

  DetailKindMesh();
  ~DetailKindMesh();
  // Deep copies; a part that cannot be had stays empty (reported), so the copy generates nothing.
  DetailKindMesh(const DetailKindMesh& other);
  DetailKindMesh& operator=(const DetailKindMesh& other);
};

class TerrainDetailStore {
 public:
  static constexpr const char* kTransferTypeName = "TerrainDetailStore";
  static constexpr int16_t kTransferVersion = 2;

  TerrainDetailStore(TerrainDetailOwner* owner, TreeDatabase* trees);
  ~TerrainDetailStore();
  TerrainDetailStore(const TerrainDetailStore&) = delete;
  TerrainDetailStore& operator=(const TerrainDetailStore&) = delete;

  template <class Archive>
  void Transfer(Archive& archive) {
    TransferArrayField(blocks, "blocks", archive);
    TransferArrayField(kinds, "kinds", archive);
    archive.Transfer(blocksPerSide, "blocksPerSide");
    archive.Transfer(cellsPerBlockSide, "cellsPerBlockSide");
    TransferArrayField<Float3, Float3ArrayElement>(storedPoints, "storedPoints", archive, kFieldCompactValue);
    TransferValueField(motionTint, "motionTint", archive);
    archive.Transfer(motionRate, "motionRate");
    archive.Transfer(motionParameterB, "motionParameterB");
    archive.Transfer(motionParameterC, "motionParameterC");
    if (treeData != nullptr) treeData->TransferFields(archive);
    TransferReferenceArrayField(atlasSources, "atlasSources", archive);
  }

  // ---- Cover layers ----------------------------------------------------------------------------
  // Stores both values, discards every block and makes blocksPerSide^2 empty ones. Refused with a
  // report (nothing changed) for cells per block side below 1, a negative block count, a product
  // above kDetailMaxCellsPerSide, or no memory for the blocks.
  bool SetResolution(int32_t blocksPerSideValue, int32_t cellsPerBlock);
  // The kinds with a layer in a block the rectangle meets, ascending, each once; written to out
  // when it is not null. Returns their number.
  int32_t GetUsedKinds(int32_t x, int32_t y, int32_t width, int32_t height, int32_t* out) const;
  // Cover of kind for the cells of the rectangle into out (height rows of width values, row major);
  // cells without the kind's layer or outside the terrain are not written. outCount is the size of
  // out: a grid shorter than width x height is refused with a report.
  void GetCover(int32_t x, int32_t y, int32_t width, int32_t height, int32_t kind, int32_t* out,
                size_t outCount) const;
  // Writes values (the same shape) as cover of kind, clamped to 0..255; layers left all zero go.
  // The owner hears kTerrainChangedDetails while the touched blocks are marked changed.
  void SetCover(int32_t x, int32_t y, int32_t width, int32_t height, int32_t kind, const int32_t* values,
                size_t valueCount);
  // The layer position of kind in block, appended (zero cover) when missing; -1 when the memory
  // cannot be had.
  int32_t FindOrAddBlockLayer(int32_t kind, DetailBlock& block);
  // After loading: layers naming a kind that does not exist go, with one report per index.
  void DropInvalidLayers();
  bool IsBlockEmpty(int32_t bx, int32_t by) const;
  bool IsBlockChanged(int32_t bx, int32_t by) const;
  void ClearChangedFlags();
  // A script setting the store does not support: reported, nothing changes.
  void RefuseSetting(int32_t value);
  int32_t GetCellsPerSide() const { return blocksPerSide * cellsPerBlockSide; }

  // ---- Kinds and atlas -----------------------------------------------------------------------
  // Rebuilds every kind's cached mesh; textures (one per kind) gets the texture the atlas holds
  // for it, null when none. False (reported) when the cache cannot be had.
  bool BuildKindMeshes(Texture2D** textures);
  void ClearKindMesh(int32_t kind);
  // Kind meshes and atlas anew; clears changed.
  void RefreshKinds();
  void RefreshKindsIgnoring(int32_t) { RefreshKinds(); }
  void RefreshKindsIfChanged() {
    if (changed != 0) RefreshKinds();
  }
  // After loading (possibly on a loading thread): changed set, and the atlas packed from the stored
  // sources without registering or uploading it.
  void PrepareAfterLoad();
  void BuildAtlasFromSources();
  void PackKindAtlas(Texture2D* const* textures, DetailAtlasRect* rects, int32_t count);
  void RemapKindTexcoords(const DetailAtlasRect* rects);
  // A copy of kindList becomes the kind list; then RefreshKinds and the owner hears
  // kTerrainChangedEverything. False (reported, nothing changed) without memory.
  bool SetKinds(const DetailKind* kindList, size_t count);
  // The atlas goes (the terrain data calls it before the store is destroyed).
  void DestroyAtlas();
  const DetailKindMesh* GetKindMesh(int32_t kind) const;

  // ---- Block meshes --------------------------------------------------------------------------
  // Every instance of every kind of shape in block (bx, by), placed, sized and tinted; a new mesh
  // the caller owns, or null when the block has nothing of that shape.
  Mesh* BuildBlockMesh(int32_t bx, int32_t by, float sx, float sy, float sz, int32_t shape, float density);
  void CountBlockGeometry(const DetailBlock& block, int32_t shape, float density, uint32_t& vertexCount,
                          uint32_t& indexCount) const;
  // Fills mesh with at most reservedVertices vertices and reservedIndices indices.
  void FillBlockMesh(Mesh& mesh, int32_t bx, int32_t by, float sx, float sy, float sz, int32_t shape, float density,
                     uint32_t reservedVertices, uint32_t reservedIndices);

  DynamicArray<DetailBlock> blocks;
  DynamicArray<DetailKind> kinds;
  // One cached mesh per kind once BuildKindMeshes ran.
  DynamicArray<DetailKindMesh> kindMeshes;
  TerrainDetailOwner* owner;
  TreeDatabase* treeData;
  int32_t blocksPerSide = 0;
  int32_t cellsPerBlockSide = 8;
  DynamicArray<Float3> storedPoints;
  FloatColor motionTint{kDetailMotionA, kDetailMotionB, kDetailMotionC, 0.0f};
  float motionRate = kDetailMotionC;
  float motionParameterB = kDetailMotionC;
  float motionParameterC = kDetailMotionC;
  DynamicArray<GlobalObjectId> atlasSources;
  Texture2D* atlas = nullptr;
  // Placements packed after loading, one per atlas source; used by the next RefreshKinds only while
  // their count is the kind count and the kinds are the loaded ones.
  DetailAtlasRect* pendingAtlasRects = nullptr;
  int32_t pendingAtlasRectCount = 0;
  uint8_t kindsChangedSinceLoad = 0;
  SharedRandomState random{};
  uint8_t changed = 1;
};
