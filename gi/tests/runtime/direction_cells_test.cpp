/*
 * Checks the path from a direction to blended bytes: run-length decoding, ring lookup, block
 * cache, blends, byte-order conversion, validation and the checked queries. Each blob is built
 * from a CellBlobLayout, and in most tests its cellByte function makes the expected bytes
 * computable from the cell number. A lookup gives four entries, 0 and 1 from one ring and 2 and 3
 * from the other, and LookupDirectionCells turns them into data pointers and byte weights through
 * a cache of four block slots. The cache keeps state between calls, so a CacheBlock is made for
 * one blob and one item count and then passed to each call on that blob.
 */
#include "gi/runtime/kernels/direction_cells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "direction_cells_fixture.h"
#include "gi/data/direction_cell_queries.h"
#include "gi/runtime/kernels/direction_cell_blend.h"
#include "gi_test_support.h"

namespace {

using namespace direction_cells_test;

// The top bit of a control byte selects a repeat of the next byte and the low seven bits give the
// count; without the top bit that many literal bytes follow. The return value counts source bytes
// consumed, while the written count comes back through the pointer.
TEST(DirectionCellsTest, RunLengthControlsConsumeAndWriteAsTheTableSays) {
  struct Case {
    std::vector<uint8_t> source;
    std::vector<uint8_t> written;
  };
  // In the last row 0x02 copies 0x11 and 0x22, then 0x81 repeats 0x33 once: five bytes read, three
  // written. The first row shows that a repeat of zero still consumes its value byte.
  const Case cases[] = {
      {{0x80, 0x55}, {}},                      // nothing, two bytes
      {{0x00}, {}},                            // an empty literal, one byte
      {{0x83, 0xAA}, {0xAA, 0xAA, 0xAA}},      // a repeat
      {{0x02, 0x11, 0x22, 0x81, 0x33}, {0x11, 0x22, 0x33}},
  };
  for (const Case& c : cases) {
    uint8_t out[8];
    // The fill makes a write past the reported count visible, because the byte at out[written]
    // must still be 0xEE.
    std::memset(out, 0xEE, sizeof out);
    uint32_t written = 0;
    EXPECT_EQ(DecodeRunLengthBlock(c.source.data(), static_cast<uint32_t>(c.source.size()), out, 8, &written),
              c.source.size());
    // This has to stop the case on a mismatch, since the next two checks use the count to index
    // the eight-byte buffer.
    ASSERT_EQ(written, c.written.size());
    EXPECT_EQ(std::vector<uint8_t>(out, out + written), c.written);
    EXPECT_EQ(out[written], 0xEE);
  }
  // A run past the destination is cut at its end.
  const uint8_t longRun[] = {0xFF, 0x42};
  // The decoder is told about three of these four bytes. 0xFF asks for 127 copies, so the fourth
  // byte shows whether the cut really happens at the stated size.
  uint8_t out[4] = {0, 0, 0, 0};
  uint32_t written = 0;
  EXPECT_EQ(DecodeRunLengthBlock(longRun, 2, out, 3, &written), 2u);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(out[3], 0);
}

// Rings of 4, 8 and 4 cells number their cells 0 to 3, 4 to 11 and 12 to 15. The second cell of a
// pair must wrap inside its own ring: after 11 comes 4, because 12 already belongs to the next
// ring.
TEST(DirectionCellsTest, RingLookupPairsTheLastCellWithTheFirstAndHandlesThePolesAndZero) {
  CellBlobLayout layout;
  layout.ringCells = {4, 8, 4};
  const std::vector<uint8_t> blob = BuildCellBlob(layout);
  const uint8_t* rings = blob.data() + kDirectionCellRingCountOffset;
  uint32_t cells[4];
  float weight[4];

  // Azimuth just short of a full turn on the middle ring (cells 4..11): its last cell and its first.
  const float nearlyFullTurn[4] = {1.0f, 0.0f, 1.0e-3f, 0.0f};
  RingCellLookup(rings, nearlyFullTurn, cells, weight);
  EXPECT_EQ(cells[0], 11u);
  EXPECT_EQ(cells[1], 4u);

  // +y: ring 0 and ring 1 with no weight on the second.
  const float up[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  RingCellLookup(rings, up, cells, weight);
  EXPECT_LT(cells[0], 4u);
  EXPECT_GE(cells[2], 4u);
  // The sum is compared exactly, since at the pole the second ring must contribute nothing at all,
  // not merely a small amount.
  EXPECT_EQ(weight[2] + weight[3], 0.0f);

  // A zero-length direction lies on the middle of the ring range (θ = π/2: ring 1, fv = 0).
  const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  RingCellLookup(rings, zero, cells, weight);
  // A zero vector has no azimuth, so any cell of ring 1 is accepted for the first pair. The
  // weights must still add up to one, which also rules out a NaN.
  for (int k = 0; k < 2; ++k) EXPECT_TRUE(cells[k] >= 4 && cells[k] < 12) << cells[k];
  EXPECT_NEAR(weight[0] + weight[1] + weight[2] + weight[3], 1.0f, 1e-5f);

  // A requested −y with one ring: the lookup negates it to +y and uses ring 0 twice with fv = 0.
  CellBlobLayout one;
  one.ringCells = {6};
  one.cellsPerBlock = 2;
  const std::vector<uint8_t> single = BuildCellBlob(one);
  RingCellLookup(single.data() + kDirectionCellRingCountOffset, up, cells, weight);
  EXPECT_EQ(cells[0], cells[2]);
  EXPECT_EQ(cells[1], cells[3]);
  // The cache is needed from here on, as RingCellLookup gives cell numbers while
  // LookupDirectionCells also decodes the blocks that hold them.
  CacheBlock block(single, 1);
  const float down[4] = {0.0f, -1.0f, 0.0f, 0.0f};
  const uint8_t* data[4];
  uint8_t bytes[4];
  ASSERT_TRUE(LookupDirectionCells(single.data(), 1, down, block.cache, data, bytes));
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(bytes[3], 0);
  // Both pairs name the same cell, so they must point at the same decoded byte and not at two
  // copies of the block.
  EXPECT_EQ(data[0], data[2]);
}

// Rounding each weight by itself would break the total: four weights of 0.25 are 63.75 each, round
// to 64 and give 256. The blends divide by the field maximum on the assumption that the total is
// 255.
TEST(DirectionCellsTest, WeightBytesAddUpTo255OverRandomDirections) {
  CellBlobLayout layout;
  layout.ringCells = {3, 9, 15, 9, 3};
  layout.itemCount = 5;
  layout.cellByte = [](uint32_t cell, uint32_t byte) { return static_cast<uint8_t>(cell * 7 + byte); };
  const std::vector<uint8_t> blob = BuildCellBlob(layout);
  ASSERT_TRUE(ValidateDirectionCellSet(blob.data(), blob.size(), layout.itemCount));
  CacheBlock block(blob, layout.itemCount);
  // A constant seed repeats the generator's sequence, so a failing run can be repeated.
  std::mt19937 random(17);
  std::uniform_real_distribution<float> lane(-1.0f, 1.0f);
  const uint8_t* data[4];
  uint8_t bytes[4];
  // Mismatches are counted and checked once after the loop, so a systematic error gives one
  // failure line instead of up to 100000.
  int wrong = 0;
  for (int i = 0; i < 100000; ++i) {
    // The vectors are not normalised and their lengths go up to about 1.73, so the lookup has to
    // cope with directions that are not of unit length.
    const float d[4] = {lane(random), lane(random), lane(random), 0.0f};
    ASSERT_TRUE(LookupDirectionCells(blob.data(), layout.itemCount, d, block.cache, data, bytes));
    wrong += static_cast<uint8_t>(bytes[0] + bytes[1] + bytes[2] + bytes[3]) == 255 ? 0 : 1;
  }
  EXPECT_EQ(wrong, 0);
}

TEST(DirectionCellsTest, CellsOfOneBlockDecodeItOnceAndLeaveTheOtherSlots) {
  CellBlobLayout layout;
  layout.ringCells = {8};
  layout.cellsPerBlock = 8;
  layout.itemCount = 2;
  layout.cellByte = [](uint32_t cell, uint32_t byte) { return static_cast<uint8_t>(0x10 * cell + byte); };
  const std::vector<uint8_t> blob = BuildCellBlob(layout);
  CacheBlock block(blob, 2);
  DirectionBlockCache* cache = block.cache;
  // Eight cells of two one-byte items fill 16 bytes, the decoded size of one block.
  EXPECT_EQ(cache->slotSize, 16u);
  // Slot 0 is left out because the fetch is expected to decode into it. The other three are marked
  // so that a second decode of the same block would show.
  for (int slot = 1; slot < 4; ++slot) std::memset(cache->Slot(slot), 0xEE, cache->slotSize);
  // All four cells are below 8 and so lie in block 0, and cell 2 appears twice to cover a
  // duplicate within one fetch.
  const uint32_t cells[4] = {1, 2, 7, 2};
  const uint8_t* data[4];
  DirectionBlockCache::Fetch(cache, 2, cells, data);
  EXPECT_EQ(cache->slotBlock[0], 0);
  for (int slot = 1; slot < 4; ++slot) {
    // A slot number of -1 means that the slot holds no block.
    EXPECT_EQ(cache->slotBlock[slot], -1);
    for (uint32_t i = 0; i < cache->slotSize; ++i) ASSERT_EQ(cache->Slot(slot)[i], 0xEE);
  }
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(data[k][0], 0x10 * cells[k]);
    EXPECT_EQ(data[k][1], 0x10 * cells[k] + 1);
  }
  // A second fetch of the block decodes nothing: a mark in the slot survives it.
  cache->Slot(0)[0] = 0x99;
  // Decoding again would put the blob's own byte for cell 0, which is 0x00, back over the mark.
  DirectionBlockCache::Fetch(cache, 2, cells, data);
  EXPECT_EQ(cache->Slot(0)[0], 0x99);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(cache->Slot(3)) % 16, 0u);
}

// A fetch must find the slots it can reuse before it evicts anything. Were block 4 put over block
// 1 at once, the fourth cell of the same fetch would lose the data it needs.
TEST(DirectionCellsTest, SlotsKeepTheirBlocksUntilAFetchNeedsThem) {
  CellBlobLayout layout;
  layout.ringCells = {12};
  layout.cellsPerBlock = 2;  // six blocks
  layout.cellByte = [](uint32_t cell, uint32_t) { return static_cast<uint8_t>(cell); };
  const std::vector<uint8_t> blob = BuildCellBlob(layout);
  CacheBlock block(blob, 1);
  const uint8_t* data[4];
  const uint32_t first[4] = {0, 2, 4, 6};  // blocks 0, 1, 2, 3
  DirectionBlockCache::Fetch(block.cache, 1, first, data);
  const uint32_t second[4] = {6, 8, 10, 2};  // blocks 3, 4, 5, 1: 0 and 2 give their slots up
  DirectionBlockCache::Fetch(block.cache, 1, second, data);
  // Slots 1 and 3 already hold blocks 1 and 3 and keep them. The two misses take the freed slots
  // in order: block 4 goes to slot 0 and block 5 to slot 2.
  EXPECT_EQ(block.cache->slotBlock[0], 4);
  EXPECT_EQ(block.cache->slotBlock[1], 1);
  EXPECT_EQ(block.cache->slotBlock[2], 5);
  EXPECT_EQ(block.cache->slotBlock[3], 3);
  // The pointers follow the order of the requested cells, not of the slots: cell 8 comes first
  // although its neighbour in the list is served from slot 2.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(*data[k], second[k]);
}

// The sizes are deliberately uneven. Twenty cells at three per block make seven blocks, the last
// with two cells, and seven items at two per byte leave half of a cell's last byte unused.
TEST(DirectionCellsTest, ABlobOfTheOtherByteOrderConvertsAndReadsIdentically) {
  CellBlobLayout layout;
  layout.ringCells = {5, 10, 5};
  layout.cellsPerBlock = 3;
  layout.entriesPerByte = 2;
  layout.itemCount = 7;
  layout.cellByte = [](uint32_t cell, uint32_t byte) { return static_cast<uint8_t>(cell * 31 + byte * 5); };
  const std::vector<uint8_t> native = BuildCellBlob(layout);
  layout.foreignOrder = true;
  std::vector<uint8_t> foreign = BuildCellBlob(layout);
  // Without a real difference between the two blobs, the equality after the swap would prove
  // nothing.
  ASSERT_NE(foreign, native);
  // Mode 2 starts from a header in the other order, so its counts and offsets must be swapped
  // before they can guide the walk over the body.
  SwapDirectionCellSet(foreign.data(), foreign.size(), 2);
  EXPECT_EQ(foreign, native);
  // And back: mode 1 walks the body while the header is still native.
  SwapDirectionCellSet(foreign.data(), foreign.size(), 1);
  layout.foreignOrder = true;
  EXPECT_EQ(foreign, BuildCellBlob(layout));
  std::vector<uint8_t> untouched = native;
  SwapDirectionCellSet(untouched.data(), untouched.size(), 0);
  EXPECT_EQ(untouched, native);
}

// A field is scaled to a byte as the weighted sum divided by the field's maximum. With equal cells
// the sum is field × 255, so 0x77 gives 7 × 255 / 15 = 119 whatever the direction.
TEST(DirectionCellsTest, BlendsGiveTheWeightedFieldsOverTheMask) {
  struct Case {
    uint32_t entriesPerByte;
    uint8_t cellByte;
    bool bits;
    uint8_t expected;
  };
  const Case cases[] = {
      {2, 0xFF, false, 255},  // 4-bit fields of 15
      {2, 0x77, false, 119},  // 7 × 255 / 15
      {4, 0xFF, false, 255},  // 2-bit fields of 3
      {1, 0x40, false, 0x40},
      {8, 0xFF, true, 255},  // one bit per item, all set
      {8, 0xFF, false, 255},
  };
  for (const Case& c : cases) {
    CellBlobLayout layout;
    layout.ringCells = {4, 6, 4};
    layout.entriesPerByte = c.entriesPerByte;
    // Ten items do not fill the last byte at four or eight entries per byte, so the blends also
    // have to stop part-way through a byte.
    layout.itemCount = 10;
    layout.cellByte = [&](uint32_t, uint32_t) { return c.cellByte; };
    const std::vector<uint8_t> blob = BuildCellBlob(layout);
    CacheBlock block(blob, layout.itemCount);
    uint8_t output[10];
    const float direction[4] = {0.3f, -0.4f, 0.8f, 0.0f};
    if (c.bits) {
      BlendDirectionCellBits(blob.data(), layout.itemCount, block.cache, output, direction);
    } else {
      BlendDirectionCellValues(blob.data(), layout.itemCount, block.cache, output, direction);
    }
    for (uint8_t value : output) EXPECT_EQ(value, c.expected) << c.entriesPerByte << " " << int(c.cellByte);
  }
}

TEST(DirectionCellsTest, BlendsFollowTheWeightsOfDifferentCellsAndAFailedLookupWritesNothing) {
  CellBlobLayout layout;
  layout.ringCells = {8, 8};
  layout.entriesPerByte = 2;
  layout.itemCount = 3;
  // Item 0: 15 in cells of ring 0, 0 in ring 1; item 1 the other way; item 2 always 5.
  layout.cellByte = [](uint32_t cell, uint32_t byte) {
    // Item 0 is the low half of the first byte and item 1 the high half, so 0x0F reads as 15 and
    // 0. Item 2 is the low half of the second byte.
    return static_cast<uint8_t>(byte == 0 ? (cell < 8 ? 0x0F : 0xF0) : 0x05);
  };
  std::vector<uint8_t> blob = BuildCellBlob(layout);
  CacheBlock block(blob, 3);
  const float direction[4] = {0.5f, 0.1f, -0.6f, 0.0f};
  const uint8_t* data[4];
  uint8_t w[4];
  // The weights come from the same direction and cache as the blend below, which lets the expected
  // outputs be written in terms of them.
  ASSERT_TRUE(LookupDirectionCells(blob.data(), 3, direction, block.cache, data, w));
  uint8_t output[3] = {0, 0, 0};
  BlendDirectionCellValues(blob.data(), 3, block.cache, output, direction);
  // Ring 0 supplies entries 0 and 1 and ring 1 entries 2 and 3, so item 0 equals the weight of the
  // first pair and item 1 that of the second. Item 2 is 5 × 255 / 15 = 85.
  EXPECT_EQ(output[0], (15 * (w[0] + w[1])) / 15);
  EXPECT_EQ(output[1], (15 * (w[2] + w[3])) / 15);
  EXPECT_EQ(output[2], (5 * 255) / 15);

  // The offset table's size no longer matches the block count: nothing is written.
  Put32(blob, kDirectionCellOffsetTableBytesOffset, 4, false);
  uint8_t untouched[3] = {0xAB, 0xAB, 0xAB};
  BlendDirectionCellValues(blob.data(), 3, block.cache, untouched, direction);
  BlendDirectionCellBits(blob.data(), 3, block.cache, untouched, direction);
  for (uint8_t value : untouched) EXPECT_EQ(value, 0xAB);
}

TEST(DirectionCellsTest, ValidationRefusesWhatTheLookupCouldNotReadSafely) {
  CellBlobLayout layout;
  layout.ringCells = {4, 8, 4};
  layout.cellsPerBlock = 4;
  layout.itemCount = 3;
  layout.cellByte = [](uint32_t cell, uint32_t byte) { return static_cast<uint8_t>(cell ^ byte); };
  const std::vector<uint8_t> good = BuildCellBlob(layout);
  // The unspoiled blob must pass first, otherwise the refusals below could come from something
  // other than the spoiled field.
  ASSERT_TRUE(ValidateDirectionCellSet(good.data(), good.size(), 3));
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
  };
  // Each entry breaks one rule. Ring 2 moved to first cell 13 would end at 17 of 16 cells, and a
  // table of 12 bytes cannot hold four 4-byte offsets for the four blocks.
  const Case cases[] = {
      {"no rings", [](std::vector<uint8_t>& b) { Put32(b, kDirectionCellRingCountOffset, 0, false); }},
      {"65 rings", [](std::vector<uint8_t>& b) { Put32(b, kDirectionCellRingCountOffset, 65, false); }},
      {"an empty ring", [](std::vector<uint8_t>& b) { Put16(b, kDirectionCellRingCellCountOffset + 2, 0, false); }},
      {"a ring past the cells", [](std::vector<uint8_t>& b) { Put16(b, kDirectionCellRingFirstCellOffset + 4, 13, false); }},
      {"no cells per block", [](std::vector<uint8_t>& b) { Put32(b, kDirectionCellCellsPerBlockOffset, 0, false); }},
      {"a wrong table size", [](std::vector<uint8_t>& b) { Put32(b, kDirectionCellOffsetTableBytesOffset, 12, false); }},
      {"a table past the blob", [](std::vector<uint8_t>& b) { Put32(b, kDirectionCellOffsetTableOffset, 0xFFFFFFF0u, false); }},
      {"data past the blob", [](std::vector<uint8_t>& b) { Put32(b, kDirectionCellDataBytesOffset, 0x10000, false); }},
      {"descending offsets", [](std::vector<uint8_t>& b) { Put32(b, kDirectionCellHeaderBytes + 4, 0xFFFF, false); }},
      {"a block that decodes too long", [](std::vector<uint8_t>& b) {
         // The offset table of four words follows the header, so this is the first byte of block
         // data.
         const uint32_t at = kDirectionCellHeaderBytes + 4 * 4;
         b[at] = 0xFF;  // the first block starts with a run of 127
       }},
      {"a short blob", [](std::vector<uint8_t>& b) { b.resize(200); }},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one spoiled field from hiding the effect of the next.
    std::vector<uint8_t> blob = good;
    c.spoil(blob);
    EXPECT_FALSE(ValidateDirectionCellSet(blob.data(), blob.size(), 3)) << c.what;
  }
  // More items per cell than the blocks were written for.
  EXPECT_FALSE(ValidateDirectionCellSet(good.data(), good.size(), 4));
}

TEST(DirectionCellsTest, CheckedQueriesReportTheirBadArgumentsAndBlendTheRest) {
  ScopedHeapAllocator heap;
  const std::vector<uint8_t> cells = BuildCellBlob(FullCellsLayout(9));
  CacheBlock block(cells, 9);
  // A QXIW blob of 9 outputs and a QXSI blob of 9 items (their tags at 32, counts at 40 and 44).
  alignas(16) uint8_t iwBlob[96] = {};
  alignas(16) uint8_t siBlob[96] = {};
  const uint32_t iwTag = 0x57495851u, siTag = 0x49535851u, nine = 9;
  std::memcpy(iwBlob + 32, &iwTag, 4);
  std::memcpy(iwBlob + kQxiwElementCountOffset, &nine, 4);
  std::memcpy(siBlob + 32, &siTag, 4);
  std::memcpy(siBlob + kQxsiItemCountOffset, &nine, 4);
  GiIwObject iw{};
  iw.slots[kGiIwBlobSlot] = {iwBlob, 0, 96, kGiDataKindIw, 0};
  GiScObject sc{};
  sc.slots[1] = {siBlob, 0, 96, kGiDataKindSi, 0};
  const float direction[4] = {0.0f, 0.0f, 1.0f, 0.0f};
  uint8_t output[9] = {};
  ScopedReportCapture reports;
  EXPECT_TRUE(QueryDirectionCellValues(&iw, cells.data(), block.cache, output, direction));
  for (uint8_t value : output) EXPECT_EQ(value, 255);
  // Clearing the output keeps the values of the first query from satisfying the check on the
  // second.
  std::memset(output, 0, sizeof output);
  EXPECT_TRUE(QueryDirectionCellBits(&sc, cells.data(), block.cache, output, direction));
  for (uint8_t value : output) EXPECT_EQ(value, 255);
  EXPECT_TRUE(ScopedReportCapture::Calls().empty());

  // Four refusals follow, each for its own reason: no cache, no output, an object without its
  // companion blob, and an unexpected version. Each must return false and add one error report,
  // which gives the count of four.
  EXPECT_FALSE(QueryDirectionCellValues(&iw, cells.data(), nullptr, output, direction));
  EXPECT_FALSE(QueryDirectionCellBits(&sc, cells.data(), block.cache, nullptr, direction));
  GiScObject noCompanion{};
  EXPECT_FALSE(QueryDirectionCellBits(&noCompanion, cells.data(), block.cache, output, direction));
  std::vector<uint8_t> wrongVersion = cells;
  Put32(wrongVersion, kDirectionCellVersionOffset, 3, false);
  EXPECT_FALSE(QueryDirectionCellValues(&iw, wrongVersion.data(), block.cache, output, direction));
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 4u);
  EXPECT_NE(ScopedReportCapture::Calls()[0].text.find("QueryDirectionCellValues"), std::string::npos);
}

}  // namespace
