// The neighbour grid's buckets, single-cell and spiral queries, and the wall cache's bounded order.
#include <gtest/gtest.h>

#include <vector>

#include "navigation/crowd/neighbour_grid.h"
#include "navigation/tests/core/navigation_test_tiles.h"

namespace {

class NeighbourGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    grid_ = NeighbourHashGrid::Create();
    ASSERT_NE(grid_, nullptr);
    ASSERT_TRUE(grid_->Initialise(64));
    grid_->Clear(1.0f, 1.0f);
  }
  void TearDown() override {
    NeighbourHashGrid::Destroy(grid_);
    EXPECT_EQ(CountingNavigationHooks::LiveBlocks(), 0);
  }
  std::vector<uint16_t> Collect(float minX, float minZ, float maxX, float maxZ) const {
    std::vector<uint16_t> ids(64);
    ids.resize(static_cast<size_t>(grid_->CollectItems(minX, minZ, maxX, maxZ, ids.data(), 64)));
    return ids;
  }
  CountingNavigationHooks hooks_;
  NeighbourHashGrid* grid_ = nullptr;
};

TEST(NeighbourGridBucketTest, CellsHashIntoTheirBuckets) {
  EXPECT_EQ(NeighbourGridBucket(0, 0, 1024), 0u);
  EXPECT_EQ(NeighbourGridBucket(1, 0, 1024), 93u);
  EXPECT_EQ(NeighbourGridBucket(0, 1, 1024), 159u);
  // Negative cells wrap in 32 bits rather than overflow.
  EXPECT_EQ(NeighbourGridBucket(-1, 0, 1024), static_cast<uint32_t>(-73856093) & 1023u);
}

TEST_F(NeighbourGridTest, PoolAndBucketSizes) {
  EXPECT_EQ(grid_->PoolSize, 64);
  EXPECT_EQ(grid_->BucketCount, 64);
  ASSERT_TRUE(grid_->Initialise(70000));
  EXPECT_EQ(grid_->PoolSize, 65535);
  EXPECT_EQ(grid_->BucketCount, 65536);
}

TEST_F(NeighbourGridTest, OneCellQueryKeepsRepeatsAndSkipsOtherCellsOfTheBucket) {
  grid_->InsertItem(7, 0.2f, 0.2f, 0.3f, 0.3f);
  grid_->InsertItem(7, 0.5f, 0.5f, 0.6f, 0.6f);
  grid_->InsertItem(9, 0.1f, 0.1f, 0.2f, 0.2f);
  // Cell (64, 0) shares bucket 0 with (0, 0) in a table of 64: it must not be reported.
  grid_->InsertItem(11, 64.5f, 0.5f, 64.6f, 0.6f);
  EXPECT_EQ(Collect(0.4f, 0.4f, 0.45f, 0.45f), (std::vector<uint16_t>{9, 7, 7}));
}

TEST_F(NeighbourGridTest, RectangleWalksTheSpiralAndSkipsCellsOutsideIt) {
  // One item per cell of x -1..1, z 0..2; id = 10 * (x + 1) + z.
  for (int x = -1; x <= 1; ++x)
    for (int z = 0; z <= 2; ++z)
      grid_->InsertItem(static_cast<uint16_t>(10 * (x + 1) + z), x + 0.4f, z + 0.4f, x + 0.6f, z + 0.6f);
  // Cells x 0..1, z 0..2 (2 x 3): a 3 x 3 spiral around (0, 1); column x = -1 is skipped, x = 1
  // covered; nearest first.
  const std::vector<uint16_t> expected = {11, 21, 22, 12, 10, 20};
  EXPECT_EQ(Collect(0.1f, 0.1f, 1.9f, 2.9f), expected);
  // A full output stops at the maximum with the nearest ones.
  std::vector<uint16_t> ids(3);
  ASSERT_EQ(grid_->CollectItems(0.1f, 0.1f, 1.9f, 2.9f, ids.data(), 3), 3);
  EXPECT_EQ(ids, (std::vector<uint16_t>{11, 21, 22}));
  // An item over several cells is reported once.
  grid_->Clear(1.0f, 1.0f);
  grid_->InsertItem(5, 0.5f, 0.5f, 2.5f, 1.5f);
  EXPECT_EQ(Collect(0.0f, 0.0f, 2.9f, 1.9f), (std::vector<uint16_t>{5}));
}

TEST_F(NeighbourGridTest, FullPoolLeavesLaterItemsOut) {
  grid_->InsertItem(1, 0.0f, 0.0f, 7.5f, 7.5f);  // 64 cells fill the pool
  EXPECT_EQ(grid_->ItemsUsed, 64);
  grid_->InsertItem(2, 0.5f, 0.5f, 0.6f, 0.6f);
  EXPECT_EQ(Collect(0.5f, 0.5f, 0.6f, 0.6f), (std::vector<uint16_t>{1}));
}

TEST(WallSegmentCacheTest, KeepsTheEightNearestInOrder) {
  WallSegmentCache cache;
  cache.Reset();
  float segment[6] = {0, 0, 0, 1, 0, 0};
  for (int i = 1; i <= 8; ++i) {
    segment[0] = static_cast<float>(i);
    cache.InsertSegment(static_cast<float>(i), segment);
  }
  segment[0] = 9.0f;
  cache.InsertSegment(9.0f, segment);  // farther than all eight: dropped
  ASSERT_EQ(cache.Count, 8);
  EXPECT_FLOAT_EQ(cache.Segments[7].DistanceSq, 8.0f);
  segment[0] = 0.5f;
  cache.InsertSegment(0.5f, segment);  // nearer: first, the farthest pushed out
  ASSERT_EQ(cache.Count, 8);
  EXPECT_FLOAT_EQ(cache.Segments[0].DistanceSq, 0.5f);
  EXPECT_FLOAT_EQ(cache.Segments[0].Start[0], 0.5f);
  for (int i = 1; i < 8; ++i) EXPECT_FLOAT_EQ(cache.Segments[i].DistanceSq, static_cast<float>(i));
  segment[0] = 3.5f;
  cache.InsertSegment(3.5f, segment);
  EXPECT_FLOAT_EQ(cache.Segments[4].DistanceSq, 3.5f);
  EXPECT_FLOAT_EQ(cache.Segments[7].DistanceSq, 6.0f);
}

}  // namespace
