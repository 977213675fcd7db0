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
class Texture2D;
struct ColorRGBAf;

inline constexpr char kTerrainTextureReferenceType[] = "Ref<Texture2D>";
// The tiling of a layer that was never given one (world units per texture repeat).
constexpr float kSplatLayerDefaultTileSize = 15.0f;
// The alpha-map and base-map size of a new asset.
constexpr int32_t kSplatDefaultMapSize = 512;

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

  int32_t GetLayerCount() const { return static_cast<int32_t>(splatLayers.size); }
  int32_t GetAlphaMapCount() const { return static_cast<int32_t>(alphaTextures.size); }

  // Alpha maps: layer 4k + c is channel c (red, green, blue, alpha) of alpha-map texture k. Layouts
  // are out[(row * width + column) * layers + layer]. A texture that does not resolve reads as zero
  // weights and is not written; each such texture is reported once per call.
  void ReadAlphaRect(int32_t x, int32_t y, int32_t width, int32_t height, float* out);
  void WriteAlphaRect(int32_t x, int32_t y, int32_t width, int32_t height, const float* in);
  // alphaMapSize^2 * layers bytes. lockedLookup resolves without loading, under the table lock.
  bool GetAlphaMapBytes(DynamicArray<uint8_t>& out, bool lockedLookup);
  // Every alpha map is resized and reset to full weight for layer 0; the base map is rebuilt.
  void SetAlphaMapSize(int32_t size);
  Texture2D* GetAlphaMapTexture(int32_t index) const;
  void SetSplatLayers(const SplatLayer* layers, size_t count);
  void EnsureAlphaMapTextures();
  void AwakeFromLoad();
  void SetBaseMapFromLayerW(bool value);
  void SetBaseMapAlphaFromLayerScalar(bool value);
  // Every layer texture and every alpha map resolves to a Texture2D.
  bool ValidateTextures() const;
  // A new registered alpha-map texture, alphaMapSize square, filled with colour; null (reported)
  // when it cannot be made.
  Texture2D* CreateAlphaMapTexture(const ColorRGBAf& colour);

  // Base map and surface map, built on the CPU from the layers and the alpha maps.
  bool BuildBaseMap(bool validate);
  void RebuildBaseMapValidated() { BuildBaseMap(true); }
  void SetBaseMapSize(int32_t size);
  void RebuildBaseMapIfDirty();
  // Rebuilds first when the project's colour space changed since the last build.
  Texture2D* GetBaseMap();
  Texture2D* GetSurfaceMap() const;
  void RegisterBaseMaps();
  // Destroys the base and surface maps that still exist (by id: at shutdown they may be gone).
  void DestroyBaseMaps();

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
  int32_t alphaMapSize = kSplatDefaultMapSize;
  int32_t baseMapSize = kSplatDefaultMapSize;
  int32_t baseMapColorSpace = -1;
  uint8_t baseMapFromLayerW = 1;
  uint8_t baseMapAlphaFromLayerScalar = 1;
  uint8_t baseMapStale = 1;
};

// The colour quantised to bytes and written to every texel of level 0 as the word packed alpha, red,
// green, blue (memory order), then applied; false (reported) when the texture has no image.
bool FillTextureWithColor(const ColorRGBAf& colour, Texture2D* texture);

