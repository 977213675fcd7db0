// The cell that holds a world point: the block's top tree gives the tile, the tile's tree a leaf,
// and the leaf's packed value the cell, directly or through a small plane tree. Every table is
// reached through offsets that are checked against the block's size before they are read, so a
// damaged block answers "no cell" and never reads outside itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "culling/data/visibility_data_block.h"
#include "culling/query/query_work_area.h"

constexpr int32_t kCellWalkerStackSize = 40;

// One spatial index tree as the walker descends it.
struct CellTreeView {
  uint32_t nodeCount;
  const uint32_t* codes;  // 2-bit codes, level order
  const uint8_t* ranks;   // the rank directory
  const uint8_t* splits;  // explicit split positions (floats), null when none
  uint32_t explicitSplits;
  const uint8_t* leafValues;  // packed values (tile trees)
  uint32_t leafWidth;
};

struct CellWalkerEntry {
  float min[3];
  uint32_t position;
  float max[3];
  uint8_t code;       // 0, 1, 2 split on x, y, z; 3 leaf
  uint8_t axis;
  uint8_t sideFlags;  // bit 0: lower child visited, bit 1: upper child visited
  uint8_t spare;
  uint16_t mask;      // 63 for the root
  uint16_t slot;
};

struct CellTreeWalker {
  float point[3];
  CellTreeView tree;
  int32_t top;  // -1: empty
  CellWalkerEntry stack[kCellWalkerStackSize];
  uint8_t checkRoot;
};

struct CellLocation {
  int32_t tile;
  int32_t cell;  // within the tile
};

// The code of node position, 3 (leaf) for a position outside the tree.
uint32_t CellTreeCode(const CellTreeView& tree, uint32_t position);
// The split of an inner entry: explicit below the explicit count, else the box's middle.
float CellTreeSplit(const CellTreeView& tree, const CellWalkerEntry& entry);
// Position of the lower child of the inner node at position (the upper one follows); 0 when the
// tree is too short to hold it.
uint32_t CellTreeLowerChild(const CellTreeView& tree, uint32_t position);

// Starts a walk at the root box.
// The entry of the tree's root node over the box [min, max], with its mask and slot.
void SetRootCellEntry(CellWalkerEntry& root, const CellTreeView& tree, const float* min, const float* max,
                      uint16_t slot);
void StartCellWalk(CellTreeWalker* walker, const CellTreeView& tree, const float* rootMin, const float* rootMax,
                   const float* point);
// The leaf entry holding the point (popped), or null.
const CellWalkerEntry* WalkToLeaf(CellTreeWalker* walker);

// The views of a block's top tree and of a tile's tree, false when a table lies outside the block
// (or the tree is empty).
bool TopTreeView(const VisibilityDataBlock* block, CellTreeView* tree);
bool TileTreeView(const VisibilityDataBlock* block, const uint8_t* tile, CellTreeView* tree);
// The tile record of top node position, null when none or when it lies outside the block.
const uint8_t* BlockTileRecord(const VisibilityDataBlock* block, uint32_t position);
// p + offset when count bytes from there lie inside the block and p + offset is 4-aligned, else null.
const uint8_t* BlockRange(const VisibilityDataBlock* block, const uint8_t* p, int64_t offset, uint64_t count);
// Inclusive on all six faces.
bool PointInBox(const float* p, const float* min, const float* max);
// Bytes of the block from p to its end (0 when p lies outside).
size_t BlockBytesFrom(const VisibilityDataBlock* block, const uint8_t* p);
// The leaf value of number index, all ones for a width of 0..32 when it lies outside the block.
uint32_t CellTreeLeafValue(const VisibilityDataBlock* block, const CellTreeView& tree, uint32_t index);
// The cell of a tile leaf value for the point: -1 for no cell.
int32_t TileLeafCell(const VisibilityDataBlock* block, const uint8_t* tile, uint32_t value, uint32_t width,
                     const float* point);
inline uint32_t TileCellCount(const uint8_t* tile) {
  uint32_t word;
  __builtin_memcpy(&word, tile + kTileWordCellCount, 4);
  return word & 0xFFFFu;
}

// Entry point for callers outside the engine: the light culling locates its spheres with LocateCellWithWalker, which
// keeps one walker for all.
CellLocation LocateCell(QueryWorkArea* area, const float* point);
// The same inside a running scratch, with a walker the caller claimed from it (null: no cell).
CellLocation LocateCellWithWalker(const VisibilityDataBlock* block, CellTreeWalker* walker, const float* point);
int32_t GlobalCellNumber(const uint8_t* tile, int32_t cell);
