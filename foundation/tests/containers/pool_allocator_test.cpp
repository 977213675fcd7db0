/*
 * Tests two allocators that reuse what is returned to them: PoolAllocator cuts fixed-size blocks
 * out of larger chunks, and VersionedIndexPool hands out 32-bit handles. A handle holds a slot
 * index in its low 24 bits and a version in the top 8, and it is valid only while that version
 * matches its slot. Both kinds of pool need Construct before use and Destroy afterwards. Where a
 * request must be refused with a report, a ReportCapture is in scope to count it.
 */
#include "foundation/containers/pool_allocator.h"

#include <gtest/gtest.h>

#include <set>

#include "foundation/containers/versioned_index_pool.h"
#include "foundation/tests/report_capture.h"

namespace {

TEST(PoolAllocatorTest, SixteenByteBlocksFillAChunkOf4096ThenASecondChunk) {
  PoolAllocator pool;
  pool.Construct("nodes", 16, 4096, kMemoryTagPools, 16);
  EXPECT_EQ(pool.blocksPerChunk, 256u);
  std::set<char*> blocks;
  char* first = static_cast<char*>(pool.AllocateBlock());
  blocks.insert(first);
  for (int i = 1; i < 256; ++i) {
    char* block = static_cast<char*>(pool.AllocateBlock());
    ASSERT_EQ(block, first + i * 16) << "blocks of a chunk come in address order";
    blocks.insert(block);
  }
  EXPECT_EQ(pool.chunks.size, 1u);
  // The first chunk's 256 blocks (4096 / 16) are all taken, so this request adds a second chunk.
  char* next = static_cast<char*>(pool.AllocateBlock());
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(pool.chunks.size, 2u);
  EXPECT_EQ(blocks.count(next), 0u);

  // A freed block is the next one handed out; a smaller request gets a whole block.
  pool.Deallocate(first + 32);
  // Null must not reach the free list: the next Allocate still returns first + 32.
  pool.Deallocate(nullptr);
  EXPECT_EQ(pool.Allocate(3), first + 32);
  pool.Destroy();
  EXPECT_EQ(pool.chunks.size, 0u);
  EXPECT_EQ(pool.freeList, nullptr);
}

TEST(PoolAllocatorTest, SizesAreRaisedToTheMinimumsAndOversizedRequestsAreReported) {
  PoolAllocator pool;
  pool.Construct("tiny", 1, 1, kMemoryTagPools, 16);
  EXPECT_EQ(pool.blockSize, kPoolMinimumBlockSize);
  EXPECT_EQ(pool.chunkBytes, 4096u);
  EXPECT_EQ(pool.blocksPerChunk, 4096u / kPoolMinimumBlockSize);
  {
    ReportCapture reports;
    // The size is checked before the pool grows, so the refused request leaves no chunk behind.
    EXPECT_EQ(pool.Allocate(kPoolMinimumBlockSize + 1), nullptr);
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_EQ(pool.chunks.size, 0u);
  }
  // A pool that may not grow, and one whose blocks do not fit its chunks, hand out nothing.
  pool.canGrow = false;
  EXPECT_EQ(pool.AllocateBlock(), nullptr);
  pool.Destroy();
  PoolAllocator wide;
  // 4096 / 5000 is 0 blocks per chunk, so even a new chunk could not supply one.
  wide.Construct("wide", 5000, 4096, kMemoryTagPools, 16);
  {
    ReportCapture reports;
    EXPECT_EQ(wide.AllocateBlock(), nullptr);
    EXPECT_EQ(reports.Count(), 1u);
  }
  wide.Destroy();
}

TEST(PoolAllocatorTest, TheRegistryOwnsAndFreesRegisteredPools) {
  CreatePoolAllocatorRegistry();
  for (int i = 0; i < 5; ++i) {
    // The pool is allocated on the heap because the registry takes it over; the test itself
    // neither destroys nor deletes it.
    PoolAllocator* pool = NewTagged<PoolAllocator>(kMemoryTagPools);
    pool->Construct("registered", 32, 4096, kMemoryTagPools, 16);
    ASSERT_NE(pool->AllocateBlock(), nullptr);
    ASSERT_TRUE(RegisterPoolAllocator(pool));
  }
  EXPECT_EQ(GetRegisteredPoolAllocatorCount(), 5u);
  DestroyPoolAllocatorRegistry();  // the leak checker sees anything left behind
  EXPECT_EQ(GetRegisteredPoolAllocatorCount(), 0u);
}

TEST(VersionedIndexPoolTest, HandlesCarryAVersionThatStaleHandlesNoLongerMatch) {
  VersionedIndexPool pool;
  ASSERT_TRUE(pool.Construct(kMemoryTagPools));
  uint32_t first = pool.Allocate();
  // Slot 1 with version 1, 0x01000001. Slot 0 is never handed out, which leaves 0 free to mean no
  // handle.
  EXPECT_EQ(first, 1u | 1u << 24);
  EXPECT_TRUE(pool.IsValid(first));
  uint32_t second = pool.Allocate();
  EXPECT_EQ(second, 2u | 1u << 24);

  pool.FreeIndex(first);
  EXPECT_FALSE(pool.IsValid(first));
  uint32_t reused = pool.Allocate();
  // The same slot comes back with version 2, 0x02000001, so the stale handle differs only in its
  // top byte.
  EXPECT_EQ(reused, 1u | 2u << 24);
  EXPECT_FALSE(pool.IsValid(first));
  EXPECT_TRUE(pool.IsValid(reused));

  // Freeing twice must not put the slot on the free list twice.
  pool.Free(2);
  pool.Free(2);
  uint32_t a = pool.Allocate();
  uint32_t b = pool.Allocate();
  EXPECT_NE(a & kVersionedIndexMask, b & kVersionedIndexMask);

  EXPECT_FALSE(pool.IsValid(0));
  // Only slots 0 to 2 exist, so the index has to be checked against the slot count before a
  // version is looked up.
  EXPECT_FALSE(pool.IsValid(1000 | 1u << 24));
  EXPECT_FALSE(pool.IsValid(kVersionedIndexMask));  // slot 0's word is never a handle
  pool.Destroy();
  EXPECT_EQ(pool.freeHead, 0xFFFFFFFFu);
}

TEST(VersionedIndexPoolTest, VersionsWrapAfter256ReusesAndRebuildFreesEverySlot) {
  VersionedIndexPool pool;
  ASSERT_TRUE(pool.Construct(kMemoryTagPools));
  uint32_t old = pool.Allocate();
  uint32_t handle = old;
  // The version has 8 bits: from 1 it reaches 0 after 255 reuses and 1 again after 256.
  for (int i = 0; i < 256; ++i) {
    pool.FreeIndex(handle);
    handle = pool.Allocate();
  }
  EXPECT_EQ(handle, old);  // a handle 256 reuses old matches again
  EXPECT_TRUE(pool.IsValid(old));

  uint32_t more[4];
  for (uint32_t& h : more) h = pool.Allocate();
  pool.RebuildFreeList();
  EXPECT_FALSE(pool.IsValid(old));
  for (uint32_t h : more) EXPECT_FALSE(pool.IsValid(h));
  std::set<uint32_t> indices;
  // AllocateIndex returns the slot number without a version. A set is compared because the order
  // of reuse does not matter here.
  for (int i = 0; i < 5; ++i) indices.insert(pool.AllocateIndex());
  EXPECT_EQ(indices, (std::set<uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(pool.slots.size, 6u);  // all reused, none added
  pool.Destroy();
}

TEST(VersionedIndexPoolTest, TheLastSlotIsReportedRatherThanSpillingIntoTheVersion) {
  VersionedIndexPool pool;
  ASSERT_TRUE(pool.Construct(kMemoryTagPools));
  ASSERT_TRUE(pool.slots.ReserveElements(kVersionedIndexMaxSlots));
  uint32_t last = 0;
  // Slot 0 is already taken, so kVersionedIndexMaxSlots - 1 allocations use up the rest.
  for (uint32_t i = 1; i < kVersionedIndexMaxSlots; ++i) last = pool.Allocate();
  EXPECT_EQ(last & kVersionedIndexMask, kVersionedIndexMaxSlots - 1);
  ReportCapture reports;
  EXPECT_EQ(pool.Allocate(), 0u);
  EXPECT_EQ(reports.Count(), 1u);
  // The limit stops only new slots; a freed one can still be handed out at once.
  pool.FreeIndex(last);
  EXPECT_EQ(pool.Allocate() & kVersionedIndexMask, kVersionedIndexMaxSlots - 1);
  pool.Destroy();
}

}  // namespace
