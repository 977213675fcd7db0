// The flood of a view through the cells of the bound block: starting from the cells the viewer
// stands in, each connection hands the part of its source cell's coverage that lies inside the
// connection's projection on to the target cell. Tiles are walked nearest first; connections into
// another tile leave pending nodes there. When a cell's coverage is final its objects go to the
// culler. Everything lives in the query scratch; the block and the portal bits are only read.
#pragma once

#include <cstdint>

#include "culling/query/masks/connection_raster.h"
#include "culling/query/masks/coverage_mask.h"
#include "culling/query/query_work_area.h"
#include "culling/query/tile_walker.h"
#include "culling/query/view_state.h"

constexpr int32_t kTraversalCellMapSize = 2047;
constexpr uint16_t kTraversalQueued = 0x8000;
constexpr uint16_t kTraversalFinished = 0x4000;
constexpr uint16_t kTraversalDeferred = kTraversalQueued | kTraversalFinished;
constexpr uint16_t kTraversalNodeMask = 0x3FFF;
// A node's mask: a unit of the coverage pool, or one of these.
constexpr uint16_t kTraversalNoMask = 0xFFFF;
constexpr uint16_t kTraversalFullMask = 0xFFFE;

// 16 bytes: links, the cell, the mask rectangle and the pool unit of the mask bits.
struct TraversalNode {
  uint16_t next;
  uint16_t previous;
  uint16_t cell;
  CoverageWordRect rect;
  uint16_t maskUnit;
  uint16_t spare[2];
};
static_assert(sizeof(TraversalNode) == 16);

// A cell whose coverage is final, handed to the object culling.
struct TraversedCell {
  int32_t tile;
  int32_t cell;
  const uint8_t* descriptor;  // the tile's 36-byte cell descriptor
  const CoverageMask* mask;
  // Bit p: the view's plane p touches the tile (the tile box, grown by its tolerance, is not wholly
  // on the plane's inner side). Objects need no plane or region test when none does.
  uint32_t planeMask;
};

class TraversedCellSink {
 public:
  virtual ~TraversedCellSink() = default;
  virtual void CullCell(const TraversedCell& cell) = 0;
};

class CellTraversal : public TileWalkerNodes {
 public:
  // Takes the walker, the node pool and the shared full mask from the scratch; on failure the
  // scratch status is 2 and Run does nothing.
  // distanceScale: the start search's distance limits are scaled by it (0: not tested).
  CellTraversal(QueryScratch* scratch, const ViewState* view, int32_t nodeCapacity = 1024, float distanceScale = 0.0f);
  // The start search and the flood; the scratch status. depth: the output raster (zeroed first),
  // null when the caller wants no depth. inputDepth: an earlier view's raster; after the flood the
  // output keeps, within the job's rectangle, the nearer of its own and the earlier depth.
  // startObject: -1 starts from the cells the start region finds; a static object's index starts
  // from the first cell the region touches whose object list holds it.
  int32_t Run(TraversedCellSink* sink, const DepthRasterBinding* depth, const StartRegion* startRegion = nullptr,
              const DepthRasterBinding* inputDepth = nullptr, int32_t startObject = -1);
  void Release() {}

  // TileWalkerNodes.
  void ClearCellMap() override;
  bool AddStartNode(int32_t tile, int32_t cell, uint16_t* head) override;
  int32_t FindPendingNode(uint16_t* head, int32_t tile, int32_t cell, int32_t* found) override;
  // Scans the cell's object runs, as the objects of a visible cell are culled.
  bool CellListsObject(int32_t tile, int32_t cell, int32_t object) override;

 private:
  bool Start(const StartRegion* startRegion, int32_t startObject);
  void Traverse();
  bool BindTile(int32_t tileIndex, uint16_t* head);
  int32_t TakeNode();
  void FreeNode(int32_t node);
  void FinishNode(int32_t node);
  uint16_t PickNode();
  void Enqueue(int32_t node);
  void Unqueue(int32_t node);
  CoverageMask MaskOf(const TraversalNode& node) const;
  void StoreMask(TraversalNode* node, const CoverageMask& mask);
  void ReleaseMask(TraversalNode* node);
  bool Passable(const uint32_t* words) const;
  bool Oriented(const uint32_t* words) const;
  int32_t Face(const uint32_t* words, const float* min, const float* max) const;
  bool ConnectionBox(const uint32_t* words, float* min, float* max) const;
  void ProcessNode(int32_t node);
  void FoldInputDepth();

  QueryScratch* scratch_;
  const ViewState* view_;
  const VisibilityDataBlock* block_;
  TileWalker* walker_ = nullptr;
  CoverageMaskPool* pool_ = nullptr;
  TraversalNode* nodes_ = nullptr;
  uint16_t* cellMap_ = nullptr;
  int32_t capacity_;
  uint16_t freeHead_ = 0;
  uint16_t finishedHead_ = 0;
  int32_t activeLength_ = 0;
  uint16_t outside_ = 0;
  TraversedCellSink* sink_ = nullptr;
  const DepthRasterBinding* depth_ = nullptr;
  const DepthRasterBinding* inputDepth_ = nullptr;
  float distanceScale_ = 0.0f;
  CoverageFaceSetup faces_;
  CoverageWordRect fullRect_;
  int32_t dominantFace_ = 0;
  uint8_t directionSign_[3];
  // The bound tile.
  int32_t tileIndex_ = -1;
  const uint8_t* tile_ = nullptr;
  const uint8_t* descriptors_ = nullptr;
  const uint8_t* connections_ = nullptr;
  uint32_t cellCount_ = 0;
  float origin_[3], scale_[3], eyeQ_[3], toleranceQ_[3], tolerance_;
  int32_t budget_ = 0;
  uint32_t tilePlanes_ = 0;
};
