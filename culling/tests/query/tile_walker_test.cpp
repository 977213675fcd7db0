#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "culling/data/visibility_block_writer.h"
#include "culling/query/query_work_area.h"
#include "culling/query/tile_walker.h"
#include "culling/tests/support/loaded_block.h"

namespace {

// Records the start cells and keeps the pending lists as plain linked nodes.
class RecordingNodes : public TileWalkerNodes {
 public:
  struct Node {
    int32_t tile, cell;
    uint16_t next;
  };
  void ClearCellMap() override {}
  bool AddStartNode(int32_t tile, int32_t cell, uint16_t* head) override {
    for (uint16_t n = *head; n != 0; n = nodes[n].next) {
      if (nodes[n].cell == cell) return true;
    }
    starts.emplace_back(tile, cell);
    return Push(tile, cell, head) >= 0;
  }
  int32_t FindPendingNode(uint16_t* head, int32_t tile, int32_t cell, int32_t* found) override {
    for (uint16_t n = *head; n != 0; n = nodes[n].next) {
      if (nodes[n].cell == cell) {
        *found = 2;
        return n;
      }
    }
    *found = 0;
    return Push(tile, cell, head);
  }
  int32_t Push(int32_t tile, int32_t cell, uint16_t* head) {
    nodes.push_back({tile, cell, *head});
    *head = static_cast<uint16_t>(nodes.size() - 1);
    return *head;
  }
  bool CellListsObject(int32_t tile, int32_t cell, int32_t object) override {
    for (const Listing& l : listings) {
      if (l.tile == tile && l.cell == cell && l.object == object) return true;
    }
    return false;
  }
  struct Listing {
    int32_t tile, cell, object;
  };
  std::vector<Listing> listings;
  std::vector<Node> nodes{{-1, -1, 0}};
  std::vector<std::pair<int32_t, int32_t>> starts;
};

ViewState OpenView(float x, float y, float z) {
  ViewState view;
  ResetViewState(&view);
  for (int k = 0; k < 6; ++k) {
    view.planes[k][0] = view.planes[k][1] = view.planes[k][2] = 0.0f;
    view.planes[k][3] = 1.0f;
  }
  view.planes[0][2] = 1e-3f;  // a view direction along +z
  view.eye[0] = x;
  view.eye[1] = y;
  view.eye[2] = z;
  return view;
}

StartRegion PointRegion(const float* p) {
  StartRegion region{};
  region.kind = StartRegionKind::kPoint;
  std::copy(p, p + 3, region.point);
  return region;
}

struct Walk {
  explicit Walk(const BlockWriterLayout& layout) : loaded(layout) {
    EXPECT_NE(loaded.block, nullptr);
    walker = std::make_unique<TileWalker>();
    walker->Bind(loaded.block);
  }
  LoadedVisibilityBlock loaded;
  std::unique_ptr<TileWalker> walker;
  RecordingNodes nodes;
};

TEST(TileWalkerTest, AnEyeOnATileBoundaryStartsInBothTiles) {
  Walk walk(MakeTwoCellLayout(2));
  const ViewState view = OpenView(5.0f, 1.0f, 1.0f);
  ASSERT_TRUE(walk.walker->Search(&view, PointRegion(view.eye), &walk.nodes, -1, 0.0f));
  std::sort(walk.nodes.starts.begin(), walk.nodes.starts.end());
  EXPECT_EQ(walk.nodes.starts, (std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {2, 0}}));
  EXPECT_TRUE(walk.walker->TileOpen(1));
  EXPECT_TRUE(walk.walker->TileOpen(2));
  EXPECT_EQ(walk.walker->status, 0);
}

TEST(TileWalkerTest, QuadrilateralAgainstBoxes) {
  const float min[3] = {0, 0, 0}, max[3] = {1, 1, 1};
  struct Case {
    float q[4][3];
    bool touches;
  } cases[] = {
      {{{0.5f, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, {2, 2, 0.5f}, {0.5f, 2, 0.5f}}, true},           // a corner inside
      {{{-1, -1, 2}, {2, -1, 2}, {2, 2, 2}, {-1, 2, 2}}, false},                               // all above
      {{{-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, {2, 0.6f, 0.5f}, {-1, 0.6f, 0.5f}}, true},          // an edge crosses
      {{{-5, -5, 0.5f}, {5, -5, 0.5f}, {5, 5, 0.5f}, {-5, 5, 0.5f}}, true},                    // box inside the face
      {{{3.5f, 0, 0}, {0, 3.5f, 0}, {0, 0, 3.5f}, {2, -0.5f, 2}}, false},                      // beyond the corner
      {{{-5, -5, 0.5f}, {5, -5, 1.0f}, {5, 5, 1.0f}, {-5, 5, 0.5f}}, true},                    // tilted, crossing
  };
  for (const Case& c : cases) EXPECT_EQ(QuadrilateralTouchesBox(c.q, min, max), c.touches) << c.q[0][0];

  // Through the search: a near quadrilateral with no corner in either tile still finds both.
  Walk walk(MakeTwoCellLayout(2));
  const ViewState view = OpenView(7.0f, 1.0f, 1.0f);
  StartRegion region{};
  region.kind = StartRegionKind::kQuadrilateral;
  const float corners[4][3] = {{-5, -5, 3}, {15, -5, 3}, {15, 15, 3}, {-5, 15, 3}};
  std::copy(&corners[0][0], &corners[0][0] + 12, &region.corners[0][0]);
  ASSERT_TRUE(walk.walker->Search(&view, region, &walk.nodes, -1, 0.0f));
  std::sort(walk.nodes.starts.begin(), walk.nodes.starts.end());
  EXPECT_EQ(walk.nodes.starts, (std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {2, 0}}));
}

TEST(TileWalkerTest, ATouchedTileWithoutDescriptorsIsNotSupported) {
  BlockWriterLayout layout = MakeTwoCellLayout(2);
  layout.tiles[1].hasDescriptors = false;
  Walk walk(layout);
  const ViewState view = OpenView(1.0f, 1.0f, 1.0f);
  walk.walker->Search(&view, PointRegion(view.eye), &walk.nodes, -1, 0.0f);
  EXPECT_EQ(walk.walker->status, kCullingStatusNotSupported);
  EXPECT_TRUE(walk.nodes.starts.empty());
}

TEST(TileWalkerTest, ATreeNeedingMoreThanTheSlotsFails) {
  BlockWriterLayout layout = MakeTwoCellLayout(2);
  layout.tiles.clear();
  layout.top.codes.assign(8191, 3);
  for (int i = 0; i < 4095; ++i) layout.top.codes[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 3);
  layout.top.splits.clear();
  layout.top.leafValues.assign(4096, 0);
  Walk walk(layout);
  const ViewState view = OpenView(1.0f, 1.0f, 1.0f);
  StartRegion any{};
  any.kind = StartRegionKind::kAny;
  EXPECT_FALSE(walk.walker->Search(&view, any, &walk.nodes, -1, 0.0f));
  EXPECT_EQ(walk.walker->status, kCullingStatusOutOfScratch);
  int32_t tile = -1;
  EXPECT_EQ(walk.walker->NextTile(&tile), 0);
}

TEST(TileWalkerTest, TheTileOnTheEyesSideComesFirstAndPoppedTilesClose) {
  for (float eyeX : {4.0f, 6.0f}) {
    Walk walk(MakeTwoCellLayout(2));
    const ViewState view = OpenView(eyeX, 1.0f, 1.0f);
    StartRegion region{};
    region.kind = StartRegionKind::kBox;
    const float min[3] = {4, 0.5f, 0.5f}, max[3] = {6, 1.5f, 1.5f};
    std::copy(min, min + 3, region.min);
    std::copy(max, max + 3, region.max);
    ASSERT_TRUE(walk.walker->Search(&view, region, &walk.nodes, -1, 0.0f));
    const int32_t nearTile = eyeX < 5.0f ? 1 : 2, farTile = 3 - nearTile;
    int32_t tile = -1;
    const int32_t first = walk.walker->NextTile(&tile);
    ASSERT_NE(first, 0);
    EXPECT_EQ(tile, nearTile);
    // The pending lists are reachable from the tile numbers.
    int32_t slot = 0, found = -1;
    EXPECT_GT(walk.walker->FindPending(farTile, 0, &slot, &found, &walk.nodes), 0);
    EXPECT_EQ(found, 2);
    EXPECT_GT(walk.walker->FindPending(nearTile, 0, &slot, &found, &walk.nodes), 0);
    EXPECT_EQ(slot, first);
    EXPECT_EQ(found, 2);
    EXPECT_EQ(walk.walker->FindPending(0, 0, &slot, &found, &walk.nodes), -1);  // the root is no tile
    // The traversal empties the list; the next call pops the tile and closes it.
    walk.walker->slots[first] = 0;
    const int32_t second = walk.walker->NextTile(&tile);
    ASSERT_NE(second, 0);
    EXPECT_EQ(tile, farTile);
    EXPECT_FALSE(walk.walker->TileOpen(nearTile));
    EXPECT_TRUE(walk.walker->TileOpen(farTile));
    walk.walker->slots[second] = 0;
    EXPECT_EQ(walk.walker->NextTile(&tile), 0);
    EXPECT_FALSE(walk.walker->TileOpen(farTile));
  }
}

TEST(TileWalkerTest, ByStartObjectTheFirstTouchedCellListingItStarts) {
  // Tile 1 (x 0..5) has two cells, x below and above 2.5; the object is listed in cells 0 and 1.
  BlockWriterLayout layout = MakeTwoCellLayout(2);
  BlockWriterTile& tile = layout.tiles[1];
  tile.cellCount = 2;
  tile.descriptors.resize(2, tile.descriptors[0]);
  tile.descriptors[0].boxMax[0] = 32767;
  tile.descriptors[1].boxMin[0] = 32768;
  struct Case {
    float min, max;
    int32_t cell;  // -1: none
  } cases[] = {{0.5f, 1.0f, 0}, {3.0f, 4.0f, 1}, {1.0f, 4.0f, 0}, {5.5f, 6.0f, -1}};
  for (const Case& c : cases) {
    Walk walk(layout);
    walk.nodes.listings = {{1, 0, 9}, {1, 1, 9}, {2, 0, 8}};
    const ViewState view = OpenView(1.0f, 1.0f, 1.0f);
    StartRegion region{};
    region.kind = StartRegionKind::kBox;
    const float min[3] = {c.min, 1, 1}, max[3] = {c.max, 2, 2};
    std::copy(min, min + 3, region.min);
    std::copy(max, max + 3, region.max);
    ASSERT_TRUE(walk.walker->Search(&view, region, &walk.nodes, 9, 0.0f));
    if (c.cell < 0) {
      EXPECT_TRUE(walk.nodes.starts.empty());
    } else {
      EXPECT_EQ(walk.nodes.starts, (std::vector<std::pair<int32_t, int32_t>>{{1, c.cell}})) << c.min;
    }
  }
}

TEST(TileWalkerTest, FarTilesBeyondTheDistanceLimitStayClosedButOpen) {
  // A root inner node with tile data and a limit of 1: from far away the subtree is not visited,
  // and the root's node is marked open.
  BlockWriterLayout layout = MakeTwoCellLayout(2);
  layout.tiles[0].present = true;
  layout.tiles[0].hasDescriptors = false;
  for (int axis = 0; axis < 3; ++axis) layout.tiles[0].max[axis] = 10.0f;
  layout.topDistanceLimits = {1.0f, 100.0f, 100.0f};
  Walk walk(layout);
  const ViewState view = OpenView(50.0f, 5.0f, 5.0f);
  ASSERT_TRUE(walk.walker->Search(&view, PointRegion(view.eye), &walk.nodes, -1, 2.0f));
  EXPECT_TRUE(walk.walker->TileOpen(0));
  EXPECT_FALSE(walk.walker->TileOpen(1));
  EXPECT_FALSE(walk.walker->TileOpen(2));
  // Without the distance scale both tiles are reached.
  ASSERT_TRUE(walk.walker->Search(&view, PointRegion(view.eye), &walk.nodes, -1, 0.0f));
  EXPECT_TRUE(walk.walker->TileOpen(1));
  EXPECT_TRUE(walk.walker->TileOpen(2));
}

}  // namespace
