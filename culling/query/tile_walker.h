// The walk over the block's tile tree: the start search descends it once, finding the cells the
// viewer stands in and marking the tiles connections may lead into; afterwards it hands out the
// tiles that hold pending traversal nodes, nearest first. The pending lists themselves belong to
// the traversal, reached through TileWalkerNodes.
#pragma once

#include <cstdint>

#include "culling/data/visibility_data_block.h"
#include "culling/query/cell_location.h"
#include "culling/query/view_state.h"

constexpr int32_t kTileWalkerSlots = 4096;
constexpr uint16_t kTileSlotSplit = 0x8000;  // the slot holds its first child slot
// Tile trees larger than this are not walked (the open-tiles bitset holds one bit per node).
constexpr uint32_t kTileWalkerMaxNodes = 65536;

// What the start search looks for: a box, the near plane's quadrilateral, a point, or anything.
enum class StartRegionKind : uint8_t { kBox, kQuadrilateral, kPoint, kAny };

struct StartRegion {
  StartRegionKind kind;
  float min[3];
  float max[3];
  float corners[4][3];  // in order around the outline
  float point[3];
};

bool RegionTouchesBox(const StartRegion& region, const float* min, const float* max);
// The near-plane quadrilateral against a box: a corner inside, a common outside face, an edge
// crossing the box (separating axes), or the box diagonal crossing the quadrilateral.
bool QuadrilateralTouchesBox(const float (*corners)[3], const float* min, const float* max);

// The traversal's side of the walk: its cell map and its pending node lists (one head per tile,
// node numbers below kTileSlotSplit).
class TileWalkerNodes {
 public:
  virtual ~TileWalkerNodes() = default;
  virtual void ClearCellMap() = 0;
  // A start node for the cell, pushed on the tile's pending list at *head; false when no node could
  // be allocated.
  virtual bool AddStartNode(int32_t tile, int32_t cell, uint16_t* head) = 0;
  // The pending node of the cell in the list at *head (found 2), else a new one pushed on it
  // (found 0); -1 when no node could be allocated.
  virtual int32_t FindPendingNode(uint16_t* head, int32_t tile, int32_t cell, int32_t* found) = 0;
  // Whether the cell's object list holds the static object (the search by start object). Without
  // the per-cell object scan no cell does.
  virtual bool CellListsObject(int32_t tile, int32_t cell, int32_t object) {
    (void)tile;
    (void)cell;
    (void)object;
    return false;
  }
};

struct TileWalker {
  const VisibilityDataBlock* block;
  CellTreeView tree;
  bool hasTree;
  const uint8_t* distanceLimits;  // one float per node, null: no limits
  float eye[3];
  float direction[3];
  uint8_t orthographic;
  int32_t status;  // 0, 2 (slots or nodes ran out), 7 (a touched tile without descriptors or index)
  int32_t top;
  CellWalkerEntry stack[kCellWalkerStackSize];
  int32_t slotCount;
  uint16_t slots[kTileWalkerSlots];
  uint32_t openTiles[kTileWalkerMaxNodes / 32];
  int32_t cachedTile;
  int32_t cachedSlot;

  // Binds the block's tile tree; false (and status 7) when the tree is larger than the walker takes.
  bool Bind(const VisibilityDataBlock* data);
  // The start search. False when the slot capacity was reached; afterwards the stack holds the
  // root again (unless the root's slot stayed empty).
  bool Search(const ViewState* view, const StartRegion& region, TileWalkerNodes* nodes, int32_t startObject,
              float distanceScale);
  // The next tile with pending nodes (its slot), nearest first; 0 when none is left.
  int32_t NextTile(int32_t* tileIndex);
  // The tile's slot (0 when the search never reached it), the last lookup cached.
  int32_t FindTileSlot(int32_t tileIndex);
  // The pending node of the cell in the tile (found 2), or a new one (found 0); -1 when the tile
  // has no slot or no node could be allocated.
  int32_t FindPending(int32_t tileIndex, int32_t cell, int32_t* slot, int32_t* found, TileWalkerNodes* nodes);
  // Replaces the top entry by its two children, the one to visit first on top.
  void PushChildren(float split, bool lowerFirst, uint16_t lowerSlot, uint16_t upperSlot);
  bool TileOpen(int32_t position) const;

 private:
  bool SearchTile(const StartRegion& region, const uint8_t* tile, int32_t tileIndex, uint16_t slot,
                  TileWalkerNodes* nodes, int32_t startObject);
  bool LowerFirst(uint32_t axis, float split) const;
  void SetOpen(uint32_t position, bool open);
};
