// The cover layers of the detail store: the resolution and its refusals, clamped writes, layers
// added and removed by writes (later layers moving down), rectangles partly or wholly outside the
// terrain, the used kinds with and without output, grids shorter than the rectangle, kinds beyond
// the byte range, and the after-load removal of layers of missing kinds.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "serialization/tests/stored_bytes.h"
#include "terrain/tests/detail/detail_test_support.h"

namespace {

class DetailLayerTest : public DetailStoreTest {
 protected:
  void SetUp() override {
    DetailStoreTest::SetUp();
    for (int32_t i = 0; i < 5; ++i) store->kinds.PushBack(DetailKind());
  }
  std::vector<int32_t> Read(int32_t x, int32_t y, int32_t width, int32_t height, int32_t kind) {
    std::vector<int32_t> out(static_cast<size_t>(width) * static_cast<size_t>(height), -1);
    store->GetCover(x, y, width, height, kind, out.data(), out.size());
    return out;
  }
  const DetailBlock& Block(int32_t bx, int32_t by) { return store->blocks[bx + by * store->blocksPerSide]; }
};

TEST_F(DetailLayerTest, ResolutionMakesEmptyBlocksAndRefusesWhatNoRangeCouldUse) {
  ASSERT_TRUE(store->SetResolution(4, 16));
  EXPECT_EQ(store->blocks.size, 16u);
  EXPECT_EQ(store->GetCellsPerSide(), 64);
  for (const DetailBlock& block : store->blocks) {
    EXPECT_EQ(block.kindIndices.bytes.size, 0u);
    EXPECT_EQ(block.cover.bytes.size, 0u);
    EXPECT_EQ(block.changed, 0);
  }
  const int32_t refused[][2] = {{4, 0}, {4, -3}, {-1, 8}, {2000, 16}, {1 << 20, 1 << 20}};
  for (const auto& r : refused) {
    ReportCapture reports;
    EXPECT_FALSE(store->SetResolution(r[0], r[1])) << r[0] << "," << r[1];
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_EQ(reports.reports[0].flags & kReportError, kReportError);
    EXPECT_EQ(store->blocksPerSide, 4);
    EXPECT_EQ(store->cellsPerBlockSide, 16);
    EXPECT_EQ(store->blocks.size, 16u);
  }
  // A store left at four blocks still answers a rectangle after the refusals.
  Paint(0, 0, 1, 1, 0, 3);
  EXPECT_EQ(Read(0, 0, 1, 1, 0)[0], 3);
}

TEST_F(DetailLayerTest, WritesClampAndZerosIntoAMissingLayerChangeNothing) {
  ASSERT_TRUE(store->SetResolution(2, 4));
  const int32_t values[2] = {-5, 300};
  store->SetCover(1, 1, 2, 1, 2, values, 2);
  EXPECT_EQ(Read(1, 1, 2, 1, 2), (std::vector<int32_t>{0, 255}));
  ASSERT_EQ(owner.notified.size(), 1u);
  EXPECT_EQ(owner.notified[0], kTerrainChangedDetails);
  EXPECT_EQ(owner.changedBlocks, std::vector<int32_t>{0});
  EXPECT_EQ(store->IsBlockChanged(0, 0), false);  // only during the notification

  // Zeros of kind 3, which no block has: the layer comes and goes, and no block changed.
  Paint(0, 0, 8, 8, 3, 0);
  EXPECT_TRUE(owner.changedBlocks.empty());
  for (const DetailBlock& block : store->blocks) {
    EXPECT_EQ(std::count(block.kindIndices.bytes.begin(), block.kindIndices.bytes.end(), 3), 0);
  }
  EXPECT_EQ(Block(0, 0).cover.bytes.size, 16u);
}

TEST_F(DetailLayerTest, ZeroingTheLastCellsOfALayerRemovesItAndLaterLayersMoveDown) {
  ASSERT_TRUE(store->SetResolution(1, 4));
  Paint(0, 0, 4, 4, 1, 0);
  Paint(1, 1, 2, 1, 1, 9);
  Paint(0, 0, 4, 4, 4, 7);
  const int32_t last = 5;
  store->SetCover(3, 3, 1, 1, 4, &last, 1);
  ASSERT_EQ(Block(0, 0).kindIndices.bytes.size, 2u);
  Paint(1, 1, 2, 1, 1, 0);
  const DetailBlock& block = Block(0, 0);
  ASSERT_EQ(block.kindIndices.bytes.size, 1u);
  EXPECT_EQ(block.kindIndices.bytes[0], 4);
  ASSERT_EQ(block.cover.bytes.size, 16u);
  for (size_t i = 0; i < 15; ++i) EXPECT_EQ(block.cover.bytes[i], 7) << i;
  EXPECT_EQ(block.cover.bytes[15], 5);
  EXPECT_EQ(owner.changedBlocks, std::vector<int32_t>{0});
}

TEST_F(DetailLayerTest, RectanglesOverTheEdgeTouchOnlyTheCellsInside) {
  ASSERT_TRUE(store->SetResolution(2, 4));  // 8 x 8 cells
  // Starting two cells left of and one above the terrain: grid element (r, c) is cell (c - 2, r - 1).
  std::vector<int32_t> values(4 * 3);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int32_t>(i + 1);
  store->SetCover(-2, -1, 4, 3, 0, values.data(), values.size());
  const std::vector<int32_t> cells = Read(0, 0, 8, 8, 0);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      // Block (0, 0) now has the layer: its other cells read 0; the other blocks have none.
      const int32_t expected =
          (x < 2 && y < 2) ? values[static_cast<size_t>((y + 1) * 4 + x + 2)] : (x < 4 && y < 4 ? 0 : -1);
      EXPECT_EQ(cells[static_cast<size_t>(y * 8 + x)], expected) << x << "," << y;
    }
  }
  const std::vector<int32_t> before(store->blocks[0].cover.bytes.begin(), store->blocks[0].cover.bytes.end());
  const int32_t outside[][2] = {{-10, 0}, {0, -10}, {8, 0}, {0, 8}, {100, 100}};
  for (const auto& o : outside) {
    owner.changedBlocks.assign(1, -1);
    Paint(o[0], o[1], 4, 4, 0, 200);
    EXPECT_TRUE(owner.changedBlocks.empty()) << o[0] << "," << o[1];
    std::vector<int32_t> read = Read(o[0], o[1], 4, 4, 0);
    EXPECT_EQ(std::count(read.begin(), read.end(), -1), 16) << o[0] << "," << o[1];
  }
  EXPECT_EQ(std::vector<int32_t>(store->blocks[0].cover.bytes.begin(), store->blocks[0].cover.bytes.end()), before);
  EXPECT_EQ(store->blocks[1].kindIndices.bytes.size + store->blocks[2].kindIndices.bytes.size +
                store->blocks[3].kindIndices.bytes.size,
            0u);
}

TEST_F(DetailLayerTest, UsedKindsCountTheSameWithAndWithoutOutput) {
  ASSERT_TRUE(store->SetResolution(2, 4));
  Paint(0, 0, 1, 1, 3, 1);
  Paint(5, 5, 1, 1, 1, 1);
  Paint(6, 0, 1, 1, 4, 1);
  EXPECT_EQ(store->GetUsedKinds(0, 0, 8, 8, nullptr), 3);
  int32_t out[5] = {-1, -1, -1, -1, -1};
  EXPECT_EQ(store->GetUsedKinds(0, 0, 8, 8, out), 3);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 3);
  EXPECT_EQ(out[2], 4);
  EXPECT_EQ(out[3], -1);
  // Only block (0, 0) is met.
  EXPECT_EQ(store->GetUsedKinds(0, 0, 2, 2, nullptr), 1);
}

TEST_F(DetailLayerTest, BadRequestsAreReportedAndChangeNothing) {
  {
    ReportCapture reports;
    int32_t out = 0;
    EXPECT_EQ(store->GetUsedKinds(0, 0, 1, 1, &out), 0);  // no blocks yet
    store->GetCover(0, 0, 1, 1, 0, &out, 1);
    store->SetCover(0, 0, 1, 1, 0, &out, 1);
    EXPECT_EQ(reports.Count(), 3u);
  }
  ASSERT_TRUE(store->SetResolution(2, 4));
  Paint(0, 0, 4, 4, 0, 6);
  // 300 kinds: kind 256 exists, but its byte would name kind 0's layer.
  for (int32_t i = 5; i < 300; ++i) store->kinds.PushBack(DetailKind());
  const int32_t cases[] = {256, 299, 300, -1};
  for (int32_t kind : cases) {
    ReportCapture reports;
    Paint(0, 0, 4, 4, kind, 1);
    EXPECT_EQ(reports.Count(), 1u) << kind;
  }
  EXPECT_EQ(Read(0, 0, 4, 4, 0), std::vector<int32_t>(16, 6));
  EXPECT_EQ(store->blocks[0].kindIndices.bytes.size, 1u);
  // A grid shorter than the rectangle is refused before anything is read or written.
  {
    ReportCapture reports;
    std::vector<int32_t> shortGrid(15, 9);
    store->SetCover(0, 0, 4, 4, 0, shortGrid.data(), shortGrid.size());
    store->GetCover(0, 0, 4, 4, 0, shortGrid.data(), shortGrid.size());
    EXPECT_EQ(reports.Count(), 2u);
    EXPECT_EQ(shortGrid, std::vector<int32_t>(15, 9));
    // Edges near the integer limit are computed in 64 bits.
    int32_t one = 1;
    store->SetCover(INT32_MAX - 1, INT32_MAX - 1, 1, 1, 0, &one, 1);
    store->GetCover(INT32_MIN, INT32_MIN, 1, 1, 0, &one, 1);
    EXPECT_EQ(one, 1);
  }
  EXPECT_EQ(Read(0, 0, 4, 4, 0), std::vector<int32_t>(16, 6));
  ReportCapture reports;
  store->RefuseSetting(3);
  EXPECT_EQ(reports.Count(), 1u);
}

TEST_F(DetailLayerTest, LoadedLayersOfMissingKindsGoWithOneReportPerIndex) {
  ASSERT_TRUE(store->SetResolution(2, 2));
  // As loaded: kind 7 in three blocks (once between two valid layers), kind 9 once.
  auto setBlock = [&](int32_t index, std::vector<uint8_t> kinds) {
    DetailBlock& block = store->blocks[static_cast<size_t>(index)];
    ASSERT_TRUE(AssignBytes(block.kindIndices.bytes, kinds.data(), kinds.data() + kinds.size(), 62));
    std::vector<uint8_t> cover;
    for (uint8_t kind : kinds) cover.insert(cover.end(), 4, kind);
    ASSERT_TRUE(AssignBytes(block.cover.bytes, cover.data(), cover.data() + cover.size(), 62));
  };
  setBlock(0, {1, 7, 2});
  setBlock(1, {7});
  setBlock(2, {7, 9, 4});
  ReportCapture reports;
  store->DropInvalidLayers();
  ASSERT_EQ(reports.Count(), 2u);
  EXPECT_NE(reports.reports[0].text.find(" 7"), std::string::npos) << reports.reports[0].text;
  EXPECT_NE(reports.reports[1].text.find(" 9"), std::string::npos) << reports.reports[1].text;
  EXPECT_EQ(reports.reports[0].contextObjectId, 4242);
  auto bytes = [&](int32_t index, bool cover) {
    const DynamicArray<uint8_t>& b = cover ? store->blocks[static_cast<size_t>(index)].cover.bytes
                                           : store->blocks[static_cast<size_t>(index)].kindIndices.bytes;
    return std::vector<uint8_t>(b.begin(), b.end());
  };
  EXPECT_EQ(bytes(0, false), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(bytes(0, true), (std::vector<uint8_t>{1, 1, 1, 1, 2, 2, 2, 2}));
  EXPECT_TRUE(bytes(1, false).empty());
  EXPECT_TRUE(bytes(1, true).empty());
  EXPECT_EQ(bytes(2, true), (std::vector<uint8_t>{4, 4, 4, 4}));
}

TEST_F(DetailLayerTest, LoadedDataThatDoesNotFitItsResolutionIsDropped) {
  store->blocksPerSide = 3;
  store->cellsPerBlockSide = 0;  // as read: every range would divide by zero
  ASSERT_TRUE(ResizeArrayElements(store->blocks, 2, 62));
  ReportCapture reports;
  store->DropInvalidLayers();
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(store->blocksPerSide, 0);
  EXPECT_EQ(store->blocks.size, 0u);
  EXPECT_GE(store->cellsPerBlockSide, 1);
  int32_t out = 0;
  store->GetCover(0, 0, 1, 1, 0, &out, 1);  // reported, no division
}

}  // namespace

namespace {

TEST_F(DetailLayerTest, AWrittenStoreReadsBackItsCoverKindsAndMotion) {
  ASSERT_TRUE(store->SetResolution(2, 4));
  Paint(1, 2, 5, 3, 2, 17);
  Paint(0, 0, 2, 2, 4, 200);
  store->kinds[3].shape = 0;
  store->motionRate = 2.5f;
  const std::vector<uint8_t> bytes = WriteStoredBytes(*store);
  PlaneDetailOwner otherOwner;
  TerrainDetailStore copy(&otherOwner, nullptr);
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(copy, bytes));
  copy.DropInvalidLayers();
  EXPECT_EQ(copy.blocksPerSide, 2);
  EXPECT_EQ(copy.cellsPerBlockSide, 4);
  ASSERT_EQ(copy.kinds.size, 5u);
  EXPECT_EQ(copy.kinds[3].shape, 0);
  EXPECT_EQ(copy.motionRate, 2.5f);
  std::vector<int32_t> a(64, -1), b(64, -1);
  for (int32_t kind : {2, 4}) {
    store->GetCover(0, 0, 8, 8, kind, a.data(), a.size());
    copy.GetCover(0, 0, 8, 8, kind, b.data(), b.size());
    EXPECT_EQ(a, b) << kind;
  }
}

}  // namespace
