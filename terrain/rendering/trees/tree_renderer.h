// A TreeRenderer draws the trees of one terrain for one camera. This holds its mesh-tree side: the
// hierarchy, the leaves drawn as billboard batches in the last pass with their meshes, the near
// mesh candidates and the cull of one pass, which keeps a leaf's batch while it stays visible and
// destroys it in the first pass it is not.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "terrain/rendering/trees/tree_hierarchy.h"

class TreeRenderer final : public TreeCullReceiver {
 public:
  // Builds the hierarchy of the placement's mesh trees.
  TreeRenderer(const TreePlacement& placement, int32_t colorSpace);
  ~TreeRenderer() override;
  TreeRenderer(const TreeRenderer&) = delete;
  TreeRenderer& operator=(const TreeRenderer&) = delete;

  // After instances were removed: a new hierarchy, no leaves or candidates from the old one.
  void RebuildHierarchy();
  // The database's last instance, a mesh tree, joins its leaf; a full leaf rebuilds the hierarchy.
  void OnMeshTreeAdded();
  // Every batch mesh in use and the near-billboard list's mesh go; no leaf counts as visible.
  void ReleaseBillboardBatches();
  // One pass's cull: a changed colour space first drops every batch (they are rebuilt in it);
  // then the visible leaves, the candidates and the near billboards (sorted far to near) are
  // found, and the batches of leaves no longer visible are destroyed.
  void CullMeshTrees(const TreeCullView& view, int32_t colorSpaceSetting, DynamicArray<uint32_t>& nearBillboards);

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

 private:
  DynamicArray<uint32_t>* nearList_ = nullptr;
  DynamicArray<TreeHierarchyNode*> previousLeaves_;
};
