// The baked visibility data block as the kit loads and reads it: one pointer-free run of 32-bit
// little-endian words, a header locating its tables by self-relative offsets, copied on load into a
// 16-byte aligned C-heap allocation (the word before the block holds the distance back to the
// allocation), its byte order repaired when it was saved the other way round, and validated. Every
// other operation reads the block in place and never writes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "culling/data/kit_constants.h"

// Opaque to everyone but the kit; its words are read through the accessors below.
struct VisibilityDataBlock;

// Header word offsets the kit reads.
constexpr uint32_t kBlockWordMagic = 0x00;
constexpr uint32_t kBlockWordSize = 0x08;
constexpr uint32_t kBlockWordDistanceScale = 0x0C;
constexpr uint32_t kBlockWordFlags = 0x10;
constexpr uint32_t kBlockWordWorldMin = 0x14;
constexpr uint32_t kBlockWordWorldMax = 0x20;
constexpr uint32_t kBlockWordTopIndex = 0x2C;
constexpr uint32_t kBlockWordTopCodes = 0x30;
constexpr uint32_t kBlockWordTopRanks = 0x34;
constexpr uint32_t kBlockWordTopSplits = 0x3C;
constexpr uint32_t kBlockWordObjectCount = 0x40;
constexpr uint32_t kBlockWordObjectBoxes = 0x44;
constexpr uint32_t kBlockWordObjectBands = 0x48;
constexpr uint32_t kBlockWordAlternativeObjects = 0x4C;
constexpr uint32_t kBlockWordObjectUserIndices = 0x50;
constexpr uint32_t kBlockWordStreamWidths = 0x54;
constexpr uint32_t kBlockWordObjectRuns = 0x58;
constexpr uint32_t kBlockWordObjectRunCount = 0x5C;
constexpr uint32_t kBlockWordCellIds = 0x60;
constexpr uint32_t kBlockWordCellIdCount = 0x64;
constexpr uint32_t kBlockWordPortalCount = 0x68;
constexpr uint32_t kBlockWordPortalUserIndices = 0x6C;
constexpr uint32_t kBlockWordPortalVertices = 0x70;
constexpr uint32_t kBlockWordGateIndices = 0x78;
constexpr uint32_t kBlockWordCellCount = 0x7C;
constexpr uint32_t kBlockWordCells = 0x80;
constexpr uint32_t kBlockWordConnections = 0x84;
constexpr uint32_t kBlockWordTileFirstCells = 0x88;
constexpr uint32_t kBlockWordTileCount = 0x90;
constexpr uint32_t kBlockWordTileMatrixColumns = 0x94;
constexpr uint32_t kBlockWordTileMatrix = 0x98;
constexpr uint32_t kBlockWordTopDistanceLimits = 0x9C;
constexpr uint32_t kBlockWordTileTable = 0xA0;
constexpr uint32_t kBlockWordDirectionRecords = 0x13C;
constexpr uint32_t kBlockWordDirectionData = 0x140;
constexpr uint32_t kBlockWordDistanceValues = 0x144;
constexpr uint32_t kBlockWordDirectionEntries = 0x148;

// Tile record word offsets (from the tile start).
constexpr uint32_t kTileWordBoxMin = 0x00;
constexpr uint32_t kTileWordBoxMax = 0x0C;
constexpr uint32_t kTileWordIndex = 0x18;
constexpr uint32_t kTileWordCodes = 0x1C;
constexpr uint32_t kTileWordLeafValues = 0x20;
constexpr uint32_t kTileWordSplitCount = 0x24;
constexpr uint32_t kTileWordSplits = 0x28;
constexpr uint32_t kTileWordRanks = 0x2C;
constexpr uint32_t kTileWordTolerance = 0x30;
constexpr uint32_t kTileWordCellCount = 0x34;
constexpr uint32_t kTileWordCellDescriptors = 0x38;
constexpr uint32_t kTileWordConnections = 0x3C;
constexpr uint32_t kTileWordSplitNodes = 0x40;
constexpr uint32_t kTileWordSplitPlanes = 0x48;
constexpr uint32_t kTileRecordSize = 0x4C;

// Word 0 of a tile's 16-byte connection record: the target tile in bits 0-25, then these flags,
// the plane's axis in bits 30-31.
constexpr uint32_t kTileConnectionNotForRays = 1u << 26;
constexpr uint32_t kTileConnectionGated = 1u << 27;
constexpr uint32_t kTileConnectionLeavesData = 1u << 28;
constexpr uint32_t kTileConnectionPositive = 1u << 29;  // the target lies on the plane's positive side

// Record sizes of the tables.
constexpr uint32_t kBlockObjectBoxSize = 24;
constexpr uint32_t kBlockObjectBandSize = 32;
constexpr uint32_t kBlockCellRecordSize = 20;
constexpr uint32_t kBlockConnectionSize = 16;
constexpr uint32_t kTileCellDescriptorSize = 36;
constexpr uint32_t kSplitNodeSize = 8;
constexpr uint32_t kSplitPlaneSize = 16;

// ValidateBlock's answers.
constexpr int32_t kBlockValid = 0;
constexpr int32_t kBlockNull = 1;
constexpr int32_t kBlockBadMagic = 2;
constexpr int32_t kBlockOlderVersion = 3;
constexpr int32_t kBlockNewerVersion = 4;
constexpr int32_t kBlockReversedOrder = 5;
constexpr int32_t kBlockMisaligned = 6;

// Where ReadBlock takes its bytes: delivers at most count bytes (copied when destination is not
// null) and answers how many.
struct BlockReader {
  size_t (*read)(void* self, void* destination, size_t count);
  void* self;
};

// Reads from memory: {current pointer, bytes left}.
struct MemoryBlockReader {
  const uint8_t* current;
  size_t left;

  BlockReader AsReader();
};

// An allocator in place of the C heap (tests count through it).
struct BlockAllocatorHook {
  void* (*allocate)(size_t size, uint32_t flags, void* self);
  void (*free)(void* pointer, void* self);
  void* self;
};

// Reads a whole block: null when the header is short, its magic is foreign, the size word is below
// the header or above what the reader can still deliver (refused before anything is allocated),
// the allocation fails or the read falls short. A block in the other byte order is swapped word by
// word. With a hook the allocation is the hook's, and so must be its release.
VisibilityDataBlock* ReadBlock(const BlockReader& reader, const BlockAllocatorHook* hook, size_t available);
// Frees a block made by ReadBlock with the same hook (null: the C heap).
void FreeVisibilityBlock(VisibilityDataBlock* block, const BlockAllocatorHook* hook);

VisibilityDataBlock* LoadVisibilityData(const void* source, size_t count);
void ReleaseVisibilityData(VisibilityDataBlock* block);
int32_t ValidateBlock(const VisibilityDataBlock* block);
// The size word, 0 for a dead block.
size_t GetVisibilityDataSize(const VisibilityDataBlock* block);
int32_t GetBlockStaticObjectCount(const VisibilityDataBlock* block);
// -1 when the block carries the alternative object table (or no user-index table).
int32_t GetBlockStaticObjectUserIndex(const VisibilityDataBlock* block, int32_t object);
int32_t GetBlockPortalCount(const VisibilityDataBlock* block);
int32_t GetBlockPortalUserIndex(const VisibilityDataBlock* block, int32_t portal);
// The first portal whose user index is userIndex, -1 when none.
int32_t FindBlockPortal(const VisibilityDataBlock* block, int32_t userIndex);

// Word access inside a block (offsets in bytes from the block start).
uint32_t BlockWord(const VisibilityDataBlock* block, uint32_t offset);
float BlockFloat(const VisibilityDataBlock* block, uint32_t offset);
// The table an offset word points at, null when the word is 0.
const uint8_t* BlockTable(const VisibilityDataBlock* block, uint32_t offsetWord);
uint32_t ByteSwapWord(uint32_t value);

// Inner nodes of a spatial index tree at positions 0 .. position (inclusive), through its rank
// directory; the codes are the tree's 2-bit node codes (3 = leaf).
uint32_t CountInnerNodes(const uint32_t* codes, const uint8_t* ranks, uint32_t nodeCount, uint32_t position);
// Bytes of a rank directory for nodeCount nodes.
size_t RankDirectorySize(uint32_t nodeCount);

// The cell a tile's split (plane) tree gives a point, starting at node root: -1 when the side it
// ends on holds no cell, or when the walk has not ended after kKitMaxPlaneTreeSteps steps (a corrupt
// tree that loops), or when a node or plane would lie beyond tileBytes from the tile start.
int32_t FindSplitTreeCell(const uint8_t* tile, uint32_t root, const float* point, size_t tileBytes = SIZE_MAX);
