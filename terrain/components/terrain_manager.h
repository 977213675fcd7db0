// TerrainManager: the terrain module's published interface. It keeps the active terrain components
// in the order they became active, prepares and draws every terrain a camera sees (level selection
// of all, restriction of all across linked neighbours, then the draws), links adjoining terrains of
// equal patch levels, and answers the other subsystems' terrain questions: heights for navigation,
// the height field for the collider, bounds for the probes, lightmap index shifts for lighting.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "objects/interfaces/terrain_module_interface.h"
#include "render/lighting/probes/probe_set_data.h"
#include "render/pipeline/culling/culling_records.h"

class Material;
class Mesh;
class MeshSharedData;
class PatchRenderer;
class TerrainAsset;
class TerrainComponent;
class TerrainTreePassRenderer;
struct TerrainCameraEntry;

constexpr MemoryTag kMemoryTagTerrainList = 52;
// The full-material distance when a terrain draws nothing but its patches.
constexpr float kPatchesOnlyFullMaterialDistance = 100000.0f;
constexpr int32_t kTerrainMaxPassMaterials = 8;

// A terrain a camera's pass draws, with the camera's entry.
struct TerrainPassItem {
  TerrainComponent* terrain;
  TerrainCameraEntry* entry;
  GlobalObjectId id;  // the terrain's, for the neighbour search
};

// One node of the active list; the head node holds no component.
struct TerrainListNode {
  TerrainListNode* next;
  TerrainListNode* previous;
  TerrainComponent* value;
};

class TerrainManager final : public TerrainModuleInterface {
 public:
  TerrainManager();
  ~TerrainManager() override;
  TerrainManager(const TerrainManager&) = delete;
  TerrainManager& operator=(const TerrainManager&) = delete;
  // True when construction had its list head.
  bool IsValid() const { return head_ != nullptr; }

  void* GetHeightField(Object* terrainData) override;
  Float3 GetTerrainSize(Object* terrainData) override;
  bool DescribeTerrain(Object* terrainData, TerrainCollisionSource& out) override;
  bool HeightAtPoint(Object* terrainData, const Float3& origin, const Float3& point, float* out) override;
  bool SampleNavigationHeight(Object* terrain, const Float3& referencePosition, GlobalObjectId terrainId,
                              const Float3& probe, float* height) override;
  void PrepareCamera(Camera* camera, CullingOutput* cullResults) override;
  // Adds only when the component is not listed yet.
  void AddTerrain(Component* terrain) override;
  void RemoveTerrain(Component* terrain) override;
  void CollectTreeRenderers(Camera* camera, DynamicArray<Renderable*>& nodeList,
                            DynamicArray<Renderable*>& extraList) override;
  void CollectDetailLevelManagers(const void* camera, DetailLevelManager** managers, int32_t count) override;
  const SceneRendererEntry* CollectTreeEntries(Camera* camera, const AABB** bounds, size_t* count) override;
  bool GetTerrainBounds(AABB& out, Object* terrainOrEntity) override;
  void ShiftLightmapIndices(int32_t firstFrom, int32_t firstDelta, int32_t secondFrom, int32_t secondDelta) override;
  void ShiftListedLightmapIndices(const GlobalObjectId* objects, int32_t count, int32_t firstDelta,
                                  int32_t secondDelta) override;
  Entity* CreateTerrainEntity(Object* terrainData) override;
  // The GI input rendering draws a terrain component's base-map material on its quad mesh, placed
  // in the system's atlas through the scale-offset of the base map's texture property.
  Object* GetGiInputMaterial(Object* terrain) override;
  int32_t GetGiInputScaleOffsetProperty() override { return *GetVectorPropertyId(); }
  Object* GetGiInputGeometry(Object* terrain) override;
  bool GetTerrainLightmapScaleOffset(Object* terrain, float out[4]) override;

  TerrainComponent* GetFirstTerrain() const;
  const TerrainListNode* GetTerrainList() const { return head_; }
  size_t GetTerrainCount() const { return count_; }
  Material* GetBaseMapMaterial(TerrainComponent& terrain) const;
  Float3 GetTerrainPosition(const TerrainComponent& terrain) const;
  Mesh* GetQuadMesh(TerrainComponent& terrain) const;
  TerrainAsset* GetAsset(const TerrainComponent& terrain) const;
  // The patch meshes of terrainData placed at origin (all, or those in box); false for no terrain data.
  bool BuildPatchMeshes(Object* terrainData, const Float3& origin, DynamicArray<Mesh*>& meshes);
  bool BuildPatchMeshesInBox(Object* terrainData, const Float3& origin, DynamicArray<MeshSharedData*>& meshes,
                             const AABB& box);
  // Device loss: every camera entry's patch renderer gives its buffers back.
  void ReleasePatchBuffers();
  // The property whose four floats the GI integration sets on a base-map material (the base map's
  // texture scale-offset); the address stays valid while the manager lives.
  const int32_t* GetVectorPropertyId();
  // Hands every camera entry's patch renderer to visit, changing nothing itself; gives how many.
  // Entry point for callers outside the engine: nothing in game calls it.
  size_t VisitPatchRenderers(void (*visit)(const PatchRenderer& renderer, void* context), void* context) const;
  // The culling-finished notification: hands the visible lists and the cull flags to the tree passes.
  void OnCull(const void* cullContext, const void* cullResults);

  const DynamicArray<uint8_t>& GetCullFlagBytes() const { return cullFlagBytes_; }

 private:
  TerrainListNode* Find(const Component* terrain) const;
  void ResolveNeighbours(TerrainComponent& terrain, TerrainCameraEntry& entryOfCamera, Camera* camera,
                         const DynamicArray<TerrainPassItem>& prepared);

  TerrainListNode* head_ = nullptr;
  size_t count_ = 0;
  DynamicArray<uint8_t> cullFlagBytes_;
  // What DescribeTerrain last handed out, kept until its next call.
  DynamicArray<GlobalObjectId> describedPrototypes_;
  DynamicArray<TerrainTreeInstance> describedTrees_;
  // What the last camera's tree passes handed its cull: the entries (the start of its list 4), the
  // boxes, the drawables, which pass owns which run of them, and each drawable's wind-done byte.
  struct TreeEntryRun {
    TerrainTreePassRenderer* pass;
    size_t first;
    size_t count;
  };
  DynamicArray<SceneRendererEntry> treeEntries_;
  DynamicArray<AABB> treeBounds_;
  DynamicArray<Renderable*> treeDrawables_;
  DynamicArray<TreeEntryRun> treeRuns_;
  DynamicArray<uint8_t> treeWindDone_;
  DynamicArray<int32_t> visibleScratch_;
  int32_t vectorPropertyId_ = -1;  // interned on first request
};

// The terrain asset behind an object, or null.
TerrainAsset* AsTerrainAsset(Object* object);

// The lighting-data range of a terrain's trees: the probe range that the scene's probe set (through
// the lighting data of global slot 26) keeps under the lighting table's hash of the component's id.
// (-1, 0) when the component does not take the scene's lighting data, its asset does not resolve, or
// the scene has no probe set, no hash for the component or no range under it.
ProbeRangeResult FindTreeLightingDataRange(const TerrainComponent& terrain);
