// The frame heap: its header, the tag-3 fallback, block switching and reuse, double frees and the
// four-frame rule. Each test builds a heap of its own; the manager's tag 3 serves the fallback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/memory/frame_heap.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/memory/memory_manager_internal.h"
#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "platform/os/system_allocator.h"

namespace {

struct Reports {
  static inline std::atomic<int> errors{0};
  static inline std::atomic<int> warnings{0};
  static void Capture(const char*, int32_t, const char*, int32_t, uint32_t flags, int32_t, int32_t, intptr_t) {
    if (flags == kReportError) ++errors;
    if (flags == kReportWarning) ++warnings;
  }
  Reports() {
    errors = 0;
    warnings = 0;
    SetReportHandler(Capture);
  }
  ~Reports() { SetReportHandler(nullptr); }
};

uint32_t HeaderWord(const void* block, int word) {
  uint32_t value;
  std::memcpy(&value, static_cast<const char*>(block) - FrameHeap::kHeaderSize + 4 * word, sizeof value);
  return value;
}

MemoryHeap* TagThreeHeap() { return GetMemoryManager()->GetHeapForLabel(kMemoryTagFallback); }

TEST(FrameHeap, HeaderSitsInTheTwelveBytesBelowEachBlock) {
  FrameHeap heap(FrameHeap::kStandardBlockSize, 4, "Frame test heap");
  ASSERT_EQ(heap.GetBlocksObtained(), 1u);
  ASSERT_EQ(heap.GetCurrentBlock(), 0);
  char* base = heap.GetBlockBase(0);
  struct Case {
    size_t size, alignment;
  };
  const Case cases[] = {{100, 16}, {1, 16}, {300, 64}, {40, 4096}};
  uint32_t fill = 0;
  heap.FrameMaintenance(false);  // frame number 1
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " at " << c.alignment);
    char* block = static_cast<char*>(heap.Allocate(c.size, c.alignment));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.alignment, 0u);
    size_t claim = c.size + c.alignment + 11;
    char* raw = base + fill;
    fill += static_cast<uint32_t>(claim);
    EXPECT_EQ(heap.GetBlockFill(0), fill);
    // The block and its header lie inside the claim.
    EXPECT_GE(block - FrameHeap::kHeaderSize, raw);
    EXPECT_LE(block + c.size, raw + claim);
    EXPECT_EQ(HeaderWord(block, 0), c.size);
    EXPECT_EQ(HeaderWord(block, 1), static_cast<uint32_t>(block - raw) << 9 | 0u);
    EXPECT_EQ(HeaderWord(block, 2), 1u << 28 | 0xD06F00Du);
    EXPECT_EQ(heap.GetBlockSize(block), c.size);
    EXPECT_TRUE(heap.Contains(block));
    heap.Deallocate(block);
    // The magic is overwritten, the frame bits stay.
    EXPECT_EQ(HeaderWord(block, 2), 1u << 28 | 0xDCDCDCDu);
  }
  EXPECT_EQ(heap.GetUsedBytes(), 0u);
  EXPECT_EQ(heap.GetReservedBytes(), FrameHeap::kStandardBlockSize);
  // The first claim of a 16-aligned block is exactly 100 + 16 + 11 = 127 bytes.
  FrameHeap fresh(FrameHeap::kStandardBlockSize, 4, "Fresh frame heap");
  void* block = fresh.Allocate(100, 16);
  EXPECT_EQ(fresh.GetBlockFill(0), 127u);
  EXPECT_EQ(fresh.GetUsedBytes(), 127u);
  EXPECT_EQ(fresh.GetBlockLiveCount(0), 1u);
  fresh.Deallocate(block);
  EXPECT_EQ(fresh.GetBlockLiveCount(0), 0u);
}

TEST(FrameHeap, ClaimsOfABlockOrMoreGoToTagThreeAndBackOnFree) {
  FrameHeap heap(FrameHeap::kStandardBlockSize, 4, "Frame test heap");
  MemoryHeap* fallback = TagThreeHeap();
  size_t fallbackUsed = fallback->GetUsedBytes();
  // claim = size + 16 + 11: exactly one block is already too much.
  // (No SCOPED_TRACE here: its storage would count in tag 3's heap.)
  for (size_t size : {size_t{FrameHeap::kStandardBlockSize} - 27, size_t{0x300000}}) {
    char* block = static_cast<char*>(heap.Allocate(size, 16));
    ASSERT_NE(block, nullptr);
    EXPECT_NE(HeaderWord(block, 1) & FrameHeap::kFallbackBit, 0u);
    EXPECT_EQ(HeaderWord(block, 0), size);
    EXPECT_EQ(heap.GetFallbackCount(), 1u);
    EXPECT_EQ(heap.GetBlockFill(0), 0u);
    EXPECT_TRUE(heap.Contains(block));
    EXPECT_GT(fallback->GetUsedBytes(), fallbackUsed);
    block[size - 1] = 1;
    heap.Deallocate(block);
    EXPECT_EQ(heap.GetFallbackCount(), 0u);
    EXPECT_EQ(fallback->GetUsedBytes(), fallbackUsed);
  }
  // Without live fallback claims, tag 3's blocks are not the frame heap's.
  void* other = AllocateTagged(5000, 16, kMemoryTagFallback, 0, __FILE__, __LINE__);
  EXPECT_FALSE(heap.Contains(other));
  EXPECT_FALSE(heap.TryDeallocate(other));
  FreeTagged(other, kMemoryTagFallback);
}

TEST(FrameHeap, SecondFreeOrForeignPointerIsReportedAndChangesNothing) {
  FrameHeap heap(FrameHeap::kStandardBlockSize, 4, "Frame test heap");
  void* kept = heap.Allocate(64, 16);
  void* block = heap.Allocate(64, 16);
  heap.Deallocate(block);
  uint32_t live = heap.GetBlockLiveCount(0);
  int32_t frameLive = heap.GetFrameLiveCount(0);
  size_t used = heap.GetUsedBytes();
  alignas(16) char notABlock[64] = {};
  Reports reports;
  heap.Deallocate(block);
  heap.Deallocate(notABlock + 32);
  EXPECT_EQ(reports.errors.load(), 2);
  EXPECT_EQ(heap.GetBlockLiveCount(0), live);
  EXPECT_EQ(heap.GetFrameLiveCount(0), frameLive);
  EXPECT_EQ(heap.GetUsedBytes(), used);
  heap.Deallocate(kept);
  EXPECT_EQ(reports.errors.load(), 2);
}

TEST(FrameHeap, FullBlockMovesOnToAnEmptyBlockOrANewOne) {
  constexpr uint32_t kBlock = 4 * 1027;  // exactly four claims of 1000 + 16 + 11 bytes
  FrameHeap heap(kBlock, 2, "Small frame heap");
  std::vector<void*> first;
  for (int i = 0; i < 4; ++i) first.push_back(heap.Allocate(1000, 16));
  EXPECT_EQ(heap.GetCurrentBlock(), 0);
  void* second = heap.Allocate(1000, 16);  // does not fit: a new block
  EXPECT_EQ(heap.GetCurrentBlock(), 1);
  EXPECT_EQ(heap.GetBlocksObtained(), 2u);
  EXPECT_EQ(HeaderWord(second, 1) & FrameHeap::kBlockIndexMask, 1u);
  for (void* block : first) heap.Deallocate(block);
  EXPECT_EQ(heap.GetUsedBytes(), 1027u);  // block 0 holds nothing live any more
  // Fill block 1; the next claim reuses block 0 from its start.
  for (int i = 0; i < 3; ++i) heap.Allocate(1000, 16);
  void* reused = heap.Allocate(1000, 16);
  EXPECT_EQ(heap.GetCurrentBlock(), 0);
  EXPECT_EQ(static_cast<char*>(reused) - FrameHeap::kHeaderSize - 4, heap.GetBlockBase(0));
  EXPECT_EQ(heap.GetBlockFill(0), 1027u);
  // Both blocks full and live, no third allowed: tag 3 serves, and no block is current.
  for (int i = 0; i < 3; ++i) heap.Allocate(1000, 16);
  void* overflow = heap.Allocate(1000, 16);
  EXPECT_EQ(heap.GetCurrentBlock(), -1);
  EXPECT_NE(HeaderWord(overflow, 1) & FrameHeap::kFallbackBit, 0u);
  heap.Deallocate(overflow);
  EXPECT_EQ(heap.GetBlockLiveCount(0), 4u);
  EXPECT_EQ(heap.GetBlockLiveCount(1), 4u);
  EXPECT_EQ(heap.GetUsedBytes(), 2 * size_t{kBlock});  // claims that did not fit are not counted
}

TEST(FrameHeap, EmptiedBlockIsAdoptedWhenNoneIsCurrent) {
  constexpr uint32_t kBlock = 4 * 1027;  // exactly four claims of 1000 + 16 + 11 bytes
  FrameHeap heap(kBlock, 1, "One-block frame heap");
  std::vector<void*> blocks;
  for (int i = 0; i < 4; ++i) blocks.push_back(heap.Allocate(1000, 16));
  void* overflow = heap.Allocate(1000, 16);
  EXPECT_EQ(heap.GetCurrentBlock(), -1);
  EXPECT_EQ(heap.GetFallbackCount(), 1u);
  for (void* block : blocks) heap.Deallocate(block);
  EXPECT_EQ(heap.GetCurrentBlock(), 0);
  EXPECT_EQ(heap.GetBlockFill(0), 0u);
  void* again = heap.Allocate(1000, 16);
  EXPECT_EQ(HeaderWord(again, 1) & (FrameHeap::kFallbackBit | FrameHeap::kBlockIndexMask), 0u);
  heap.Deallocate(again);
  heap.Deallocate(overflow);
  EXPECT_EQ(heap.GetFallbackCount(), 0u);
}

// System allocations of the arming thread fail from a size on, and the largest size asked is kept.
struct SystemRefusal {
  size_t failFrom;
  uint32_t thread = CurrentThreadId();
  size_t largestAsked = 0;
  static bool Hook(size_t size, void* data) {
    auto* refusal = static_cast<SystemRefusal*>(data);
    if (CurrentThreadId() != refusal->thread) return false;
    if (size > refusal->largestAsked) refusal->largestAsked = size;
    return size >= refusal->failFrom;
  }
  explicit SystemRefusal(size_t from) : failFrom(from) { SetSystemAllocationFailureHook(Hook, this); }
  ~SystemRefusal() { SetSystemAllocationFailureHook(nullptr, nullptr); }
};

TEST(FrameHeap, BlockTheSystemRefusedIsObtainedOnceItIsGranted) {
  constexpr uint32_t kBlock = 4 * 1027;  // exactly four claims of 1000 + 16 + 11 bytes
  FrameHeap heap(kBlock, 2, "Two-block frame heap");
  std::vector<void*> blocks;
  for (int i = 0; i < 4; ++i) blocks.push_back(heap.Allocate(1000, 16));
  void* overflow = nullptr;
  {
    SystemRefusal refusal(kBlock);
    overflow = heap.Allocate(1000, 16);
  }
  EXPECT_EQ(heap.GetCurrentBlock(), -1);
  EXPECT_NE(HeaderWord(overflow, 1) & FrameHeap::kFallbackBit, 0u);
  // The next request takes the block the system now grants instead of going to tag 3 for good.
  void* next = heap.Allocate(1000, 16);
  EXPECT_EQ(heap.GetBlocksObtained(), 2u);
  EXPECT_EQ(heap.GetCurrentBlock(), 1);
  EXPECT_EQ(HeaderWord(next, 1) & (FrameHeap::kFallbackBit | FrameHeap::kBlockIndexMask), 1u);
  blocks.push_back(next);
  blocks.push_back(overflow);
  for (void* block : blocks) heap.Deallocate(block);
  EXPECT_EQ(heap.GetFallbackCount(), 0u);
}

TEST(FrameHeap, RequestsOfFourGibibytesAndMoreGoToTagThree) {
  FrameHeap heap(FrameHeap::kStandardBlockSize, 4, "Frame test heap");
  constexpr size_t kHuge = (size_t{4} << 30) + 4096;
  void* block;
  size_t largestAsked;
  {
    // Refused by the system, so that nothing of that size is ever committed: what matters is that
    // tag 3's heap asked for it.
    SystemRefusal refusal(size_t{4} << 30);
    block = heap.Allocate(kHuge, 16);
    largestAsked = refusal.largestAsked;
  }
  EXPECT_EQ(block, nullptr);
  EXPECT_GE(largestAsked, kHuge);
  EXPECT_EQ(heap.GetFallbackCount(), 0u);
}

TEST(FrameHeap, ReallocateKeepsWhatFitsAndMovesTheRest) {
  FrameHeap heap(FrameHeap::kStandardBlockSize, 4, "Frame test heap");
  char* block = static_cast<char*>(heap.Reallocate(nullptr, 200, 16));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 200; ++i) block[i] = static_cast<char>(i);
  EXPECT_EQ(heap.Reallocate(block, 150, 16), block);
  char* moved = static_cast<char*>(heap.Reallocate(block, 150, 256));  // same size, stricter alignment
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(moved) % 256, 0u);
  char* grown = static_cast<char*>(heap.Reallocate(moved, 0x200000, 16));  // into tag 3
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(heap.GetFallbackCount(), 1u);
  for (int i = 0; i < 150; ++i) ASSERT_EQ(grown[i], static_cast<char>(i));
  EXPECT_EQ(heap.GetBlockLiveCount(0), 0u);
  EXPECT_EQ(heap.Reallocate(grown, 0, 16), nullptr);
  EXPECT_EQ(heap.GetFallbackCount(), 0u);
}

TEST(FrameHeap, AllocationsOfAFrameStillAliveWhenItsNumberComesRoundAreReported) {
  FrameHeap heap(FrameHeap::kStandardBlockSize, 4, "Frame test heap");
  Reports reports;
  void* held = heap.Allocate(64, 16);  // frame number 0
  for (int frame = 1; frame <= 3; ++frame) {
    heap.FrameMaintenance(false);
    void* shortLived = heap.Allocate(64, 16);
    heap.Deallocate(shortLived);
  }
  EXPECT_EQ(reports.warnings.load(), 0);
  heap.FrameMaintenance(false);  // frame number 0 comes round again
  EXPECT_EQ(reports.warnings.load(), 1);
  // The count is carried, not cleared: still held four frames later, it is reported again.
  EXPECT_EQ(heap.GetFrameLiveCount(0), 1);
  for (int frame = 0; frame < 4; ++frame) heap.FrameMaintenance(false);
  EXPECT_EQ(reports.warnings.load(), 2);
  heap.Deallocate(held);
  EXPECT_EQ(heap.GetFrameLiveCount(0), 0);
  for (int frame = 0; frame < 4; ++frame) heap.FrameMaintenance(false);
  EXPECT_EQ(reports.warnings.load(), 2);
  // The count never went below zero, so a later leak of the same frame number is caught.
  EXPECT_EQ(heap.GetFrameNumber(), 0u);
  void* leaked = heap.Allocate(64, 16);
  for (int frame = 0; frame < 4; ++frame) heap.FrameMaintenance(false);
  EXPECT_EQ(reports.warnings.load(), 3);
  // The final upkeep also warns about the block still holding it.
  heap.FrameMaintenance(true);
  EXPECT_EQ(reports.warnings.load(), 4);
  heap.Deallocate(leaked);
  heap.FrameMaintenance(true);
  EXPECT_EQ(reports.warnings.load(), 4);
}

TEST(FrameHeap, ServesTagTwoOfTheManager) {
  MemoryManager* manager = GetMemoryManager();
  auto* frame = dynamic_cast<FrameHeap*>(manager->GetHeapForLabel(kMemoryTagFrame));
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->GetBlockSizeBytes(), FrameHeap::kStandardBlockSize);
  EXPECT_EQ(frame->GetMaxBlocks(), FrameHeap::kStandardMaxBlocks);
  void* block = AllocateTagged(100, 16, kMemoryTagFrame, 0, __FILE__, __LINE__);
  EXPECT_EQ(HeaderWord(block, 2) & FrameHeap::kMagicMask, FrameHeap::kMagic);
  EXPECT_EQ(manager->FindOwningHeap(block), frame);
  // A free under another tag finds it too.
  int32_t live = frame->GetFrameLiveCount(frame->GetFrameNumber());
  FreeTagged(block, 30);
  EXPECT_EQ(frame->GetFrameLiveCount(frame->GetFrameNumber()), live - 1);
}

}  // namespace
