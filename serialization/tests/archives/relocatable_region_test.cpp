// Relative offsets and the reserved region that relocatable records come from.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "serialization/archives/blob_allocator.h"
#include "serialization/archives/relative_offset.h"
#include "serialization/archives/relocatable_region.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

TEST(RelativeOffset, PointsBothWaysAndRefusesTargetsOutOfReach) {
  // The members lie at offsets 0, 4 and 8, and an offset counts from its own address: first
  // reaches value with 4, second with -4.
  struct Pair {
    RelativeOffset first;
    int32_t value;
    RelativeOffset second;
  } pair{};
  EXPECT_TRUE(pair.first.Set(&pair.value));
  EXPECT_EQ(pair.first.offset, 4);
  EXPECT_EQ(pair.first.Get<int32_t>(), &pair.value);
  EXPECT_TRUE(pair.second.Set(&pair.value));
  EXPECT_EQ(pair.second.offset, -4);
  EXPECT_TRUE(pair.second.Set(nullptr));
  EXPECT_EQ(pair.second.Get<int32_t>(), nullptr);

  ReportCapture capture;
  // Addresses 3 GiB and 2 GiB away (computed, never touched) do not fit 32 bits.
  for (uint64_t distance : {uint64_t{3} << 30, uint64_t{2} << 30}) {
    // Preset to a value other than 0, so the check below proves that a refused Set clears the
    // offset.
    pair.first.offset = 4;
    const auto far = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(&pair.first) + distance);
    EXPECT_FALSE(pair.first.Set(far));
    EXPECT_EQ(pair.first.offset, 0);
  }
  const auto behind = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(&pair.first) - (uint64_t{3} << 30));
  EXPECT_FALSE(pair.first.Set(behind));
  // One report for each refusal: two ahead and one behind.
  EXPECT_EQ(capture.Count(), 3u);
  const auto justInside =
      reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(&pair.first) + ((uint64_t{1} << 31) - 1));
  // 2^31 - 1 is the largest positive 32-bit offset; the 2 GiB distance refused above is one byte
  // more.
  EXPECT_TRUE(pair.first.Set(justInside));
}

TEST(RelocatableRegion, BlocksAreAlignedDistinctInsideTheRegionAndReused) {
  std::vector<void*> blocks;
  std::set<uintptr_t> starts;
  // Compared with the count after freeing, so blocks held elsewhere do not matter.
  const size_t usedBefore = relocatable_region::GetUsedBytes();
  for (size_t size : {1, 16, 17, 48, 100, 4096, 70000, 300000}) {
    for (size_t alignment : {1, 4, 16, 64, 4096}) {
      void* block = relocatable_region::Allocate(size, alignment);
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
      EXPECT_TRUE(relocatable_region::Contains(block));
      // insert returns false for an address already present. No block is freed during the loop, so
      // a repeat would mean two live blocks sharing a start.
      EXPECT_TRUE(starts.insert(reinterpret_cast<uintptr_t>(block)).second);
      // Writes the full requested size, so memory that is not usable to its end would show up
      // here.
      std::memset(block, 0x5A, size);
      blocks.push_back(block);
    }
  }
  // Any two blocks are within reach of a relative offset.
  const auto [low, high] = std::minmax_element(starts.begin(), starts.end());
  EXPECT_LT(*high - *low, uint64_t{1} << 31);
  void* first = blocks.front();
  // Freed in order of allocation, so the last one freed is the 300000-byte block aligned to 4096.
  for (void* block : blocks) relocatable_region::Free(block);
  EXPECT_EQ(relocatable_region::GetUsedBytes(), usedBefore);
#if defined(__SANITIZE_ADDRESS__)
  // Checked before the next allocation, which could hand memory out again and lift the poisoning.
  EXPECT_TRUE(__asan_address_is_poisoned(static_cast<uint8_t*>(first) + 8));
#endif
  // The last block freed of a class comes back first.
  void* again = relocatable_region::Allocate(300000, 4096);
  // The same size and alignment are asked for as blocks.back() had, so that block is the one to be
  // reused.
  EXPECT_EQ(again, blocks.back());
  relocatable_region::Free(again);
  (void)first;
}

TEST(RelocatableRegion, RefusesWhatItCannotServe) {
  ReportCapture capture;
  // The alignment 3 is not a power of two. The next two calls ask for too large an alignment and
  // for a 2 GiB block.
  EXPECT_EQ(relocatable_region::Allocate(16, 3), nullptr);
  EXPECT_EQ(relocatable_region::Allocate(16, size_t{1} << 17), nullptr);
  EXPECT_EQ(relocatable_region::Allocate(size_t{1} << 31, 16), nullptr);
  int local = 0;
  relocatable_region::Free(&local);  // not a region block: reported, ignored
  // Three refused allocations and one refused Free, each reported once.
  EXPECT_EQ(capture.Count(), 4u);
}

TEST(BlobAllocators, FixedBlockAndFreeWithChild) {
  // The buffer's own alignment makes the expected addresses exact: 10 bytes are used, and the next
  // request rounds up to offset 16.
  alignas(64) uint8_t buffer[128];
  FixedBlockAllocator fixed(buffer, sizeof buffer);
  void* a = fixed.Allocate(10, 4);
  void* b = fixed.Allocate(16, 16);
  EXPECT_EQ(a, buffer);
  EXPECT_EQ(b, buffer + 16);
  {
    ReportCapture capture;
    EXPECT_EQ(fixed.Allocate(200, 4), nullptr);
    EXPECT_EQ(capture.Count(), 1u);
  }
  // The 96 bytes are all that is left after offset 32, so the refused request must not have used
  // any.
  EXPECT_NE(fixed.Allocate(96, 1), nullptr);

  alignas(16) uint8_t words[32];
  FixedBlockAllocator filled(words, sizeof words);
  // Zero words give null and use no space: the next call still starts at the front of the buffer.
  EXPECT_EQ(BlobAllocator::NewFilledWords(filled, 0, 7, 4), nullptr);
  uint32_t* sevens = BlobAllocator::NewFilledWords(filled, 3, 7, 16);
  ASSERT_EQ(static_cast<void*>(sevens), static_cast<void*>(words));
  EXPECT_EQ(sevens[0], 7u);
  EXPECT_EQ(sevens[2], 7u);
  {
    ReportCapture capture;
    EXPECT_EQ(BlobAllocator::NewFilledWords(filled, 6, 1, 4), nullptr) << "20 bytes left, 24 asked";
    EXPECT_EQ(capture.Count(), 1u);
  }

  RegionBlobAllocator region(25);
  const size_t before = relocatable_region::GetUsedBytes();
  struct TwoBlock {
    uint32_t count;
    RelativeOffset child;
  };
  // Record and child both come from the region, which keeps the child within reach of a relative
  // offset.
  auto* record = static_cast<TwoBlock*>(region.Allocate(sizeof(TwoBlock), 4));
  record->count = 3;
  ASSERT_TRUE(record->child.Set(region.Allocate(12, 4)));
  // The used bytes return to their earlier count only if both child and record are freed. The null
  // call after it must do nothing.
  BlobAllocator::FreeWithChild(record, region);
  BlobAllocator::FreeWithChild(nullptr, region);
  EXPECT_EQ(relocatable_region::GetUsedBytes(), before);
}

}  // namespace
