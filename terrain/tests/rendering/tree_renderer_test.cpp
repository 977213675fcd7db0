// The tree renderer's mesh-tree pass over a hand-made database: batches kept while their leaves stay
// visible and destroyed in the first pass they are not, rebuilt with decoded colours after a
// colour-space change, a full leaf making the renderer rebuild, and near billboards far to near.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "render/geometry/meshes/mesh/mesh.h"
#include "terrain/data/tree_database.h"
#include "terrain/rendering/trees/tree_renderer.h"
#include "terrain/tests/data/terrain_test_support.h"
#include "terrain/tests/rendering/tree_test_support.h"

namespace {

// Runs the renderer's culling pass directly over a database filled by hand. Trees are added first,
// then the renderer is created, and Pass moves the camera and culls once.
class TreeRendererTest : public TerrainTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineMeshClass());
    TerrainTest::SetUp();
    ASSERT_TRUE(ResizeArrayElements(database.prototypeRenderData, 1, kMemoryTagDefault));
    MakeMeshTreePrototype(database.prototypeRenderData[0], 1.0f, 2.0f, 1.0f);
    placement.database = &database;
    placement.terrainSize = {1000.0f, 100.0f, 1000.0f};
    // A zero normal with distance 1 puts each point at 0 + 1 = 1, on the inner side of all six
    // planes. Nothing is lost to the frustum, so distance alone decides what is visible.
    for (Plane& plane : planes) plane = {{0.0f, 0.0f, 0.0f}, 1.0f};
    view.planes = planes;
    view.billboardDistanceSq = 100.0f * 100.0f;
    view.maxDistanceSq = 400.0f * 400.0f;
    nearList.tag = kMemoryTagDefault;
  }
  void TearDown() override {
    // The batches are Mesh objects owned through the renderer, so it has to go before the base
    // tear-down and before the Mesh class is undefined.
    renderer.reset();
    nearList.FreeStorage();
    TerrainTest::TearDown();
    UndefineMeshClass();
  }
  void AddTree(float x, float z, uint8_t red = 200) {
    PlacedTree tree;
    tree.position = {x, 0.0f, z};
    tree.horizontalScale = tree.verticalScale = 1.0f;
    tree.color = {red, 90, 30, 255};
    tree.shadeColor = {255, 255, 255, 255};
    ASSERT_NE(database.instances.PushBack(tree), nullptr);
  }
  // Places 1600 trees 25 units apart on a terrain of 1000. Red grows by 6 per column up to 39 x 6
  // = 234, which still fits a byte, so colours written to the wrong tree show up.
  void AddGrid() {
    for (int32_t j = 0; j < 40; ++j) {
      for (int32_t i = 0; i < 40; ++i) AddTree(0.0125f + i * 0.025f, 0.0125f + j * 0.025f, static_cast<uint8_t>(i * 6));
    }
  }
  void Pass(float x, float z, int32_t colorSpace = 0) {
    view.camera = {x, 20.0f, z};
    renderer->CullMeshTrees(view, colorSpace, nearList);
  }
  // Each tree has four vertices in the order of the leaf's instance list, so tree t starts at t x
  // 4. With linear set, the expected red goes through the sRGB decoding curve: a red of 6 takes
  // the straight part and becomes 6 / 12.92 = 0.46. The tolerance of 0.6 covers rounding to a
  // whole byte.
  static void ExpectColours(const TreeHierarchyNode& leaf, const TreeDatabase& trees, bool linear) {
    std::vector<Rgba8Color> colours(leaf.batchMesh->GetVertexCount());
    leaf.batchMesh->GetColors32(colours.data());
    for (size_t t = 0; t < leaf.instanceIndices.size; ++t) {
      const PlacedTree& tree = trees.instances[leaf.instanceIndices[t]];
      float red = tree.color.r / 255.0f;
      if (linear) red = red <= 0.04045f ? red / 12.92f : std::pow((red + 0.055f) / 1.055f, 2.4f);
      ASSERT_NEAR(colours[t * 4].r, red * 255.0f, 0.6f) << "tree " << t;
    }
  }

  TreeDatabase database{nullptr};
  TreePlacement placement;
  Plane planes[6];
  TreeCullView view;
  DynamicArray<uint32_t> nearList;
  std::unique_ptr<TreeRenderer> renderer;
};

TEST_F(TreeRendererTest, BatchesStayWhileVisibleAndGoInTheFirstPassTheyAreNot) {
  AddGrid();
  renderer = std::make_unique<TreeRenderer>(placement, 0);
  ASSERT_NE(renderer->hierarchyRoot, nullptr);
  // This is longer than the terrain's diagonal of about 1414, so no leaf is lost for being too
  // far, and leaves drop out only by coming near the camera.
  view.maxDistanceSq = 1500.0f * 1500.0f;
  Pass(100.0f, 100.0f);
  ASSERT_FALSE(renderer->visibleLeaves.size == 0);
  std::vector<std::pair<TreeHierarchyNode*, Mesh*>> first;
  for (TreeHierarchyNode* leaf : renderer->visibleLeaves) {
    ASSERT_NE(leaf->batchMesh, nullptr);
    EXPECT_EQ(leaf->batchState, 1);
    first.push_back({leaf, leaf->batchMesh});
  }
  // Across the terrain: the leaves still far keep their meshes; the one now near loses its batch.
  Pass(900.0f, 900.0f);
  std::set<TreeHierarchyNode*> now(renderer->visibleLeaves.begin(), renderer->visibleLeaves.end());
  size_t dropped = 0, kept = 0;
  for (auto& [leaf, mesh] : first) {
    if (now.count(leaf) != 0) {
      // The same pointer as before means the batch was kept, not destroyed and built again.
      EXPECT_EQ(leaf->batchMesh, mesh);
      ++kept;
    } else {
      EXPECT_EQ(leaf->batchMesh, nullptr);
      EXPECT_EQ(leaf->batchState, 0);
      ++dropped;
    }
  }
  // Both branches of the loop must have run, or its checks would prove nothing about one of the
  // two cases.
  EXPECT_GT(dropped, 0u);
  EXPECT_GT(kept, 0u);
  for (TreeHierarchyNode* leaf : renderer->visibleLeaves) EXPECT_NE(leaf->batchMesh, nullptr);
}

TEST_F(TreeRendererTest, AColourSpaceChangeRebuildsEveryVisibleBatchDecoded) {
  AddGrid();
  renderer = std::make_unique<TreeRenderer>(placement, 0);
  // The camera stands 300 units outside the terrain's edge: past the billboard distance of 100 and
  // within the limit of 400, so the leaves along that edge are batched.
  Pass(500.0f, -300.0f, 0);
  ASSERT_FALSE(renderer->visibleLeaves.size == 0);
  for (TreeHierarchyNode* leaf : renderer->visibleLeaves) ExpectColours(*leaf, database, false);
  Pass(500.0f, -300.0f, 1);
  EXPECT_EQ(renderer->colorSpace, 1);
  ASSERT_FALSE(renderer->visibleLeaves.size == 0);
  for (TreeHierarchyNode* leaf : renderer->visibleLeaves) {
    ASSERT_NE(leaf->batchMesh, nullptr);
    ExpectColours(*leaf, database, true);
  }
}

TEST_F(TreeRendererTest, AFullLeafMakesTheRendererRebuild) {
  // With every tree on one spot the hierarchy cannot split them and the leaf simply fills up. The
  // 1000th tree still fits, and the 1001st forces the rebuild. Each tree goes into the database
  // before the renderer is told, since the call carries no index.
  for (int32_t i = 0; i < 999; ++i) AddTree(0.5f, 0.5f);
  renderer = std::make_unique<TreeRenderer>(placement, 0);
  AddTree(0.5f, 0.5f);
  renderer->OnMeshTreeAdded();
  EXPECT_EQ(renderer->rebuilds, 0);
  AddTree(0.5f, 0.5f);
  renderer->OnMeshTreeAdded();
  EXPECT_EQ(renderer->rebuilds, 1);
  EXPECT_EQ(renderer->needsRebuild, 1);
  ASSERT_NE(renderer->hierarchyRoot, nullptr);
  EXPECT_EQ(renderer->hierarchyRoot->instanceIndices.size, 1001u);  // one spot: still one leaf
}

TEST_F(TreeRendererTest, NearBillboardsComeFarToNearAndNearTreesAreCandidates) {
  // One leaf that straddles the billboard distance.
  const float xs[] = {0.15f, 0.35f, 0.2f, 0.05f, 0.3f};
  // On a terrain of 1000 the trees stand 150, 350, 200, 50 and 300 units away. Only tree 3 is
  // inside the billboard distance of 100; the others sort to 350, 300, 200 and 150, which are
  // indices 1, 4, 2 and 0.
  for (float x : xs) AddTree(x, 0.0f);
  renderer = std::make_unique<TreeRenderer>(placement, 0);
  Pass(0.0f, 0.0f);
  // A leaf that reaches across the billboard distance is not batched as a whole; its trees are
  // sorted out one by one into the two lists below.
  EXPECT_EQ(renderer->visibleLeaves.size, 0u);
  ASSERT_EQ(renderer->meshCandidates.size, 1u);
  EXPECT_EQ(renderer->meshCandidates[0], 3u);  // 50 units off
  ASSERT_EQ(nearList.size, 4u);
  const uint32_t farToNear[4] = {1, 4, 2, 0};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(nearList[i], farToNear[i]);
}

}  // namespace
