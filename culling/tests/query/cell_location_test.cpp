#include <gtest/gtest.h>

#include "culling/data/visibility_block_writer.h"
#include "culling/query/cell_location.h"
#include "culling/query/query_work_area.h"
#include "culling/tests/support/loaded_block.h"

namespace {

CellLocation Locate(const BlockWriterLayout& layout, float x, float y, float z) {
  LoadedVisibilityBlock loaded(layout);
  EXPECT_NE(loaded.block, nullptr);
  QueryWorkArea* area = CreateWorkArea(loaded.block, nullptr, nullptr);
  const float point[3] = {x, y, z};
  const CellLocation found = LocateCell(area, point);
  DestroyWorkArea(area);
  return found;
}

// Tile 1 is x 0..5 (leaf value: cell 0), tile 2 is x 5..10 (a plane tree: cell 0 below y = 9, no
// cell above).
TEST(CellLocationTest, PointsOfTheTwoTileBlock) {
  const BlockWriterLayout layout = MakeTwoCellLayout(4);
  struct Case {
    float x, y, z;
    int32_t tile, cell;
  } cases[] = {
      {5.0f, 1.0f, 1.0f, 2, 0},     // on the top split: the upper child
      {4.99f, 1.0f, 1.0f, 1, 0},
      {0.0f, 0.0f, 0.0f, 1, 0},     // on the world box's boundary: inside
      {10.0f, 5.0f, 10.0f, 2, 0},
      {-0.01f, 1.0f, 1.0f, -1, -1}, // outside
      {3.0f, 10.5f, 1.0f, -1, -1},
      {7.0f, 9.5f, 1.0f, -1, -1},   // the plane tree's side without a cell
      {7.0f, 8.5f, 1.0f, 2, 0},
  };
  for (const Case& c : cases) {
    const CellLocation found = Locate(layout, c.x, c.y, c.z);
    EXPECT_EQ(found.tile, c.tile) << c.x << "," << c.y << "," << c.z;
    EXPECT_EQ(found.cell, c.cell) << c.x << "," << c.y << "," << c.z;
  }
}

TEST(CellLocationTest, DamagedLeavesAndPlaneTreesGiveNoCell) {
  BlockWriterLayout allOnes = MakeTwoCellLayout(2);
  allOnes.tiles[1].index.leafValues = {15};  // every bit of the 4-bit value
  BlockWriterLayout beyondCount = MakeTwoCellLayout(2);
  beyondCount.tiles[1].index.leafValues = {3};  // the tile has one cell
  BlockWriterLayout looping = MakeTwoCellLayout(2);
  looping.tiles[2].splitNodes = {{0, false, false, 1, 1}, {0, false, false, 0, 0}};
  BlockWriterLayout noTileIndex = MakeTwoCellLayout(2);
  noTileIndex.tiles[1].index.codes.clear();
  for (const BlockWriterLayout* layout : {&allOnes, &beyondCount, &noTileIndex}) {
    const CellLocation found = Locate(*layout, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(found.tile, -1);
    EXPECT_EQ(found.cell, -1);
  }
  EXPECT_EQ(Locate(looping, 7.0f, 1.0f, 1.0f).cell, -1);
}

TEST(CellLocationTest, DeeperTileTreeWithMidpointsAndValuesAcrossWords) {
  BlockWriterLayout layout = MakeTwoCellLayout(2);
  BlockWriterTile& tile = layout.tiles[1];
  tile.cellCount = 8;
  tile.descriptors.resize(8, tile.descriptors[0]);
  // Root splits x at 2 (explicit), its lower child splits y at the middle (5); 13-bit values, the
  // third straddling the first word boundary.
  tile.index.codes = {0, 1, 3, 3, 3};
  tile.index.splits = {2.0f};
  tile.index.leafWidth = 13;
  tile.index.leafValues = {5, 6, 7};
  struct Case {
    float x, y;
    int32_t cell;
  } cases[] = {{3.0f, 1.0f, 5}, {2.0f, 1.0f, 5}, {1.0f, 4.0f, 6}, {1.0f, 5.0f, 7}, {1.0f, 9.0f, 7}};
  for (const Case& c : cases) {
    const CellLocation found = Locate(layout, c.x, c.y, 1.0f);
    EXPECT_EQ(found.tile, 1);
    EXPECT_EQ(found.cell, c.cell) << c.x << "," << c.y;
  }
}

TEST(CellLocationTest, GlobalCellNumbers) {
  BlockWriterLayout layout = MakeTwoCellLayout(2);
  layout.tiles[2].hasDescriptors = false;
  LoadedVisibilityBlock loaded(layout);
  ASSERT_NE(loaded.block, nullptr);
  EXPECT_EQ(GlobalCellNumber(BlockTileRecord(loaded.block, 1), 0), 0);
  EXPECT_EQ(GlobalCellNumber(BlockTileRecord(loaded.block, 2), 0), -1);
  EXPECT_EQ(BlockTileRecord(loaded.block, 0), nullptr);  // the root has no tile
}

}  // namespace
