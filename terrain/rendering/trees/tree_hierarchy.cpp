/*
 * Groups the placed mesh trees into a binary tree of nodes, culls it against a view and builds the
 * billboard meshes of its leaves. Build collects indices into the database's instances and
 * SplitNode divides them by horizontal position until the leaves are small. CullNode walks the
 * farther side first and hands distant leaves over whole, while in near leaves it judges each tree
 * alone. PrepareLeafBatch fills a leaf's meshes with vertices only; SortBatchIndices then writes
 * the triangles for the side the camera is on. The leaf's batchState and sortRegion tell whether
 * the meshes and their triangle order are still current.
 */
#include "terrain/rendering/trees/tree_hierarchy.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "foundation/math/color_space.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "terrain/data/tree_database.h"
#include "terrain/rendering/patch_renderer.h"
#include "terrain/rendering/tree_billboard_atlas.h"

namespace {

constexpr MemoryTag kBatchMeshTag = 50;
constexpr int32_t kBatchMeshCreatedMode = 4;
constexpr uint32_t kIndicesPerTree = 6;
constexpr uint32_t kVerticesPerTree = 4;
// The square root of one half, which gives the diagonal directions below the same unit length as
// the straight ones.
constexpr float kDiagonal = 0.70710678f;
// Per region the direction from the leaf towards the camera: sorted by it ascending, the trees
// farthest from the camera come first.
constexpr Float3 kSortDirection[9] = {
    {-kDiagonal, 0.0f, kDiagonal},  {0.0f, 0.0f, 1.0f},  {kDiagonal, 0.0f, kDiagonal},
    {-1.0f, 0.0f, 0.0f},            {0.0f, 0.0f, 0.0f},  {1.0f, 0.0f, 0.0f},
    {-kDiagonal, 0.0f, -kDiagonal}, {0.0f, 0.0f, -1.0f}, {kDiagonal, 0.0f, -kDiagonal},
};

// An inside-out box: the first box or point merged into it replaces all its limits. It must not be
// used as real bounds while still empty, which is why SplitNode and FillBatchMesh put the terrain
// position in its place.
MinMaxBox EmptyBox() { return {{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}}; }

// Returns null for a prototype number outside the table, negative ones included, so callers have
// to check before they read the record.
const TreeTemplateRenderData* RenderDataOf(const TreeDatabase& database, const PlacedTree& tree) {
  if (tree.prototype < 0 || static_cast<size_t>(tree.prototype) >= database.prototypeRenderData.size) return nullptr;
  return &database.prototypeRenderData[static_cast<size_t>(tree.prototype)];
}

// Squared distance from the point to the nearest edge of the box seen from above, and 0 over its
// footprint; height does not count. For x from 10 to 20, z from 0 to 10 and a point at x 4, z 18,
// dx is 6, dz is 8 and the result 100.
float HorizontalDistanceSq(const MinMaxBox& box, const Float3& point) {
  const float dx = std::max({box.minimum.x - point.x, 0.0f, point.x - box.maximum.x});
  const float dz = std::max({box.minimum.z - point.z, 0.0f, point.z - box.maximum.z});
  return dx * dx + dz * dz;
}

bool BoxInFrustum(const MinMaxBox& box, const Plane* planes) {
  // The frustum test takes a centre and half sizes, so the two corners are converted first.
  const Float3 half{(box.maximum.x - box.minimum.x) * kTreeHalfFactor, (box.maximum.y - box.minimum.y) * kTreeHalfFactor,
                    (box.maximum.z - box.minimum.z) * kTreeHalfFactor};
  const AABB centred{{box.minimum.x + half.x, box.minimum.y + half.y, box.minimum.z + half.z}, half};
  return IntersectAABBFrustum(centred, planes);
}

// Writes two triangles per tree, with the trees in the order given, or as stored when order is
// null. The entries count from the first tree of this mesh, not of the leaf.
bool WriteTriangles(Mesh& mesh, const uint32_t* order, uint32_t treeCount) {
  // The indices are 16 bits wide and the casts below would wrap silently, so the count is limited
  // before anything is allocated.
  if (treeCount > kTreeMaxTreesPerBatchMesh) return false;
  const uint32_t count = treeCount * kIndicesPerTree;
  // The four extra bytes keep the request above zero when there are no trees.
  auto* indices = static_cast<uint16_t*>(
      AllocateTagged(static_cast<size_t>(count) * sizeof(uint16_t) + 4u, 4, kMemoryTagThreadTemp, 0, __FILE__, __LINE__));
  if (indices == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the triangles of %u trees", treeCount);
    return false;
  }
  for (uint32_t i = 0; i < treeCount; ++i) {
    // If order[0] is 3, the first tree drawn starts at vertex 12 and gets the indices 12, 13, 14
    // and 14, 13, 15.
    const uint32_t v = (order != nullptr ? order[i] : i) * kVerticesPerTree;
    uint16_t* t = indices + static_cast<size_t>(i) * kIndicesPerTree;
    t[0] = static_cast<uint16_t>(v);
    t[1] = static_cast<uint16_t>(v + 1);
    t[2] = static_cast<uint16_t>(v + 2);
    t[3] = static_cast<uint16_t>(v + 2);
    t[4] = static_cast<uint16_t>(v + 1);
    t[5] = static_cast<uint16_t>(v + 3);
  }
  const bool done = mesh.SetIndices16(indices, count, 0, kTopologyTriangles, false);
  FreeTagged(indices, kMemoryTagThreadTemp);
  return done;
}

// The trees of batch mesh i of a leaf: a run of the leaf list.
void ChunkOf(const TreeHierarchyNode& leaf, size_t i, const uint32_t*& first, size_t& count) {
  // The run must start inside the list: beyond its end the unsigned subtraction below would wrap.
  // The last run gets whatever remains.
  const size_t start = i * kTreeMaxTreesPerBatchMesh;
  first = leaf.instanceIndices.data + start;
  count = std::min<size_t>(leaf.instanceIndices.size - start, kTreeMaxTreesPerBatchMesh);
}

uint8_t ColorByte(float value) {
  // Clamped before the conversion, because casting a float that does not fit to an integer type is
  // undefined. The offset turns the truncation of the cast into rounding.
  const float clamped = std::min(std::max(value, 0.0f), kTreeColorClampMax);
  return static_cast<uint8_t>(clamped * kTreeColorScale + kTreeRoundingOffset);
}

}  // namespace

// Tree positions are fractions of the terrain size. With the terrain at x 100 and 500 wide, a
// position of 0.5 lies at 100 + 0.5 * 500 = 350.
Float3 TreePlacement::WorldPosition(const PlacedTree& tree) const {
  return {terrainPosition.x + tree.position.x * terrainSize.x, terrainPosition.y + tree.position.y * terrainSize.y,
          terrainPosition.z + tree.position.z * terrainSize.z};
}

// The bounds already include the prototype scale, so only the tree's own scale is applied here.
// With a centre and extent of 5 in y, a vertical scale of 2 and the tree at height 10, the box
// runs from 10 to 30. On false, out is left as it was.
bool TreePlacement::WorldBox(const PlacedTree& tree, MinMaxBox& out) const {
  const TreeTemplateRenderData* data = RenderDataOf(*database, tree);
  if (data == nullptr) return false;
  const Float3 w = WorldPosition(tree);
  const Float3 s{tree.horizontalScale, tree.verticalScale, tree.horizontalScale};
  const Float3& c = data->boundsCenter;
  const Float3& e = data->boundsExtent;
  out.minimum = {w.x + (c.x - e.x) * s.x, w.y + (c.y - e.y) * s.y, w.z + (c.z - e.z) * s.z};
  out.maximum = {w.x + (c.x + e.x) * s.x, w.y + (c.y + e.y) * s.y, w.z + (c.z + e.z) * s.z};
  return true;
}

TreeHierarchyNode::TreeHierarchyNode(const TreeDatabase* trees) : database(trees), bounds(EmptyBox()) {
  instanceIndices.tag = kMemoryTagTerrainRendering;
  moreBatchMeshes.tag = kMemoryTagTerrainRendering;
}

// Deleting a node deletes everything below it, together with the batch meshes. The database is
// only referred to and stays.
TreeHierarchyNode::~TreeHierarchyNode() {
  DestroyBatchMesh();
  delete positiveChild;
  delete negativeChild;
  instanceIndices.FreeStorage();
}

// Leaves batchState alone: a caller that wants the meshes built again has to set it to 0 itself,
// as InsertInstance does.
void TreeHierarchyNode::DestroyBatchMesh() {
  if (batchMesh != nullptr) DestroyObjectNow(batchMesh);
  batchMesh = nullptr;
  for (Mesh* mesh : moreBatchMeshes) DestroyObjectNow(mesh);
  moreBatchMeshes.FreeStorage();
}

namespace TreeHierarchy {

// The caller owns the returned root. Null means no database, no memory or no tree of the mesh
// kind, so a root that is returned holds at least one tree. The nodes store positions in the
// instances array, so removing or reordering instances makes the hierarchy stale.
TreeHierarchyNode* Build(const TreePlacement& placement, int32_t leafSize) {
  if (placement.database == nullptr) return nullptr;
  const TreeDatabase& database = *placement.database;
  auto* root = new (std::nothrow) TreeHierarchyNode(&database);
  if (root == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for a tree hierarchy");
    return nullptr;
  }
  for (size_t i = 0; i < database.instances.size; ++i) {
    const TreeTemplateRenderData* data = RenderDataOf(database, database.instances[i]);
    // Detail-level trees and trees whose prototype could not be prepared stay out of the
    // hierarchy.
    if (data == nullptr || data->kind != kTreeTemplateMesh) continue;
    if (root->instanceIndices.PushBack(static_cast<uint32_t>(i)) == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No memory for a tree hierarchy of %zu trees", database.instances.size);
      delete root;
      return nullptr;
    }
  }
  if (root->instanceIndices.size == 0) {
    delete root;
    return nullptr;
  }
  SplitNode(*root, placement, leafSize);
  return root;
}

// Keeps two boxes: node.bounds covers the whole trees and serves culling, while spots covers only
// their positions and decides the split. Sibling bounds may therefore overlap where crowns reach
// across the plane.
void SplitNode(TreeHierarchyNode& node, const TreePlacement& placement, int32_t leafSize) {
  const TreeDatabase& database = *placement.database;
  node.bounds = EmptyBox();
  MinMaxBox spots = EmptyBox();
  for (uint32_t index : node.instanceIndices) {
    const PlacedTree& tree = database.instances[index];
    MinMaxBox box;
    if (placement.WorldBox(tree, box)) MinMaxBox::Merge(node.bounds, box);
    spots.Encapsulate(placement.WorldPosition(tree));
  }
  if (node.instanceIndices.size == 0) node.bounds = {placement.terrainPosition, placement.terrainPosition};
  // A negative leaf size counts as 0; splitting then ends only where the trees can no longer be
  // parted.
  if (node.instanceIndices.size <= static_cast<size_t>(std::max(leafSize, 0))) return;
  const float hx = (spots.maximum.x - spots.minimum.x) * kTreeHalfFactor;
  const float hz = (spots.maximum.z - spots.minimum.z) * kTreeHalfFactor;
  if (std::fabs(hx - kTreePlaneThreshold) <= kTreeSplitEpsilon && std::fabs(hz - kTreePlaneThreshold) <= kTreeSplitEpsilon) {
    return;  // every tree on one spot: no plane parts them
  }
  // The wider horizontal side is cut through its middle, and equal sides are cut along z. With
  // positions over x 0 to 100 and z 0 to 40, hx is 50 and hz 20, so the plane stands at x 50: a
  // tree at x 70 is at distance 20, one at x 30 at distance -20.
  const Float3 normal = hx > hz ? kTreeSplitAxisX : kTreeSplitAxisZ;
  const Float3 centre{(spots.minimum.x + spots.maximum.x) * kTreeHalfFactor,
                      (spots.minimum.y + spots.maximum.y) * kTreeHalfFactor,
                      (spots.minimum.z + spots.maximum.z) * kTreeHalfFactor};
  const Plane plane{normal, -Dot(normal, centre)};
  auto* positive = new (std::nothrow) TreeHierarchyNode(&database);
  auto* negative = new (std::nothrow) TreeHierarchyNode(&database);
  // Each child reserves room for the whole list, since either side might take nearly all of it.
  // That is why the pushes below need no check of their own.
  bool made = positive != nullptr && negative != nullptr &&
              positive->instanceIndices.ReserveElements(node.instanceIndices.size) &&
              negative->instanceIndices.ReserveElements(node.instanceIndices.size);
  if (made) {
    for (uint32_t index : node.instanceIndices) {
      const bool onPositive = plane.DistanceTo(placement.WorldPosition(database.instances[index])) > kTreePlaneThreshold;
      (onPositive ? positive : negative)->instanceIndices.PushBack(index);
    }
  } else {
    ENGINE_REPORT(kReportMemoryError, "No memory to split a tree hierarchy node of %zu trees", node.instanceIndices.size);
  }
  if (!made || positive->instanceIndices.size == 0 || negative->instanceIndices.size == 0) {
    delete positive;
    delete negative;
    return;  // the node stays a leaf with its list
  }
  // The node's list is released only now that both children hold their share. Until here a failure
  // could still leave the node a working leaf.
  node.instanceIndices.FreeStorage();
  node.splitPlane = plane;
  node.positiveChild = positive;
  node.negativeChild = negative;
  // Returns the surplus of the full-size reservations before the recursion reserves more.
  positive->instanceIndices.ShrinkToSize();
  negative->instanceIndices.ShrinkToSize();
  SplitNode(*positive, placement, leafSize);
  SplitNode(*negative, placement, leafSize);
}

// Adds the last element of the database's instances, so the tree must be appended there first.
// False means the tree is not in the hierarchy.
bool InsertInstance(TreeHierarchyNode& root, const TreePlacement& placement, int32_t leafSize) {
  const TreeDatabase& database = *placement.database;
  if (database.instances.size == 0) return false;
  const uint32_t index = static_cast<uint32_t>(database.instances.size - 1);
  const PlacedTree& tree = database.instances[index];
  MinMaxBox box;
  if (!placement.WorldBox(tree, box)) return false;
  const Float3 w = placement.WorldPosition(tree);
  TreeHierarchyNode* node = &root;
  while (true) {
    // The bounds grow on the way down, before it is known whether the leaf takes the tree. A
    // refusal leaves these boxes larger than the trees they hold.
    MinMaxBox::Merge(node->bounds, box);
    if (node->IsLeaf()) break;
    // Must be the same comparison as in SplitNode, so that a new tree lands on the side where a
    // rebuild with this plane would put it.
    TreeHierarchyNode* next =
        node->splitPlane.DistanceTo(w) > kTreePlaneThreshold ? node->positiveChild : node->negativeChild;
    if (next == nullptr) break;
    node = next;
  }
  // The meshes no longer match the leaf's list. State 0 makes the next PrepareLeafBatch build them
  // again.
  node->sortRegion = -1;
  if (node->batchState != 0) {
    node->batchState = 0;
    node->DestroyBatchMesh();
  }
  // A leaf may grow to twice the leaf size before it refuses. With a leaf size of 50, the tree
  // that would be the 101st is turned away.
  if (node->instanceIndices.size >= 2 * static_cast<size_t>(std::max(leafSize, 0))) return false;
  if (node->instanceIndices.PushBack(index) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory to add a tree to its hierarchy");
    return false;
  }
  // An empty node's bounds are a point at the terrain position. The first tree replaces them, so
  // that this point does not stay inside the box.
  if (node->instanceIndices.size == 1) node->bounds = box;
  return true;
}

// Recurses into the farther side and loops on into the nearer one, so leaves reach the receiver
// from back to front and the stack deepens only on farther branches.
void CullNode(TreeHierarchyNode* node, const TreePlacement& placement, const TreeCullView& view,
              TreeCullReceiver& receiver) {
  while (node != nullptr) {
    const float c = HorizontalDistanceSq(node->bounds, view.camera);
    // The distance is to the nearest edge of the bounds, so nothing below this node can be within
    // range.
    if (c > view.maxDistanceSq) return;
    if (!node->IsLeaf()) {
      const bool cameraPositive = node->splitPlane.DistanceTo(view.camera) > 0.0f;
      TreeHierarchyNode* farther = cameraPositive ? node->negativeChild : node->positiveChild;
      TreeHierarchyNode* nearer = cameraPositive ? node->positiveChild : node->negativeChild;
      if (farther == nullptr) return;
      CullNode(farther, placement, view, receiver);
      node = nearer;
      continue;
    }
    // Even the nearest edge of the leaf is past the billboard distance, so all its trees are
    // billboards and one frustum test serves the whole leaf.
    if (c > view.billboardDistanceSq) {
      if (!BoxInFrustum(node->bounds, view.planes)) return;
      node->currentRegion = ComputeSortRegion(node->bounds, view.camera);
      receiver.AddVisibleLeaf(*node);
      // Checked after the receiver has seen the leaf. If the receiver prepares the batch during
      // that call, sortRegion is -1, which no computed region equals, so the new mesh gets its
      // triangles here.
      if (node->currentRegion != node->sortRegion && node->batchMesh != nullptr) {
        node->sortRegion = node->currentRegion;
        SortBatchIndices(*node, node->currentRegion);
      }
      return;
    }
    // The leaf straddles the billboard distance: every tree is placed on its own.
    auto& instances = const_cast<TreeDatabase*>(placement.database)->instances;
    for (uint32_t index : node->instanceIndices) {
      PlacedTree& tree = instances[index];
      const Float3 w = placement.WorldPosition(tree);
      const float dx = w.x - view.camera.x;
      const float dz = w.z - view.camera.z;
      const float d2 = dx * dx + dz * dz;
      tree.cameraDistanceSq = d2;
      if (d2 >= view.maxDistanceSq) continue;
      MinMaxBox box;
      // With a billboard distance of 100, the limit here is 10000: a tree 30 and 40 away along x
      // and z has d2 = 2500 and becomes a mesh candidate. Candidates are passed on without a
      // frustum test, while billboards are tested one by one.
      if (d2 >= view.billboardDistanceSq) {
        if (placement.WorldBox(tree, box) && BoxInFrustum(box, view.planes)) receiver.AddNearBillboard(index);
      } else {
        receiver.AddMeshCandidate(index);
      }
    }
    return;
  }
}

}  // namespace TreeHierarchy

// Numbers the nine fields around and over the box, x adding 0 to 2 and z adding 0, 3 or 6, in the
// order of kSortDirection. A point beyond the maximum in x and below the minimum in z gives 2 + 6
// = 8, the direction (+, 0, -). Region 4 is over the box itself.
int32_t ComputeSortRegion(const MinMaxBox& box, const Float3& point) {
  const int32_t x = point.x <= box.minimum.x ? 0 : (point.x > box.maximum.x ? 2 : 1);
  const int32_t z = point.z > box.maximum.z ? 0 : (point.z <= box.minimum.z ? 6 : 3);
  return x + z;
}

// Writes four vertices per listed tree, all at the tree's own position. The corner offsets travel
// in the two texture coordinate sets, so the quad opens only when the shader applies them. Without
// withIndices the mesh has no new triangles until SortBatchIndices writes them.
bool FillBatchMesh(Mesh& mesh, const TreePlacement& placement, const uint32_t* list, size_t count, bool withIndices,
                   bool linearColor) {
  const TreeDatabase& database = *placement.database;
  const size_t trees = count;
  if (trees > kTreeMaxTreesPerBatchMesh) {
    ENGINE_ERROR("A billboard batch of %zu trees is more than the %u one mesh can index", trees,
                 kTreeMaxTreesPerBatchMesh);
    return false;
  }
  const uint32_t vertexCount = static_cast<uint32_t>(trees) * kVerticesPerTree;
  const size_t bytes = static_cast<size_t>(vertexCount) * (sizeof(Float3) + sizeof(Rgba8Color) + 2 * sizeof(Float2));
  // One block holds all four arrays. It is split in the order positions, uv0, uv1, colours, and
  // the pointer arithmetic below depends on that order.
  void* memory = AllocateTagged(bytes + 16, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for a billboard batch of %zu trees", trees);
    return false;
  }
  auto* positions = static_cast<Float3*>(memory);
  auto* uv0 = reinterpret_cast<Float2*>(positions + vertexCount);
  Float2* uv1 = uv0 + vertexCount;
  auto* colors = reinterpret_cast<Rgba8Color*>(uv1 + vertexCount);
  MinMaxBox bounds = EmptyBox();
  for (size_t i = 0; i < trees; ++i) {
    const PlacedTree& tree = database.instances[list[i]];
    const TreeTemplateRenderData* data = RenderDataOf(database, tree);
    static const TreeTemplateRenderData kNone;
    // A tree with an unknown prototype gets default sizes instead of being skipped. Skipping it
    // would break the rule that tree i owns the vertices from 4 * i, on which WriteTriangles
    // relies.
    if (data == nullptr) data = &kNone;
    const float k = kTreeHalfFactor;
    const float sx = data->scale.x * tree.horizontalScale;
    const float sy = data->scale.y * tree.verticalScale;
    const float r = data->billboardRadius;
    const float hh = data->billboardHalfHeight;
    const float top = data->billboardTop;
    const float e = r * sx * k;
    const float wd = std::max(r, hh) * sx * k;
    // When the radius is larger than the half height, g extends the span equally at both ends.
    // With r 8, hh 6 and top 12, g is 1 and the span runs from 5 to 13, which is 8 high before the
    // vertical scale.
    const float g = (std::max(r, hh) - hh) * k;
    const float b = (top - hh - g) * sy;
    const float t = (top + g) * sy;
    float u0 = 0.0f, du = 1.0f;
    // A negative prototype becomes a huge number in the cast and fails the comparison too. The
    // tree then keeps the full width of the atlas, 0 to 1.
    if (placement.atlasRects != nullptr && static_cast<size_t>(tree.prototype) < placement.atlasRects->size) {
      u0 = (*placement.atlasRects)[static_cast<size_t>(tree.prototype)].u;
      du = (*placement.atlasRects)[static_cast<size_t>(tree.prototype)].width;
    }
    float channel[4] = {
        tree.color.r / kTreeColorScale * (tree.shadeColor.r / kTreeColorScale),
        tree.color.g / kTreeColorScale * (tree.shadeColor.g / kTreeColorScale),
        tree.color.b / kTreeColorScale * (tree.shadeColor.b / kTreeColorScale),
        tree.color.a / kTreeColorScale * (tree.shadeColor.a / kTreeColorScale),
    };
    // Only the three colour channels are converted; alpha is not sRGB coded and stays as it is.
    if (linearColor) {
      for (int32_t c = 0; c < 3; ++c) channel[c] = SrgbToLinear(channel[c]);
    }
    // Stored r, g, b, a: the mesh exchanges red and blue itself when the device wants b, g, r, a.
    const Rgba8Color tint{ColorByte(channel[0]), ColorByte(channel[1]), ColorByte(channel[2]), ColorByte(channel[3])};
    const Float3 w = placement.WorldPosition(tree);
    const size_t v = i * kVerticesPerTree;
    // The corners go left, right at the lower edge, then left, right at the upper one.
    // WriteTriangles builds its two triangles on this order.
    const Float2 corner0[4] = {{u0, -wd}, {u0 + du, -wd}, {u0, wd}, {u0 + du, wd}};
    const Float2 corner1[4] = {{-e, b}, {e, b}, {-e, t}, {e, t}};
    for (size_t c = 0; c < kVerticesPerTree; ++c) {
      positions[v + c] = w;
      colors[v + c] = tint;
      uv0[v + c] = corner0[c];
      uv1[v + c] = corner1[c];
    }
    // The box is built from the billboard's size, because the four vertices of a tree share one
    // point and a box around them would have no extent.
    const Float3 centre{w.x + kTreePlaneThreshold, w.y + (top - hh * k) * sy, w.z + kTreePlaneThreshold};
    bounds.EncapsulateCenterExtents(AABB{centre, {e, hh * sy * k, e}});
  }
  // The vertex count and channels have to be set before the data goes in, and the first failing
  // step stops the rest.
  bool done = mesh.ResizeVertices(vertexCount, kTreeBatchChannels) && mesh.SetVertices(positions, vertexCount) &&
              mesh.SetColors32(colors, vertexCount) && mesh.SetUV(0, &uv0->x, 2, vertexCount) &&
              mesh.SetUV(1, &uv1->x, 2, vertexCount);
  // Released before the result is checked, so both outcomes free the block.
  FreeTagged(memory, kMemoryTagThreadTemp);
  if (!done) {
    ENGINE_ERROR("Could not fill a billboard batch of %zu trees", trees);
    return false;
  }
  if (withIndices && !WriteTriangles(mesh, nullptr, static_cast<uint32_t>(trees))) return false;
  if (trees == 0) bounds = {placement.terrainPosition, placement.terrainPosition};
  const Float3 half{(bounds.maximum.x - bounds.minimum.x) * kTreeHalfFactor,
                    (bounds.maximum.y - bounds.minimum.y) * kTreeHalfFactor,
                    (bounds.maximum.z - bounds.minimum.z) * kTreeHalfFactor};
  mesh.SetLocalBounds(AABB{{bounds.minimum.x + half.x, bounds.minimum.y + half.y, bounds.minimum.z + half.z}, half});
  return true;
}

bool SortBatchIndices(TreeHierarchyNode& leaf, int32_t region) {
  if (leaf.batchMesh == nullptr) return false;
  // Region 4 has no direction to sort by, and a region outside 0 to 8 would read past
  // kSortDirection. Both get the stored order.
  const bool keepOrder = region == 4 || region < 0 || region > 8;
  // The scratch arrays are sized for the longest run and used again for each mesh of the leaf.
  const size_t most = std::min<size_t>(leaf.instanceIndices.size, kTreeMaxTreesPerBatchMesh);
  using Pair = std::pair<float, uint32_t>;
  Pair* pairs = nullptr;
  uint32_t* order = nullptr;
  if (!keepOrder) {
    pairs = static_cast<Pair*>(
        AllocateTagged(most * sizeof(Pair) + 8, alignof(Pair), kMemoryTagThreadTemp, 0, __FILE__, __LINE__));
    order = static_cast<uint32_t*>(AllocateTagged(most * sizeof(uint32_t) + 4, 4, kMemoryTagThreadTemp, 0, __FILE__, __LINE__));
    if (pairs == nullptr || order == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No memory to sort a billboard batch of %zu trees", leaf.instanceIndices.size);
      if (pairs != nullptr) FreeTagged(pairs, kMemoryTagThreadTemp);
      if (order != nullptr) FreeTagged(order, kMemoryTagThreadTemp);
      return false;
    }
  }
  bool done = true;
  for (size_t m = 0; m < leaf.BatchMeshCount(); ++m) {
    const uint32_t* first;
    size_t trees;
    ChunkOf(leaf, m, first, trees);
    if (!keepOrder) {
      const Float3& direction = kSortDirection[region];
      for (size_t i = 0; i < trees; ++i) {
        const Float3 p = leaf.database->instances[first[i]].position;
        const float length = std::sqrt(Dot(p, p));
        // A tree at the terrain's origin has length 0. Dividing by it would give NaN keys, for
        // which the comparison below is no valid ordering.
        const Float3 n = length > 0.0f ? Float3{p.x / length, p.y / length, p.z / length} : p;
        // The number stored is the place within this run, since the vertices of each mesh start
        // again at 0.
        pairs[i] = {Dot(n, direction), static_cast<uint32_t>(i)};
      }
      std::stable_sort(pairs, pairs + trees, [](const Pair& a, const Pair& b) { return a.first < b.first; });
      for (size_t i = 0; i < trees; ++i) order[i] = pairs[i].second;
    }
    // The call stands before the && so that the remaining meshes are still written after one has
    // failed.
    done = WriteTriangles(*leaf.GetBatchMesh(m), order, static_cast<uint32_t>(trees)) && done;
  }
  if (pairs != nullptr) FreeTagged(pairs, kMemoryTagThreadTemp);
  if (order != nullptr) FreeTagged(order, kMemoryTagThreadTemp);
  return done;
}

// The mesh comes back empty and belongs to the caller. PrepareLeafBatch hands it to a leaf, whose
// DestroyBatchMesh destroys it.
Mesh* CreateBillboardBatchMesh() {
  auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kBatchMeshTag, kCreateRegisterLocked));
  if (mesh == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for a billboard batch mesh");
    return nullptr;
  }
  mesh->ResetToDefaults();
  mesh->CompleteSetup(kBatchMeshCreatedMode);
  mesh->SetPerObjectBits(kPerObjectBitsEngineOwned);
  mesh->SetName(kTreeBillboardBatchMeshName);
  return mesh;
}

// Does its work only in state 0 and ends in state 1 even when building failed, so a leaf is not
// tried again on each call. Atlas coordinates and tints are baked into the vertices; a change of
// either shows only after the state is set back to 0.
void PrepareLeafBatch(TreeHierarchyNode& leaf, const TreePlacement& placement, bool linearColor) {
  if (leaf.batchState == 0) {
    leaf.DestroyBatchMesh();
    const size_t trees = leaf.instanceIndices.size;
    // Rounds up, so one tree more than a mesh can take needs a second mesh, and an empty leaf
    // needs none.
    const size_t meshes = (trees + kTreeMaxTreesPerBatchMesh - 1) / kTreeMaxTreesPerBatchMesh;
    // Reserving first means that adding a mesh below cannot fail and lose it. The test for 0 keeps
    // meshes - 1 from wrapping.
    bool made = meshes == 0 || leaf.moreBatchMeshes.ReserveElements(meshes - 1);
    for (size_t m = 0; made && m < meshes; ++m) {
      Mesh* mesh = CreateBillboardBatchMesh();
      if (mesh == nullptr) {
        made = false;
        break;
      }
      // The leaf takes the mesh before it is filled, so that the cleanup after the loop also
      // destroys one whose filling failed.
      if (m == 0) {
        leaf.batchMesh = mesh;
      } else {
        leaf.moreBatchMeshes.PushBack(mesh);
      }
      const uint32_t* first;
      size_t count;
      ChunkOf(leaf, m, first, count);
      made = FillBatchMesh(*mesh, placement, first, count, false, linearColor);
    }
    // A leaf is drawn whole or not at all.
    if (!made) leaf.DestroyBatchMesh();
    leaf.sortRegion = -1;
  }
  leaf.batchState = 1;
}
