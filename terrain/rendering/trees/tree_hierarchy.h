// The mesh trees of one terrain in a binary bounding-volume hierarchy split by vertical planes, and
// the billboard batch meshes of its leaves: far leaves are drawn as one pre-built mesh of camera-
// facing quads (four vertices per tree) whose triangles are re-ordered far to near only when the
// camera moves into another of the nine regions around the leaf.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/min_max_box.h"
#include "foundation/math/plane.h"
#include "foundation/math/vector_math.h"
#include "terrain/rendering/tree_billboard_atlas.h"

class Mesh;
class TreeDatabase;
struct PlacedTree;

constexpr int32_t kTreeLeafSize = 500;
constexpr float kTreeHalfFactor = 0.5f;
constexpr float kTreeColorScale = 255.0f;
constexpr float kTreeColorClampMax = 1.0f;
constexpr float kTreeRoundingOffset = 0.5f;
// One constant for the split test, the one-spot stop test and the batch bounds' horizontal offset.
constexpr float kTreePlaneThreshold = 0.0f;
constexpr float kTreeSplitEpsilon = 1e-5f;
constexpr Float3 kTreeSplitAxisX{1.0f, 0.0f, 0.0f};
constexpr Float3 kTreeSplitAxisZ{0.0f, 0.0f, 1.0f};
// A mesh indexes at most 65535 vertices: beyond this many trees a batch's vertex numbers would
// wrap in 16 bits onto other trees' corners. Larger leaves (trees on one spot are never split) take
// one batch mesh per run of this many trees.
constexpr uint32_t kTreeMaxTreesPerBatchMesh = 16383;
constexpr const char* kTreeBillboardBatchMeshName = "TreeBillboardBatch";
constexpr uint32_t kTreeBatchChannels = (1u << 0) | (1u << 2) | (1u << 3) | (1u << 4);

// Where the trees stand in the world and how their billboards are laid out: all a walk or a batch
// fill reads besides the nodes.
struct TreePlacement {
  const TreeDatabase* database = nullptr;
  Float3 terrainPosition{0.0f, 0.0f, 0.0f};
  Float3 terrainSize{0.0f, 0.0f, 0.0f};
  const DynamicArray<TreeAtlasRect>* atlasRects = nullptr;  // null: every prototype spans the atlas

  Float3 WorldPosition(const PlacedTree& tree) const;
  // The tree's box scaled by its scales and moved to its world position; false for an instance
  // whose prototype has no render record.
  bool WorldBox(const PlacedTree& tree, MinMaxBox& out) const;
};

struct TreeHierarchyNode {
  explicit TreeHierarchyNode(const TreeDatabase* trees);
  ~TreeHierarchyNode();
  TreeHierarchyNode(const TreeHierarchyNode&) = delete;
  TreeHierarchyNode& operator=(const TreeHierarchyNode&) = delete;

  bool IsLeaf() const { return positiveChild == nullptr && negativeChild == nullptr; }
  // Every batch mesh of the leaf, destroyed at once.
  void DestroyBatchMesh();
  size_t BatchMeshCount() const { return batchMesh != nullptr ? 1 + moreBatchMeshes.size : 0; }
  // Mesh i covers the trees from place i x kTreeMaxTreesPerBatchMesh of the list.
  Mesh* GetBatchMesh(size_t i) const { return i == 0 ? batchMesh : moreBatchMeshes[i - 1]; }

  const TreeDatabase* database;
  DynamicArray<uint32_t> instanceIndices;  // leaves only
  MinMaxBox bounds;
  Mesh* batchMesh = nullptr;
  DynamicArray<Mesh*> moreBatchMeshes;  // leaves of more than kTreeMaxTreesPerBatchMesh trees
  int32_t sortRegion = -1;
  int32_t currentRegion = -1;
  int32_t batchState = 0;  // 0 unused, 1 drawn in this pass, -1 drawn in the previous one only
  Plane splitPlane{{0.0f, 0.0f, 0.0f}, 0.0f};
  TreeHierarchyNode* positiveChild = nullptr;
  TreeHierarchyNode* negativeChild = nullptr;
};

// What a cull hands back: far leaves to draw as batches, near trees as mesh candidates and the trees
// of straddling leaves between the two distances as near billboards.
class TreeCullReceiver {
 public:
  virtual ~TreeCullReceiver() = default;
  virtual void AddVisibleLeaf(TreeHierarchyNode& leaf) = 0;
  virtual void AddMeshCandidate(uint32_t instance) = 0;
  virtual void AddNearBillboard(uint32_t instance) = 0;
};

struct TreeCullView {
  const Plane* planes = nullptr;  // six
  Float3 camera{0.0f, 0.0f, 0.0f};
  float billboardDistanceSq = 0.0f;
  float maxDistanceSq = 0.0f;
};

namespace TreeHierarchy {
// The mesh-tree instances in instance order under a new root split to leaves of leafSize; null when
// there is none (or no memory, reported).
TreeHierarchyNode* Build(const TreePlacement& placement, int32_t leafSize);
void SplitNode(TreeHierarchyNode& node, const TreePlacement& placement, int32_t leafSize);
// Adds the database's last instance; false asks the caller to rebuild (a full leaf, or no memory).
bool InsertInstance(TreeHierarchyNode& root, const TreePlacement& placement, int32_t leafSize);
// Visits far halves first, so that leaves arrive far to near within each split. Writes every near
// instance's cameraDistanceSq.
void CullNode(TreeHierarchyNode* node, const TreePlacement& placement, const TreeCullView& view,
              TreeCullReceiver& receiver);
}  // namespace TreeHierarchy

// 0..8: x part 0 left of, 1 over, 2 right of the box; z part 0 beyond max z, 3 over, 6 at or before
// min z. 4 means the point lies over the box.
int32_t ComputeSortRegion(const MinMaxBox& box, const Float3& point);
// Four vertices per tree of the list; with indices also the triangles in list order. linearColor
// decodes the tints from sRGB. False (reported) for more than kTreeMaxTreesPerBatchMesh trees or
// when the memory cannot be had.
bool FillBatchMesh(Mesh& mesh, const TreePlacement& placement, const uint32_t* list, size_t count, bool withIndices,
                   bool linearColor);
// The leaf's triangles ordered far to near for a camera in region (list order for region 4), within
// each of its batch meshes.
bool SortBatchIndices(TreeHierarchyNode& leaf, int32_t region);
// A new run-time mesh for a batch; null (reported) when none can be had.
Mesh* CreateBillboardBatchMesh();
// A leaf found visible: a leaf without a batch in use gets a fresh batch mesh of its trees (to be
// sorted for the camera's region); then it counts as drawn in this pass.
void PrepareLeafBatch(TreeHierarchyNode& leaf, const TreePlacement& placement, bool linearColor);
