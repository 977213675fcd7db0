// A TreeRenderer draws the trees of one terrain for one camera: the mesh-tree hierarchy with the
// leaves drawn as billboard batches (a leaf's batch kept while it stays visible, destroyed in the
// first pass it is not), the near mesh trees with their per-tree values, one mesh of sorted near
// billboards, and the drawables of every instance (tree_instance_set.h) that the camera's cull
// takes with the detail-level selection of the renderer's own manager.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "terrain/components/terrain_pass_hooks.h"
#include "terrain/rendering/trees/tree_hierarchy.h"
#include "terrain/rendering/trees/tree_pass_math.h"

class Camera;
class Material;
class TreeBillboardAtlas;
class TreeInstanceSet;

constexpr const char* kTreeBillboardBatchShaderName = "Terrain/Trees/BillboardBatch";
constexpr const char* kTreeFallbackShaderName = "Terrain/Details/Fallback";
constexpr const char* kTreeAtlasTextureProperty = "_TreeAtlas";
constexpr int32_t kTreeReportLineNoBatchShader = 308;

// What one pass drew, for the camera's batch log.
struct TreePassCounts {
  int32_t batches = 0;
  int32_t meshTrees = 0;
  int32_t billboards = 0;
};

// The pass interface comes first: the terrain component deletes the renderer through it, at the
// address it was allocated at.
class TreeRenderer final : public TerrainTreePassRenderer, public TreeCullReceiver {
 public:
  // The mesh-tree side alone, over a placement (no drawables, no atlas, no materials).
  TreeRenderer(const TreePlacement& placement, int32_t colorSpace);
  // The whole renderer of a terrain's trees placed at position; draws nothing while no prototype
  // has a kind.
  TreeRenderer(TreeDatabase& trees, const Float3& position);
  ~TreeRenderer() override;
  TreeRenderer(const TreeRenderer&) = delete;
  TreeRenderer& operator=(const TreeRenderer&) = delete;

  // After instances were removed (RebuildHierarchy): a new hierarchy, no leaves or candidates from
  // the old one, and the drawables are made again in the next pass.
  // The database's last instance, a mesh tree, joins its leaf; a full leaf rebuilds the hierarchy.
  void OnMeshTreeAdded();
  // Every batch mesh in use and the near-billboard list's mesh go; no leaf counts as visible.
  void ReleaseBillboardBatches();
  // One pass's cull: a changed colour space first drops every batch (they are rebuilt in it);
  // then the visible leaves, the candidates and the near billboards (sorted far to near) are
  // found, and the batches of leaves no longer visible are destroyed.
  void CullMeshTrees(const TreeCullView& view, int32_t colorSpaceSetting, DynamicArray<uint32_t>& nearBillboards);

  // The camera pass: drawables refreshed, hierarchy culled, batches, near billboards and near mesh
  // trees drawn as the camera's one-frame renderers.
  void Render(const TerrainTreeDrawSettings& settings);
  void UpdateRendererValues(Camera& camera, float cullDistanceSq);

  void SetLodBiasScale(float scale) override;
  void OnInstanceAdded() override;
  void RebuildHierarchy() override;
  void UpdateInstance(int32_t instance) override;
  void SetLightmapPair(int32_t index, int32_t slot) override;
  void Draw(const TerrainTreeDrawSettings& settings) override { Render(settings); }
  void AppendCullingInput(DynamicArray<SceneRendererEntry>& entries, DynamicArray<AABB>& bounds) override;
  void RefreshVisibleWind(const int32_t* visible, size_t count, Renderable* const* renderables,
                          uint8_t* done) override;
  DetailLevelManager* GetDetailLevels() override;

  void AddVisibleLeaf(TreeHierarchyNode& leaf) override;
  void AddMeshCandidate(uint32_t instance) override;
  void AddNearBillboard(uint32_t instance) override;

  TreePlacement placement;
  TreeHierarchyNode* hierarchyRoot = nullptr;
  Mesh* nearBillboardMesh = nullptr;
  DynamicArray<uint32_t> meshCandidates;
  DynamicArray<TreeHierarchyNode*> visibleLeaves;
  int32_t colorSpace;
  uint8_t needsRebuild = 0;
  int32_t rebuilds = 0;  // hierarchy rebuilds so far
  TreeInstanceSet* instances = nullptr;  // null for the mesh-tree side alone
  TreeBillboardAtlas* billboardAtlas = nullptr;
  Material* billboardBatchMaterial = nullptr;
  ShaderValueSheet rendererValues;
  TreePassCounts lastPass;

 private:
  DynamicArray<uint32_t>* nearList_ = nullptr;
  DynamicArray<TreeHierarchyNode*> previousLeaves_;
  DynamicArray<uint32_t> nearBillboards_;
  DynamicArray<Mesh*> moreNearBillboardMeshes_;  // near-billboard lists beyond one mesh's trees
  void DrawBatch(Mesh* mesh, Camera* camera, int32_t layer);
  void WriteMeshTreeValues(const TreePassDistances& distances, const Float3& forward, float time, int32_t layer);
};
