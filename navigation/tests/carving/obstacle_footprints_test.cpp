// The tile detail index (trees only for polygons with more than 6 triangles, box queries against a
// brute-force table, batches of 32) and the footprints an obstacle hull makes on a tile.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "navigation/carving/obstacle_footprints.h"
#include "navigation/carving/tile_blob_view.h"
#include "navigation/carving/tile_detail_index.h"
#include "navigation/tests/carving/carving_test_support.h"
#include "navigation/tests/core/navigation_test_tiles.h"
#include "render/geometry/bounds/bounds_math.h"

namespace {

// A square polygon 0..4 x 0..4 whose detail is a strip between bottomCount points on z = 0 and
// topCount points on z = 4 (corners included): (bottomCount - 1) + (topCount - 1) triangles.
NavigationTileBlob StripTile(int32_t bottomCount, int32_t topCount) {
  NavigationTileBuilder builder(0, 0);
  NavigationTestPolygon square;
  square.vertices = {builder.AddVertex(0, 0, 0), builder.AddVertex(0, 0, 4), builder.AddVertex(4, 0, 4),
                     builder.AddVertex(4, 0, 0)};
  square.neighbours = {0, 0, 0, 0};
  // The rows start at corners 0 and 1 and are closed below with corners 3 and 2, so both run from
  // x = 0 to x = 4.
  std::vector<uint16_t> bottom = {0}, top = {1};
  std::vector<float> bottomX = {0}, topX = {0};
  // Detail vertices are numbered on from the four polygon corners.
  uint16_t next = 4;
  // Adds the count - 2 points between the corners, evenly spaced: a count of 4 gives x = 4/3 and
  // 8/3, a count of 2 gives none. The number taken from next has to match the place in
  // detailVertices, so both grow in the same step.
  auto inner = [&](std::vector<uint16_t>& row, std::vector<float>& xs, int32_t count, float z) {
    for (int32_t i = 1; i + 1 < count; ++i) {
      const float x = 4.0f * static_cast<float>(i) / static_cast<float>(count - 1);
      square.detailVertices.insert(square.detailVertices.end(), {x, 0.0f, z});
      row.push_back(next++);
      xs.push_back(x);
    }
  };
  inner(bottom, bottomX, bottomCount, 0.0f);
  inner(top, topX, topCount, 4.0f);
  bottom.push_back(3);
  bottomX.push_back(4);
  top.push_back(2);
  topX.push_back(4);
  size_t i = 0, j = 0;
  while (i + 1 < bottom.size() || j + 1 < top.size()) {
    // Each step advances the row whose next point has the smaller x, the bottom row on a tie, and
    // makes one triangle. With 4 and 4 points the first triangle is 0, 1, 4 and the second 4, 1,
    // 6. The size checks come first so that neither row is read past its end.
    const bool advanceBottom = j + 1 == top.size() || (i + 1 < bottom.size() && bottomX[i + 1] <= topX[j + 1]);
    NavigationDetailTriangle t{};
    t.Vertices[0] = bottom[i];
    t.Vertices[1] = top[j];
    t.Vertices[2] = advanceBottom ? bottom[i + 1] : top[j + 1];
    square.detailTriangles.push_back(t);
    (advanceBottom ? i : j) += 1;
  }
  builder.AddPolygon(square);
  return builder.Build();
}

// Keeps the size of each batch and the triangle numbers in the order they arrive. The numbers
// count over the whole index, not from the start of the polygon's range.
class RecordingTriangleVisitor final : public DetailTriangleVisitor {
 public:
  void Visit(const TileDetailIndex&, const DetailPolygonRange&, const int32_t* triangles, int32_t count) override {
    batches.push_back(count);
    visited.insert(visited.end(), triangles, triangles + count);
  }
  std::vector<int32_t> visited;
  std::vector<int32_t> batches;
};

// Holds one indexed tile and the hull and footprints made on it. Index has to run before
// Footprints, which uses its view, centre and index. A failed ASSERT in Index only leaves Index
// itself, and the test body goes on.
class CarvingIndexTest : public ::testing::Test {
 protected:
  void Index(const NavigationTileBlob& blob) {
    ASSERT_TRUE(ParseTileBlob(blob.data(), static_cast<size_t>(blob.size()), &view));
    centre = TestTileCentre(*view.header);
    ASSERT_TRUE(BuildTileDetailIndex(index, view, centre));
  }
  // The shape's hull and footprints on the indexed tile; false when no footprint was made.
  bool Footprints(const CarvingShape& shape, float heightMargin, float radiusMargin) {
    // EXPECT is used here because ASSERT cannot return from a function with a result.
    EXPECT_TRUE(TestBuildHull(hull, shape, centre, heightMargin, radiusMargin));
    // Starts as true so that the check below also fails if the call never writes it.
    bool outOfMemory = true;
    const bool made = FindObstacleFootprints(footprints, hull, TestQueryBox(shape, centre, heightMargin, radiusMargin),
                                             index, view, outOfMemory);
    EXPECT_FALSE(outOfMemory);
    return made;
  }
  void TearDown() override {
    index.Destroy();
    DestroyFootprints(footprints);
    hull.Free();
  }
  // Declared first, so it is constructed before the other members and destroyed after them.
  CountingNavigationHooks hooks;
  TileBlobView view;
  Float3 centre{};
  TileDetailIndex index;
  ObstacleHull hull;
  ObstacleFootprintList footprints;
};

TEST_F(CarvingIndexTest, SixTrianglesHaveNoTreeAndAreAllVisited) {
  NavigationTileBlob blob = StripTile(4, 4);
  Index(blob);
  ASSERT_EQ(index.ranges[0].TriangleCount, 6);
  EXPECT_EQ(index.ranges[0].NodeCount, 0);
  EXPECT_EQ(index.ranges[0].VertexCount, 8);
  RecordingTriangleVisitor visitor;
  // The query box is only 0.1 wide, yet all six triangles are expected, in index order: without a
  // tree the query does not sort out triangles by the box.
  QueryPolygonDetailTriangles(index.ranges[0], index, {-2, 0, -2}, {-1.9f, 0, -1.9f}, visitor);
  EXPECT_EQ(visitor.visited, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(CarvingIndexTest, SevenTrianglesGetATreeWhoseQueriesMatchABruteForceTable) {
  // These give 7, 40 and 37 triangles: the smallest count that gets a tree, one that fills a batch
  // of 32 with a rest, and an uneven strip.
  for (const auto& [bottom, top] : std::vector<std::pair<int32_t, int32_t>>{{4, 5}, {21, 21}, {9, 30}}) {
    // The fixture's index is built anew for each strip, so the previous one is released first.
    index.Destroy();
    NavigationTileBlob blob = StripTile(bottom, top);
    Index(blob);
    const DetailPolygonRange& range = index.ranges[0];
    ASSERT_EQ(range.TriangleCount, bottom + top - 2);
    ASSERT_GT(range.NodeCount, 0);
    EXPECT_LE(range.NodeCount, 2 * range.TriangleCount);
    std::mt19937 random(bottom * 100 + top);
    std::uniform_real_distribution<float> coordinate(-2.5f, 2.5f);
    for (int q = 0; q < 50; ++q) {
      Float3 lo = {coordinate(random), 0, coordinate(random)}, hi = {coordinate(random), 0, coordinate(random)};
      // The corners are drawn independently, so each axis is put in order to make a valid box.
      if (lo.x > hi.x) std::swap(lo.x, hi.x);
      if (lo.z > hi.z) std::swap(lo.z, hi.z);
      std::vector<int32_t> expected;
      for (int32_t t = 0; t < range.TriangleCount; ++t) {
        float minX = 1e9f, maxX = -1e9f, minZ = 1e9f, maxZ = -1e9f;
        for (uint16_t v : index.triangles[range.FirstTriangle + t].Vertices) {
          const Float3& p = index.Vertex(range, v);
          minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minZ = std::min(minZ, p.z), maxZ = std::max(maxZ, p.z);
        }
        // Bounds that only touch count as overlapping, and y plays no part. The numbers are pushed
        // in rising order, which is why only the visited list needs sorting before the comparison;
        // a triangle visited twice would still show as a difference.
        if (lo.x <= maxX && minX <= hi.x && lo.z <= maxZ && minZ <= hi.z) expected.push_back(range.FirstTriangle + t);
      }
      RecordingTriangleVisitor visitor;
      QueryPolygonDetailTriangles(range, index, lo, hi, visitor);
      std::sort(visitor.visited.begin(), visitor.visited.end());
      EXPECT_EQ(visitor.visited, expected) << bottom << "/" << top << " query " << q;
      for (int32_t batch : visitor.batches) EXPECT_LE(batch, kDetailVisitBatch);
    }
    // The whole polygon: 40 triangles come in a full batch of 32 and the rest.
    if (range.TriangleCount == 40) {
      RecordingTriangleVisitor visitor;
      QueryPolygonDetailTriangles(range, index, {-3, 0, -3}, {3, 0, 3}, visitor);
      EXPECT_EQ(visitor.batches, (std::vector<int32_t>{32, 8}));
    }
  }
}

// Cells A (0, 0) and C (2, 0) lie under one long box; they are joined only through B, D and E of the
// row above, which the box does not reach.
TEST_F(CarvingIndexTest, PolygonsJoinedOnlyThroughAnUntouchedPolygonFormTwoFootprints) {
  NavigationTileBlob blob = NavigationCellTile(0, 0, 4, 1.0f, {{0, 0}, {0, 1}, {1, 1}, {2, 1}, {2, 0}});
  Index(blob);
  // The box covers x 0.3 to 2.7 and z 0.3 to 0.7. Grown by 0.05 it ends at z = 0.75, short of the
  // row that starts at z = 1. The polygons are numbered in the order of the cell list, so the two
  // hit cells are 0 and 4.
  ASSERT_TRUE(Footprints(TestBoxShape({1.5f, 0.25f, 0.5f}, {1.2f, 0.5f, 0.2f}), 0.1f, 0.05f));
  ASSERT_EQ(footprints.size, 2);
  EXPECT_EQ(footprints[0].polygons.size, 1);
  EXPECT_EQ(footprints[0].polygons[0], 0);
  EXPECT_EQ(footprints[1].polygons.size, 1);
  EXPECT_EQ(footprints[1].polygons[0], 4);
  EXPECT_GE(footprints[0].planes.size, 3);
}

TEST_F(CarvingIndexTest, APolygonWhoseDetailMissesTheHullIsDropped) {
  NavigationTileBlob blob = TestTriangleTile();
  Index(blob);
  // In the polygon's box, beyond its diagonal.
  ASSERT_TRUE(Footprints(TestCylinderShape({1.7f, 0.5f, 1.7f}, 0.15f, 1.0f), 0.1f, 0.05f));
  // The footprint itself remains when its only polygon is dropped, so a true result from
  // Footprints does not mean that there is something to cut.
  ASSERT_EQ(footprints.size, 1);
  EXPECT_EQ(footprints[0].polygons.size, 0);
}

TEST_F(CarvingIndexTest, CollinearCutPointsMakeAFootprintWithoutEffect) {
  NavigationTileBlob blob = NavigationSquareGridTile(0, 0, 4.0f, 1);
  Index(blob);
  // Narrower than the weld tolerance: the cut points weld onto one line.
  ASSERT_TRUE(Footprints(TestBoxShape({2, 0.5f, 2}, {0.002f, 1, 1}), 0.1f, 0.0f));
  // The hull is still built, as Footprints checks; it is the footprint that ends up with neither
  // polygons nor planes.
  ASSERT_EQ(footprints.size, 1);
  EXPECT_EQ(footprints[0].polygons.size, 0);
  EXPECT_EQ(footprints[0].planes.size, 0);
}

TEST_F(CarvingIndexTest, EveryOverlappedPolygonIsInExactlyOneFootprintOnce) {
  std::mt19937 random(1235);
  std::uniform_real_distribution<float> position(0.0f, 4.0f), size(0.05f, 1.2f);
  // Twelve of the sixteen cells are filled. The gaps let one obstacle reach cells that are not
  // joined under it, so a trial can give several footprints.
  NavigationTileBlob blob = NavigationCellTile(0, 0, 4, 1.0f,
                                               {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {3, 1}, {0, 2}, {1, 2},
                                                {3, 2}, {0, 3}, {2, 3}, {3, 3}});
  Index(blob);
  size_t listed = 0;
  for (int trial = 0; trial < 200; ++trial) {
    // Clears the last trial's footprints, which would otherwise be counted again.
    DestroyFootprints(footprints);
    const CarvingShape shape =
        trial % 2 == 0 ? TestBoxShape({position(random), 0.3f, position(random)}, {size(random), 0.5f, size(random)})
                       : TestCylinderShape({position(random), 0.3f, position(random)}, size(random), 0.6f);
    const MinMaxBox box = TestQueryBox(shape, centre, 0.1f, 0.1f);
    // The result is ignored because a small shape may fall wholly into a gap.
    Footprints(shape, 0.1f, 0.1f);
    // A multiset keeps repeats, so a polygon listed twice, in one footprint or across two, shows
    // as a count above 1.
    std::multiset<int32_t> seen;
    for (const ObstacleFootprint& footprint : footprints)
      for (int32_t p : footprint.polygons) seen.insert(p);
    listed += seen.size();
    for (int32_t p : seen) {
      EXPECT_EQ(seen.count(p), 1u) << trial;
      EXPECT_TRUE(IntersectMinMaxBoxes(box, PolygonBoundsFromDetail(index, p))) << trial;
    }
  }
  // Keeps the loop from passing on empty lists: the 200 trials have to list more than one polygon
  // each on average.
  EXPECT_GT(listed, 200u);
}

}  // namespace
