// The power-of-two block allocator: its codes, splitting and merging, exhaustion, bad codes,
// concurrent use, and bitmaps that cannot be had (on the real heaps, so the failure hook is reached).
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "foundation/memory/buddy_block_allocator.h"
#include "foundation/tests/report_capture.h"

namespace {
// Drives the allocator through its returned codes: each test allocates, takes a code apart into
// offset and block size, frees it, and then reads FreeBlockCount to see how far the blocks merged.
// A size class is numbered from 0 for the minimum block and doubles with each step, so with
// 256-byte minimums and 1024-byte chunks class 2 is a whole chunk. The concurrent test keeps its
// own ownership map beside the allocator, and the failure tests count reports as well as results.
constexpr MemoryTag kTag = 23;
// The bits above the offset hold the size class plus one. The smallest block at offset 0 is
// therefore 1 << kClassShift, and a code of 0 names no block.
constexpr uint32_t kClassShift = BuddyBlockAllocator::kOffsetBits;

TEST(BuddyBlockAllocator, CodesCarryOffsetAndSizeClass) {
  BuddyBlockAllocator blocks(kTag, 300, 1000, 0);  // 512, 1024, one chunk
  ASSERT_TRUE(blocks.IsReady());
  EXPECT_EQ(blocks.MinimumBlock(), 512u);
  EXPECT_EQ(blocks.ChunkSize(), 1024u);
  EXPECT_EQ(blocks.ChunkCount(), 1u);
  const uint32_t small = blocks.Allocate(1);
  EXPECT_EQ(small, 0u | (1u << kClassShift));
  EXPECT_EQ(blocks.BlockSize(small), 512u);
  // 512 is exactly the minimum block, so it takes the other half of the 1024-byte chunk and leaves
  // nothing for the next request.
  const uint32_t second = blocks.Allocate(512);
  EXPECT_EQ(BuddyBlockAllocator::Offset(second), 512u);
  EXPECT_EQ(blocks.Allocate(1), BuddyBlockAllocator::kFailure);
  EXPECT_EQ(blocks.Allocate(1025), BuddyBlockAllocator::kFailure);
  EXPECT_EQ(blocks.BlockSize(BuddyBlockAllocator::kFailure), 0u);
  EXPECT_EQ(blocks.BlockSize(0), 0u);
  blocks.Free(BuddyBlockAllocator::kFailure);  // ignored
  blocks.Free(0);
  blocks.Free(small);
  blocks.Free(second);
  // The two halves merged back into the whole chunk.
  const uint32_t whole = blocks.Allocate(1024);
  EXPECT_EQ(whole, 0u | (2u << kClassShift));
  EXPECT_EQ(blocks.BlockSize(whole), 1024u);
}

TEST(BuddyBlockAllocator, SplitsInOrderMergesFullyAndRefusesWhenFull) {
  BuddyBlockAllocator blocks(kTag, 256, 1024, 2);
  std::vector<uint32_t> codes;
  for (int i = 0; i < 8; ++i) {
    // 200 rounds up to 256, so two chunks of 1024 give exactly 8 blocks.
    codes.push_back(blocks.Allocate(200));
    ASSERT_NE(codes.back(), BuddyBlockAllocator::kFailure);
    EXPECT_EQ(BuddyBlockAllocator::Offset(codes.back()) % 256, 0u);
  }
  std::vector<bool> seen(8, false);
  for (uint32_t code : codes) {
    const uint32_t block = BuddyBlockAllocator::Offset(code) / 256;
    ASSERT_LT(block, 8u);
    EXPECT_FALSE(seen[block]);
    seen[block] = true;
  }
  EXPECT_EQ(blocks.Allocate(1), BuddyBlockAllocator::kFailure);
  // Freeing one gives exactly that block back.
  blocks.Free(codes[5]);
  // The freed block is the sole free one, so the same offset and class must come back. That also
  // keeps codes[5] valid for the loop that frees everything.
  const uint32_t again = blocks.Allocate(256);
  EXPECT_EQ(again, codes[5]);
  for (uint32_t code : codes) blocks.Free(code);
  EXPECT_EQ(blocks.FreeBlockCount(2), 2);
  EXPECT_EQ(blocks.FreeBlockCount(1), 0);
  EXPECT_EQ(blocks.FreeBlockCount(0), 0);
  EXPECT_NE(blocks.Allocate(1024), BuddyBlockAllocator::kFailure);
  EXPECT_NE(blocks.Allocate(1024), BuddyBlockAllocator::kFailure);
  EXPECT_EQ(blocks.Allocate(1024), BuddyBlockAllocator::kFailure);
}

TEST(BuddyBlockAllocator, BadCodesAreReportedAndChangeNothing) {
  BuddyBlockAllocator blocks(kTag, 256, 1024, 1);
  const uint32_t code = blocks.Allocate(256);
  const uint32_t other = blocks.Allocate(256);
  ReportCapture reports;
  blocks.Free(code);
  blocks.Free(code);  // twice
  EXPECT_EQ(reports.Count(), 1u);
  // 128 is not a multiple of the 256-byte block its class names.
  blocks.Free(128u | (1u << kClassShift));   // not a block's start
  blocks.Free(4096u | (1u << kClassShift));  // beyond the address space
  EXPECT_EQ(reports.Count(), 3u);
  blocks.Free(other);
  // Had the second free of the same code counted, the merge would not end in exactly one whole
  // chunk.
  EXPECT_EQ(blocks.FreeBlockCount(2), 1);
  // A chunk count beyond the 26-bit offsets is cut, with a report.
  BuddyBlockAllocator large(kTag, 256, 0x40000, 1000);
  // Offsets of 26 bits reach 0x4000000 bytes, and 0x4000000 / 0x40000 = 256 chunks.
  EXPECT_EQ(large.ChunkCount(), 256u);
  EXPECT_EQ(reports.Count(), 4u);
}

TEST(BuddyBlockAllocator, ConcurrentUseNeverHandsOutABlockTwiceAndMergesBack) {
  constexpr uint32_t kMinimum = 256, kChunk = 16384, kChunks = 8;
  BuddyBlockAllocator blocks(kTag, kMinimum, kChunk, kChunks);
  // One flag for each minimum block: 16384 / 256 * 8 = 512.
  std::vector<std::atomic<uint8_t>> owner(kChunk / kMinimum * kChunks);
  std::atomic<int> overlaps{0};
  auto worker = [&](uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> held;
    for (int step = 0; step < 20000; ++step) {
      // An empty hand forces an allocation, which keeps the modulo by held.size() below from
      // dividing by zero.
      if (held.size() < 12 && (random() % 3 != 0 || held.empty())) {
        const uint32_t code = blocks.Allocate(1 + random() % 4096);
        // Running out is expected: 4 threads holding 12 blocks of 4096 want 196608 bytes, and
        // there are 131072.
        if (code == BuddyBlockAllocator::kFailure) continue;
        const uint32_t first = BuddyBlockAllocator::Offset(code) / kMinimum;
        for (uint32_t b = 0; b < blocks.BlockSize(code) / kMinimum; ++b) {
          // exchange returns the earlier flag, so a 1 means that another holder still has this
          // part.
          if (owner[first + b].exchange(1) != 0) overlaps.fetch_add(1);
        }
        held.push_back(code);
      } else {
        const size_t pick = random() % held.size();
        const uint32_t code = held[pick];
        held[pick] = held.back();
        held.pop_back();
        const uint32_t first = BuddyBlockAllocator::Offset(code) / kMinimum;
        // The flags are cleared before the free. In the other order another thread could receive
        // the block first and count a false overlap.
        for (uint32_t b = 0; b < blocks.BlockSize(code) / kMinimum; ++b) owner[first + b].store(0);
        blocks.Free(code);
      }
    }
    for (uint32_t code : held) {
      const uint32_t first = BuddyBlockAllocator::Offset(code) / kMinimum;
      for (uint32_t b = 0; b < blocks.BlockSize(code) / kMinimum; ++b) owner[first + b].store(0);
      blocks.Free(code);
    }
  };
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 4; ++t) threads.emplace_back(worker, 17 + t);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(overlaps.load(), 0);
  // Every block came back and merged into whole chunks.
  EXPECT_EQ(blocks.FreeBlockCount(6), static_cast<int32_t>(kChunks));
  for (int c = 0; c < 6; ++c) EXPECT_EQ(blocks.FreeBlockCount(c), 0) << c;
}

TEST(BuddyBlockAllocator, BitmapsThatCannotBeHadAreReportedAndRefuseEveryBlock) {
  ReportCapture reports;
  FailAllocationsAbove failing(1u << 20);
  // 64 chunks of 1 MiB just fill the 26-bit offsets, so the chunk count is not what fails here.
  BuddyBlockAllocator blocks(kTag, 1, 1u << 20, 64);  // 16 MiB of bitmaps
  EXPECT_FALSE(blocks.IsReady());
  EXPECT_GE(reports.Count(), 1u);
  EXPECT_EQ(blocks.Allocate(1), BuddyBlockAllocator::kFailure);
  // A well-formed code for offset 0, freed while there are no bitmaps to look it up in.
  blocks.Free(1u << kClassShift);
}
}  // namespace
