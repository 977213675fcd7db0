// The buddy allocator: its sizes and levels, handles, splitting and merging back to the fresh state,
// the free hint, bad handles, the addressing limit, and storage that cannot be had (on the real
// heaps, so the failure hook is reached).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "foundation/memory/buddy_allocator.h"
#include "foundation/tests/memory/buddy_allocator_state.h"
#include "foundation/tests/report_capture.h"

namespace {
constexpr MemoryTag kTag = 23;

uint32_t Word(const BuddyAllocator& buddy, uint32_t level, uint32_t word = 0) {
  return buddy.levels->records[level].bitmap.data[word];
}
int32_t FreeCount(const BuddyAllocator& buddy, uint32_t level) { return buddy.levels->records[level].freeCount; }

std::vector<int64_t> State(const BuddyAllocator& buddy) { return BuddyAllocatorState(buddy); }

TEST(BuddyAllocator, ConstructionRoundsSizesAndSizesTheLevels) {
  BuddyAllocator buddy(kTag, 300, 1000, 3);
  ASSERT_TRUE(buddy.IsReady());
  EXPECT_EQ(buddy.minBlockSize, 512u);
  EXPECT_EQ(buddy.maxBlockSize, 1024u);
  EXPECT_EQ(buddy.minBlockShift, 9u);
  EXPECT_EQ(buddy.maxBlockShift, 10u);
  EXPECT_EQ(buddy.maxLevel, 1u);
  EXPECT_EQ(buddy.topBlockCount, 3u);
  ASSERT_EQ(buddy.levels->LevelCount(), 2u);
  // The range is 4096 units: 8 level-0 bits and 4 level-1 bits, each in one word.
  EXPECT_EQ(buddy.levels->records[0].wordCount, 1u);
  EXPECT_EQ(buddy.levels->records[1].wordCount, 1u);
  EXPECT_EQ(Word(buddy, 0), 0u);
  EXPECT_EQ(Word(buddy, 1), 0b111u);
  EXPECT_EQ(FreeCount(buddy, 1), 3);
  EXPECT_EQ(FreeCount(buddy, 0), 0);
  EXPECT_EQ(buddy.levels->records[1].hintWord, 0u);
  // All six level-0 blocks of the three top blocks can be had, then none.
  std::vector<BuddyHandle> handles;
  for (int i = 0; i < 6; ++i) handles.push_back(buddy.Allocate(1));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(handles[i], (1u << 26) | (uint32_t(i) * 512)) << i;
  EXPECT_EQ(buddy.Allocate(1), kInvalidBuddyHandle);

  struct Case {
    uint32_t minSize, maxSize, count, min, max, levels;
  };
  for (const Case& c : {Case{0, 8, 0, 1, 8, 4}, Case{1, 1, 1, 1, 1, 1}, Case{64, 16, 5, 64, 64, 1}}) {
    BuddyAllocator other(kTag, c.minSize, c.maxSize, c.count);
    ASSERT_TRUE(other.IsReady());
    EXPECT_EQ(other.minBlockSize, c.min);
    EXPECT_EQ(other.maxBlockSize, c.max);
    EXPECT_EQ(other.topBlockCount, c.count > 1 ? c.count : 1);
    EXPECT_EQ(other.levels->LevelCount(), c.levels);
  }
}

TEST(BuddyAllocator, SplitsTakeTheLowestBlocksAndMergeBackToTheFreshState) {
  BuddyAllocator buddy(kTag, 256, 1024, 1);
  const std::vector<int64_t> fresh = State(buddy);
  const BuddyHandle first = buddy.Allocate(256);
  EXPECT_EQ(first, 0x04000000u);
  const BuddyHandle second = buddy.Allocate(256);
  EXPECT_EQ(second, 0x04000100u);
  const BuddyHandle third = buddy.Allocate(257);
  EXPECT_EQ(third, 0x08000200u);
  EXPECT_EQ(buddy.GetBlockSize(first), 256u);
  EXPECT_EQ(buddy.GetBlockSize(third), 512u);

  // Too large: refused before any bitmap is looked at.
  const std::vector<int64_t> before = State(buddy);
  EXPECT_EQ(buddy.Allocate(1025), kInvalidBuddyHandle);
  EXPECT_EQ(buddy.Allocate(UINT32_MAX), kInvalidBuddyHandle);
  EXPECT_EQ(State(buddy), before);
  // Exhausted: refused with nothing split.
  EXPECT_EQ(buddy.Allocate(512), kInvalidBuddyHandle);
  EXPECT_EQ(State(buddy), before);
  // Size 0 is a smallest block... of which none is left either.
  EXPECT_EQ(buddy.Allocate(0), kInvalidBuddyHandle);

  // Halves freed in either order leave their parent free and their bits clear.
  buddy.Free(second);
  buddy.Free(first);
  EXPECT_EQ(Word(buddy, 0), 0u);
  EXPECT_EQ(Word(buddy, 1), 0b01u);
  buddy.Free(third);
  EXPECT_EQ(State(buddy), fresh);
  const BuddyHandle a = buddy.Allocate(0);
  const BuddyHandle b = buddy.Allocate(0);
  buddy.Free(a);
  buddy.Free(b);
  EXPECT_EQ(State(buddy), fresh);

  // Handles without a level name no block.
  EXPECT_EQ(buddy.GetBlockSize(kInvalidBuddyHandle), 0u);
  EXPECT_EQ(buddy.GetBlockSize(0x00000300u), 0u);
  buddy.Free(kInvalidBuddyHandle);
  buddy.Free(0x00000300u);
  EXPECT_EQ(State(buddy), fresh);
}

TEST(BuddyAllocator, AHandleNamesItsLevelAndTheHintFollowsMerges) {
  BuddyAllocator buddy(kTag, 256, 1024, 2);
  const BuddyHandle level2At1536 = (2u << 26) | 1536u;
  EXPECT_EQ(buddy.GetBlockSize(level2At1536), 512u);
  std::vector<BuddyHandle> halves;
  for (int i = 0; i < 4; ++i) halves.push_back(buddy.Allocate(512));
  EXPECT_EQ(halves[3], level2At1536);
  buddy.levels->records[1].hintWord = 7;  // any value is harmless; it only moves on a merge
  buddy.Free(level2At1536);
  EXPECT_EQ(Word(buddy, 1), 1u << 3);  // block 3 of level 1, its buddy still taken
  EXPECT_EQ(buddy.levels->records[1].hintWord, 7u);
  EXPECT_EQ(buddy.Allocate(300), level2At1536);  // found by the full scan
  buddy.Free(halves[0]);
  buddy.Free(halves[1]);  // merges with block 0
  EXPECT_EQ(buddy.levels->records[1].hintWord, 0u);
  EXPECT_EQ(Word(buddy, 2), 0b01u);
}

TEST(BuddyAllocator, BadHandlesAreReportedAndChangeNothing) {
  BuddyAllocator buddy(kTag, 256, 1024, 1);
  const BuddyHandle handle = buddy.Allocate(256);
  const BuddyHandle other = buddy.Allocate(256);
  ReportCapture reports;
  buddy.Free(handle);
  const std::vector<int64_t> after = State(buddy);
  buddy.Free(handle);                  // twice
  buddy.Free((1u << 26) | 128u);       // not a block's start
  buddy.Free((1u << 26) | 4096u);      // beyond the range
  buddy.Free((9u << 26) | 0u);         // a level it does not have
  EXPECT_EQ(reports.Count(), 4u);
  EXPECT_EQ(State(buddy), after);
  buddy.Free(other);
  EXPECT_EQ(FreeCount(buddy, 2), 1);
  EXPECT_EQ(FreeCount(buddy, 0), 0);
}

TEST(BuddyAllocator, ARangeBeyondWhatHandlesAddressIsRefused) {
  BuddyAllocator fits(kTag, 256, 65536, 1024);
  EXPECT_TRUE(fits.IsReady());
  // Every top block is addressable, the last one too.
  std::vector<bool> taken(1024, false);
  for (int i = 0; i < 1024; ++i) {
    const BuddyHandle handle = fits.Allocate(65536);
    ASSERT_NE(handle, kInvalidBuddyHandle);
    taken[BuddyHandleOffset(handle) / 65536] = true;
  }
  EXPECT_EQ(std::count(taken.begin(), taken.end(), true), 1024);
  EXPECT_EQ(fits.Allocate(1), kInvalidBuddyHandle);
  ReportCapture reports;
  BuddyAllocator beyond(kTag, 256, 65536, 1025);
  EXPECT_FALSE(beyond.IsReady());
  EXPECT_EQ(beyond.levels, nullptr);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(beyond.Allocate(1), kInvalidBuddyHandle);
  beyond.Free((1u << 26) | 0u);
  BuddyAllocator huge(kTag, 0x80000001u, 0xFFFFFFFFu, 1);
  EXPECT_FALSE(huge.IsReady());
}

TEST(BuddyAllocator, StorageThatCannotBeHadIsReportedAndRefusesEveryBlock) {
  ReportCapture reports;
  {
    FailAllocationsAbove failing(1u << 20);
    BuddyAllocator buddy(kTag, 1, 1u << 20, 64);  // 8 MiB of level-0 bitmap
    EXPECT_FALSE(buddy.IsReady());
    EXPECT_GE(reports.Count(), 1u);
    EXPECT_EQ(buddy.Allocate(1), kInvalidBuddyHandle);
    buddy.Free(1u << 26);
  }
  // The same allocator with the storage there works.
  BuddyAllocator buddy(kTag, 1, 1u << 20, 64);
  EXPECT_TRUE(buddy.IsReady());
  const BuddyHandle handle = buddy.Allocate(1);
  EXPECT_EQ(BuddyHandleLevelField(handle), 1u);
  EXPECT_EQ(buddy.GetBlockSize(handle), 1u);
}

}  // namespace
