// Polygon carving: cutting by a footprint's outline, filling the remainder, merging pieces, the
// clean-up (collapse, repeated and unused vertices, neighbours) and the area a footprint removes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "navigation/carving/carved_polygon_set.h"
#include "navigation/carving/carving_constants.h"
#include "navigation/carving/obstacle_footprints.h"
#include "navigation/carving/tile_blob_view.h"
#include "navigation/carving/tile_detail_index.h"
#include "navigation/tests/carving/carving_test_support.h"
#include "navigation/core/navigation_geometry.h"
#include "navigation/tests/core/navigation_test_tiles.h"

namespace {

// A footprint of one polygon whose outline is the clockwise outline given (relative to C).
ObstacleFootprint OutlineFootprint(const std::vector<HullPoint2D>& outline, int32_t polygon) {
  ObstacleFootprint footprint{};
  footprint.planes.Resize(static_cast<int32_t>(outline.size()));
  EdgePlanesOfOutline2D(footprint.planes.data, outline.data(), static_cast<int32_t>(outline.size()), 0.0f);
  footprint.polygons.Push(polygon);
  return footprint;
}

CarvedPiece Piece(std::vector<Float3> points) {
  CarvedPiece piece{};
  for (const Float3& p : points) piece.points[piece.count++] = p;
  return piece;
}

class PolygonCarvingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(set.Init(1e-3f)); }
  void TearDown() override {
    set.Destroy();
    DestroyFootprints(footprints);
    EXPECT_EQ(CountingNavigationHooks::LiveBlocks(), 0);
  }
  void AddSquare(float x0, float z0, float x1, float z1) {
    const int32_t numbers[4] = {set.WeldVertex({x0, 0, z0}), set.WeldVertex({x0, 0, z1}), set.WeldVertex({x1, 0, z1}),
                                set.WeldVertex({x1, 0, z0})};
    ASSERT_TRUE(set.AddPolygon(numbers, 4, 0, set.polygons.size));
  }
  CountingNavigationHooks hooks;
  CarvedPolygonSet set;
  ObstacleFootprintList footprints;
};

TEST_F(PolygonCarvingTest, APolygonInsideTheFootprintDisappears) {
  AddSquare(0, 0, 1, 1);
  footprints.Push(OutlineFootprint({{-1, -1}, {-1, 2}, {2, 2}, {2, -1}}, 0));
  bool cut = false;
  ASSERT_TRUE(set.CarveFootprints(footprints, cut));
  EXPECT_TRUE(cut);
  EXPECT_EQ(set.polygons.size, 0);
}

TEST_F(PolygonCarvingTest, APolygonOutsideOneOutlinePlaneIsNotCut) {
  AddSquare(0, 0, 1, 1);
  // The outline's right side (x = -0.01 - 2 tolerances) leaves the whole square outside.
  footprints.Push(OutlineFootprint({{-2, -1}, {-2, 2}, {-0.003f, 2}, {-0.003f, -1}}, 0));
  bool cut = true;
  ASSERT_TRUE(set.CarveFootprints(footprints, cut));
  EXPECT_FALSE(cut);
  ASSERT_EQ(set.polygons.size, 1);
  EXPECT_EQ(set.polygons[0].pieceFlag, 0);
}

TEST_F(PolygonCarvingTest, ACutKeepsTheRemainderAsConvexPiecesOfTheSource) {
  AddSquare(0, 0, 2, 2);
  AddSquare(2, 0, 4, 2);
  // A square hole in the first polygon's middle.
  footprints.Push(OutlineFootprint({{0.5f, 0.5f}, {0.5f, 1.5f}, {1.5f, 1.5f}, {1.5f, 0.5f}}, 0));
  bool cut = false;
  ASSERT_TRUE(set.CarveFootprints(footprints, cut));
  ASSERT_TRUE(cut);
  EXPECT_NEAR(TestPolygonSetArea(set), 8.0 - 1.0, 1e-5);
  EXPECT_EQ(set.polygons[0].pieceFlag, 0);  // the untouched square moved to the front
  EXPECT_EQ(set.sources[0], 1);
  for (int32_t p = 1; p < set.polygons.size; ++p) {
    EXPECT_EQ(set.polygons[p].pieceFlag, 1);
    EXPECT_EQ(set.sources[p], 0);
    EXPECT_LE(set.polygons[p].vertexCount, 6);
    float points[18];
    for (int32_t k = 0; k < set.polygons[p].vertexCount; ++k)
      std::memcpy(points + 3 * k, &set.vertices[set.polygons[p].vertices[k]].x, 12);
    EXPECT_TRUE(IsConvexPolygon2D(points, set.polygons[p].vertexCount));
  }
}

TEST_F(PolygonCarvingTest, MergingJoinsConvexPairsAlongEqualEdgesUpToSixVertices) {
  const CarvedPiece a = Piece({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}});
  const CarvedPiece b = Piece({{1, 0, 0}, {0, 0, 1}, {1, 0, 1}});
  CarvedPiece merged{};
  ASSERT_TRUE(TryMergePair(a, b, merged));
  EXPECT_EQ(merged.count, 4);
  // An edge equal only up to rounding does not merge.
  const CarvedPiece nearly = Piece({{1, 0, 0}, {0, 0, 1.0000001f}, {1, 0, 1}});
  EXPECT_FALSE(TryMergePair(a, nearly, merged));
  // A pentagon and a quadrilateral would give 7 vertices.
  const CarvedPiece pentagon = Piece({{0, 0, 0}, {-1, 0, 1}, {0, 0, 2}, {1, 0, 2}, {1, 0, 0}});
  const CarvedPiece quad = Piece({{1, 0, 0}, {1, 0, 2}, {2, 0, 1.5f}, {2, 0, 0.5f}});
  EXPECT_FALSE(TryMergePair(pentagon, quad, merged));
  // MergePieces folds the two triangles and leaves the far one.
  CarvingArray<CarvedPiece> pieces;
  pieces.Push(a);
  pieces.Push(Piece({{5, 0, 5}, {5, 0, 6}, {6, 0, 5}}));
  pieces.Push(b);
  MergePieces(pieces);
  ASSERT_EQ(pieces.size, 2);
  EXPECT_EQ(pieces[0].count, 4);
  pieces.Free();
}

TEST_F(PolygonCarvingTest, CleanupDropsRepeatedVerticesAndPolygonsLeftWithTwo) {
  for (float x : {0.0f, 1.0f, 2.0f}) set.AddVertex({x, 0, x == 1.0f ? 1.0f : 0.0f});
  const int32_t repeated[4] = {0, 1, 1, 2}, twice[3] = {0, 1, 1}, wrapped[4] = {0, 1, 2, 0};
  ASSERT_TRUE(set.AddPolygon(repeated, 4, 0, 0));
  ASSERT_TRUE(set.AddPolygon(twice, 3, 0, 1));
  ASSERT_TRUE(set.AddPolygon(wrapped, 4, 0, 2));
  set.RemoveRepeatedVertices();
  ASSERT_EQ(set.polygons.size, 2);
  EXPECT_EQ(set.polygons[0].vertexCount, 3);
  EXPECT_EQ(set.polygons[1].vertexCount, 3);
  EXPECT_EQ(set.sources[1], 2);
}

// A thin sliver whose short edge joins vertices 1 and 4: collapsing it merges 1 into 4, so the
// pentagon beside it repeats a vertex, which the clean-up drops.
TEST_F(PolygonCarvingTest, CollapsingASliverLeavesNoRepeatedOrUnusedVertex) {
  const Float3 points[] = {{0, 0, 0}, {0, 0, 2}, {2, 0, 2}, {2, 0, 0}, {0.0005f, 0, 2}, {5, 0, 5}, {0.0002f, 0, 2.5f}};
  for (const Float3& p : points) set.AddVertex(p);
  const int32_t pentagon[5] = {0, 1, 4, 2, 3}, sliver[3] = {1, 4, 6};
  ASSERT_TRUE(set.AddPolygon(pentagon, 5, 0, 0));
  ASSERT_TRUE(set.AddPolygon(sliver, 3, 1, 0));
  ASSERT_TRUE(set.Cleanup());
  ASSERT_EQ(set.polygons.size, 1);
  EXPECT_EQ(set.polygons[0].vertexCount, 4);
  // Every vertex is used and numbered by first use (vertex 5 was used by nothing, 6 only by the
  // sliver).
  ASSERT_EQ(set.vertices.size, 4);
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(set.polygons[0].vertices[k], k);
  EXPECT_FLOAT_EQ(set.vertices[3].x, 2.0f);
  EXPECT_FLOAT_EQ(set.vertices[3].z, 0.0f);
}

TEST_F(PolygonCarvingTest, APieceAndAnUntouchedPolygonSharingAnEdgeLinkEachOther) {
  AddSquare(0, 0, 1, 1);
  AddSquare(1, 0, 2, 1);
  // Cut the right half of the second square away; the piece keeps the shared edge x = 1.
  footprints.Push(OutlineFootprint({{1.5f, -1}, {1.5f, 2}, {3, 2}, {3, -1}}, 1));
  bool cut = false;
  ASSERT_TRUE(set.CarveFootprints(footprints, cut));
  ASSERT_TRUE(cut);
  ASSERT_TRUE(set.Cleanup());
  ASSERT_EQ(set.polygons.size, 2);
  const CarvedPolygon& square = set.polygons[0];
  const CarvedPolygon& piece = set.polygons[1];
  EXPECT_EQ(piece.pieceFlag, 1);
  EXPECT_EQ(square.neighbours[2], 2);  // the square's edge 2 runs along x = 1
  int32_t links = 0;
  for (int32_t k = 0; k < piece.vertexCount; ++k) links += piece.neighbours[k] == 1 ? 1 : 0;
  EXPECT_EQ(links, 1);
  // Numbered by first use: the square's four vertices come first.
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(square.vertices[k], k);
}

// Trap of the remainder fill: for seeded random boxes and cylinders on a tile of 4 x 4 unit squares
// (and on one square of the whole tile, where cuts hold many points), what the carving keeps plus
// what the footprint covers is the whole tile.
class PolygonCarvingAreaTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(PolygonCarvingAreaTest, CarvedAreaPlusFootprintAreaIsTheTileArea) {
  CountingNavigationHooks hooks;
  NavigationTileBlob blob = NavigationSquareGridTile(0, 0, 4.0f, GetParam());
  TileBlobView view;
  ASSERT_TRUE(ParseTileBlob(blob.data(), static_cast<size_t>(blob.size()), &view));
  const Float3 centre = TestTileCentre(*view.header);
  TileDetailIndex index;
  ASSERT_TRUE(BuildTileDetailIndex(index, view, centre));
  std::mt19937 random(10235 + GetParam());
  std::uniform_real_distribution<float> position(-0.5f, 4.5f), size(0.05f, 1.5f), angle(0.0f, 6.2831853f);
  int32_t carved = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const float r = angle(random);
    const CarvingShape shape =
        trial % 2 == 0
            ? TestBoxShape({position(random), 0.2f, position(random)}, {size(random), 0.5f, size(random)},
                           {std::cos(r), 0, std::sin(r)}, {0, 1, 0}, {-std::sin(r), 0, std::cos(r)})
            : TestCylinderShape({position(random), 0.2f, position(random)}, size(random), 0.7f);
    ObstacleHull hull;
    ObstacleFootprintList footprints;
    ASSERT_TRUE(TestBuildHull(hull, shape, centre, 0.1f, 0.1f));
    bool outOfMemory = false;
    FindObstacleFootprints(footprints, hull, TestQueryBox(shape, centre, 0.1f, 0.1f), index, view, outOfMemory);
    ASSERT_FALSE(outOfMemory);
    // The footprint's area: the tile square clipped by its outline planes (one patch on this tile).
    double footprintArea = 0.0;
    for (const ObstacleFootprint& footprint : footprints) {
      if (footprint.polygons.size == 0) continue;
      CarvingArray<Float3> square, scratch;
      for (const Float3& p : {Float3{-2, 0, -2}, Float3{-2, 0, 2}, Float3{2, 0, 2}, Float3{2, 0, -2}}) square.Push(p);
      ASSERT_TRUE(ClipPolygonByPlanes(square, footprint.planes.data, footprint.planes.size, scratch));
      for (int32_t k = 2; k < square.size; ++k)
        footprintArea += 0.5 * ((static_cast<double>(square[k].x) - square[0].x) * (square[k - 1].z - square[0].z) -
                                (static_cast<double>(square[k - 1].x) - square[0].x) * (square[k].z - square[0].z));
      square.Free();
      scratch.Free();
    }
    CarvedPolygonSet set;
    ASSERT_TRUE(set.Init(1e-6f));
    ASSERT_TRUE(LoadTileIntoSet(centre, view, set));
    bool cut = false;
    ASSERT_TRUE(set.CarveFootprints(footprints, cut));
    carved += cut ? 1 : 0;
    EXPECT_NEAR(TestPolygonSetArea(set) + footprintArea, 16.0, 1e-4) << trial;
    set.Destroy();
    DestroyFootprints(footprints);
    hull.Free();
  }
  EXPECT_GT(carved, 150);
  index.Destroy();
  EXPECT_EQ(CountingNavigationHooks::LiveBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(SquaresPerSide, PolygonCarvingAreaTest, ::testing::Values(4, 1));

}  // namespace
