// TerrainComponent: shows a TerrainAsset at its entity's world position. It keeps the drawing
// settings, joins the terrain manager's list (through the terrain module interface) and its asset's
// users while it is active, and keeps for every camera that draws it one TerrainCameraEntry with the
// camera's patch renderer. Asset changes arrive as terrain change flags and are applied before the
// next draw.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "objects/core/object_ids.h"
#include "objects/entities/enableable_component.h"
#include "terrain/components/component_world_position.h"
#include "terrain/components/terrain_pass_hooks.h"

class Camera;
class Material;
class Mesh;
class PatchRenderer;
class ShaderValueSheet;
class TerrainAsset;
struct PlacedTree;

constexpr ClassId kClassIdTerrainComponent = 218;
constexpr int32_t kTerrainCameraEntryLifetimeFrames = 100;
constexpr uint32_t kTerrainDrawPatches = 1;
constexpr uint32_t kTerrainDrawTrees = 2;
constexpr uint32_t kTerrainDrawDetails = 4;

struct TerrainCameraEntry {
  Camera* camera;
  PatchRenderer* patchRenderer;
  TerrainTreePassRenderer* treeRenderer;
  TerrainDetailPassRenderer* detailRenderer;
  int32_t lastUsedFrame;
};

class TerrainComponent : public EnableableComponent {
 public:
  static constexpr int16_t kTransferVersion = 3;

  TerrainComponent(MemoryTag memoryTag, int32_t creationMode);
  ~TerrainComponent() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  // The fields after the enableable base's, in their stored order.
  template <class Archive>
  void TransferSettings(Archive& archive);

  void BecameActive() override;
  void BecameInactive() override;

  TerrainAsset* ResolveAsset() const;
  void SetAsset(GlobalObjectId reference);
  GlobalObjectId GetAsset() const { return asset; }
  void OnAssetChanged(uint32_t flags);

  // The entry of the camera (its last use set to this frame), made when create is set and the asset
  // resolves; null when the camera does not draw the entity's layer.
  TerrainCameraEntry* GetCameraEntry(Camera* camera, bool create);
  void DestroyCameraEntries();
  void ExpireCameraEntries();
  void ApplyPendingChanges();
  const DynamicArray<TerrainCameraEntry>& GetCameraEntries() const { return cameraEntries; }

  // The terrain's world box; false (out untouched) without an asset.
  bool GetBounds(AABB& out) const;
  float HeightAtPoint(float x, float z) const;

  // Settings.
  void ResetSettings();
  void SetMaterialKind(int32_t kind);
  void SetCustomMaterial(GlobalObjectId material);
  void SetTintColorBytes(const Rgba8Color& color);
  void SetTintScalar(float value);
  void GetPropertyBlock(ShaderValueSheet& out) const;
  void SetPropertyBlock(const ShaderValueSheet* sheet);
  void SetLightmapIndexes(uint32_t packed);
  void SetLightmapIndexHalf(int32_t value, int32_t half);
  uint32_t GetLightmapIndexes() const { return lightmapIndexPair[0] | (static_cast<uint32_t>(lightmapIndexPair[1]) << 16); }
  void SetLightmapTransform(const Float4& value, int32_t which);
  // Transform A as it stands, or B composed with its inner transform.
  Float4 GetPushedLightmapTransform(int32_t which) const;
  void SetDetailDensityFraction(float value);
  void SetTreeLodBiasScale(float value);
  Material* GetBaseMapMaterial() const;
  // The tree edits: every camera entry's tree renderer follows the database.
  bool PlantTree(const PlacedTree& instance);
  bool RemoveTreesInCircle(float x, float z, float radius, int32_t prototype);
  // Entry point for callers outside the engine: nothing in game calls it.
  void OnTreeInstanceChanged(int32_t instance);
  // Computes the patch errors a deferred height write left, and brings trees, patch renderers and
  // ground cover up to date when any was computed.
  void ApplyDeferredHeightChanges();
  // The neighbours at x - 1, z + 1, x + 1 and z - 1 (null for none).
  void SetNeighbours(const TerrainComponent* first, const TerrainComponent* second, const TerrainComponent* third,
                     const TerrainComponent* fourth);
  void ReleaseRenderResources();
  // A unit quad on the ground plane (4 vertices, 6 indices), made on first use.
  Mesh* GetQuadMesh();
  void DestroyQuadMesh();

  static void RegisterClass();
  static TypeInfo typeInfo;

  uint8_t registeredWithManager = 0;
  Float3 cachedPosition{};
  GlobalObjectId asset = 0;
  float patchErrorTolerance;
  int32_t patchLevelLimit;
  float fullMaterialDistance;
  float treeCullDistance;
  float treeMeshDistance;
  float treeFadeWidth;
  int32_t treeCountSetting;
  float detailCullDistance;
  float detailDensityFraction;
  uint8_t patchShadowCasting;
  uint8_t patchesEnabled;
  uint8_t vegetationEnabled;
  int32_t patchRenderMode;
  int32_t materialKind;
  Rgba8Color tintColorBytes;
  float tintScalar;
  GlobalObjectId customMaterial = 0;
  TerrainMaterialSet* materialSet = nullptr;
  ShaderValueSheet* propertyBlock = nullptr;
  Float4 lightmapTransformA;
  Float4 lightmapTransformB;
  uint16_t lightmapIndexPair[2];
  Float4 lightmapTransformBInner;
  Float4 lightmapTransformC;
  uint8_t treesUseSceneLightingData;
  Mesh* quadMesh = nullptr;
  float treeLodBiasScale;
  uint8_t detailPassFlag;
  uint32_t drawParts;
  GlobalObjectId neighbourIds[4] = {};  // x - 1, x + 1, z - 1, z + 1
  uint32_t pendingChangeFlags = 0;
  DynamicArray<TerrainCameraEntry> cameraEntries;

 private:
  void DestroyEntry(TerrainCameraEntry& entry);
  void ApplyToPatchRenderer(PatchRenderer& renderer) const;
  void CreateMaterialSet();
  void DestroyMaterialSet();
  void ForwardMaterial();
  TerrainTreePassRenderer* CreateTreeRenderer(TerrainAsset& terrainAsset) const;
};

// Every live terrain component that is not stored in an asset file loses its lightmap: both indexes
// 0xFFFF and both scale-offsets (1, 1, 0, 0).
// Entry point for callers outside the engine: the module's static operation, which nothing in game calls.
void ClearAllTerrainLightmaps();

// The frame number camera entries are stamped with: the frame clock's count, 0 without a clock.
int32_t GetTerrainFrameNumber();
