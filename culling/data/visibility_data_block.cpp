/*
 * Loads a visibility block from memory into aligned storage, checks it, and answers lookups on it
 * by offset from the block's start. LoadVisibilityData drives the path: ReadBlock copies the bytes
 * and brings them to native byte order, ValidateBlock judges magic, version and alignment, and
 * FindTableOutsideBlock compares the header's counts and offsets with the size. The accessors
 * further down mostly index straight from the header's words, so they rely on these checks having
 * passed. Tables are found through header words holding byte offsets, where zero means the table
 * is absent. The last functions work on packed index codes and on a tile's split planes.
 */
#include "culling/data/visibility_data_block.h"

#include <cstdlib>
#include <cstring>

#include "foundation/reporting/report.h"

namespace {

// Copying through memcpy lets a word be read at any address, aligned or not, without breaking the
// aliasing rules.
uint32_t ReadWordAt(const uint8_t* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, 4);
  return word;
}

const uint8_t* Bytes(const VisibilityDataBlock* block) { return reinterpret_cast<const uint8_t*>(block); }

// Delivers what is left when less remains than was asked for, so a short count is how the caller
// learns that the source ended. A null destination still advances the position, which skips bytes.
size_t ReadMemory(void* self, void* destination, size_t count) {
  auto* reader = static_cast<MemoryBlockReader*>(self);
  const size_t delivered = count < reader->left ? count : reader->left;
  if (destination != nullptr && delivered != 0) std::memcpy(destination, reader->current, delivered);
  reader->current += delivered;
  reader->left -= delivered;
  return delivered;
}

void* AllocateBlockMemory(size_t size, const BlockAllocatorHook* hook) {
  return hook != nullptr ? hook->allocate(size, 0, hook->self) : std::malloc(size);
}

void FreeBlockMemory(void* allocation, const BlockAllocatorHook* hook) {
  if (hook != nullptr) {
    hook->free(allocation, hook->self);
  } else {
    std::free(allocation);
  }
}

// Counts the leaf codes from the start of the word through position inWord, inclusive. A leaf is
// code 3, so ANDing the word with itself shifted by one leaves the low bit of a pair set just
// where both bits were. For codes 0, 3, 3 (word 0x3C) the leaves are 0x14; with inWord 1 the mask
// is 0xF and the count is 1.
uint32_t LeafBitsUpTo(uint32_t word, uint32_t inWord) {
  const uint32_t leaves = word & (word >> 1) & 0x55555555u;
  // Position 15 needs its own case: the shift would be by 32, which is undefined for a 32-bit
  // value.
  const uint32_t mask = inWord >= 15 ? 0xFFFFFFFFu : (1u << (2 * (inWord + 1))) - 1u;
  return static_cast<uint32_t>(__builtin_popcount(leaves & mask));
}

// One table the header locates and sizes: entries x entry bytes at the offset in offsetWord.
struct SizedTable {
  const char* name;
  // Position of the header word that holds the table's offset, not the offset itself.
  uint32_t offsetWord;
  uint64_t bytes;
};

// The name of the first table whose extent, as the header's counts give it, does not lie inside the
// block, or null when all do. Every reader indexes these tables by the header's counts without a
// check of its own, so a count damaged upward would read past the block.
const char* FindTableOutsideBlock(const VisibilityDataBlock* block, uint64_t size) {
  // The counts are widened to 64 bits before any multiplication. In 32 bits, 0x40000000 cells
  // times 4 would wrap to 0 and pass the checks below.
  const uint64_t objects = BlockWord(block, kBlockWordObjectCount);
  const uint64_t portals = BlockWord(block, kBlockWordPortalCount);
  const uint64_t cells = BlockWord(block, kBlockWordCellCount);
  const uint64_t tiles = BlockWord(block, kBlockWordTileCount);
  // The node count sits above the low five bits of this word.
  const uint32_t nodes = BlockWord(block, kBlockWordTopIndex) >> 5;
  // The matrix is sized in bits and rounded up to whole words: 3 tiles by 20 columns are 60 bits,
  // so two words or 8 bytes.
  const uint64_t matrixBits = tiles * BlockWord(block, kBlockWordTileMatrixColumns);
  const SizedTable tables[] = {
      {"object box table", kBlockWordObjectBoxes, objects * kBlockObjectBoxSize},
      {"object distance band table", kBlockWordObjectBands, objects * kBlockObjectBandSize},
      {"object user index table", kBlockWordObjectUserIndices, objects * 4},
      {"object direction record table", kBlockWordDirectionRecords, objects * 16 * 4},  // 16 words each
      {"portal user index table", kBlockWordPortalUserIndices, portals * 4},
      {"cell table", kBlockWordCells, cells * kBlockCellRecordSize},
      {"tile first cell table", kBlockWordTileFirstCells, (tiles + 1) * 4},
      {"tile matrix table", kBlockWordTileMatrix, (matrixBits + 31) / 32 * 4},
      {"top index code table", kBlockWordTopCodes, (2 * static_cast<uint64_t>(nodes) + 31) / 32 * 4},
      {"top index rank table", kBlockWordTopRanks, RankDirectorySize(nodes)},
      {"top index split table", kBlockWordTopSplits, static_cast<uint64_t>(nodes) * 4},
      {"top index distance limit table", kBlockWordTopDistanceLimits, static_cast<uint64_t>(nodes) * 4},
      {"tile table", kBlockWordTileTable, static_cast<uint64_t>(nodes) * 4},
  };
  // A count is bounded by the block even where its table is absent: the portal states, for one,
  // allocate and walk one entry per counted portal.
  if (objects * 4 > size) return "object count";
  if (portals * 4 > size) return "portal count";
  if (cells * 4 > size) return "cell count";
  if (tiles * 4 > size) return "tile count";
  for (const SizedTable& table : tables) {
    const int64_t offset = static_cast<int32_t>(BlockWord(block, table.offsetWord));
    // An absent table has no extent to check; its count was already bounded above.
    if (offset == 0) continue;
    // The sign is tested first, because a negative offset cast to unsigned would become huge and
    // the sum could wrap. A table that ends exactly at the block's end passes.
    if (offset < 0 || static_cast<uint64_t>(offset) + table.bytes > size) return table.name;
  }
  return nullptr;
}

}  // namespace

// The returned reader points back at this object, so it must not outlive it, and reads through any
// copy advance the same position.
BlockReader MemoryBlockReader::AsReader() { return BlockReader{&ReadMemory, this}; }

uint32_t ByteSwapWord(uint32_t value) { return __builtin_bswap32(value); }

uint32_t BlockWord(const VisibilityDataBlock* block, uint32_t offset) { return ReadWordAt(Bytes(block) + offset); }

float BlockFloat(const VisibilityDataBlock* block, uint32_t offset) {
  float value;
  std::memcpy(&value, Bytes(block) + offset, 4);
  return value;
}

// The offset is signed and counted from the block's first byte. Callers have to handle the null
// that stands for an absent table.
const uint8_t* BlockTable(const VisibilityDataBlock* block, uint32_t offsetWord) {
  const int32_t offset = static_cast<int32_t>(BlockWord(block, offsetWord));
  return offset == 0 ? nullptr : Bytes(block) + offset;
}

// Returns null on a short read, a wrong magic, an impossible size or a failed allocation, and
// frees what it allocated on the way out. A wrong version does not fail here; that is left to
// ValidateBlock's caller.
VisibilityDataBlock* ReadBlock(const BlockReader& reader, const BlockAllocatorHook* hook, size_t available) {
  uint8_t head[12];
  if (reader.read(reader.self, head, sizeof(head)) < sizeof(head)) return nullptr;
  const uint32_t word0 = ReadWordAt(head);
  uint32_t size = ReadWordAt(head + 8);
  if ((word0 >> 16) != kVisibilityBlockMagic) {
    if ((word0 & 0xFFFFu) != kVisibilityBlockReversedMagic) return nullptr;
    // The size is needed before the block exists in memory, so it is swapped by itself here; the
    // copy in the block is swapped later with the other words.
    size = ByteSwapWord(size);
  }
  // The size word is trusted by nothing that follows: a size below the header would underflow the
  // rest of the read, one above the source would be allocated for nothing.
  const uint64_t wanted = size;
  if (wanted < kVisibilityBlockHeaderSize || wanted > available) return nullptr;
  auto* allocation = static_cast<uint8_t*>(AllocateBlockMemory(static_cast<size_t>(wanted + kVisibilityBlockSlack), hook));
  if (allocation == nullptr) return nullptr;
  // Rounding down after adding the slack gives a 16-byte boundary at most the slack past the
  // allocation, so the wanted bytes still fit behind it.
  const uintptr_t start = (reinterpret_cast<uintptr_t>(allocation) + kVisibilityBlockSlack) & ~uintptr_t{15};
  uint8_t* block = reinterpret_cast<uint8_t*>(start);
  const uint32_t distance = static_cast<uint32_t>(block - allocation);
  // The distance back to the allocation is kept in the four bytes before the block.
  // FreeVisibilityBlock reads it to recover the pointer the allocator handed out.
  std::memcpy(block - 4, &distance, 4);
  std::memcpy(block, head, sizeof(head));
  const size_t rest = static_cast<size_t>(wanted - sizeof(head));
  const size_t read = reader.read(reader.self, block + sizeof(head), rest);
  if (read < rest) {
    FreeBlockMemory(allocation, hook);
    return nullptr;
  }
  auto* result = reinterpret_cast<VisibilityDataBlock*>(block);
  if (ValidateBlock(result) == kBlockReversedOrder) {
    // Swaps the whole block word by word, header and tables alike. A size that is no multiple of 4
    // leaves its tail as read: of 103 bytes, 25 words are swapped and 3 bytes stay.
    for (size_t i = 0; i < static_cast<size_t>(wanted / 4); ++i) {
      uint32_t word;
      std::memcpy(&word, block + 4 * i, 4);
      word = ByteSwapWord(word);
      std::memcpy(block + 4 * i, &word, 4);
    }
  }
  // Read after the swap, so that the magic and size words compared below are in native order.
  const uint32_t first = BlockWord(result, kBlockWordMagic);
  const uint64_t sizeRead = read + sizeof(head);
  if (first == kVisibilityBlockDead || (first & 0xFFFFu) < 2 || sizeRead >= BlockWord(result, kBlockWordSize)) {
    return result;
  }
  FreeBlockMemory(allocation, hook);
  return nullptr;
}

// The hook must match the one given to ReadBlock, since it decides which allocator gets the memory
// back. The block must come from ReadBlock, because the four bytes before it are read.
void FreeVisibilityBlock(VisibilityDataBlock* block, const BlockAllocatorHook* hook) {
  if (block == nullptr) return;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(block);
  uint32_t distance;
  std::memcpy(&distance, bytes - 4, 4);
  FreeBlockMemory(bytes - distance, hook);
}

// The checks run from magic to byte order, version and alignment, and the first failure is the one
// reported. The version must match exactly. Reading the words of a misaligned block is fine here,
// as BlockWord copies them.
int32_t ValidateBlock(const VisibilityDataBlock* block) {
  if (block == nullptr) return kBlockNull;
  const uint32_t word0 = BlockWord(block, kBlockWordMagic);
  const bool reversed = (word0 & 0xFFFFu) == kVisibilityBlockReversedMagic;
  if ((word0 >> 16) != kVisibilityBlockMagic && !reversed) return kBlockBadMagic;
  // Reversed before the versions: a swapped block's version half reads as 0x00D6, which would
  // otherwise pass for a newer version and never be repaired.
  if (reversed && (word0 >> 16) != kVisibilityBlockMagic) return kBlockReversedOrder;
  const uint32_t version = word0 & 0xFFFFu;
  if (version < kVisibilityBlockVersion) return kBlockOlderVersion;
  if (version > kVisibilityBlockVersion) return kBlockNewerVersion;
  if ((reinterpret_cast<uintptr_t>(block) & (kVisibilityBlockAlignment - 1)) != 0) return kBlockMisaligned;
  return kBlockValid;
}

VisibilityDataBlock* LoadVisibilityData(const void* source, size_t count) {
  if (source == nullptr || count == 0) return nullptr;
  MemoryBlockReader memory{static_cast<const uint8_t*>(source), count};
  VisibilityDataBlock* block = ReadBlock(memory.AsReader(), nullptr, count);
  if (block == nullptr) return nullptr;
  // ReadBlock also hands back blocks of another version, so the status is checked again before any
  // table is looked at.
  const int32_t status = ValidateBlock(block);
  if (status != kBlockValid) {
    ReleaseVisibilityData(block);
    ENGINE_REPORT(kReportWarning, "The visibility data is invalid (status %d) and was not loaded", status);
    return nullptr;
  }
  if (const char* table = FindTableOutsideBlock(block, BlockWord(block, kBlockWordSize))) {
    ENGINE_REPORT(kReportWarning,
                  "The visibility data is damaged: its %s runs past the block's %u bytes; it was not loaded",
                  table, static_cast<unsigned>(BlockWord(block, kBlockWordSize)));
    // Released after the report, which still reads the size from the block.
    ReleaseVisibilityData(block);
    return nullptr;
  }
  return block;
}

// Fits blocks from LoadVisibilityData, which passes no hook; a block read with a hook goes to
// FreeVisibilityBlock with that hook.
void ReleaseVisibilityData(VisibilityDataBlock* block) { FreeVisibilityBlock(block, nullptr); }

size_t GetVisibilityDataSize(const VisibilityDataBlock* block) {
  if (block == nullptr || BlockWord(block, kBlockWordMagic) == kVisibilityBlockDead) return 0;
  return BlockWord(block, kBlockWordSize);
}

int32_t GetBlockStaticObjectCount(const VisibilityDataBlock* block) {
  return block != nullptr ? static_cast<int32_t>(BlockWord(block, kBlockWordObjectCount)) : 0;
}

// Answers -1 when the block uses the alternative object table, when the object is out of range and
// when the table is absent.
int32_t GetBlockStaticObjectUserIndex(const VisibilityDataBlock* block, int32_t object) {
  if (block == nullptr || BlockWord(block, kBlockWordAlternativeObjects) != 0) return -1;
  if (object < 0 || object >= GetBlockStaticObjectCount(block)) return -1;
  const uint8_t* table = BlockTable(block, kBlockWordObjectUserIndices);
  if (table == nullptr) return -1;
  return static_cast<int32_t>(ReadWordAt(table + 4 * static_cast<size_t>(object)));
}

int32_t GetBlockPortalCount(const VisibilityDataBlock* block) {
  return block != nullptr ? static_cast<int32_t>(BlockWord(block, kBlockWordPortalCount)) : 0;
}

// The block must not be null and the portal must lie below GetBlockPortalCount; FindBlockPortal's
// loop keeps to both.
int32_t GetBlockPortalUserIndex(const VisibilityDataBlock* block, int32_t portal) {
  const uint8_t* table = BlockTable(block, kBlockWordPortalUserIndices);
  if (table == nullptr) return -1;
  return static_cast<int32_t>(ReadWordAt(table + 4 * static_cast<size_t>(portal)));
}

// A linear scan, so the cost grows with the portal count. Where several portals share a user
// index, the lowest portal wins.
int32_t FindBlockPortal(const VisibilityDataBlock* block, int32_t userIndex) {
  const int32_t count = GetBlockPortalCount(block);
  for (int32_t portal = 0; portal < count; ++portal) {
    if (GetBlockPortalUserIndex(block, portal) == userIndex) return portal;
  }
  return -1;
}

// The directory holds a 4-byte count per super run, then 2 bytes per run and 1 byte per sub run,
// rounded up to a whole word. One node needs 4 + 2 + 1 = 7 bytes, stored as 8; no nodes need 0.
// CountInnerNodes relies on this same order.
size_t RankDirectorySize(uint32_t nodeCount) {
  const size_t supers = (static_cast<size_t>(nodeCount) + kKitRankSuperRun - 1) / kKitRankSuperRun;
  const size_t runs = (static_cast<size_t>(nodeCount) + kKitRankRun - 1) / kKitRankRun;
  const size_t subs = (static_cast<size_t>(nodeCount) + kKitRankSubRun - 1) / kKitRankSubRun;
  return (supers * 4 + runs * 2 + subs + 3) & ~size_t{3};
}

// Counts the non-leaf nodes from the first through position, inclusive; position must be below
// nodeCount. The three directory levels add up to the inner nodes before the sub run, and one code
// word supplies the remainder. With zero directory counts and codes 0, 3, 3, position 1 gives 2
// nodes minus 1 leaf, so 1.
uint32_t CountInnerNodes(const uint32_t* codes, const uint8_t* ranks, uint32_t nodeCount, uint32_t position) {
  const size_t supers = (static_cast<size_t>(nodeCount) + kKitRankSuperRun - 1) / kKitRankSuperRun;
  const size_t runs = (static_cast<size_t>(nodeCount) + kKitRankRun - 1) / kKitRankRun;
  uint32_t superCount;
  uint16_t runCount;
  std::memcpy(&superCount, ranks + 4 * (position / kKitRankSuperRun), 4);
  std::memcpy(&runCount, ranks + supers * 4 + 2 * (position / kKitRankRun), 2);
  const uint8_t subCount = ranks[supers * 4 + runs * 2 + position / kKitRankSubRun];
  const uint32_t inWord = position % kKitRankSubRun;
  return superCount + runCount + subCount + (inWord + 1) - LeafBitsUpTo(codes[position / kKitRankSubRun], inWord);
}

// Walks from root to a leaf and returns its cell, or -1 for no cell, absent tables, a record
// outside the tile or too many steps. The tile's header words are read before any bound is tested,
// so tileBytes must cover them.
int32_t FindSplitTreeCell(const uint8_t* tile, uint32_t root, const float* point, size_t tileBytes) {
  const uint32_t nodesOffset = ReadWordAt(tile + kTileWordSplitNodes);
  const uint32_t planesOffset = ReadWordAt(tile + kTileWordSplitPlanes);
  if (nodesOffset == 0 || planesOffset == 0) return -1;
  uint32_t node = root;
  // The step limit ends the walk even if child indices form a loop.
  for (int32_t step = 0; step < kKitMaxPlaneTreeSteps; ++step) {
    const size_t recordAt = nodesOffset + static_cast<size_t>(node) * kSplitNodeSize;
    // Comparing against the remaining bytes, after ruling out a start past the end, keeps the
    // unsigned subtraction from wrapping.
    if (recordAt > tileBytes || tileBytes - recordAt < kSplitNodeSize) return -1;
    const uint8_t* record = tile + recordAt;
    const uint32_t word0 = ReadWordAt(record);
    const uint32_t children = ReadWordAt(record + 4);
    const size_t planeAt = planesOffset + static_cast<size_t>(word0 & 0x3FFFFFFFu) * kSplitPlaneSize;
    if (planeAt > tileBytes || tileBytes - planeAt < kSplitPlaneSize) return -1;
    float plane[4];
    std::memcpy(plane, tile + planeAt, sizeof(plane));
    const float side = plane[0] * point[0] + plane[1] * point[1] + plane[2] * point[2] + plane[3];
    // A point exactly on the plane goes to the positive side. With plane (1, 0, 0, -5), x = 3
    // gives -2 and takes the low half of the children word, while x = 5 gives 0 and takes the high
    // half.
    const bool negative = side < 0.0f;
    const uint32_t child = negative ? (children & 0xFFFFu) : (children >> 16);
    // The top two bits of the first word tell whether each child is a leaf, bit 30 for the
    // negative side and bit 31 for the positive; the plane index above masks them off.
    const bool leaf = (word0 & (negative ? 1u << 30 : 1u << 31)) != 0;
    // In a leaf the child value is the cell, with 0xFFFF meaning none; otherwise it is the next
    // node's index.
    if (leaf) return child == 0xFFFFu ? -1 : static_cast<int32_t>(child);
    node = child;
  }
  return -1;
}
