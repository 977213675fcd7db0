/*
 * Finds a point's cell by walking two trees stored in one visibility block. LocateCellWithWalker
 * builds a checked view of the top tree, walks the point down to a leaf and takes that leaf's node
 * position as the tile number, then walks the tile's own tree with the same walker. The tile
 * leaf's rank among the leaves picks a packed value, which TileLeafCell turns into a cell. A check
 * that fails on the way ends the search with tile and cell both -1. Starting the second walk
 * overwrites the entry the first one returned.
 */
#include "culling/query/cell_location.h"

#include <cstring>

#include "culling/data/block_words.h"

namespace {

const uint8_t* BlockBegin(const VisibilityDataBlock* block) { return reinterpret_cast<const uint8_t*>(block); }

}  // namespace

// The offset counts from p and may be negative, so a table can be addressed relative to the record
// that names it. Comparing count with size minus from, once from is known to be within size,
// avoids the wraparound that from + count could have. With a size of 1000, from 996 and count 4
// pass, while count 8 gives null. A count of 0 checks only the start.
const uint8_t* BlockRange(const VisibilityDataBlock* block, const uint8_t* p, int64_t offset, uint64_t count) {
  const int64_t from = (p - BlockBegin(block)) + offset;
  const uint64_t size = GetVisibilityDataSize(block);
  if (from < 0 || (from & 3) != 0 || static_cast<uint64_t>(from) > size || size - static_cast<uint64_t>(from) < count) {
    return nullptr;
  }
  return BlockBegin(block) + from;
}

namespace {

// Two bits per node, rounded up to whole 32-bit words because CellTreeCode reads whole words: 16
// nodes take 4 bytes, 17 take 8.
uint64_t CodeBytes(uint32_t nodes) { return (2 * static_cast<uint64_t>(nodes) + 31) / 32 * 4; }

}  // namespace

bool PointInBox(const float* p, const float* min, const float* max) {
  return p[0] >= min[0] && p[0] <= max[0] && p[1] >= min[1] && p[1] <= max[1] && p[2] >= min[2] && p[2] <= max[2];
}

size_t BlockBytesFrom(const VisibilityDataBlock* block, const uint8_t* p) {
  const ptrdiff_t at = p - BlockBegin(block);
  const size_t size = GetVisibilityDataSize(block);
  return at < 0 || static_cast<size_t>(at) > size ? 0 : size - static_cast<size_t>(at);
}

// Sixteen codes share a word, lowest bits first: position 18 sits in bits 4 and 5 of word 1.
uint32_t CellTreeCode(const CellTreeView& tree, uint32_t position) {
  if (position >= tree.nodeCount) return 3;
  return tree.codes[position / 16] >> (2 * (position % 16)) & 3u;
}

// The entry's box must already be narrowed to this node, since the halfway split is computed from
// it.
float CellTreeSplit(const CellTreeView& tree, const CellWalkerEntry& entry) {
  if (entry.position < tree.explicitSplits && tree.splits != nullptr) return LoadBlockFloat(tree.splits + 4 * static_cast<size_t>(entry.position));
  return 0.5f * (entry.min[entry.axis] + entry.max[entry.axis]);
}

// The n-th inner node in level order, counted from 1, has its children at 2n - 1 and 2n: the root
// gives 1 and 2, the third inner node 5 and 6. Position 0 can stand for failure because the root
// is no node's child.
uint32_t CellTreeLowerChild(const CellTreeView& tree, uint32_t position) {
  const uint64_t rank = CountInnerNodes(tree.codes, tree.ranks, tree.nodeCount, position);
  if (rank == 0) return 0;
  const uint64_t lower = 2 * rank - 1;
  // Children follow their parent in level order; a directory that says otherwise is damaged, and
  // refusing it keeps every descent moving forward.
  return lower > position && lower + 1 < tree.nodeCount ? static_cast<uint32_t>(lower) : 0;
}

void SetRootCellEntry(CellWalkerEntry& root, const CellTreeView& tree, const float* min, const float* max,
                      uint16_t slot) {
  std::memcpy(root.min, min, sizeof(root.min));
  std::memcpy(root.max, max, sizeof(root.max));
  root.position = 0;
  root.code = static_cast<uint8_t>(CellTreeCode(tree, 0));
  // A leaf has no split axis; 0 keeps the field a valid index into min and max.
  root.axis = root.code < 3 ? root.code : 0;
  root.sideFlags = 0;
  root.spare = 0;
  root.mask = 63;
  root.slot = slot;
}

// Copies the point and the view into the walker and drops whatever an earlier walk left there. The
// test of the point against the root box is only requested here, through checkRoot; WalkToLeaf
// carries it out.
void StartCellWalk(CellTreeWalker* walker, const CellTreeView& tree, const float* rootMin, const float* rootMax,
                   const float* point) {
  std::memcpy(walker->point, point, sizeof(walker->point));
  walker->tree = tree;
  SetRootCellEntry(walker->stack[0], tree, rootMin, rootMax, 0);
  walker->top = 0;
  walker->checkRoot = 1;
}

// Only one child can hold the point, so the descent rewrites the top entry in place and pushes
// nothing. Each step moves to a higher node position, which bounds the loop. The returned entry
// still lies in the walker's stack and holds its values only until the next StartCellWalk.
const CellWalkerEntry* WalkToLeaf(CellTreeWalker* walker) {
  while (walker->top >= 0) {
    CellWalkerEntry& entry = walker->stack[walker->top];
    if (walker->checkRoot != 0) {
      walker->checkRoot = 0;
      if (!PointInBox(walker->point, entry.min, entry.max)) {
        --walker->top;
        continue;
      }
    }
    if (entry.code == 3) {
      --walker->top;
      return &entry;
    }
    const uint32_t lower = CellTreeLowerChild(walker->tree, entry.position);
    if (lower == 0) {  // a tree too short for its own codes
      walker->top = -1;
      return nullptr;
    }
    const float split = CellTreeSplit(walker->tree, entry);
    // A point exactly on the split belongs to the upper child: with a split of 4, x = 4 goes up
    // and x = 3.9 goes down.
    const bool upper = !(walker->point[entry.axis] < split);
    if (upper) {
      entry.min[entry.axis] = split;
    } else {
      entry.max[entry.axis] = split;
    }
    entry.position = upper ? lower + 1 : lower;
    entry.code = static_cast<uint8_t>(CellTreeCode(walker->tree, entry.position));
    entry.axis = entry.code < 3 ? entry.code : 0;
    entry.mask = 0;
  }
  return nullptr;
}

// The explicit split count is set to the node count, so CellTreeSplit reads a stored split for
// every top node and never uses the middle of the box. An offset of 0 for codes or ranks would
// resolve to the block's own start, so it is refused.
bool TopTreeView(const VisibilityDataBlock* block, CellTreeView* tree) {
  const uint32_t nodes = BlockWord(block, kBlockWordTopIndex) >> 5;
  if (nodes == 0) return false;
  const uint8_t* begin = BlockBegin(block);
  const uint8_t* codes = BlockRange(block, begin, BlockWord(block, kBlockWordTopCodes), CodeBytes(nodes));
  const uint8_t* ranks = BlockRange(block, begin, BlockWord(block, kBlockWordTopRanks), RankDirectorySize(nodes));
  const uint8_t* splits = BlockRange(block, begin, BlockWord(block, kBlockWordTopSplits), 4 * static_cast<uint64_t>(nodes));
  if (codes == nullptr || ranks == nullptr || splits == nullptr || BlockWord(block, kBlockWordTopCodes) == 0 ||
      BlockWord(block, kBlockWordTopRanks) == 0) {
    return false;
  }
  *tree = CellTreeView{nodes, reinterpret_cast<const uint32_t*>(codes), ranks, splits, nodes, nullptr, 0};
  return true;
}

bool TileTreeView(const VisibilityDataBlock* block, const uint8_t* tile, CellTreeView* tree) {
  const uint32_t index = LoadBlockWord(tile + kTileWordIndex);
  const uint32_t nodes = index >> 5;
  if (nodes == 0 || LoadBlockWord(tile + kTileWordCodes) == 0 || LoadBlockWord(tile + kTileWordRanks) == 0) return false;
  const uint8_t* codes = BlockRange(block, tile, LoadBlockWord(tile + kTileWordCodes), CodeBytes(nodes));
  const uint8_t* ranks = BlockRange(block, tile, LoadBlockWord(tile + kTileWordRanks), RankDirectorySize(nodes));
  // A count of 0 checks only where the values start; CellTreeLeafValue checks the length for each
  // value it reads.
  const uint8_t* leaves = BlockRange(block, tile, LoadBlockWord(tile + kTileWordLeafValues), 0);
  if (codes == nullptr || ranks == nullptr || leaves == nullptr) return false;
  const uint32_t explicitSplits = LoadBlockWord(tile + kTileWordSplitCount);
  const uint8_t* splits = nullptr;
  if (explicitSplits != 0) {
    splits = BlockRange(block, tile, LoadBlockWord(tile + kTileWordSplits), 4 * static_cast<uint64_t>(explicitSplits));
    if (splits == nullptr) return false;
  }
  // A width field of 0 stands for full 32-bit values (the field has five bits).
  const uint32_t width = (index & 31u) == 0 ? 32 : index & 31u;
  *tree = CellTreeView{nodes, reinterpret_cast<const uint32_t*>(codes), ranks, splits, explicitSplits, leaves, width};
  return true;
}

const uint8_t* BlockTileRecord(const VisibilityDataBlock* block, uint32_t position) {
  const uint32_t nodes = BlockWord(block, kBlockWordTopIndex) >> 5;
  if (position >= nodes || BlockWord(block, kBlockWordTileTable) == 0) return nullptr;
  // The table has one entry per top node position, and each holds a signed offset from the entry
  // itself: an entry at byte 1000 holding 200 leads to a record at byte 1200. An entry of 0 means
  // the node has no tile.
  const uint8_t* entry = BlockRange(block, BlockBegin(block), BlockWord(block, kBlockWordTileTable) + 4 * static_cast<int64_t>(position), 4);
  if (entry == nullptr) return nullptr;
  const int32_t offset = static_cast<int32_t>(LoadBlockWord(entry));
  if (offset == 0) return nullptr;
  return BlockRange(block, entry, offset, kTileRecordSize);
}

// With a width of 5, value 6 covers bits 30 to 34, so words 0 and 1 are joined into 64 bits before
// the shift by 30. A value outside the block reads as all ones, which TileLeafCell takes for no
// cell.
uint32_t CellTreeLeafValue(const VisibilityDataBlock* block, const CellTreeView& tree, uint32_t index) {
  const uint64_t firstBit = static_cast<uint64_t>(index) * tree.leafWidth;
  const uint64_t lastWord = (firstBit + tree.leafWidth - 1) / 32;
  const uint32_t allOnes = tree.leafWidth >= 32 ? 0xFFFFFFFFu : (1u << tree.leafWidth) - 1u;
  if (BlockBytesFrom(block, tree.leafValues) < (lastWord + 1) * 4) return allOnes;
  // Least significant bit first, across a word boundary when the value straddles one.
  uint64_t bits = LoadBlockWord(tree.leafValues + 4 * (firstBit / 32));
  if (lastWord != firstBit / 32) bits |= static_cast<uint64_t>(LoadBlockWord(tree.leafValues + 4 * lastWord)) << 32;
  return static_cast<uint32_t>(bits >> (firstBit % 32)) & allOnes;
}

int32_t TileLeafCell(const VisibilityDataBlock* block, const uint8_t* tile, uint32_t value, uint32_t width,
                     const float* point) {
  const uint32_t allOnes = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
  // This test comes first because all ones also has the top bit set. With a width of 8, 255 is no
  // cell, 5 is cell 5, and 0x83 selects split tree 3.
  if (value == allOnes) return -1;
  const uint32_t topBit = 1u << (width - 1);
  if ((value & topBit) == 0) return static_cast<int32_t>(value);
  return FindSplitTreeCell(tile, value & ~topBit, point, BlockBytesFrom(block, tile));
}

CellLocation LocateCellWithWalker(const VisibilityDataBlock* block, CellTreeWalker* walker, const float* point) {
  CellLocation found{-1, -1};
  CellTreeView top;
  if (walker == nullptr || !TopTreeView(block, &top)) return found;
  float worldMin[3], worldMax[3];
  for (uint32_t axis = 0; axis < 3; ++axis) {
    worldMin[axis] = BlockFloat(block, kBlockWordWorldMin + 4 * axis);
    worldMax[axis] = BlockFloat(block, kBlockWordWorldMax + 4 * axis);
  }
  StartCellWalk(walker, top, worldMin, worldMax, point);
  const CellWalkerEntry* leaf = WalkToLeaf(walker);
  const uint8_t* tile = leaf != nullptr ? BlockTileRecord(block, leaf->position) : nullptr;
  CellTreeView tree;
  if (tile != nullptr && TileTreeView(block, tile, &tree)) {
    // Saved now because the next StartCellWalk rewrites the entry that leaf points to.
    const uint32_t tileNumber = leaf->position;
    float tileMin[3], tileMax[3];
    for (uint32_t axis = 0; axis < 3; ++axis) {
      tileMin[axis] = LoadBlockFloat(tile + kTileWordBoxMin + 4 * axis);
      tileMax[axis] = LoadBlockFloat(tile + kTileWordBoxMax + 4 * axis);
    }
    StartCellWalk(walker, tree, tileMin, tileMax, point);
    if (const CellWalkerEntry* tileLeaf = WalkToLeaf(walker)) {
      // Values are stored for leaves only, so the inner nodes ahead of this one are subtracted: a
      // leaf at position 6 with three inner nodes before it uses value 3.
      const uint32_t number = tileLeaf->position - CountInnerNodes(tree.codes, tree.ranks, tree.nodeCount, tileLeaf->position);
      const int32_t cell = TileLeafCell(block, tile, CellTreeLeafValue(block, tree, number), tree.leafWidth, point);
      if (cell >= 0 && static_cast<uint32_t>(cell) < TileCellCount(tile)) found = CellLocation{static_cast<int32_t>(tileNumber), cell};
    }
  }
  return found;
}

CellLocation LocateCell(QueryWorkArea* area, const float* point) {
  if (area == nullptr || !WorkAreaBound(area)) return CellLocation{-1, -1};
  QueryScratch scratch;
  BeginQueryScratch(&scratch, area, 0);
  // The walker lives in scratch memory, so the result is copied out by value before the scratch
  // ends.
  auto* walker = static_cast<CellTreeWalker*>(ScratchAllocate(&scratch, sizeof(CellTreeWalker)));
  const CellLocation found = LocateCellWithWalker(area->block, walker, point);
  EndQueryScratch(&scratch);
  return found;
}

int32_t GlobalCellNumber(const uint8_t* tile, int32_t cell) {
  if (tile == nullptr || cell < 0 || (LoadBlockWord(tile + kTileWordCellCount) >> 16) == 0) return -1;
  const uint32_t descriptors = LoadBlockWord(tile + kTileWordCellDescriptors);
  if (descriptors == 0) return -1;
  return static_cast<int32_t>(LoadBlockWord(tile + descriptors + static_cast<size_t>(cell) * kTileCellDescriptorSize + 16));
}
