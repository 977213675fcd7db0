#include "culling/query/cell_objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "culling/data/block_words.h"
#include "culling/data/visibility_block_writer.h"
#include "culling/query/cell_location.h"
#include "culling/query/query_work_area.h"
#include "culling/tests/support/loaded_block.h"
#include "culling/tests/support/query_layouts.h"

namespace {

// Cell 0 (x 0..10) sees cell 1 (x 10..20, y 0..4) and cell 2 (x 10..20, y 4..10) through the two
// halves of its end face; finished cells are culled last first (2, 1, 0). Object 0 stands across
// both halves and is listed in both cells; object 1 lies behind the viewer, listed in cells 0 and
// 1; object 2 stands behind cell 1's half but is listed in cell 2 too, which is culled first;
// object 3 stands there as well and is listed in cell 2 only.
BlockWriterLayout SplitLayout() {
  BlockWriterLayout layout;
  layout.worldMax[0] = 20.0f;
  layout.worldMax[1] = layout.worldMax[2] = 10.0f;
  layout.objects = {{{15, 4.5f, 4}, {15.5f, 5.5f, 6}, 0, 0, kKitNoDistanceLimit},
                    {{0.5f, 4, 4}, {1, 6, 6}, 1, 0, kKitNoDistanceLimit},
                    {{15, 2, 4}, {15.5f, 2.6f, 6}, 2, 0, kKitNoDistanceLimit},
                    {{15, 2, 4}, {15.5f, 2.6f, 6}, 3, 0, kKitNoDistanceLimit}};
  layout.cells.resize(3);
  layout.objectIndexWidth = layout.runLengthWidth = 4;
  auto entry = [](uint32_t index, uint32_t run) { return index | run << 4; };
  layout.objectRuns = {entry(1, 1), entry(0, 0), entry(0, 1), entry(2, 2)};
  BlockWriterTile& tile = AddTileSplitAtTen(layout, 3);
  auto half = [](uint16_t cell, uint16_t low, uint16_t high) {
    BlockWriterConnection c{};
    c.targetCell = cell;
    c.targetPositive = true;
    c.axis = 0;
    c.position = 32768;
    c.lower1 = low;
    c.upper1 = high;
    c.lower2 = 0;
    c.upper2 = 65535;
    return c;
  };
  // The split at y = 4 is not on a mask-word boundary: objects 2 and 3 lie inside cell 2's mask
  // rectangle but outside its bits.
  tile.connections = {half(1, 0, 26214), half(2, 26214, 65535)};
  tile.descriptors = {{0, 2, 0, 1, 0, 0, {0, 0, 0}, {32767, 65535, 65535}},
                      {2, 0, 1, 3, 1, 0, {32768, 0, 0}, {65535, 26214, 65535}},
                      {2, 0, 2, 3, 2, 0, {32768, 26214, 0}, {65535, 65535, 65535}}};
  return layout;
}

ViewState LookAlongX(float eyeX) {
  ViewDescription description;
  description.Reset();
  const float matrix[16] = {0, 1, 0, -5, 0, 0, 1, -5, 1, 0, 0, -eyeX - 0.1f, 1, 0, 0, -eyeX};
  const float eye[3] = {eyeX, 5, 5};
  description.SetTransform(matrix, eye, 0, 1);
  ViewState view;
  BuildViewState(&view, &description, nullptr, 0, 1, 0);
  return view;
}

struct Culling {
  explicit Culling(uint32_t capacity) : loaded(SplitLayout()) {
    area = CreateWorkArea(loaded.block, nullptr, nullptr);
    BeginQueryScratch(&scratch, area, kQueryFlagReportStatistics);
    objectStore.resize(8);
    cellStore.resize(8);
    objects = {objectStore.data(), 0, capacity};
    cells = {cellStore.data(), 0, 8};
    const ViewState view = LookAlongX(2.0f);
    CellObjectOutputs outputs{&objects, bits, distances, areas, &cells, {raster, &farthest}, {nullptr, nullptr}};
    CellObjectCuller culler(&scratch, &view, outputs);
    CellTraversal traversal(&scratch, &view);
    status = traversal.Run(&culler, nullptr);
    traversal.Release();
    ninthCounter = scratch.statistics->counters[9];
    EndQueryScratch(&scratch);
    DestroyWorkArea(area);
  }
  std::vector<uint32_t> Objects() const {
    return std::vector<uint32_t>(objectStore.begin(), objectStore.begin() + std::min(objects.count, objects.capacity));
  }
  LoadedVisibilityBlock loaded;
  QueryWorkArea* area;
  QueryScratch scratch{};
  std::vector<uint32_t> objectStore, cellStore;
  VisibleIndexList objects, cells;
  uint32_t bits[1] = {0};
  float distances[8] = {}, areas[8] = {};
  float raster[64 * 64] = {};
  float farthest = 0.0f;
  int32_t status = -1;
  int32_t ninthCounter = 0;
};

TEST(CellObjectsTest, ObjectsAreDecidedOnceAndOccludedOnesStayOpen) {
  Culling run(8);
  EXPECT_EQ(run.status, kCullingStatusOk);
  // Object 0 once although both cells list it; 2 through cell 1 after being hidden in cell 2;
  // 3 never; 1 rejected by the near plane once, not again in cell 0.
  EXPECT_EQ(run.Objects(), (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(run.bits[0], 0b0101u);
  EXPECT_EQ(run.ninthCounter, 1);
  std::vector<uint32_t> cells(run.cellStore.begin(), run.cellStore.begin() + run.cells.count);
  std::sort(cells.begin(), cells.end());
  EXPECT_EQ(cells, (std::vector<uint32_t>{0, 1, 2}));
  // Distances are squared from the eye to the box; areas are positive.
  EXPECT_FLOAT_EQ(run.distances[0], 13.0f * 13.0f);
  EXPECT_GT(run.areas[0], 0.0f);
  // The cells' far depth was written where they are seen.
  EXPECT_GT(run.farthest, 0.0f);
  EXPECT_LE(run.farthest, 1.0f);
}

TEST(CellObjectsTest, AFullListKeepsCounting) {
  Culling run(1);
  EXPECT_EQ(run.objects.count, 2u);
  EXPECT_EQ(run.Objects(), (std::vector<uint32_t>{0}));
}

TEST(CellObjectsTest, StreamFieldsAreReadAcrossWords) {
  // 30-bit fields: the second straddles the first two words.
  const uint32_t words[3] = {0x3FFFFFFFu | 0x1u << 30, 0x0u | 0x2u, 0};
  uint32_t value = 0;
  ASSERT_TRUE(ReadStreamField(reinterpret_cast<const uint8_t*>(words), 96, 0, 30, &value));
  EXPECT_EQ(value, 0x3FFFFFFFu);
  ASSERT_TRUE(ReadStreamField(reinterpret_cast<const uint8_t*>(words), 96, 30, 30, &value));
  EXPECT_EQ(value, 0x1u | 0x2u << 2);
  EXPECT_FALSE(ReadStreamField(reinterpret_cast<const uint8_t*>(words), 96, 80, 30, &value));
}

// Boxes crossing the plane through the eye: the part in front is bounded as a plain loop over
// points of the box in front of the viewer finds it, and the near depth is 0.
TEST(CellObjectsTest, BoxesBehindTheViewerAreClippedAtTheEyePlane) {
  const ViewState view = LookAlongX(2.0f);
  const float boxes[][6] = {{1, 5.5f, 4.5f, 3, 7, 5.5f}, {0, 2, 2, 4, 3, 8}, {1.5f, 4, 4, 2.5f, 6, 6}, {-3, 6, 6, 2.5f, 9, 9}};
  for (const auto& box : boxes) {
    const ProjectedBox projected = ProjectBox(view, box, box + 3);
    EXPECT_TRUE(projected.behind);
    EXPECT_EQ(projected.nearDepth, 0.0f);
    float low[2] = {1.0f, 1.0f}, high[2] = {-1.0f, -1.0f};
    constexpr int32_t kSteps = 40;
    for (int32_t i = 0; i <= kSteps; ++i) {
      for (int32_t j = 0; j <= kSteps; ++j) {
        for (int32_t k = 0; k <= kSteps; ++k) {
          const float p[3] = {box[0] + (box[3] - box[0]) * i / kSteps, box[1] + (box[4] - box[1]) * j / kSteps,
                              box[2] + (box[5] - box[2]) * k / kSteps};
          // The view: clip x = y - 5, clip y = z - 5, w = x - 2.
          const float w = p[0] - 2.0f;
          if (w <= 1e-4f) continue;
          const float s[2] = {std::clamp((p[1] - 5.0f) / w, -1.0f, 1.0f), std::clamp((p[2] - 5.0f) / w, -1.0f, 1.0f)};
          for (int a = 0; a < 2; ++a) {
            low[a] = std::min(low[a], s[a]);
            high[a] = std::max(high[a], s[a]);
          }
        }
      }
    }
    EXPECT_LE(projected.lowX, low[0]);
    EXPECT_GE(projected.highX, high[0]);
    EXPECT_LE(projected.lowY, low[1]);
    EXPECT_GE(projected.highY, high[1]);
    // And not much more: the sampled points come close to the bounds.
    EXPECT_NEAR(projected.lowX, low[0], 0.06f);
    EXPECT_NEAR(projected.highX, high[0], 0.06f);
    EXPECT_NEAR(projected.lowY, low[1], 0.06f);
    EXPECT_NEAR(projected.highY, high[1], 0.06f);
  }
  // Wholly behind: nothing is in front.
  const float behind[6] = {0, 4, 4, 1.5f, 6, 6};
  const ProjectedBox gone = ProjectBox(view, behind, behind + 3);
  EXPECT_GT(gone.lowX, gone.highX);
  EXPECT_EQ(gone.area, 0.0f);
}

// A cell in a tile no plane touches tests no plane: object 1, behind the viewer, is then left to
// the projection, which finds nothing of it in front and leaves it undecided.
TEST(CellObjectsTest, OnlyThePlanesTouchingTheTileAreTested) {
  for (const uint32_t planeMask : {~0u, 0u}) {
    LoadedVisibilityBlock loaded(SplitLayout());
    QueryWorkArea* area = CreateWorkArea(loaded.block, nullptr, nullptr);
    QueryScratch scratch{};
    BeginQueryScratch(&scratch, area, kQueryFlagReportStatistics);
    const ViewState view = LookAlongX(2.0f);
    uint32_t store[4] = {};
    VisibleIndexList objects{store, 0, 4};
    uint32_t bits[1] = {0};
    CellObjectOutputs outputs{&objects, bits, nullptr, nullptr, nullptr, {nullptr, nullptr}, {nullptr, nullptr}};
    CellObjectCuller culler(&scratch, &view, outputs);
    const uint8_t* tile = BlockTileRecord(loaded.block, 0);
    ASSERT_NE(tile, nullptr);
    const uint8_t* descriptors = BlockRange(loaded.block, tile, LoadBlockWord(tile + kTileWordCellDescriptors), 3 * 36);
    ASSERT_NE(descriptors, nullptr);
    uint32_t full[64 * 16];
    for (uint32_t& word : full) word = ~0u;
    const CoverageMask mask{CoverageWordRect{0, 8, 0, 16}, full};
    culler.CullCell(TraversedCell{0, 0, descriptors, &mask, planeMask});  // cell 0 lists object 1
    EXPECT_EQ(scratch.statistics->counters[9], planeMask != 0 ? 1 : -1) << planeMask;
    EXPECT_EQ(objects.count, 0u) << planeMask;
    EXPECT_EQ(culler.Decided(1), planeMask != 0) << planeMask;
    EndQueryScratch(&scratch);
    DestroyWorkArea(area);
  }
}

}  // namespace
