#include "culling/query/cell_traversal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "culling/data/visibility_block_writer.h"
#include "culling/query/query_work_area.h"
#include "culling/tests/support/loaded_block.h"

namespace {

constexpr uint16_t Quantise(float value, float extent) {
  return static_cast<uint16_t>(value / extent * 65535.0f + 0.5f);
}

// One tile of cells in a row along x, each 10 units long; cell k joins cell k + 1 through its
// whole end face (gated through portal 0 where asked), and optionally back.
BlockWriterLayout RowLayout(int32_t cells, int32_t gatedAfter, bool backwards, bool wrongSides = false) {
  BlockWriterLayout layout;
  const float length = 10.0f * static_cast<float>(cells);
  layout.worldMax[0] = length;
  layout.worldMax[1] = layout.worldMax[2] = 10.0f;
  layout.portalUserIndices = {7};
  layout.top.codes = {3};
  layout.top.leafValues = {0};
  layout.tiles.resize(1);
  BlockWriterTile& tile = layout.tiles[0];
  tile.present = true;
  tile.min[0] = tile.min[1] = tile.min[2] = 0.0f;
  tile.max[0] = length;
  tile.max[1] = tile.max[2] = 10.0f;
  tile.cellCount = static_cast<uint32_t>(cells);
  // A chain of x splits at every cell boundary, its leaves the cells in order.
  tile.index.codes = {0};
  for (int32_t k = 1; k < cells; ++k) {
    tile.index.codes.push_back(3);
    tile.index.codes.push_back(k + 1 < cells ? 0 : 3);
    tile.index.splits.push_back(10.0f * static_cast<float>(k));
  }
  if (cells == 1) tile.index.codes = {3};
  tile.index.leafWidth = 8;
  for (int32_t k = 0; k < cells; ++k) tile.index.leafValues.push_back(static_cast<uint32_t>(k));
  for (int32_t k = 0; k < cells; ++k) {
    BlockWriterCellDescriptor d{static_cast<uint32_t>(tile.connections.size()), 0, 0, 0, static_cast<uint32_t>(k), 0,
                                {Quantise(10.0f * k, length), 0, 0}, {Quantise(10.0f * (k + 1), length), 65535, 65535}};
    auto face = [&](int32_t target, float x, bool positive) {
      BlockWriterConnection c{};
      c.target = 0;
      c.targetCell = static_cast<uint16_t>(target);
      c.targetPositive = positive != wrongSides;
      c.axis = 0;
      c.position = Quantise(x, length);
      c.lower1 = c.lower2 = 0;
      c.upper1 = c.upper2 = 65535;
      if (target == k + 1 && k == gatedAfter) {
        c.gated = true;
        c.gates = {0};
        c.vertexFloats = {x, 0, 0, x, 10, 10};
      }
      tile.connections.push_back(c);
      ++d.connectionCount;
    };
    if (k + 1 < cells) face(k + 1, 10.0f * (k + 1), true);
    if (backwards && k > 0) face(k - 1, 10.0f * k, false);
    tile.descriptors.push_back(d);
  }
  return layout;
}

// Looking along +x (or -x) from (eyeX, 5, 5) with a 90 degree field of view.
ViewState LookAlongX(float eyeX, float sign = 1.0f) {
  ViewDescription description;
  description.Reset();
  const float matrix[16] = {0,    sign, 0, -5 * sign,           0,    0, 1, -5,
                            sign, 0,    0, -sign * eyeX - 0.1f, sign, 0, 0, -sign * eyeX};
  const float eye[3] = {eyeX, 5, 5};
  description.SetTransform(matrix, eye, 0, 1);
  ViewState view;
  BuildViewState(&view, &description, nullptr, 0, 1, 0);
  return view;
}

class RecordingSink : public TraversedCellSink {
 public:
  void CullCell(const TraversedCell& cell) override {
    bool any = false;
    const CoveragePixelRect all{0, 0, 64, 64};
    if (cell.mask->bits != nullptr) any = CoverageMask::AnyInRect(*cell.mask, all);
    cells.push_back(cell.cell);
    if (!any) empty.push_back(cell.cell);
  }
  std::vector<int32_t> Sorted() const {
    std::vector<int32_t> s = cells;
    std::sort(s.begin(), s.end());
    return s;
  }
  std::vector<int32_t> cells;
  std::vector<int32_t> empty;
};

struct Traversal {
  Traversal(const BlockWriterLayout& layout, const uint32_t* portalBits) : loaded(layout) {
    area = CreateWorkArea(loaded.block, portalBits, nullptr);
    BeginQueryScratch(&scratch, area, kQueryFlagReportStatistics);
  }
  ~Traversal() {
    EndQueryScratch(&scratch);
    DestroyWorkArea(area);
  }
  int32_t Run(const ViewState& view, RecordingSink* sink, int32_t nodeCapacity = 1024) {
    CellTraversal traversal(&scratch, &view, nodeCapacity);
    const int32_t status = traversal.Run(sink, nullptr);
    traversal.Release();
    return status;
  }
  LoadedVisibilityBlock loaded;
  QueryWorkArea* area;
  QueryScratch scratch{};
};

TEST(CellTraversalTest, AClosedPortalHidesTheCellsBehindIt) {
  const BlockWriterLayout layout = RowLayout(3, 1, false);
  struct Case {
    const char* name;
    bool bound;
    uint32_t bits;
    std::vector<int32_t> cells;
  } cases[] = {
      {"portal closed", true, 0u, {0, 1}},
      {"portal open", true, 1u, {0, 1, 2}},
      {"no portal bits", false, 0u, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    Traversal t(layout, c.bound ? &c.bits : nullptr);
    RecordingSink sink;
    EXPECT_EQ(t.Run(LookAlongX(2.0f), &sink), kCullingStatusOk) << c.name;
    EXPECT_EQ(sink.Sorted(), c.cells) << c.name;
    EXPECT_TRUE(sink.empty.empty()) << c.name;
  }
}

TEST(CellTraversalTest, OnlyConnectionsLeadingAwayFromTheEyeAreFollowed) {
  // From the last cell looking back along -x the backward connections lead on; with the sides of
  // every connection exchanged the eye lies on their target side and nothing else is seen.
  for (const bool wrongSides : {false, true}) {
    Traversal t(RowLayout(3, -1, true, wrongSides), nullptr);
    RecordingSink sink;
    EXPECT_EQ(t.Run(LookAlongX(25.0f, -1.0f), &sink), kCullingStatusOk);
    const std::vector<int32_t> expected = wrongSides ? std::vector<int32_t>{2} : std::vector<int32_t>{0, 1, 2};
    EXPECT_EQ(sink.Sorted(), expected) << wrongSides;
  }
  // Looking away from the other cells: their faces lie behind the viewer.
  Traversal t(RowLayout(3, -1, true), nullptr);
  RecordingSink sink;
  EXPECT_EQ(t.Run(LookAlongX(25.0f), &sink), kCullingStatusOk);
  EXPECT_EQ(sink.Sorted(), (std::vector<int32_t>{2}));
}

TEST(CellTraversalTest, EachCellIsCulledOnceWithItsFinalMask) {
  const BlockWriterLayout layout = RowLayout(6, -1, true);
  Traversal t(layout, nullptr);
  RecordingSink sink;
  EXPECT_EQ(t.Run(LookAlongX(2.0f), &sink), kCullingStatusOk);
  EXPECT_EQ(sink.Sorted(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(CellTraversalTest, AnEyeOutsideTheWorldIsOutsideTheData) {
  Traversal t(RowLayout(2, -1, false), nullptr);
  RecordingSink sink;
  EXPECT_EQ(t.Run(LookAlongX(-3.0f), &sink), kCullingStatusOutsideData);
  EXPECT_TRUE(sink.cells.empty());
}

TEST(CellTraversalTest, FewNodesRecycleFinishedCellsEarly) {
  // Three usable nodes (the outside node takes one) walk a row of eight: finished cells are culled
  // early and their nodes reused, and every cell is still culled exactly once.
  const BlockWriterLayout layout = RowLayout(8, -1, false);
  Traversal t(layout, nullptr);
  RecordingSink sink;
  EXPECT_EQ(t.Run(LookAlongX(2.0f), &sink, 4), kCullingStatusOk);
  EXPECT_EQ(sink.Sorted(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_GT(t.scratch.statistics->counters[5], 0);
  // No free node left once the start node is taken.
  Traversal small(layout, nullptr);
  RecordingSink none;
  EXPECT_EQ(small.Run(LookAlongX(2.0f), &none, 3), kCullingStatusOutOfScratch);
  // With a tolerance larger than the tile every connection passes both ways: a recycled cell is
  // reached again from its neighbour and culled again (its objects are decided once elsewhere);
  // the walk still ends, having seen every cell.
  BlockWriterLayout tolerant = RowLayout(4, -1, true);
  tolerant.tiles[0].tolerance = 100.0f;
  for (const int32_t capacity : {5, 1024}) {
    Traversal walk(tolerant, nullptr);
    RecordingSink seen;
    EXPECT_EQ(walk.Run(LookAlongX(2.0f), &seen, capacity), kCullingStatusOk) << capacity;
    std::vector<int32_t> cells = seen.Sorted();
    if (capacity == 1024) {
      EXPECT_EQ(cells.size(), 4u);
    }
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    EXPECT_EQ(cells, (std::vector<int32_t>{0, 1, 2, 3})) << capacity;
  }
}

TEST(CellTraversalTest, RecyclingMoreThanTwiceTheCellsRunsOutOfBudget) {
  // Every connection passes both ways, so a cell whose node was recycled early is reached again
  // from its neighbour and takes another node; with too few live nodes the flood keeps recycling
  // until the budget of twice the tile's cells is spent.
  BlockWriterLayout tolerant = RowLayout(6, -1, true);
  tolerant.tiles[0].tolerance = 100.0f;
  for (const int32_t capacity : {5, 6}) {
    Traversal walk(tolerant, nullptr);
    RecordingSink seen;
    EXPECT_EQ(walk.Run(LookAlongX(2.0f), &seen, capacity), kCullingStatusOutOfScratch) << capacity;
    EXPECT_GT(walk.scratch.statistics->counters[5], 2 * 6) << capacity;
    // Every recycled node was culled on the way, and the walk stopped there.
    EXPECT_GE(static_cast<int32_t>(seen.cells.size()), walk.scratch.statistics->counters[5]) << capacity;
  }
}

}  // namespace
