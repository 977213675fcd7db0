// Loading, validating and reading baked visibility blocks made by the block writer: both byte
// orders, refused versions, short and lying sources, and the accessors the engine calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "culling/data/visibility_block_writer.h"
#include "culling/data/visibility_data_block.h"
#include "foundation/tests/report_capture.h"

namespace {

// offset counts bytes, not words, and is not checked against the size; memcpy avoids any demand on
// alignment.
uint32_t WordOf(const std::vector<uint8_t>& bytes, uint32_t offset) {
  uint32_t word;
  std::memcpy(&word, bytes.data() + offset, 4);
  return word;
}

// Stores in the host's byte order, so a test that edits a swapped block has to swap the value
// first.
void SetWord(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) { std::memcpy(bytes.data() + offset, &value, 4); }

// Counts the calls made through the hook. The hook carries this object's address, so a copy would
// go on counting in the original; pass it by reference.
struct CountingHook {
  int allocations = 0;
  int frees = 0;
  BlockAllocatorHook hook{&Allocate, &Free, this};
  static void* Allocate(size_t size, uint32_t, void* self) {
    ++static_cast<CountingHook*>(self)->allocations;
    return std::malloc(size);
  }
  static void Free(void* pointer, void* self) {
    ++static_cast<CountingHook*>(self)->frees;
    std::free(pointer);
  }
};

// The reader needs to live only for this call. A block that comes back belongs to the caller and
// goes to FreeVisibilityBlock with the same hook.
VisibilityDataBlock* ReadWithHook(const std::vector<uint8_t>& bytes, CountingHook& hook) {
  MemoryBlockReader reader{bytes.data(), bytes.size()};
  return ReadBlock(reader.AsReader(), &hook.hook, bytes.size());
}

// A 16-aligned copy of bytes placed offset bytes past the boundary.
struct PlacedCopy {
  // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding: 100 bytes
  // ask for 144. At least 32 spare bytes remain, which bounds the offset.
  PlacedCopy(const std::vector<uint8_t>& bytes, size_t offset)
      : memory(static_cast<uint8_t*>(std::aligned_alloc(16, (bytes.size() + 32 + 15) & ~size_t{15}))) {
    std::memcpy(memory + offset, bytes.data(), bytes.size());
    block = reinterpret_cast<VisibilityDataBlock*>(memory + offset);
  }
  // Frees memory rather than block, which may point past the start of the allocation. The struct
  // must not be copied, or the memory would be freed twice.
  ~PlacedCopy() { std::free(memory); }
  uint8_t* memory;
  VisibilityDataBlock* block;
};

}  // namespace

TEST(VisibilityDataBlockTest, AWrittenBlockLoadsInEitherByteOrderWithItsTablesIntact) {
  const BlockWriterLayout layout = MakeTwoCellLayout(5);
  const std::vector<uint8_t> bytes = WriteVisibilityBlock(layout);
  ASSERT_EQ(WordOf(bytes, kBlockWordSize), bytes.size());
  const std::vector<uint8_t> swapped = WriteVisibilityBlock(layout, true);
  // Guards the second pass of the loop: if the writer ignored the flag, the swapped case would
  // prove nothing.
  ASSERT_NE(swapped, bytes);
  for (const std::vector<uint8_t>* source : {&bytes, &swapped}) {
    // Declared inside the loop so that each byte order is judged by its own reports.
    ReportCapture reports;
    VisibilityDataBlock* block = LoadVisibilityData(source->data(), source->size());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reports.Count(), 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    EXPECT_EQ(ValidateBlock(block), kBlockValid);
    // Compared with the engine-order size word for both sources, so the swapped one must have had
    // its header repaired.
    EXPECT_EQ(GetVisibilityDataSize(block), WordOf(bytes, kBlockWordSize));
    // The repaired copy is the engine-order block word for word.
    EXPECT_EQ(std::memcmp(block, bytes.data(), bytes.size()), 0);
    ASSERT_EQ(GetBlockStaticObjectCount(block), 5);
    for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(GetBlockStaticObjectUserIndex(block, k), 100 + k);
    // One past the last object answers -1 instead of reading beyond the table.
    EXPECT_EQ(GetBlockStaticObjectUserIndex(block, 5), -1);
    EXPECT_EQ(GetBlockPortalCount(block), 1);
    EXPECT_EQ(GetBlockPortalUserIndex(block, 0), 7);
    // The reverse of the lookup above: user index 7 leads back to portal 0, and an unknown index
    // gives -1.
    EXPECT_EQ(FindBlockPortal(block, 7), 0);
    EXPECT_EQ(FindBlockPortal(block, 8), -1);
    EXPECT_EQ(BlockWord(block, kBlockWordCellCount), 2u);
    // Header positions are byte offsets, so adding 4 reaches the y component of the world maximum.
    EXPECT_EQ(BlockFloat(block, kBlockWordWorldMax + 4), 10.0f);
    ReleaseVisibilityData(block);
  }
  // Releasing null has to be harmless.
  ReleaseVisibilityData(nullptr);
}

TEST(VisibilityDataBlockTest, TheWrittenTablesAreWhereTheHeaderSaysAndTheTileTableIsSelfRelative) {
  const std::vector<uint8_t> bytes = WriteVisibilityBlock(MakeTwoCellLayout(4));
  VisibilityDataBlock* block = LoadVisibilityData(bytes.data(), bytes.size());
  ASSERT_NE(block, nullptr);
  const auto* base = reinterpret_cast<const uint8_t*>(block);
  // Cell 0's one connection is the gated polygon to cell 1 through portal 0.
  const uint8_t* cells = BlockTable(block, kBlockWordCells);
  const uint8_t* connections = BlockTable(block, kBlockWordConnections);
  ASSERT_NE(cells, nullptr);
  ASSERT_NE(connections, nullptr);
  uint32_t first, count, word0, word2, word3;
  // A cell record begins with its first connection and their count; connections are 16 bytes each,
  // so the first one lies at 16 * first.
  std::memcpy(&first, cells, 4);
  std::memcpy(&count, cells + 4, 4);
  std::memcpy(&word0, connections + 16 * first, 4);
  std::memcpy(&word2, connections + 16 * first + 8, 4);
  std::memcpy(&word3, connections + 16 * first + 12, 4);
  EXPECT_EQ(count, 1u);
  // The mask keeps the low 26 bits, so bit 27 lies outside it and is tested on its own.
  EXPECT_EQ(word0 & 0x03FFFFFFu, 1u);
  EXPECT_NE(word0 & (1u << 27), 0u);
  EXPECT_EQ(word2 & 0xFFFu, 1u);
  EXPECT_EQ(word3 & 0xFFFu, 7u);
  const uint8_t* gates = BlockTable(block, kBlockWordGateIndices);
  ASSERT_NE(gates, nullptr);
  EXPECT_EQ(gates[0], 0);
  // Tile slots: the root (inner node) has none, both leaves have one whose box splits at x = 5.
  const uint8_t* tiles = BlockTable(block, kBlockWordTileTable);
  ASSERT_NE(tiles, nullptr);
  // The node count sits above the low five bits of the word; here it covers the root and two
  // leaves.
  EXPECT_EQ(BlockWord(block, kBlockWordTopIndex) >> 5, 3u);
  int32_t entry[3];
  std::memcpy(entry, tiles, sizeof(entry));
  EXPECT_EQ(entry[0], 0);
  for (int t = 1; t <= 2; ++t) {
    ASSERT_NE(entry[t], 0);
    // An entry is an offset from its own address, not from the table's start: a value of 100 in
    // entry 1 leads to byte 104 of the table. Zero means no tile.
    const uint8_t* tile = tiles + 4 * t + entry[t];
    float minX;
    std::memcpy(&minX, tile + kTileWordBoxMin, 4);
    EXPECT_EQ(minX, t == 1 ? 0.0f : 5.0f);
    uint32_t cellWord, descriptorOffset, globalCell;
    std::memcpy(&cellWord, tile + kTileWordCellCount, 4);
    std::memcpy(&descriptorOffset, tile + kTileWordCellDescriptors, 4);
    // The descriptor offset counts from the start of the tile, and the global cell number lies 16
    // bytes into the descriptor.
    std::memcpy(&globalCell, tile + descriptorOffset + 16, 4);
    // Two values share this word: the cell count in the low half, and in the high half one that
    // must not be zero.
    EXPECT_EQ(cellWord & 0xFFFFu, 1u);
    EXPECT_NE(cellWord >> 16, 0u);
    EXPECT_EQ(globalCell, static_cast<uint32_t>(t - 1));
    // A tile before the block would give a negative difference, which the cast turns into a huge
    // number, so this one check covers both ends.
    EXPECT_LT(static_cast<size_t>(tile - base), bytes.size());
  }
  ReleaseVisibilityData(block);
}

TEST(VisibilityDataBlockTest, TheRankDirectoryCountsInnerNodesAsAWalkOfTheCodesDoes) {
  // A tree big enough to cross several 256-node runs and one 65536-node run.
  std::mt19937 random(7);
  BlockWriterLayout layout = MakeTwoCellLayout(1);
  layout.top.codes.resize(70000);
  for (uint8_t& code : layout.top.codes) code = static_cast<uint8_t>(random() % 4);
  // The writer is given one tile slot per node, so the slots grow with the codes.
  layout.tiles.resize(layout.top.codes.size());
  const std::vector<uint8_t> bytes = WriteVisibilityBlock(layout);
  VisibilityDataBlock* block = LoadVisibilityData(bytes.data(), bytes.size());
  ASSERT_NE(block, nullptr);
  const auto* codes = reinterpret_cast<const uint32_t*>(BlockTable(block, kBlockWordTopCodes));
  const uint8_t* ranks = BlockTable(block, kBlockWordTopRanks);
  ASSERT_NE(ranks, nullptr);
  const uint32_t nodes = BlockWord(block, kBlockWordTopIndex) >> 5;
  ASSERT_EQ(nodes, 70000u);
  uint32_t inner = 0;
  for (uint32_t position = 0; position < nodes; ++position) {
    // Code 3 is a leaf and the other three are inner nodes. The node at position is included in
    // the count: codes 0, 3, 1 give 1, 1, 2.
    inner += layout.top.codes[position] != 3 ? 1 : 0;
    // Checks a sample to keep the test quick. Steps of 97 share no factor with 256, so they land
    // at changing places within the runs; the last node and the first 20 of each 65536-node run
    // are added.
    if (position % 97 == 0 || position + 1 == nodes || position % 65536 < 20) {
      ASSERT_EQ(CountInnerNodes(codes, ranks, nodes, position), inner) << position;
    }
  }
  ReleaseVisibilityData(block);
}

TEST(VisibilityDataBlockTest, OlderAndNewerVersionsAreRefusedWithOneWarningEach) {
  // The neighbours on both sides of version 18, so accepting a range instead of one version would
  // show.
  for (uint32_t version : {17u, 19u}) {
    BlockWriterLayout layout = MakeTwoCellLayout(2);
    layout.version = version;
    const std::vector<uint8_t> bytes = WriteVisibilityBlock(layout);
    ReportCapture reports;
    EXPECT_EQ(LoadVisibilityData(bytes.data(), bytes.size()), nullptr) << version;
    ASSERT_EQ(reports.Count(), 1u) << version;
    EXPECT_EQ(reports.reports[0].flags, kReportWarning);
  }
}

TEST(VisibilityDataBlockTest, ShortAndLyingSourcesAreRefusedBeforeAnythingIsAllocated) {
  const std::vector<uint8_t> bytes = WriteVisibilityBlock(MakeTwoCellLayout(3));
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  ReportCapture reports;
  // Shorter than its size word: null, no warning.
  EXPECT_EQ(LoadVisibilityData(bytes.data(), bytes.size() - 4), nullptr);
  // Too short for a complete header, so the size word cannot be relied on.
  EXPECT_EQ(LoadVisibilityData(bytes.data(), 11), nullptr);
  EXPECT_EQ(LoadVisibilityData(nullptr, 100), nullptr);
  EXPECT_EQ(LoadVisibilityData(bytes.data(), 0), nullptr);
  EXPECT_EQ(reports.Count(), 0u);
  // sizeWord is the value the loader should see after any byte swapping.
  struct Case {
    uint32_t sizeWord;
    bool swapped;
  };
  // The sizes fall below the header or claim more than the source holds. 0xFFFFFFF0 also catches
  // 32-bit arithmetic, where adding 16 wraps round to 0.
  const Case cases[] = {{0, false},         {11, false},         {kVisibilityBlockHeaderSize - 4, false},
                        {size + 4, false},  {0xFFFFFFF0u, false}, {8, true},
                        {size + 16, true}};
  for (const Case& c : cases) {
    std::vector<uint8_t> lying = WriteVisibilityBlock(MakeTwoCellLayout(3), c.swapped);
    // In a swapped block the value is stored swapped, so 8 goes in as 0x08000000 and reads as 8
    // again once repaired.
    SetWord(lying, kBlockWordSize, c.swapped ? ByteSwapWord(c.sizeWord) : c.sizeWord);
    CountingHook hook;
    EXPECT_EQ(ReadWithHook(lying, hook), nullptr) << c.sizeWord;
    // Refusal alone is not enough: the size must be judged before it is used for an allocation.
    EXPECT_EQ(hook.allocations, 0) << c.sizeWord;
    EXPECT_EQ(LoadVisibilityData(lying.data(), lying.size()), nullptr) << c.sizeWord;
  }
  // One capture spans the whole table, so a warning from any case above would show here.
  EXPECT_EQ(reports.Count(), 0u);
  // A well-formed block read through the hook is allocated once and freed through it.
  CountingHook hook;
  VisibilityDataBlock* block = ReadWithHook(bytes, hook);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(hook.allocations, 1);
  FreeVisibilityBlock(block, &hook.hook);
  EXPECT_EQ(hook.frees, 1);
}

TEST(VisibilityDataBlockTest, ValidationAnswersInTheOrderThatLetsASwappedBlockBeRepaired) {
  const std::vector<uint8_t> bytes = WriteVisibilityBlock(MakeTwoCellLayout(2));
  // Replaces just the first header word, which holds both the magic and the version in its low
  // bits.
  const auto with = [&](uint32_t word0) {
    std::vector<uint8_t> copy = bytes;
    SetWord(copy, kBlockWordMagic, word0);
    return copy;
  };
  struct Case {
    std::vector<uint8_t> bytes;
    size_t offset;
    int32_t status;
  };
  // 0x12340012 keeps version 18 under a foreign magic, while the last two keep the magic and carry
  // versions 17 and 19. The misaligned case uses the valid bytes, so its placement alone decides
  // the answer.
  const Case cases[] = {
      {bytes, 0, kBlockValid},
      {with(0x12340012u), 0, kBlockBadMagic},
      {bytes, 4, kBlockMisaligned},
      {WriteVisibilityBlock(MakeTwoCellLayout(2), true), 0, kBlockReversedOrder},
      {with(0xD6000011u), 0, kBlockOlderVersion},
      {with(0xD6000013u), 0, kBlockNewerVersion},
  };
  EXPECT_EQ(ValidateBlock(nullptr), kBlockNull);
  for (const Case& c : cases) {
    // The copy fixes the alignment exactly, which a vector's own storage would not promise.
    PlacedCopy copy(c.bytes, c.offset);
    EXPECT_EQ(ValidateBlock(copy.block), c.status);
  }
}

TEST(VisibilityDataBlockTest, DeadBlocksHaveNoSizeAndTheAlternativeTableHidesUserIndices) {
  const std::vector<uint8_t> bytes = WriteVisibilityBlock(MakeTwoCellLayout(2));
  std::vector<uint8_t> dead = bytes;
  // The size word keeps its old value, so the 0 expected below has to come from the dead mark.
  SetWord(dead, kBlockWordMagic, kVisibilityBlockDead);
  PlacedCopy deadCopy(dead, 0);
  EXPECT_EQ(GetVisibilityDataSize(deadCopy.block), 0u);
  EXPECT_EQ(GetVisibilityDataSize(nullptr), 0u);

  BlockWriterLayout layout = MakeTwoCellLayout(4);
  layout.alternativeObjectTable = true;
  const std::vector<uint8_t> alternative = WriteVisibilityBlock(layout);
  VisibilityDataBlock* block = LoadVisibilityData(alternative.data(), alternative.size());
  ASSERT_NE(block, nullptr);
  // Without this check a writer that ignored the option would only surface as wrong indices in the
  // loop below.
  ASSERT_NE(BlockWord(block, kBlockWordAlternativeObjects), 0u);
  // These indices are in range and would otherwise answer 100 + k.
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(GetBlockStaticObjectUserIndex(block, k), -1);
  ReleaseVisibilityData(block);
}

TEST(VisibilityDataBlockTest, SplitTreeWalksEndAtACellOrNoneAndALoopingTreeStops) {
  BlockWriterLayout layout = MakeTwoCellLayout(2);
  // A second tree in the same tile whose one node names itself on both sides.
  layout.tiles[2].splitNodes.push_back({0, false, false, 1, 1});
  const std::vector<uint8_t> bytes = WriteVisibilityBlock(layout);
  VisibilityDataBlock* block = LoadVisibilityData(bytes.data(), bytes.size());
  ASSERT_NE(block, nullptr);
  const uint8_t* tiles = BlockTable(block, kBlockWordTileTable);
  int32_t entry;
  // Entry 2 lies 8 bytes into the table, and its offset counts from there.
  std::memcpy(&entry, tiles + 8, 4);
  const uint8_t* tile = tiles + 8 + entry;
  // The two points differ in y alone, so the tree's answer turns on a split between 8.5 and 9.5.
  const float below[3] = {7.0f, 8.5f, 1.0f};
  const float above[3] = {7.0f, 9.5f, 1.0f};
  // The answer is numbered within the tile: this leaf holds global cell 1, yet its single cell is
  // 0 here.
  EXPECT_EQ(FindSplitTreeCell(tile, 0, below), 0);
  EXPECT_EQ(FindSplitTreeCell(tile, 0, above), -1);
  // The walk needs a bound of its own; a version that followed children until a leaf would hang on
  // this tree.
  EXPECT_EQ(FindSplitTreeCell(tile, 1, below), -1);
  ReleaseVisibilityData(block);
}

TEST(VisibilityDataBlockTest, CountsAndOffsetsThatReachPastTheBlockAreRefusedWithAWarningNamingTheTable) {
  const std::vector<uint8_t> bytes = WriteVisibilityBlock(MakeTwoCellLayout(3));
  // An offset of 0 stands for an absent table, and the cases below need these two to be present.
  ASSERT_NE(WordOf(bytes, kBlockWordPortalUserIndices), 0u);
  ASSERT_NE(WordOf(bytes, kBlockWordObjectBoxes), 0u);
  struct Case {
    uint32_t word;
    uint32_t value;
    const char* named;
  };
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  // Each value reaches past the end in its own way. With a size of 4096, 1023 portal indices of 4
  // bytes take 4092 bytes, too many behind a header, and a cell table at size - 4 has no room for
  // one record.
  const Case cases[] = {
      {kBlockWordPortalCount, 1048577u, "portal count"},  // a damaged install's portal count
      {kBlockWordPortalCount, size / 4 - 1, "portal user index table"},
      {kBlockWordObjectCount, size / 24, "object box table"},
      {kBlockWordCells, size - 4, "cell table"},
      {kBlockWordObjectBoxes, 0x80000000u, "object box table"},  // a negative offset
  };
  for (const Case& c : cases) {
    // Each case starts from intact bytes and damages one word, so the table named in the warning
    // must come from that word.
    std::vector<uint8_t> damaged = bytes;
    SetWord(damaged, c.word, c.value);
    ReportCapture reports;
    EXPECT_EQ(LoadVisibilityData(damaged.data(), damaged.size()), nullptr) << c.named;
    // Exactly one report means that loading stops at the first table found out of bounds.
    ASSERT_EQ(reports.Count(), 1u) << c.named;
    EXPECT_EQ(reports.reports[0].flags, kReportWarning);
    EXPECT_NE(reports.Last().find(c.named), std::string::npos) << reports.Last();
  }
  // The undamaged block loads without a word.
  ReportCapture reports;
  // Shows that the refusals above come from the changed words and not from the layout itself.
  VisibilityDataBlock* block = LoadVisibilityData(bytes.data(), bytes.size());
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reports.Count(), 0u);
  ReleaseVisibilityData(block);
}
