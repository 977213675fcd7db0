// The surface texturing of a terrain asset as far as it is stored: the splat layers (one per surface
// texture), the alpha-map textures and the base-map settings; and the generated base and surface
// maps, kept by id because the engine's shutdown may destroy them before their asset.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "objects/core/object_ids.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_transfers.h"

class TerrainAsset;

inline constexpr char kTerrainTextureReferenceType[] = "Ref<Texture2D>";
// The tiling of a layer that was never given one (world units per texture repeat).
constexpr float kSplatLayerDefaultTileSize = 15.0f;

// One surface texture layer: 60 bytes in the binary forms.
struct SplatLayer {
  static constexpr const char* kTransferTypeName = "SplatLayer";

  GlobalObjectId texture = 0;
  GlobalObjectId normalMap = 0;
  Float2 tileSize{kSplatLayerDefaultTileSize, kSplatLayerDefaultTileSize};
  Float2 tileOffset{0.0f, 0.0f};
  Float4 color{0.0f, 0.0f, 0.0f, 0.0f};
  float scalar = 0.0f;

  template <class Archive>
  void Transfer(Archive& archive) {
    archive.TransferReference(texture, "texture", 0, kTerrainTextureReferenceType);
    archive.TransferReference(normalMap, "normalMap", 0, kTerrainTextureReferenceType);
    TransferValueField(tileSize, "tileSize", archive);
    TransferValueField(tileOffset, "tileOffset", archive);
    TransferFloatWords(&color.x, 4, "color", kTypeNameFloat4, archive);
    archive.Transfer(scalar, "scalar");
  }
};

class SplatDatabase {
 public:
  static constexpr const char* kTransferTypeName = "SplatDatabase";

  explicit SplatDatabase(TerrainAsset* owner);
  ~SplatDatabase();
  SplatDatabase(const SplatDatabase&) = delete;
  SplatDatabase& operator=(const SplatDatabase&) = delete;

  // Destroys the generated base and surface maps that still exist.
  void DestroyGeneratedTextures();

  template <class Archive>
  void Transfer(Archive& archive) {
    TransferArrayField(splatLayers, "splatLayers", archive);
    TransferReferenceArrayField(alphaTextures, "alphaTextures", archive);
    archive.Transfer(alphaMapSize, "alphaMapSize");
    archive.Transfer(baseMapSize, "baseMapSize");
    archive.Transfer(baseMapColorSpace, "baseMapColorSpace");
    archive.Transfer(baseMapFromLayerW, "baseMapFromLayerW", kFieldBool);
    archive.Transfer(baseMapAlphaFromLayerScalar, "baseMapAlphaFromLayerScalar", kFieldBool);
    archive.Align();
  }

  DynamicArray<SplatLayer> splatLayers;
  DynamicArray<GlobalObjectId> alphaTextures;
  GlobalObjectId baseMap = 0;
  GlobalObjectId surfaceMap = 0;
  TerrainAsset* owner;
  int32_t alphaMapSize = 512;
  int32_t baseMapSize = 512;
  int32_t baseMapColorSpace = -1;
  uint8_t baseMapFromLayerW = 1;
  uint8_t baseMapAlphaFromLayerScalar = 1;
  uint8_t baseMapStale = 1;
};
