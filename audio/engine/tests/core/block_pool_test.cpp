/*
 * Tests a pool of fixed-size blocks that hands out runs of consecutive blocks, first fit, and
 * falls back on the audio memory front when no run is long enough. A table holds one entry per
 * block, and each entry of a run is marked with the run's length, which is how a release knows how
 * much to free. The tests cover reuse, damaged marks, refused sizes and cleanup after a failed
 * setup. Init must come before the runs, and Release gives the storage back.
 */
#include <gtest/gtest.h>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/block_pool.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/tests/audio_test_support.h"

namespace {

class BlockPoolTest : public AudioMemoryTest {};

// Reads the whole run byte by byte, so a single byte left over from an earlier user is found.
bool AllZero(const void* run, size_t bytes) {
  const unsigned char* p = static_cast<const unsigned char*>(run);
  for (size_t i = 0; i < bytes; ++i)
    if (p[i] != 0) return false;
  return true;
}

TEST_F(BlockPoolTest, FirstFitRunsAndTheAllocatorBehindThem) {
  TestHeap::Get().Install();  // blocks arrive full of garbage
  BlockPool pool;
  // Two buffers of two channels give 2 x 2 = 4 entries.
  ASSERT_EQ(pool.Init(2, 2), kAudioOk);
  ASSERT_EQ(pool.entryCount, 4);
  void* single[4];
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(pool.AllocateRun(&single[i], 1), kAudioOk);
    EXPECT_EQ(single[i], pool.entries[i].block);
    static_cast<unsigned char*>(single[i])[100] = 0x5A;  // dirty them for the next users
  }
  ASSERT_EQ(pool.FreeRun(single[0]), kAudioOk);
  ASSERT_EQ(pool.FreeRun(single[2]), kAudioOk);
  // Entries 1 and 3 in use: no two consecutive free blocks.
  uint32_t before = GetAudioMemory().CurrentBytes();
  void* run = nullptr;
  ASSERT_EQ(pool.AllocateRun(&run, 2), kAudioOk);
  // The run lies outside the pool, so FreeRun has to recognise that and return it to the
  // allocator; the byte count falls back to its earlier value.
  EXPECT_FALSE(pool.Contains(run));
  EXPECT_TRUE(AllZero(run, 2 * kBlockPoolBlockSize));
  EXPECT_GT(GetAudioMemory().CurrentBytes(), before);
  EXPECT_EQ(pool.FreeRun(run), kAudioOk);
  EXPECT_EQ(GetAudioMemory().CurrentBytes(), before);
  // A free block is served again, zeroed.
  void* again = nullptr;
  ASSERT_EQ(pool.AllocateRun(&again, 1), kAudioOk);
  // First fit picks entry 0, dirtied above with 0x5A, so the zero check proves that blocks are
  // cleared when handed out.
  EXPECT_EQ(again, single[0]);
  EXPECT_TRUE(AllZero(again, kBlockPoolBlockSize));
  EXPECT_EQ(pool.entries[0].runMark, 1);
  pool.Release();
}

TEST_F(BlockPoolTest, DisagreeingMarksChangeNothing) {
  BlockPool pool;
  ASSERT_EQ(pool.Init(4, 1), kAudioOk);
  void* run = nullptr;
  ASSERT_EQ(pool.AllocateRun(&run, 2), kAudioOk);
  EXPECT_EQ(pool.entries[0].runMark, 2);
  EXPECT_EQ(pool.entries[1].runMark, 2);
  pool.entries[1].runMark = 3;  // a corrupted table
  // Both marks are compared before either is changed. Marks 2 and 3 disagree, so the call is
  // refused and the table stays exactly as it was.
  EXPECT_EQ(pool.FreeRun(run), kAudioInternal);
  EXPECT_EQ(pool.entries[0].runMark, 2);
  EXPECT_EQ(pool.entries[1].runMark, 3);
  // A run reaching past the table, and a block that is free already.
  pool.entries[1].runMark = 2;
  pool.entries[3].runMark = 2;
  // A mark of 2 on the last of four entries claims a fifth one that does not exist. Entry 2 has
  // mark 0, so it is free and cannot be freed again.
  EXPECT_EQ(pool.FreeRun(pool.entries[3].block), kAudioInternal);
  EXPECT_EQ(pool.FreeRun(pool.entries[2].block), kAudioInternal);
  // The forged mark is undone by hand; entry 1 already has its 2 back, so the real run can now be
  // freed.
  pool.entries[3].runMark = 0;
  EXPECT_EQ(pool.FreeRun(run), kAudioOk);
  EXPECT_EQ(pool.entries[0].runMark, 0);
  EXPECT_EQ(pool.entries[1].runMark, 0);
  pool.Release();
}

TEST_F(BlockPoolTest, ArgumentsSizesAndReport) {
  BlockPool pool;
  void* run = nullptr;
  // A zero count is a valid, empty pool that allocates nothing. It may be set up again later,
  // whereas a pool with storage refuses a second Init.
  EXPECT_EQ(pool.Init(0, 6), kAudioOk);
  EXPECT_EQ(GetAudioMemory().CurrentBytes(), 0u);
  EXPECT_EQ(pool.AllocateRun(nullptr, 1), kAudioInvalidArgument);
  EXPECT_EQ(pool.AllocateRun(&run, 0), kAudioInvalidArgument);
  // An empty pool serves from the allocator.
  ASSERT_EQ(pool.AllocateRun(&run, 1), kAudioOk);
  EXPECT_EQ(pool.FreeRun(run), kAudioOk);

  ASSERT_EQ(pool.Init(3, 2), kAudioOk);
  {
    ReportCapture reports;
    EXPECT_EQ(pool.Init(1, 1), kAudioInvalidArgument);  // the storage would be lost
    EXPECT_EQ(pool.entryCount, 6);
  }
  EXPECT_TRUE(pool.Contains(pool.entries[0].block));
  EXPECT_TRUE(pool.Contains(pool.entries[5].block));
  // Just the start of a block counts as contained, not an address inside it.
  EXPECT_FALSE(pool.Contains(pool.entries[5].block + 1));
  MemoryReport report;
  report.Init();
  pool.ReportMemory(&report);
  // The report covers both allocations, the six blocks and their six table entries.
  EXPECT_EQ(report.Sum(kMemoryCategoryVoices, 0), 6 * (kBlockPoolBlockSize + sizeof(BlockPoolEntry)));
  pool.Release();
  report.Init();
  pool.ReportMemory(&report);
  EXPECT_EQ(report.total, 0u);
}

TEST_F(BlockPoolTest, HugeOrNegativeCountsAreRefused) {
  ReportCapture reports;
  BlockPool pool;
  // Negative counts are bad arguments, while counts too large to serve are out of memory.
  // Multiplied in 32 bits, 0x7FFFFFFF by itself would wrap to 1 and pass as a one-block pool.
  struct Case {
    int32_t buffers, channels, expected;
  } cases[] = {
      {1 << 20, 1 << 10, kAudioOutOfMemory},  // past what the allocator counts
      {0x7FFFFFFF, 0x7FFFFFFF, kAudioOutOfMemory},
      {100000, 1, kAudioOutOfMemory},  // 6.5 GB
      {-1, 2, kAudioInvalidArgument},
      {2, -1, kAudioInvalidArgument},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pool.Init(c.buffers, c.channels), c.expected) << c.buffers << " x " << c.channels;
    EXPECT_EQ(pool.entryCount, 0);
    EXPECT_EQ(pool.storage, nullptr);
    EXPECT_EQ(GetAudioMemory().CurrentBytes(), 0u);
  }
  void* run = nullptr;
  // The pool is empty, so the request goes towards the allocator, where its byte size is too large
  // to be served.
  EXPECT_EQ(pool.AllocateRun(&run, 0x7FFFFFFF), kAudioOutOfMemory);
  EXPECT_GE(reports.Count(), 1u);
}

TEST_F(BlockPoolTest, TableFailureFreesTheStorage) {
  TestHeap::Get().Install();
  // The index counts from zero, so 1 fails the second allocation. The heap records two requests,
  // the failed one included, and one free, which returns the storage.
  TestHeap::Get().failAllocation = 1;  // the storage is made, the table is not
  ReportCapture reports;
  BlockPool pool;
  EXPECT_EQ(pool.Init(2, 1), kAudioOutOfMemory);
  EXPECT_EQ(TestHeap::Get().allocateSizes.size(), 2u);
  EXPECT_EQ(TestHeap::Get().freeCalls, 1);
  EXPECT_EQ(pool.storage, nullptr);
  EXPECT_EQ(pool.entryCount, 0);
}

}  // namespace
