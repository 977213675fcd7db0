// A valid block whose tables behind the header are overwritten with arbitrary bytes, then walked:
// point lookups and start searches (with the tiles handed out afterwards) on points and views drawn
// from the input. Nothing may crash, read outside the block, hang or leak.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "culling/data/visibility_block_writer.h"
#include "culling/data/visibility_data_block.h"
#include "culling/query/cell_location.h"
#include "culling/query/query_work_area.h"
#include "culling/query/tile_walker.h"
#include "culling/tests/support/damaged_block.h"
#include "foundation/reporting/report.h"

namespace {

// Installed while an input runs, so that reports raised over damaged tables go nowhere.
void DropReport(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}

// The two-tile block with a deeper tree in the first tile, tolerances and distance limits.
std::vector<uint8_t> BaseBlock() {
  BlockWriterLayout layout = MakeTwoCellLayout(4);
  BlockWriterTile& tile = layout.tiles[1];
  tile.cellCount = 8;
  tile.descriptors.resize(8, tile.descriptors[0]);
  tile.index.codes = {0, 1, 3, 2, 3, 3, 3};
  tile.index.splits = {2.0f};
  // The largest leaf value, 4096, needs 13 bits, as 12 stop at 4095; it also lies far above the
  // tile's eight cells.
  tile.index.leafWidth = 13;
  tile.index.leafValues = {5, 6, 7, 4096};
  tile.splitNodes = {{0, false, true, 1, 2}, {0, true, true, 3, 0xFFFF}};
  tile.splitPlanes = {1.0f, 0.0f, 0.0f, -1.0f};
  tile.tolerance = 0.25f;
  layout.tiles[0].present = true;
  for (int axis = 0; axis < 3; ++axis) layout.tiles[0].max[axis] = 10.0f;
  layout.topDistanceLimits = {20.0f, 100.0f, 100.0f};
  return WriteVisibilityBlock(layout);
}

// Takes the place of a node store for the walker: numbers are handed out from 1 and no nodes are
// kept, so a walk over damaged tables gets at most 999 before it is refused.
class CountingNodes : public TileWalkerNodes {
 public:
  void ClearCellMap() override {}
  bool AddStartNode(int32_t, int32_t, uint16_t* head) override {
    if (next >= 1000) return false;
    *head = next++;
    return true;
  }
  // A head of 0 is an empty list, so no node may be numbered 0. With head 0 and next at 7 the call
  // sets found to 0, stores 7 and returns it; a second call on that head sets found to 2 and
  // returns 7 again. Once next reaches 1000, an empty head stays 0.
  int32_t FindPendingNode(uint16_t* head, int32_t, int32_t, int32_t* found) override {
    *found = *head != 0 ? 2 : 0;
    if (*head == 0 && next < 1000) *head = next++;
    return *head;
  }
  bool CellListsObject(int32_t, int32_t cell, int32_t) override { return (cell & 1) != 0; }
  uint16_t next = 1;
};

float Coordinate(std::mt19937& random) { return std::uniform_real_distribution<float>(-2.0f, 12.0f)(random); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> base = BaseBlock();
  if (size < 2) return 0;
  SetReportHandler(&DropReport);
  std::vector<uint8_t> bytes = DamageBlockTables(base, data, size);

  VisibilityDataBlock* block = LoadVisibilityData(bytes.data(), bytes.size());
  if (block != nullptr) {
    // Static, so what one input leaves is still there for the next; BindWorkArea has to tie it to
    // this input's block before LocateCell uses it.
    alignas(16) static uint8_t area[kQueryWorkAreaSize];
    auto* work = reinterpret_cast<QueryWorkArea*>(area);
    BindWorkArea(work, block);
    std::seed_seq seed(data, data + size);
    std::mt19937 random(seed);
    // One walker serves all eight rounds, so each search after the first begins with whatever
    // state the round before left.
    auto walker = std::make_unique<TileWalker>();
    walker->Bind(block);
    for (int round = 0; round < 8; ++round) {
      const float point[3] = {Coordinate(random), Coordinate(random), Coordinate(random)};
      (void)LocateCell(work, point);

      ViewState view;
      ResetViewState(&view);
      // The six planes are drawn independently: their normals need not have unit length, nor need
      // the planes close into a frustum.
      for (int k = 0; k < 6; ++k) {
        for (int c = 0; c < 3; ++c) view.planes[k][c] = std::uniform_real_distribution<float>(-1.0f, 1.0f)(random);
        view.planes[k][3] = std::uniform_real_distribution<float>(-5.0f, 20.0f)(random);
      }
      std::memcpy(view.eye, point, sizeof(point));
      view.orthographic = static_cast<uint8_t>(random() & 1u);
      StartRegion region{};
      region.kind = static_cast<StartRegionKind>(random() % 4);
      // Box, point and corners are all filled whatever kind was drawn, and max stays two units
      // above min so the box is never inverted.
      for (int c = 0; c < 3; ++c) {
        region.min[c] = Coordinate(random);
        region.max[c] = region.min[c] + 2.0f;
        region.point[c] = point[c];
        for (auto& corner : region.corners) corner[c] = Coordinate(random);
      }
      CountingNodes nodes;
      walker->Search(&view, region, &nodes, (random() & 1u) != 0 ? -1 : 0, static_cast<float>(random() % 3));
      int32_t tile = -1;
      // The step limit ends the loop even if damaged tables keep tiles coming; slot 0 is the
      // ordinary end.
      for (int steps = 0; steps < 20000; ++steps) {
        const int32_t slot = walker->NextTile(&tile);
        if (slot == 0) break;
        int32_t found = 0, pendingSlot = 0;
        walker->FindPending(static_cast<int32_t>(random() % 8), 0, &pendingSlot, &found, &nodes);
        walker->slots[slot] = 0;  // the traversal empties the tile's list
      }
    }
    ReleaseVisibilityData(block);
  }
  // The early return for short inputs comes before the handler is installed, so this is the one
  // place that has to remove it.
  SetReportHandler(nullptr);
  return 0;
}
