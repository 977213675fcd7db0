// Writes visibility data blocks: the one producer of the format in the tree (the content tool and
// the tests use it). From a plain description it lays out a consistent header, the object, portal,
// cell and connection tables, the top index with its leaf values, split positions, rank directory
// and tile table, and per tile its index, leaf values, cell descriptors, connections and split
// (plane) trees; in the engine's byte order or fully swapped.
//
// Choices of this writer that the format leaves open: tables start on 4-byte boundaries in the
// order written here; the tile table's entries are relative to the entry itself (0: no tile); the
// rank directories are located by the header word 0x34 and the tile word 0x2C (kit_constants.h).
#pragma once

#include <cstdint>
#include <vector>

struct BlockWriterObject {
  float min[3];
  float max[3];
  int32_t userIndex;
  // Squared distance band (written when the layout asks for bands).
  float minDistanceSquared;
  float maxDistanceSquared;
};

// An axis-aligned rectangle (quantised positions, kit_constants.h) or a gated polygon.
struct BlockWriterConnection {
  uint32_t target;  // global cell; in a tile table: the target as the tile table stores it
  uint16_t targetCell = 0;    // in a tile table: the target cell within the target tile
  bool targetPositive = false;  // the target lies on the positive side of the plane
  bool neverFollowed;  // never crossed by rays
  bool leavesData = false;  // leads out of the data
  bool gated;
  uint32_t axis;
  uint16_t position;
  uint16_t lower1, upper1, lower2, upper2;
  std::vector<int32_t> gates;        // portal indices of a gated polygon
  std::vector<float> vertexFloats;   // its vertex run, three floats per vertex
};

struct BlockWriterCell {
  std::vector<BlockWriterConnection> connections;
  uint32_t extra[3];  // the record's words the kit does not read
};

struct BlockWriterSplitNode {
  uint32_t plane;
  bool negativeIsLeaf;
  bool positiveIsLeaf;
  uint16_t negative;
  uint16_t positive;
};

struct BlockWriterCellDescriptor {
  uint32_t firstConnection;
  uint32_t connectionCount;
  uint32_t firstObjectEntry;
  uint32_t objectCount;
  uint32_t globalCell;  // or the first position of its id list
  uint32_t idListLength;
  uint16_t boxMin[3];
  uint16_t boxMax[3];
};

// A spatial index tree: 2-bit codes in level order (0, 1, 2 split on x, y, z; 3 leaf), explicit
// split positions for the first nodes, and packed leaf values of leafWidth bits.
struct BlockWriterTree {
  std::vector<uint8_t> codes;
  std::vector<float> splits;
  std::vector<uint32_t> leafValues;
  uint32_t leafWidth = 32;
};

struct BlockWriterTile {
  bool present = false;
  float min[3];
  float max[3];
  float tolerance = 0.0f;
  BlockWriterTree index;
  uint32_t cellCount = 0;
  bool hasDescriptors = true;
  std::vector<BlockWriterCellDescriptor> descriptors;
  std::vector<BlockWriterConnection> connections;
  std::vector<BlockWriterSplitNode> splitNodes;
  std::vector<float> splitPlanes;  // four floats per plane
};

struct BlockWriterLayout {
  uint32_t version = 18;
  uint32_t flags = 0;
  float distanceScale = 1.0f;
  float worldMin[3] = {0.0f, 0.0f, 0.0f};
  float worldMax[3] = {1.0f, 1.0f, 1.0f};
  std::vector<BlockWriterObject> objects;
  bool distanceBands = false;
  bool alternativeObjectTable = false;
  std::vector<int32_t> portalUserIndices;
  std::vector<BlockWriterCell> cells;
  // The top index: its leaf values are written after its codes; one tile slot per top node.
  BlockWriterTree top;
  std::vector<float> topDistanceLimits;
  std::vector<BlockWriterTile> tiles;  // indexed by top node position (absent: not present)
  // Packed streams of the per-cell object culling.
  uint32_t objectIndexWidth = 0, runLengthWidth = 0, cellIdWidth = 0, idListRunWidth = 0;
  std::vector<uint32_t> objectRuns;  // written with objectIndexWidth + runLengthWidth bits each
  std::vector<uint32_t> cellIds;     // written with cellIdWidth bits each
  // Light-direction data of the static objects (flags bit 0: 4-bit entries, bit 1: a bit matrix):
  // the data bytes, 16 record words per object, 16-bit distance values, entries per direction cell.
  std::vector<uint8_t> directionData;
  std::vector<uint32_t> directionRecords;
  std::vector<uint16_t> distanceValues;
  uint32_t directionEntriesPerCell = 0;
  // The tile bit matrix: tile count x columns bits.
  uint32_t tileMatrixColumns = 0;
  std::vector<bool> tileMatrix;
};

// The block's bytes; its size word equals their count.
std::vector<uint8_t> WriteVisibilityBlock(const BlockWriterLayout& layout, bool reversedByteOrder = false);
// A small consistent layout: a world box split once on x into two tiles of one cell each, the
// cells joined by one gated connection through portal 0 and one axis-aligned one, and objectCount
// static objects spread over both cells.
// Entry point for tests' checks: the small two-cell block the query tests and the walk fuzzer search; game loads its
// blocks from scene data.
BlockWriterLayout MakeTwoCellLayout(int32_t objectCount);
// One tile over [low, high] as the only leaf of the top index; its own index splits it at x = splitX
// into a leaf for cell 0 (below) and one for cell 1 (above).
BlockWriterTile& AddTileSplitOnX(BlockWriterLayout& layout, const float* low, const float* high, float splitX,
                                 uint32_t cellCount);
// One tile over the world box [low, high] split at x = splitX into cell 0 (below) and cell 1
// (above), cell 0 reaching cell 1 through the gated plane x = splitX of portal 0 (user index 0);
// object 0 (user index 0) in cell 0, object 1 (user index 1) in cell 1, with the boxes given.
BlockWriterLayout MakeGatedSplitLayout(const float* low, const float* high, float splitX, const float* objectMin0,
                                       const float* objectMax0, const float* objectMin1, const float* objectMax1);
