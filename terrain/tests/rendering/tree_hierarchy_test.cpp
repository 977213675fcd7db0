// The mesh-tree hierarchy over a hand-made tree database: splits and their stop rules, insertion
// up to a full leaf, the camera regions, the batch meshes' vertices, colours and triangles (checked
// against plain loops), their far-to-near ordering and the cull's hand-out of leaves and trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "foundation/math/color_space.h"
#include "foundation/tests/report_capture.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "terrain/data/tree_database.h"
#include "terrain/rendering/trees/tree_hierarchy.h"
#include "terrain/tests/data/terrain_test_support.h"
#include "terrain/tests/rendering/tree_test_support.h"

namespace {

// Keeps the three kinds of cull result apart so that a test can check which route a tree took. The
// leaf pointers still belong to the hierarchy and are valid only while it exists.
class RecordingCull : public TreeCullReceiver {
 public:
  void AddVisibleLeaf(TreeHierarchyNode& leaf) override { leaves.push_back(&leaf); }
  void AddMeshCandidate(uint32_t instance) override { candidates.push_back(instance); }
  void AddNearBillboard(uint32_t instance) override { nearBillboards.push_back(instance); }
  std::vector<TreeHierarchyNode*> leaves;
  std::vector<uint32_t> candidates;
  std::vector<uint32_t> nearBillboards;
};

// Sets up a terrain of 1000 x 100 x 1000 units at (10, 0, 20) with two prototypes, the first a
// mesh tree and the second a detail-level group. Tree positions are fractions of the terrain, so x
// = 0.3 lies at 10 + 300 = 310 in the world. Tests fill the database first and then build the
// root, which TearDown deletes.
class TreeHierarchyTest : public TerrainTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineMeshClass());
    TerrainTest::SetUp();
    ASSERT_TRUE(ResizeArrayElements(database.prototypeRenderData, 2, kMemoryTagDefault));
    for (size_t p = 0; p < 2; ++p) {
      TreeTemplateRenderData& data = database.prototypeRenderData[p];
      // With these sizes an unscaled tree's box reaches 1 to either side and 4 up, which the
      // bounds checks rely on.
      MakeMeshTreePrototype(data, 1.0f, 2.0f, 1.5f);
      if (p == 1) data.kind = kTreeTemplateLodGroup;
    }
    placement.database = &database;
    placement.terrainPosition = {10.0f, 0.0f, 20.0f};
    placement.terrainSize = {1000.0f, 100.0f, 1000.0f};
  }
  void TearDown() override {
    for (Mesh* mesh : meshes) DestroyObjectNow(mesh);
    // The hierarchy can still hold batch meshes, so it is deleted before the mesh class is
    // undefined. A null root is fine here.
    delete root;
    TerrainTest::TearDown();
    UndefineMeshClass();
  }
  void AddTree(float x, float z, int32_t prototype = 0, float scale = 1.0f) {
    PlacedTree tree;
    tree.position = {x, 0.1f, z};
    tree.horizontalScale = scale;
    tree.verticalScale = scale;
    tree.color = {200, 100, 50, 255};
    tree.shadeColor = {255, 128, 64, 255};
    tree.prototype = prototype;
    ASSERT_NE(database.instances.PushBack(tree), nullptr);
  }
  // Neighbours are spacing x 1000 units apart. A side of 40 with spacing 0.02 gives 1600 trees
  // from 0.05 to 0.83, or 60 to 840 in world x.
  void AddGrid(int32_t side, float spacing) {
    for (int32_t j = 0; j < side; ++j) {
      for (int32_t i = 0; i < side; ++i) AddTree(0.05f + i * spacing, 0.05f + j * spacing);
    }
  }
  // The mesh is remembered for TearDown, so tests must not destroy it themselves.
  Mesh* NewMesh() {
    Mesh* mesh = CreateBillboardBatchMesh();
    if (mesh != nullptr) meshes.push_back(mesh);
    return mesh;
  }
  static void CollectLeaves(TreeHierarchyNode* node, std::vector<TreeHierarchyNode*>& out) {
    if (node == nullptr) return;
    if (node->IsLeaf()) {
      out.push_back(node);
      return;
    }
    CollectLeaves(node->positiveChild, out);
    CollectLeaves(node->negativeChild, out);
  }
  std::vector<uint32_t> Indices(Mesh& mesh) {
    DynamicArray<uint32_t> indices;
    indices.tag = kMemoryTagDefault;
    mesh.GetIndices(indices, 0);
    std::vector<uint32_t> out(indices.begin(), indices.end());
    indices.FreeStorage();
    return out;
  }
  // The six indices of the tree at vertex base 4 x place.
  static void ExpectQuad(const std::vector<uint32_t>& indices, size_t slot, uint32_t place) {
    // Corners are stored bottom left, bottom right, top left, top right, and the two triangles
    // share the middle edge. The tree at place 2 has the indices 8, 9, 10, 10, 9, 11. The slot is
    // where the tree stands in the drawing order, the place where its vertices are.
    const uint32_t v = 4 * place;
    const uint32_t expected[6] = {v, v + 1, v + 2, v + 2, v + 1, v + 3};
    for (size_t k = 0; k < 6; ++k) ASSERT_EQ(indices[slot * 6 + k], expected[k]) << "slot " << slot;
  }

  TreeDatabase database{nullptr};
  TreePlacement placement;
  TreeHierarchyNode* root = nullptr;
  std::vector<Mesh*> meshes;
};

TEST_F(TreeHierarchyTest, TreesOnOneSpotStayOneLeafAndOnlyMeshTreesEnter) {
  // More than a leaf should hold, but no split can separate trees on one spot, so building has to
  // stop with an oversized leaf.
  for (int32_t i = 0; i < 1200; ++i) AddTree(0.3f, 0.7f);
  AddTree(0.9f, 0.9f, 1);  // a detail-level tree never enters
  root = TreeHierarchy::Build(placement, kTreeLeafSize);
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->IsLeaf());
  EXPECT_EQ(root->instanceIndices.size, 1200u);
  // The bounds are the tree's box at its world position.
  EXPECT_FLOAT_EQ(root->bounds.minimum.x, 10.0f + 300.0f - 1.0f);
  // Height 0.1 of 100 is 10, plus the 4 of the box.
  EXPECT_FLOAT_EQ(root->bounds.maximum.y, 10.0f + 4.0f);
  EXPECT_FLOAT_EQ(root->bounds.maximum.z, 20.0f + 700.0f + 1.0f);

  TreeDatabase empty(nullptr);
  TreePlacement none = placement;
  none.database = &empty;
  // With no trees there is no root, so callers have to expect null.
  EXPECT_EQ(TreeHierarchy::Build(none, kTreeLeafSize), nullptr);
}

TEST_F(TreeHierarchyTest, SpreadTreesSplitIntoLeavesHoldingEachTreeOnce) {
  AddGrid(40, 0.02f);  // 1600 trees
  root = TreeHierarchy::Build(placement, kTreeLeafSize);
  ASSERT_NE(root, nullptr);
  std::vector<TreeHierarchyNode*> leaves;
  CollectLeaves(root, leaves);
  EXPECT_GT(leaves.size(), 3u);
  std::set<uint32_t> seen;
  for (TreeHierarchyNode* leaf : leaves) {
    // Unlike trees on one spot, a spread grid can be divided until the leaf limit holds.
    EXPECT_LE(leaf->instanceIndices.size, static_cast<size_t>(kTreeLeafSize));
    for (uint32_t index : leaf->instanceIndices) {
      // The insertion fails for an index seen before. Together with the final count of 1600 this
      // proves that no tree is lost or held twice.
      EXPECT_TRUE(seen.insert(index).second);
      MinMaxBox box;
      ASSERT_TRUE(placement.WorldBox(database.instances[index], box));
      EXPECT_LE(leaf->bounds.minimum.x, box.minimum.x);
      EXPECT_GE(leaf->bounds.maximum.z, box.maximum.z);
    }
  }
  EXPECT_EQ(seen.size(), 1600u);
}

TEST_F(TreeHierarchyTest, InsertionRefusesAFullLeafAndDropsItsBatch) {
  // One short of the limit, so that the next insertion fits and the one after it does not.
  for (int32_t i = 0; i < 999; ++i) AddTree(0.5f, 0.5f);
  root = TreeHierarchy::Build(placement, kTreeLeafSize);
  ASSERT_NE(root, nullptr);
  // Builds a batch, and the region is set by hand below, so that the insertion has something to
  // discard; otherwise the reset values would prove nothing.
  PrepareLeafBatch(*root, placement, false);
  ASSERT_NE(root->batchMesh, nullptr);
  root->sortRegion = 2;
  AddTree(0.5f, 0.6f);
  // No tree is passed in: the one taken is the instance added last, so the insertion has to follow
  // its AddTree directly. The new tree at z = 0.6 also widens the bounds to 621.
  EXPECT_TRUE(TreeHierarchy::InsertInstance(*root, placement, kTreeLeafSize));
  EXPECT_EQ(root->instanceIndices.size, 1000u);
  EXPECT_EQ(root->batchMesh, nullptr);
  EXPECT_EQ(root->batchState, 0);
  EXPECT_EQ(root->sortRegion, -1);
  EXPECT_FLOAT_EQ(root->bounds.maximum.z, 20.0f + 600.0f + 1.0f);
  AddTree(0.5f, 0.5f);
  // A refusal leaves the leaf as it was while the tree is already in the database, so the caller
  // must rebuild to get it in.
  EXPECT_FALSE(TreeHierarchy::InsertInstance(*root, placement, kTreeLeafSize));
  EXPECT_EQ(root->instanceIndices.size, 1000u);
  // The caller's rebuild takes every tree, the refused one too.
  delete root;
  root = TreeHierarchy::Build(placement, kTreeLeafSize);
  ASSERT_NE(root, nullptr);
  std::vector<TreeHierarchyNode*> leaves;
  CollectLeaves(root, leaves);
  size_t total = 0;
  for (TreeHierarchyNode* leaf : leaves) total += leaf->instanceIndices.size;
  EXPECT_EQ(total, 1001u);
}

// The region is the column plus three times the row. Columns run from 0 below the box's minimum x
// to 2 above its maximum; rows run the other way, 0 above the maximum z and 2 below the minimum. A
// point exactly on a minimum counts as outside and one on a maximum as inside: (0, 5) gives 3, but
// (10, 5) gives 4.
TEST_F(TreeHierarchyTest, SortRegionsAroundABox) {
  const MinMaxBox box{{0.0f, 0.0f, 0.0f}, {10.0f, 5.0f, 10.0f}};
  struct Case {
    Float3 point;
    int32_t region;
  };
  const Case cases[] = {
      {{5.0f, 0.0f, 5.0f}, 4},   {{-1.0f, 0.0f, 11.0f}, 0}, {{11.0f, 0.0f, -1.0f}, 8},
      {{0.0f, 0.0f, 5.0f}, 3},   {{10.0f, 0.0f, 5.0f}, 4},  {{5.0f, 0.0f, 0.0f}, 7},
      {{5.0f, 0.0f, 10.0f}, 4},  {{11.0f, 9.0f, 11.0f}, 2}, {{-3.0f, 0.0f, -3.0f}, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeSortRegion(box, c.point), c.region) << c.point.x << " " << c.point.z;
  }
}

TEST_F(TreeHierarchyTest, BatchVerticesColoursAndTriangles) {
  AddTree(0.1f, 0.2f, 0, 2.0f);
  // Leaving the tree out would shift all later ones, as vertices are found at four times the
  // tree's place in the list.
  AddTree(0.3f, 0.4f, 0, 0.0f);  // zero width: still four vertices
  AddTree(0.5f, 0.6f);
  DynamicArray<uint32_t> list;
  list.tag = kMemoryTagDefault;
  for (uint32_t i = 0; i < 3; ++i) list.PushBack(i);
  // Runs the same trees with and without colour conversion, on a fresh mesh each time.
  for (bool linear : {false, true}) {
    Mesh* mesh = NewMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(FillBatchMesh(*mesh, placement, list.data, list.size, true, linear));
    ASSERT_EQ(mesh->GetVertexCount(), 12u);
    EXPECT_EQ(mesh->GetSharedData()->vertexData.vertexSize, 32u);
    const std::vector<uint32_t> indices = Indices(*mesh);
    ASSERT_EQ(indices.size(), 18u);
    for (uint32_t t = 0; t < 3; ++t) ExpectQuad(indices, t, t);
    std::vector<Float3> positions(12);
    mesh->GetPositionsAsFloat3(positions.data());
    std::vector<float> uv1(24);
    mesh->GetUVsAsFloats(1, uv1.data(), 2);
    std::vector<Rgba8Color> colors(12);
    mesh->GetColors32(colors.data());
    for (uint32_t t = 0; t < 3; ++t) {
      const PlacedTree& tree = database.instances[t];
      const float s = tree.horizontalScale;
      // For the first tree, at scale 2, the half width is 1.5, the bottom 4 and the top 8. These
      // offsets go into the second UV set.
      const float e = 1.5f * s * 0.5f;
      const float g = (2.0f - 2.0f) * 0.5f;
      const float bottom = (4.0f - 2.0f - g) * s, top = (4.0f + g) * s;
      const float expectedUv1[8] = {-e, bottom, e, bottom, -e, top, e, top};
      for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t v = t * 4 + c;
        // All four corners carry the tree's base position; what tells them apart is the offset in
        // the second UV set.
        EXPECT_FLOAT_EQ(positions[v].x, 10.0f + tree.position.x * 1000.0f);
        EXPECT_FLOAT_EQ(positions[v].z, 20.0f + tree.position.z * 1000.0f);
        EXPECT_FLOAT_EQ(uv1[v * 2], expectedUv1[c * 2]);
        EXPECT_FLOAT_EQ(uv1[v * 2 + 1], expectedUv1[c * 2 + 1]);
        const uint8_t* in = &tree.color.r;
        const uint8_t* shade = &tree.shadeColor.r;
        const uint8_t* out = &colors[v].r;
        for (int32_t k = 0; k < 4; ++k) {
          // Tree colour and shade are multiplied before any conversion: green is 100 x 128 / 255,
          // about 50.2. The order matters because the conversion is not linear. It follows the
          // sRGB curve and leaves alpha out: red stays 200 without it and becomes about 147 with
          // it.
          float value = in[k] / 255.0f * (shade[k] / 255.0f);
          if (linear && k < 3) {
            value = value <= 0.04045f ? value / 12.92f : std::pow((value + 0.055f) / 1.055f, 2.4f);
          }
          // Allows half a step for rounding to a byte and about a quarter step for float error.
          EXPECT_NEAR(out[k], value * 255.0f, 0.51f + 1e-3f * 255.0f) << "tree " << t << " channel " << k;
        }
      }
    }
  }
  list.FreeStorage();
}

TEST_F(TreeHierarchyTest, ALeafOfTwentyThousandTreesKeepsEveryTriangle) {
  // All on one spot again, to force a single leaf whose 80,000 vertices are too many for 16-bit
  // indices.
  for (int32_t i = 0; i < 20000; ++i) AddTree(0.25f, 0.25f);
  root = TreeHierarchy::Build(placement, kTreeLeafSize);
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(root->IsLeaf());
  PrepareLeafBatch(*root, placement, false);
  ASSERT_NE(root->batchMesh, nullptr);
  // Region 4 is a camera within the box, where no direction is farther than another, so the list
  // order is kept.
  ASSERT_TRUE(SortBatchIndices(*root, 4));
  // A mesh indexes 65535 vertices: the leaf is drawn as runs of at most 16,383 trees, none wrapped.
  ASSERT_EQ(root->BatchMeshCount(), 2u);
  // 16,383 trees need 65,532 vertices. The second run takes the remaining 3,617, and its indices
  // start from 0 again because they refer to its own mesh.
  const uint32_t runs[2] = {16383, 20000 - 16383};
  for (size_t m = 0; m < 2; ++m) {
    Mesh& mesh = *root->GetBatchMesh(m);
    ASSERT_EQ(mesh.GetVertexCount(), 4 * runs[m]);
    const std::vector<uint32_t> indices = Indices(mesh);
    ASSERT_EQ(indices.size(), 6u * runs[m]);
    for (uint32_t t = 0; t < runs[m]; ++t) ExpectQuad(indices, t, t);
  }
  // Sorted for a region, each run still holds each of its trees once.
  ASSERT_TRUE(SortBatchIndices(*root, 0));
  const std::vector<uint32_t> sorted = Indices(*root->GetBatchMesh(0));
  std::vector<bool> seen(runs[0], false);
  for (size_t t = 0; t < runs[0]; ++t) {
    // A tree's first index is four times its place, so dividing recovers it. The check below must
    // come before the lookup, since the place is used as an index into the flags.
    const uint32_t place = sorted[t * 6] / 4;
    ASSERT_LT(place, runs[0]);
    EXPECT_FALSE(seen[place]);
    seen[place] = true;
    ExpectQuad(sorted, t, place);
  }
  // One mesh cannot take more than a run.
  Mesh* tooLarge = NewMesh();
  ASSERT_NE(tooLarge, nullptr);
  // Has to exist before the call it observes: 16,384 trees would need 65,536 vertices, which must
  // fail with exactly one report.
  ReportCapture capture;
  EXPECT_FALSE(FillBatchMesh(*tooLarge, placement, root->instanceIndices.data, 16384, true, false));
  EXPECT_EQ(capture.reports.size(), 1u);
}

TEST_F(TreeHierarchyTest, SortingKeepsListOrderOverTheLeafAndDrawsFarTreesFirst) {
  const float xs[] = {0.5f, 0.1f, 0.9f, 0.3f};
  for (float x : xs) AddTree(x, 0.5f);
  root = TreeHierarchy::Build(placement, kTreeLeafSize);
  ASSERT_NE(root, nullptr);
  PrepareLeafBatch(*root, placement, false);
  ASSERT_NE(root->batchMesh, nullptr);
  ASSERT_TRUE(SortBatchIndices(*root, 4));
  std::vector<uint32_t> indices = Indices(*root->batchMesh);
  for (uint32_t t = 0; t < 4; ++t) ExpectQuad(indices, t, t);
  // Camera on the left (region 3): the trees farthest right come first.
  ASSERT_TRUE(SortBatchIndices(*root, 3));
  indices = Indices(*root->batchMesh);
  // Places in the order of x: 0.9, 0.5, 0.3, 0.1. Sorting rewrites the indices alone; the vertices
  // stay where they were, so a place still names the same tree.
  const uint32_t leftView[4] = {2, 0, 3, 1};
  for (uint32_t t = 0; t < 4; ++t) ExpectQuad(indices, t, leftView[t]);
  // Region 5 is the opposite side, so the order is exactly reversed.
  ASSERT_TRUE(SortBatchIndices(*root, 5));
  indices = Indices(*root->batchMesh);
  const uint32_t rightView[4] = {1, 3, 0, 2};
  for (uint32_t t = 0; t < 4; ++t) ExpectQuad(indices, t, rightView[t]);
}

TEST_F(TreeHierarchyTest, CullHandsOutFarLeavesNearTreesAndStraddlingBillboards) {
  AddGrid(40, 0.02f);
  root = TreeHierarchy::Build(placement, kTreeLeafSize);
  ASSERT_NE(root, nullptr);
  Plane planes[6];
  // With a zero normal the position does not matter: the distance to the plane is 1 everywhere, so
  // every point is in front.
  for (Plane& plane : planes) plane = {{0.0f, 0.0f, 0.0f}, 1.0f};  // everything inside
  TreeCullView view;
  view.planes = planes;
  // Stands near the low corner of the grid, with its far corner well beyond the cull distance, so
  // near trees, distant leaves and culled trees all occur.
  view.camera = {10.0f + 60.0f, 30.0f, 20.0f + 60.0f};
  // Distances are compared squared, so both limits are squared as well.
  view.billboardDistanceSq = 150.0f * 150.0f;
  view.maxDistanceSq = 600.0f * 600.0f;
  RecordingCull cull;
  TreeHierarchy::CullNode(root, placement, view, cull);
  // One set is shared by all three routes, so a tree handed out twice fails even if it came once
  // as part of a leaf and once by itself.
  std::set<uint32_t> handed;
  for (TreeHierarchyNode* leaf : cull.leaves) {
    // A leaf is handed out with its camera region already set, ready for sorting.
    EXPECT_GE(leaf->currentRegion, 0);
    for (uint32_t index : leaf->instanceIndices) EXPECT_TRUE(handed.insert(index).second);
  }
  EXPECT_FALSE(cull.leaves.empty());
  EXPECT_FALSE(cull.candidates.empty());
  for (uint32_t index : cull.candidates) {
    EXPECT_TRUE(handed.insert(index).second);
    // The cull stores the squared distance in the database's own tree records, which is why it can
    // be read back here.
    EXPECT_LT(database.instances[index].cameraDistanceSq, view.billboardDistanceSq);
  }
  for (uint32_t index : cull.nearBillboards) {
    EXPECT_TRUE(handed.insert(index).second);
    EXPECT_GE(database.instances[index].cameraDistanceSq, view.billboardDistanceSq);
  }
  // Every tree within the cull distance is handed out once (far leaves may carry a few beyond it).
  for (size_t i = 0; i < database.instances.size; ++i) {
    const PlacedTree& tree = database.instances[i];
    const float dx = 10.0f + tree.position.x * 1000.0f - view.camera.x;
    const float dz = 20.0f + tree.position.z * 1000.0f - view.camera.z;
    // Measured over the ground, without height. Trees at or beyond the limit are not checked,
    // because a leaf is handed out whole and may bring some along.
    if (dx * dx + dz * dz < view.maxDistanceSq) { EXPECT_EQ(handed.count(static_cast<uint32_t>(i)), 1u) << i; }
  }
  // A frustum that rejects everything keeps every far leaf out.
  for (Plane& plane : planes) plane = {{0.0f, 0.0f, 0.0f}, -1.0f};
  RecordingCull none;
  TreeHierarchy::CullNode(root, placement, view, none);
  // The mesh candidates are not checked here, so the test makes no promise that the frustum
  // removes them.
  EXPECT_TRUE(none.leaves.empty());
  EXPECT_TRUE(none.nearBillboards.empty());
}

}  // namespace
