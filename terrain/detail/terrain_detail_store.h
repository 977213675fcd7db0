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

class TerrainAsset;

// Default kind values: a tuft about a unit across, a little taller than wide.
constexpr float kDetailKindDefaultWidthLow = 1.0f;
constexpr float kDetailKindDefaultWidthHigh = 2.0f;
constexpr float kDetailKindDefaultHeightLow = 1.0f;
constexpr float kDetailKindDefaultHeightHigh = 2.0f;
constexpr float kDetailKindDefaultNoiseScale = 0.1f;
constexpr float kDetailKindDefaultSpareFactor = 0.0f;
constexpr float kDetailKindDefaultSpareValue = 1.0f;
constexpr FloatColor kDetailKindDefaultNoiseColourHigh{0.27f, 0.72f, 0.25f, 1.0f};
constexpr FloatColor kDetailKindDefaultNoiseColourLow{0.80f, 0.74f, 0.10f, 1.0f};
// The shape a kind is drawn as when nothing else was stored.
constexpr int32_t kDetailKindDefaultShape = 2;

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

class TerrainDetailStore {
 public:
  static constexpr const char* kTransferTypeName = "TerrainDetailStore";
  static constexpr int16_t kTransferVersion = 2;

  TerrainDetailStore(TerrainAsset* owner, TreeDatabase* trees);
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

  DynamicArray<DetailBlock> blocks;
  DynamicArray<DetailKind> kinds;
  TerrainAsset* owner;
  TreeDatabase* treeData;
  int32_t blocksPerSide = 0;
  int32_t cellsPerBlockSide = 8;
  DynamicArray<Float3> storedPoints;
  FloatColor motionTint{0.7f, 0.6f, 0.5f, 0.0f};
  float motionRate = 0.5f;
  float motionParameterB = 0.5f;
  float motionParameterC = 0.5f;
  DynamicArray<GlobalObjectId> atlasSources;
  uint8_t changed = 1;
};
