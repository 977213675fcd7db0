// Per-direction data: the unit sphere split into rings of cells (ring 0 around +y, cells of a ring
// by azimuth), each cell holding one packed value of 1, 2, 4 or 8 bits per item. The cells are
// stored run-length compressed in blocks inside a QXVS blob; a small cache keeps up to four blocks
// decompressed so that neighbouring lookups decode nothing. The blob is read through fixed offsets,
// after byte-order conversion and after ValidateDirectionCellSet has passed it.
#pragma once

#include <cstddef>
#include <cstdint>

// Offsets of the QXVS header.
constexpr uint32_t kDirectionCellTagOffset = 0;
constexpr uint32_t kDirectionCellVersionOffset = 4;
constexpr uint32_t kDirectionCellIdentifierOffset = 8;
constexpr uint32_t kDirectionCellEntriesPerByteOffset = 28;
constexpr uint32_t kDirectionCellOffsetTableBytesOffset = 32;
constexpr uint32_t kDirectionCellOffsetTableOffset = 36;
constexpr uint32_t kDirectionCellDataBytesOffset = 40;
constexpr uint32_t kDirectionCellDataOffset = 44;
constexpr uint32_t kDirectionCellBlockCountOffset = 48;
constexpr uint32_t kDirectionCellCellsPerBlockOffset = 52;
constexpr uint32_t kDirectionCellRingCountOffset = 56;
constexpr uint32_t kDirectionCellRingFirstCellOffset = 64;
constexpr uint32_t kDirectionCellRingCellCountOffset = 192;
constexpr uint32_t kDirectionCellHeaderBytes = 320;
constexpr uint32_t kDirectionCellMaxRings = 64;

// Where a QXIW blob keeps its output element count, and a QXSI blob its item count.
constexpr uint32_t kQxiwElementCountOffset = 40;
constexpr uint32_t kQxsiItemCountOffset = 44;

// The header fields the lookup reads, taken from the blob once.
struct DirectionCellHeader {
  uint32_t entriesPerByte;
  uint32_t offsetTableBytes;
  uint32_t offsetTable;
  uint32_t dataBytes;
  uint32_t dataOffset;
  uint32_t blockCount;
  uint32_t cellsPerBlock;
  uint32_t ringCount;
};
DirectionCellHeader ReadDirectionCellHeader(const void* blob);

// Items packed in one byte of a cell: 2, 4 or 8, any other stored value meaning one.
uint32_t DirectionCellItemsPerByte(uint32_t entriesPerByte);
// ceil(itemCount / items per byte).
uint32_t DirectionCellBytes(uint32_t itemCount, uint32_t entriesPerByte);

// Byte-order conversion in place of a blob of bytes bytes (16-byte aligned). Mode 0: nothing; mode 2:
// header, then body (the body walked with the header already in this machine's order); any other
// mode: body, then header. The conversion runs before validation, so a blob shorter than its
// header is left alone and only offset-table entries inside the blob are swapped.
// Entry point for callers holding direction-cell data in the other byte order: no part of game calls it.
void SwapDirectionCellSet(void* blob, size_t bytes, int32_t mode);
void SwapDirectionCellHeader(void* blob);
void SwapDirectionCellBody(void* blob, size_t bytes);

// Checks a blob in this machine's byte order before any lookup reads it: the ring table, the block
// layout and every block's compressed bytes, which must decode to exactly one block of itemCount
// items per cell. False (nothing reported: the caller names the operation) when any check fails.
bool ValidateDirectionCellSet(const void* blob, size_t bytes, uint32_t itemCount);

// Decodes length compressed bytes into destination, writing at most destinationBytes (a run that
// would pass the end is cut there); answers the source bytes consumed. written (optional) receives
// the bytes written.
uint32_t DecodeRunLengthBlock(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t destinationBytes,
                              uint32_t* written = nullptr);

// The four cells around a direction and their bilinear weights: (ring0 cell, its neighbour on the
// ring, ring1 cell, its neighbour). ringTable is the blob from offset 56.
void RingCellLookup(const uint8_t* ringTable, const float direction[4], uint32_t cellIndex[4], float weight[4]);

// The cache header; the four 16-byte aligned slots follow it.
struct DirectionBlockCache {
  uint32_t slotSize;
  uint32_t slotOffset[4];
  const uint8_t* blob;
  int32_t slotBlock[4];
  uint32_t blobTag;

  // Bytes of a cache for itemCount items per cell over the blob (header and four slots).
  static uint32_t SizeFor(uint32_t itemCount, const void* blob);
  // The same for a system's QXIW blob (its element count) or its QXSI companion (its item count).
  static uint32_t SizeForQxiw(const void* qxiwBlob, const void* blob);
  static uint32_t SizeForQxsi(const void* qxsiBlob, const void* blob);
  // Fills the header of a block of SizeFor bytes (16-byte aligned), every slot empty.
  static void Init(DirectionBlockCache* cache, uint32_t itemCount, const void* blob);
  static void InitQxiw(DirectionBlockCache* cache, const void* qxiwBlob, const void* blob);
  static void InitQxsi(DirectionBlockCache* cache, const void* qxsiBlob, const void* blob);

  // Makes sure the blocks of four cells are decompressed and points cellData at each cell's bytes.
  // A slot keeps its block until a fetch needs the slot for another one.
  static void Fetch(DirectionBlockCache* cache, uint32_t itemCount, const uint32_t cellIndex[4],
                    const uint8_t* cellData[4]);

  uint8_t* Slot(int32_t slot) { return reinterpret_cast<uint8_t*>(this) + slotOffset[slot]; }
};

// The cache header rounded up to the slots' 16-byte alignment. It holds a pointer, so it is larger
// than the 48 bytes of a 32-bit build; the size query and the initialiser both use this constant.
constexpr uint32_t kDirectionBlockCacheHeaderBytes = (sizeof(DirectionBlockCache) + 15) & ~uint32_t{15};
static_assert(kDirectionBlockCacheHeaderBytes == 64, "header of 52 bytes, padded to the slot alignment");

// The kernels' entry: the four cells around the negated direction and their weight bytes (adding
// up to 255 modulo 256, byte 0 taking the remainder). False when the block offset table's size
// disagrees with the block count; nothing else is checked here.
bool LookupDirectionCells(const void* blob, uint32_t itemCount, const float direction[4], DirectionBlockCache* cache,
                          const uint8_t* cellData[4], uint8_t weightBytes[4]);
