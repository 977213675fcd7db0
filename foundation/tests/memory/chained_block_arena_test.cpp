// The list-of-blocks arena: 4-byte slots packed in the last block, a new block when one does not
// fit (larger for a larger request), and a rewind that keeps only the first block.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "foundation/memory/chained_block_arena.h"
#include "foundation/tests/report_capture.h"

namespace {

TEST(ChainedBlockArenaTest, SlotsPackIntoBlocksAndRewindKeepsTheFirst) {
  ChainedBlockArena arena(64, kMemoryTagDefault);
  EXPECT_EQ(arena.BlockCount(), 0u);
  auto* a = static_cast<uint8_t*>(arena.Allocate(5));
  auto* b = static_cast<uint8_t*>(arena.Allocate(12));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 4, 0u);
  EXPECT_EQ(b, a + 8);  // 5 rounds up to 8
  std::memset(a, 0xAB, 5);
  std::memset(b, 0xCD, 12);
  EXPECT_EQ(arena.BlockCount(), 1u);
  // 44 bytes remain: 48 do not fit, 44 do.
  auto* c = static_cast<uint8_t*>(arena.Allocate(44));
  EXPECT_EQ(c, b + 12);
  EXPECT_EQ(arena.BlockCount(), 1u);
  EXPECT_NE(arena.Allocate(4), nullptr);
  EXPECT_EQ(arena.BlockCount(), 2u);
  // A request above the block size gets a block of its own size.
  auto* big = static_cast<uint8_t*>(arena.Allocate(1000));
  ASSERT_NE(big, nullptr);
  std::memset(big, 0x11, 1000);
  EXPECT_EQ(arena.BlockCount(), 3u);
  EXPECT_EQ(a[4], 0xAB);
  arena.Rewind();
  EXPECT_EQ(arena.BlockCount(), 1u);
  EXPECT_EQ(arena.Allocate(8), a);
  arena.Rewind();
  arena.Rewind();
  EXPECT_EQ(arena.BlockCount(), 1u);
}

TEST(ChainedBlockArenaTest, AlignedSlotsArePaddedInAndAcrossBlocks) {
  ChainedBlockArena arena(64, kMemoryTagDefault);
  ASSERT_NE(arena.Allocate(4), nullptr);
  auto* a = static_cast<uint8_t*>(arena.AllocateAligned(16, 16));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  std::memset(a, 0x22, 16);
  // A slot as large as a whole block still comes aligned, from a block of its own.
  auto* b = static_cast<uint8_t*>(arena.AllocateAligned(64, 16));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
  std::memset(b, 0x33, 64);
  EXPECT_EQ(arena.BlockCount(), 2u);
  ReportCapture capture;
  EXPECT_EQ(arena.AllocateAligned(8, 32), nullptr);
  EXPECT_EQ(capture.reports.size(), 1u);
}

TEST(ChainedBlockArenaTest, AnImpossibleSizeIsRefusedAndReported) {
  ChainedBlockArena arena(64, kMemoryTagDefault);
  void* first = arena.Allocate(4);
  ASSERT_NE(first, nullptr);
  ReportCapture capture;
  EXPECT_EQ(arena.Allocate(SIZE_MAX), nullptr);
  EXPECT_EQ(arena.Allocate(SIZE_MAX - 8), nullptr);
  EXPECT_EQ(capture.reports.size(), 2u);
  EXPECT_EQ(arena.BlockCount(), 1u);
  EXPECT_EQ(static_cast<uint8_t*>(arena.Allocate(4)), static_cast<uint8_t*>(first) + 4);
}

}  // namespace
