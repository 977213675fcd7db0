#include "terrain/rendering/trees/tree_renderer.h"

#include <algorithm>

#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "terrain/data/tree_database.h"
#include "terrain/rendering/patch_renderer.h"

TreeRenderer::TreeRenderer(const TreePlacement& where, int32_t colorSpaceSetting)
    : placement(where), colorSpace(colorSpaceSetting) {
  meshCandidates.tag = kMemoryTagTerrainRendering;
  visibleLeaves.tag = kMemoryTagTerrainRendering;
  previousLeaves_.tag = kMemoryTagTerrainRendering;
  if (placement.database != nullptr) hierarchyRoot = TreeHierarchy::Build(placement, kTreeLeafSize);
}

TreeRenderer::~TreeRenderer() {
  ReleaseBillboardBatches();
  delete hierarchyRoot;
  meshCandidates.FreeStorage();
  visibleLeaves.FreeStorage();
  previousLeaves_.FreeStorage();
}

void TreeRenderer::RebuildHierarchy() {
  // The old nodes take their batch meshes with them; no list may keep pointing at them.
  visibleLeaves.Clear();
  delete hierarchyRoot;
  hierarchyRoot = placement.database != nullptr ? TreeHierarchy::Build(placement, kTreeLeafSize) : nullptr;
  visibleLeaves.Clear();
  meshCandidates.Clear();
  needsRebuild = 1;
  ++rebuilds;
}

void TreeRenderer::OnMeshTreeAdded() {
  if (hierarchyRoot != nullptr && TreeHierarchy::InsertInstance(*hierarchyRoot, placement, kTreeLeafSize)) return;
  RebuildHierarchy();
}

void TreeRenderer::ReleaseBillboardBatches() {
  for (TreeHierarchyNode* leaf : visibleLeaves) {
    if (leaf->batchState == 0) continue;
    leaf->DestroyBatchMesh();
    leaf->batchState = 0;
  }
  visibleLeaves.Clear();
  if (nearBillboardMesh != nullptr) DestroyObjectNow(nearBillboardMesh);
  nearBillboardMesh = nullptr;
}

void TreeRenderer::AddVisibleLeaf(TreeHierarchyNode& leaf) {
  PrepareLeafBatch(leaf, placement, colorSpace == 1);
  if (visibleLeaves.PushBack(&leaf) == nullptr) ENGINE_REPORT(kReportMemoryError, "No memory to list a visible tree leaf");
}

void TreeRenderer::AddMeshCandidate(uint32_t instance) {
  if (meshCandidates.PushBack(instance) == nullptr) ENGINE_REPORT(kReportMemoryError, "No memory to list a near tree");
}

void TreeRenderer::AddNearBillboard(uint32_t instance) {
  if (nearList_ != nullptr && nearList_->PushBack(instance) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory to list a near billboard");
  }
}

void TreeRenderer::CullMeshTrees(const TreeCullView& view, int32_t colorSpaceSetting,
                                 DynamicArray<uint32_t>& nearBillboards) {
  nearBillboards.Clear();
  if (hierarchyRoot == nullptr) {
    meshCandidates.FreeStorage();
    return;
  }
  if (colorSpaceSetting != colorSpace) {
    colorSpace = colorSpaceSetting;
    ReleaseBillboardBatches();
  }
  for (TreeHierarchyNode* leaf : visibleLeaves) {
    if (leaf->batchState == 1) leaf->batchState = -1;
  }
  // The last pass's leaves are kept aside: those not seen again lose their batch below.
  std::swap(previousLeaves_, visibleLeaves);
  visibleLeaves.Clear();
  meshCandidates.Clear();
  nearList_ = &nearBillboards;
  TreeHierarchy::CullNode(hierarchyRoot, placement, view, *this);
  nearList_ = nullptr;
  for (TreeHierarchyNode* leaf : previousLeaves_) {
    if (leaf->batchState != -1) continue;
    leaf->DestroyBatchMesh();
    leaf->batchState = 0;
  }
  previousLeaves_.Clear();
  const DynamicArray<PlacedTree>& instances = placement.database->instances;
  std::stable_sort(nearBillboards.begin(), nearBillboards.end(), [&instances](uint32_t a, uint32_t b) {
    return instances[a].cameraDistanceSq > instances[b].cameraDistanceSq;
  });
}
