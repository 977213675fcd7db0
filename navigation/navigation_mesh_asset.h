// NavigationMeshAsset (class 238): a scene's baked navigation data as it is stored: the tile blobs,
// the five build settings that belong to them, the height meshes and terrain references that refine
// agent heights, and the point links. The mesh, the height registry and the manager point into these
// arrays while the asset is loaded, so they are never changed then; the manager is told before the
// asset goes (the destroyed entry below) and drops every pointer into it.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "objects/core/asset_object.h"
#include "serialization/transfers/record_array.h"

constexpr ClassId kClassIdNavigationMeshAsset = 238;
extern const char* const kNavigationMeshAssetTypeName;

// What navigation allocates for itself, and what the arrays of its records take.
constexpr MemoryTag kMemoryTagNavigation = 73;
constexpr MemoryTag kMemoryTagNavigationArrays = 68;

// TileSize, VerticalExtent, PointLinkSnapRadius, PointLinkSnapHeight, StepHeight.
struct NavigationBuildSettings {
  float settings[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

// One tile blob (native byte order once loaded); empty stands for no tile. 16-aligned so the mesh
// can point into it.
struct NavigationTileData {
  DynamicArray<uint8_t, 16> data;

  NavigationTileData() { data.tag = kMemoryTagNavigationArrays; }
  NavigationTileData(const NavigationTileData& other);
  NavigationTileData& operator=(const NavigationTileData&) = delete;
  ~NavigationTileData() { data.FreeStorage(); }

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

struct NavigationTerrainReference {
  Float3 position = {0.0f, 0.0f, 0.0f};
  GlobalObjectId terrain = 0;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

// B >= 0: a leaf of triangles B .. B + C - 1. B < 0: an inner node whose subtree (itself included)
// spans -B nodes in depth-first order.
struct NavigationHeightMeshNode {
  Float3 minimum = {0.0f, 0.0f, 0.0f};
  Float3 maximum = {0.0f, 0.0f, 0.0f};
  int32_t b = 0;
  int32_t c = 0;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};
static_assert(sizeof(NavigationHeightMeshNode) == 32);

struct NavigationHeightMesh {
  DynamicArray<Float3> vertices;
  DynamicArray<uint32_t> indices;  // three per triangle
  DynamicArray<NavigationHeightMeshNode> nodes;
  AABB bounds = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};

  NavigationHeightMesh();
  NavigationHeightMesh(const NavigationHeightMesh& other);
  NavigationHeightMesh& operator=(const NavigationHeightMesh&) = delete;
  ~NavigationHeightMesh() { Release(); }
  // Frees the three arrays (vertices, indices, nodes).
  void Release();

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

struct NavigationAssetPointLink {
  Float3 start = {0.0f, 0.0f, 0.0f};
  Float3 end = {0.0f, 0.0f, 0.0f};
  float width = 0.0f;
  uint16_t tag = 0;
  uint8_t area = 0;           // 0..31
  uint8_t bidirectional = 0;  // bit 0

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};
static_assert(sizeof(NavigationAssetPointLink) == 32);

class NavigationMeshAsset;
// Called before an asset is destroyed (the manager installs its unload here); null: nobody listens.
using NavigationAssetDestroyedFunction = void (*)(NavigationMeshAsset* asset);
void SetNavigationAssetDestroyedFunction(NavigationAssetDestroyedFunction function);
NavigationAssetDestroyedFunction GetNavigationAssetDestroyedFunction();

// Reports of the tile conversion, for the tests that tell the two apart.
extern const char* const kNavigationTileHeaderSwapError;
extern const char* const kNavigationTileDataSwapError;

// Turns a reversed blob to native order, header then data; each failure is reported (flags 1) and
// the blob kept as it is. Empty blobs are skipped. False when either step failed.
bool ConvertNavigationTileToNative(DynamicArray<uint8_t, 16>& blob, GlobalObjectId context);

class NavigationMeshAsset : public AssetObject {
 public:
  NavigationMeshAsset(MemoryTag memoryTag, int32_t creationMode);
  ~NavigationMeshAsset() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Tells the manager first, so that nothing points into the arrays when they go.
  void CleanupBeforeDestroy() override;

  // Registers the class once (the navigation module's class table, the tests and the content tool).
  static void RegisterClass();
  static TypeInfo typeInfo;

  NavigationBuildSettings buildSettings;
  RecordArray<NavigationTileData> tiles;
  DynamicArray<NavigationTerrainReference> terrainReferences;
  RecordArray<NavigationHeightMesh> heightMeshes;
  RecordArray<NavigationAssetPointLink> pointLinks;
};
