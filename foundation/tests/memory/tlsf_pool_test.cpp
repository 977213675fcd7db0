// TLSF pools: the 64-bit constants, allocation, reuse and merging of freed blocks, aligned
// allocation, reallocation in place and by moving, and the integrity check and walk.
#include "foundation/memory/tlsf_pool.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

struct WalkTotals {
  size_t usedBlocks = 0;
  size_t usedBytes = 0;
  size_t freeBlocks = 0;
  size_t freeBytes = 0;
  size_t largestFree = 0;
};

void Accumulate(void*, size_t size, bool used, void* userData) {
  WalkTotals* totals = static_cast<WalkTotals*>(userData);
  if (used) {
    totals->usedBlocks += 1;
    totals->usedBytes += size;
  } else {
    totals->freeBlocks += 1;
    totals->freeBytes += size;
    if (size > totals->largestFree) totals->largestFree = size;
  }
}

class TlsfPoolTest : public testing::Test {
 protected:
  static constexpr size_t kMemoryBytes = 256 * 1024;

  void SetUp() override {
    memory_ = std::aligned_alloc(16, kMemoryBytes);
    ASSERT_NE(memory_, nullptr);
    pool_ = TlsfCreatePool(memory_, kMemoryBytes);
    ASSERT_NE(pool_, nullptr);
  }
  void TearDown() override { std::free(memory_); }

  WalkTotals Walk() {
    WalkTotals totals;
    EXPECT_TRUE(TlsfWalkPool(pool_, Accumulate, &totals));
    return totals;
  }
  void ExpectSound() {
    EXPECT_TRUE(TlsfCheckIntegrity(pool_));
    EXPECT_TRUE(TlsfWalkPool(pool_, nullptr, nullptr));
  }
  // The pool is back to one free block over everything.
  void ExpectEmpty() {
    WalkTotals totals = Walk();
    EXPECT_EQ(totals.usedBlocks, 0u);
    EXPECT_EQ(totals.freeBlocks, 1u);
    EXPECT_EQ(totals.freeBytes, TlsfPoolBytesFor(kMemoryBytes));
    ExpectSound();
  }

  void* memory_ = nullptr;
  TlsfPool pool_ = nullptr;
};

TEST(TlsfConstantsTest, SixtyFourBitLayoutIsDerivedFromTheHeader) {
  // Pointer-sized words, 8-byte granularity, 32 second-level classes, 1 GiB blocks at most.
  EXPECT_EQ(kTlsfAlignSize, sizeof(void*));
  EXPECT_EQ(kTlsfAlignSize, 8u);
  EXPECT_EQ(kTlsfSecondLevelCount, 32);
  EXPECT_EQ(kTlsfSmallBlockSize, 32 * kTlsfAlignSize);
  EXPECT_EQ(kTlsfBlockSizeMax, size_t{0x40000000});
  EXPECT_EQ(kTlsfFirstLevelCount, 30 - 8 + 1);
  // A used block costs its size word; the minimum block holds the two free-list links and the next
  // block's previous-block word.
  EXPECT_EQ(kTlsfBlockHeaderOverhead, sizeof(size_t));
  EXPECT_EQ(kTlsfBlockSizeMin, 3 * sizeof(void*));
  EXPECT_EQ(kTlsfPoolOverhead, 2 * sizeof(size_t));
  // Control: the null block, the first-level bitmap, the second-level bitmaps and the list heads.
  size_t control = 4 * sizeof(void*) + 4 + kTlsfFirstLevelCount * 4 +
                   kTlsfFirstLevelCount * kTlsfSecondLevelCount * sizeof(void*);
  EXPECT_EQ(kTlsfControlSize, (control + 7) & ~size_t{7});
  EXPECT_EQ(kTlsfMinimumMemory, kTlsfControlSize + kTlsfPoolOverhead + kTlsfBlockSizeMin);
}

// A class's smallest size maps to the class and the size one granule below it to the class before:
// the carve's test of whether a remainder keeps its block's list.
TEST(TlsfConstantsTest, ClassMinimumIsTheLowerBoundOfEveryClass) {
  for (int fl = 0; fl < kTlsfFirstLevelCount; ++fl) {
    for (int sl = fl == 0 ? 1 : 0; sl < kTlsfSecondLevelCount; ++sl) {
      size_t minimum = tlsf_detail::ClassMinimum(fl, sl);
      int mappedFl = -1, mappedSl = -1;
      tlsf_detail::MappingInsert(minimum, &mappedFl, &mappedSl);
      ASSERT_EQ(mappedFl, fl) << minimum;
      ASSERT_EQ(mappedSl, sl) << minimum;
      tlsf_detail::MappingInsert(minimum - kTlsfAlignSize, &mappedFl, &mappedSl);
      ASSERT_TRUE(mappedFl < fl || (mappedFl == fl && mappedSl < sl)) << minimum;
    }
  }
}

TEST(TlsfConstantsTest, PoolBytesAreTheRangeLessControlAndOverheadRoundedDown) {
  struct Case {
    size_t bytes;
    size_t expected;
  };
  const size_t base = kTlsfControlSize + kTlsfPoolOverhead;
  const Case cases[] = {
      {1024 * 1024, 1024 * 1024 - base},
      {base + 1000 + 7, base + 1000 - base},
      {base + kTlsfBlockSizeMin, kTlsfBlockSizeMin},
      {base + kTlsfBlockSizeMin - 1, 0},  // below the minimum block
      {base, 0},
      {100, 0},
      {0, 0},
      {base + kTlsfBlockSizeMax - 8, kTlsfBlockSizeMax - 8},
      {base + kTlsfBlockSizeMax, 0},  // a free block of the largest size has no class
      {base + kTlsfBlockSizeMax + 8, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TlsfPoolBytesFor(c.bytes), c.expected) << c.bytes;
}

TEST(TlsfConstantsTest, CreatePoolRefusesUnusableRanges) {
  alignas(16) static char small[kTlsfMinimumMemory + 64];
  EXPECT_EQ(TlsfCreatePool(small, kTlsfMinimumMemory - 1), nullptr);
  EXPECT_EQ(TlsfCreatePool(small + 4, sizeof small - 4), nullptr);  // misaligned
  // Refused before the memory is touched.
  EXPECT_EQ(TlsfCreatePool(small, size_t{3} << 30), nullptr);
  EXPECT_EQ(TlsfCreatePool(nullptr, 4096), nullptr);

  TlsfPool pool = TlsfCreatePool(small, kTlsfMinimumMemory);
  ASSERT_NE(pool, nullptr);
  void* only = TlsfAllocate(pool, 1);
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(TlsfBlockSize(only), kTlsfBlockSizeMin);
  EXPECT_EQ(TlsfAllocate(pool, 1), nullptr);
  TlsfFree(pool, only);
  EXPECT_TRUE(TlsfCheckIntegrity(pool));
}

TEST(TlsfConstantsTest, TheLargestAcceptedPoolIsIndexedWholeAndAOneGibPoolIsRefused) {
  const size_t base = kTlsfControlSize + kTlsfPoolOverhead;
  const size_t range = base + kTlsfBlockSizeMax;
  // Reserved, not committed: only the headers the pool writes are ever touched.
  void* memory = mmap(nullptr, range, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  EXPECT_EQ(TlsfCreatePool(memory, range), nullptr);

  TlsfPool pool = TlsfCreatePool(memory, range - kTlsfAlignSize);
  ASSERT_NE(pool, nullptr);
  EXPECT_TRUE(TlsfCheckIntegrity(pool));
  // The one free block spans the pool; taking most of it and giving it back re-indexes it whole.
  void* block = TlsfAllocate(pool, kTlsfBlockSizeMax / 2 + 12345);
  ASSERT_NE(block, nullptr);
  TlsfFree(pool, block);
  EXPECT_TRUE(TlsfCheckIntegrity(pool));
  EXPECT_TRUE(TlsfWalkPool(pool, nullptr, nullptr));
  munmap(memory, range);
}

TEST_F(TlsfPoolTest, OnlyTheStartOfAUsedBlockIsAUsedBlock) {
  char* a = static_cast<char*>(TlsfAllocate(pool_, 100));
  char* b = static_cast<char*>(TlsfAllocate(pool_, 200));
  char* c = static_cast<char*>(TlsfAllocate(pool_, 300));
  ASSERT_TRUE(a && b && c);
  std::memset(b, 0x5A, 200);  // contents that look like nothing in particular
  for (char* block : {a, b, c}) EXPECT_TRUE(TlsfIsUsedBlock(pool_, kMemoryBytes, block));
  EXPECT_FALSE(TlsfIsUsedBlock(pool_, kMemoryBytes, b + 8));
  EXPECT_FALSE(TlsfIsUsedBlock(pool_, kMemoryBytes, b + 64));
  EXPECT_FALSE(TlsfIsUsedBlock(pool_, kMemoryBytes, b + 1));
  EXPECT_FALSE(TlsfIsUsedBlock(pool_, kMemoryBytes, static_cast<char*>(memory_) + kMemoryBytes));
  EXPECT_FALSE(TlsfIsUsedBlock(pool_, kMemoryBytes, memory_));

  TlsfFree(pool_, b);
  EXPECT_FALSE(TlsfIsUsedBlock(pool_, kMemoryBytes, b));  // a second free
  EXPECT_TRUE(TlsfIsUsedBlock(pool_, kMemoryBytes, c));   // behind a free block
  TlsfFree(pool_, a);
  EXPECT_FALSE(TlsfIsUsedBlock(pool_, kMemoryBytes, a));
  EXPECT_FALSE(TlsfIsUsedBlock(pool_, kMemoryBytes, b));  // merged into a's block
  TlsfFree(pool_, c);
  ExpectEmpty();
}

TEST_F(TlsfPoolTest, SizesRoundToTheGranularityWithTheMinimum) {
  struct Case {
    size_t request;
    size_t blockSize;
  };
  const Case cases[] = {{1, 24}, {8, 24}, {24, 24}, {25, 32}, {100, 104}, {255, 256}, {1000, 1000}, {4097, 4104}};
  for (const Case& c : cases) {
    void* block = TlsfAllocate(pool_, c.request);
    ASSERT_NE(block, nullptr) << c.request;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kTlsfAlignSize, 0u);
    EXPECT_EQ(TlsfBlockSize(block), c.blockSize) << c.request;
    TlsfFree(pool_, block);
  }
  EXPECT_EQ(TlsfAllocate(pool_, 0), nullptr);
  EXPECT_EQ(TlsfBlockSize(nullptr), 0u);
  ExpectEmpty();
}

TEST_F(TlsfPoolTest, FreedBlocksAreReused) {
  void* a = TlsfAllocate(pool_, 512);
  void* b = TlsfAllocate(pool_, 512);
  void* c = TlsfAllocate(pool_, 512);
  ASSERT_TRUE(a && b && c);
  TlsfFree(pool_, b);
  // The hole between a and c is the only free block of its class: the same request takes it.
  EXPECT_EQ(TlsfAllocate(pool_, 512), b);
  // A smaller request from a hole splits it and leaves the rest free.
  TlsfFree(pool_, b);
  void* d = TlsfAllocate(pool_, 200);
  EXPECT_GE(d, b);
  EXPECT_LT(d, c);
  ExpectSound();
  TlsfFree(pool_, a);
  TlsfFree(pool_, c);
  TlsfFree(pool_, d);
  ExpectEmpty();
}

TEST_F(TlsfPoolTest, FreeingMergesFreeNeighboursInAnyOrder) {
  const int orders[][3] = {{0, 1, 2}, {2, 1, 0}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}};
  for (const auto& order : orders) {
    void* blocks[4];
    for (void*& block : blocks) block = TlsfAllocate(pool_, 3000);
    for (int i : order) {
      TlsfFree(pool_, blocks[i]);
      ExpectSound();
    }
    // Everything before the last block is one free block again.
    WalkTotals totals = Walk();
    EXPECT_EQ(totals.usedBlocks, 1u);
    EXPECT_EQ(totals.freeBlocks, 2u);
    TlsfFree(pool_, blocks[3]);
    ExpectEmpty();
  }
}

TEST_F(TlsfPoolTest, AlignedAllocationHonoursTheAlignment) {
  std::vector<void*> blocks;
  for (size_t alignment : {1u, 8u, 16u, 32u, 64u, 256u, 4096u}) {
    for (size_t size : {1u, 24u, 100u, 1000u, 5000u}) {
      void* block = TlsfAllocateAligned(pool_, alignment, size);
      ASSERT_NE(block, nullptr) << alignment << " " << size;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
      EXPECT_GE(TlsfBlockSize(block), size);
      std::memset(block, 0x5A, size);
      blocks.push_back(block);
    }
  }
  ExpectSound();
  EXPECT_EQ(TlsfAllocateAligned(pool_, 24, 100), nullptr);  // not a power of two
  for (void* block : blocks) TlsfFree(pool_, block);
  ExpectEmpty();
}

struct WalkedBlock {
  uintptr_t pointer;
  size_t size;
  bool used;
  bool operator==(const WalkedBlock&) const = default;
};

void Record(void* pointer, size_t size, bool used, void* userData) {
  static_cast<std::vector<WalkedBlock>*>(userData)->push_back({reinterpret_cast<uintptr_t>(pointer), size, used});
}

// Requests with no free between them are cut one behind the other from the pool's one large block:
// each starts at the first address of its alignment that leaves either no gap or a gap big enough to
// be a free block of its own, and the large block's remainder follows the last one, whichever list it
// falls into as it shrinks. Freeing in any order merges everything back into one block.
TEST_F(TlsfPoolTest, BackToBackRequestsFollowEachOtherWithTheirAlignmentGaps) {
  struct Case {
    size_t alignment;
    std::vector<size_t> sizes;  // requested in turn until the pool is full
  };
  const Case cases[] = {
      {16, {240, 380}}, {16, {256}}, {8, {24, 1000}}, {1, {100}}, {64, {1000, 72}}, {4096, {5000}}, {32, {24}},
  };
  enum Order { kForward, kBackward, kOddThenEven };
  for (const Case& c : cases) {
    for (Order order : {kForward, kBackward, kOddThenEven}) {
      SCOPED_TRACE(testing::Message() << "alignment " << c.alignment << ", first size " << c.sizes[0] << ", order "
                                      << order);
      std::vector<WalkedBlock> expected;
      std::vector<void*> blocks;
      // The pool's first block starts one word into it; a block's pointer is two words past its header.
      uintptr_t next = reinterpret_cast<uintptr_t>(pool_) + kTlsfControlSize + kTlsfBlockHeaderOverhead;
      for (size_t i = 0;; ++i) {
        size_t size = c.sizes[i % c.sizes.size()];
        void* block = TlsfAllocateAligned(pool_, c.alignment, size);
        if (block == nullptr) break;
        uintptr_t at = next;
        if (c.alignment > kTlsfAlignSize) {
          uintptr_t aligned = (next + c.alignment - 1) & ~(c.alignment - 1);
          if (aligned != next && aligned - next < sizeof(tlsf_detail::BlockHeader)) {
            size_t step = std::max(sizeof(tlsf_detail::BlockHeader) - (aligned - next), c.alignment);
            aligned = (aligned + step + c.alignment - 1) & ~(c.alignment - 1);
          }
          if (aligned != next) expected.push_back({next, aligned - next - kTlsfBlockHeaderOverhead, false});
          at = aligned;
        }
        ASSERT_EQ(reinterpret_cast<uintptr_t>(block), at) << "request " << i;
        size_t blockSize = TlsfBlockSize(block);
        EXPECT_GE(blockSize, size);
        // Only the last block may take the remainder whole.
        size_t rounded = std::max((size + kTlsfAlignSize - 1) & ~(kTlsfAlignSize - 1), kTlsfBlockSizeMin);
        if (blockSize != rounded) {
          EXPECT_LT(blockSize, rounded + sizeof(tlsf_detail::BlockHeader));
        }
        expected.push_back({at, blockSize, true});
        blocks.push_back(block);
        next = at + blockSize + kTlsfBlockHeaderOverhead;
        if (i % 97 == 0) {
          ASSERT_TRUE(TlsfCheckIntegrity(pool_));
        }
      }
      ASSERT_GT(blocks.size(), 20u);
      std::vector<WalkedBlock> walked;
      ASSERT_TRUE(TlsfWalkPool(pool_, Record, &walked));
      // Whatever the last request left is one free block.
      if (walked.size() == expected.size() + 1) {
        EXPECT_FALSE(walked.back().used);
      }
      walked.resize(std::min(walked.size(), expected.size()));
      EXPECT_TRUE(walked == expected);
      ExpectSound();

      std::vector<size_t> freeOrder;
      for (size_t i = 0; i < blocks.size(); ++i) freeOrder.push_back(order == kBackward ? blocks.size() - 1 - i : i);
      if (order == kOddThenEven) {
        std::stable_partition(freeOrder.begin(), freeOrder.end(), [](size_t i) { return i % 2 == 1; });
      }
      for (size_t k = 0; k < freeOrder.size(); ++k) {
        TlsfFree(pool_, blocks[freeOrder[k]]);
        if (k % 97 == 0) {
          ASSERT_TRUE(TlsfCheckIntegrity(pool_));
        }
      }
      ExpectEmpty();
    }
  }
}

// The rounded entry points (the inlined carve, and the call when the carve declines) place every
// block where the general path at alignment 16 does and leave the same blocks behind, whatever the
// sizes and the order of requests and frees: a twin pool over memory of the same alignment takes the
// general path step for step.
TEST_F(TlsfPoolTest, RoundedRequestsTakeTheBlocksOfTheGeneralPath) {
  struct Case {
    std::vector<size_t> sizes;  // multiples of 16, requested in turn
    int freeEvery;              // after each request, every freeEvery-th live block is freed (0: none)
    bool random;                // sizes drawn from 32 to 8192 instead, with random frees
  };
  const Case cases[] = {
      {{240, 384}, 0, false},  {{240, 384}, 3, false}, {{32}, 2, false},         {{48, 65536}, 0, false},
      {{1008, 256, 4096}, 5, false}, {{400}, 7, false}, {{}, 0, true},
  };
  void* twinMemory = std::aligned_alloc(16, kMemoryBytes);
  ASSERT_NE(twinMemory, nullptr);
  size_t carvedInline = 0, declined = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "first size " << (c.random ? 0 : c.sizes[0]) << ", free every " << c.freeEvery);
    TlsfPool twin = TlsfCreatePool(twinMemory, kMemoryBytes);
    ASSERT_NE(twin, nullptr);
    auto offset = [](void* block, void* base) {
      return block == nullptr ? SIZE_MAX : static_cast<size_t>(static_cast<char*>(block) - static_cast<char*>(base));
    };
    std::mt19937 random(77);
    std::vector<std::pair<void*, void*>> live;  // (general, rounded)
    auto freeAt = [&](size_t index) {
      TlsfFree(pool_, live[index].first);
      TlsfFree(twin, live[index].second);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(index));
    };
    int failures = 0;
    for (size_t step = 0; step < 4000 && failures < 3; ++step) {
      size_t size = c.random ? 16 * (2 + random() % 511) : c.sizes[step % c.sizes.size()];
      void* general = TlsfAllocateAligned(pool_, 16, size);
      void* rounded = TlsfCarveRounded16(twin, size);
      if (rounded != nullptr) {
        ++carvedInline;
      } else {
        ++declined;
        rounded = TlsfAllocateRounded16(twin, size);
      }
      ASSERT_EQ(offset(rounded, twinMemory), offset(general, memory_)) << "step " << step << ", size " << size;
      if (general == nullptr) {
        // Full: frees make room again, and a few more failures end the case.
        ++failures;
        while (live.size() > 8) freeAt(random() % live.size());
        continue;
      }
      ASSERT_EQ(TlsfBlockSize(rounded), TlsfBlockSize(general));
      live.emplace_back(general, rounded);
      if (c.random ? random() % 3 == 0 : c.freeEvery != 0 && step % static_cast<size_t>(c.freeEvery) == 0) {
        freeAt(c.random ? random() % live.size() : live.size() / 2);
      }
    }
    std::vector<WalkedBlock> generalBlocks, roundedBlocks;
    ASSERT_TRUE(TlsfWalkPool(pool_, Record, &generalBlocks));
    ASSERT_TRUE(TlsfWalkPool(twin, Record, &roundedBlocks));
    ASSERT_EQ(generalBlocks.size(), roundedBlocks.size());
    for (size_t i = 0; i < generalBlocks.size(); ++i) {
      EXPECT_EQ(generalBlocks[i].pointer - reinterpret_cast<uintptr_t>(memory_),
                roundedBlocks[i].pointer - reinterpret_cast<uintptr_t>(twinMemory));
      EXPECT_EQ(generalBlocks[i].size, roundedBlocks[i].size);
      EXPECT_EQ(generalBlocks[i].used, roundedBlocks[i].used);
    }
    EXPECT_TRUE(TlsfCheckIntegrity(twin));
    while (!live.empty()) freeAt(live.size() - 1);
    ExpectEmpty();
  }
  // Both ways through the rounded path were taken.
  EXPECT_GT(carvedInline, 0u);
  EXPECT_GT(declined, 0u);
  std::free(twinMemory);
}

TEST_F(TlsfPoolTest, ExhaustionGivesNullAndEverythingComesBack) {
  std::vector<void*> blocks;
  while (void* block = TlsfAllocate(pool_, 1000)) blocks.push_back(block);
  EXPECT_GT(blocks.size(), 200u);
  EXPECT_EQ(TlsfAllocate(pool_, 1000), nullptr);
  ExpectSound();
  for (size_t i = 0; i < blocks.size(); i += 2) TlsfFree(pool_, blocks[i]);
  for (size_t i = 1; i < blocks.size(); i += 2) TlsfFree(pool_, blocks[i]);
  ExpectEmpty();
  EXPECT_EQ(TlsfAllocate(pool_, kTlsfBlockSizeMax + 1), nullptr);
  EXPECT_EQ(TlsfAllocate(pool_, kMemoryBytes), nullptr);
}

TEST_F(TlsfPoolTest, ReallocateGrowsIntoAFreeSuccessorInPlace) {
  char* a = static_cast<char*>(TlsfAllocateAligned(pool_, 16, 1000));
  void* b = TlsfAllocateAligned(pool_, 16, 1000);
  void* c = TlsfAllocateAligned(pool_, 16, 1000);
  for (int i = 0; i < 1000; ++i) a[i] = static_cast<char>(i);
  TlsfFree(pool_, b);
  // The request is the size rounded to the alignment; a + its free successor hold it.
  void* grown = TlsfReallocateAligned(pool_, a, 16, 1500);
  EXPECT_EQ(grown, a);
  EXPECT_EQ(TlsfBlockSize(grown), 1504u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(a[i], static_cast<char>(i));
  ExpectSound();
  // Shrinking trims in place and frees the tail.
  EXPECT_EQ(TlsfReallocateAligned(pool_, a, 16, 100), a);
  EXPECT_EQ(TlsfBlockSize(a), 112u);
  ExpectSound();
  TlsfFree(pool_, a);
  TlsfFree(pool_, c);
  ExpectEmpty();
}

TEST_F(TlsfPoolTest, ReallocateMovesWhenTheSuccessorIsUsedOrTheAlignmentIsLarger) {
  char* a = static_cast<char*>(TlsfAllocateAligned(pool_, 16, 1000));
  void* b = TlsfAllocateAligned(pool_, 16, 1000);
  for (int i = 0; i < 1000; ++i) a[i] = static_cast<char>(i * 7);
  char* moved = static_cast<char*>(TlsfReallocateAligned(pool_, a, 16, 3000));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, a);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(moved[i], static_cast<char>(i * 7));

  // An alignment the block does not have moves it even though it is big enough.
  size_t alignment = 32;
  while (reinterpret_cast<uintptr_t>(moved) % alignment == 0) alignment *= 2;
  char* realigned = static_cast<char*>(TlsfReallocateAligned(pool_, moved, alignment, 500));
  ASSERT_NE(realigned, nullptr);
  EXPECT_NE(realigned, moved);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(realigned) % alignment, 0u);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(realigned[i], static_cast<char>(i * 7));
  ExpectSound();

  // No room: null, the old block untouched; above the pool maximum: null.
  EXPECT_EQ(TlsfReallocateAligned(pool_, realigned, 16, kMemoryBytes), nullptr);
  EXPECT_EQ(TlsfReallocateAligned(pool_, realigned, 16, kTlsfBlockSizeMax + 8), nullptr);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(realigned[i], static_cast<char>(i * 7));
  EXPECT_GE(TlsfBlockSize(realigned), 500u);
  // Null pointer allocates, size 0 frees.
  void* fresh = TlsfReallocateAligned(pool_, nullptr, 16, 64);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(TlsfReallocateAligned(pool_, fresh, 16, 0), nullptr);
  TlsfFree(pool_, realigned);
  TlsfFree(pool_, b);
  ExpectEmpty();
}

TEST_F(TlsfPoolTest, RandomOperationsKeepContentsAndStructure) {
  std::mt19937 random(1234);
  std::map<char*, std::pair<size_t, uint8_t>> live;  // block -> (requested size, fill byte)
  auto check = [](char* block, size_t size, uint8_t fill) {
    for (size_t i = 0; i < size; ++i) {
      if (static_cast<uint8_t>(block[i]) != fill) return false;
    }
    return true;
  };
  for (int step = 0; step < 20000; ++step) {
    int action = static_cast<int>(random() % 10);
    if (action < 5 || live.empty()) {
      size_t size = 1 + random() % (random() % 8 == 0 ? 8000 : 300);
      size_t alignment = size_t{1} << (random() % 8);
      char* block = static_cast<char*>(TlsfAllocateAligned(pool_, alignment, size));
      if (block == nullptr) continue;
      ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
      ASSERT_GE(TlsfBlockSize(block), size);
      uint8_t fill = static_cast<uint8_t>(random());
      std::memset(block, fill, size);
      ASSERT_TRUE(live.emplace(block, std::make_pair(size, fill)).second);
    } else {
      auto it = live.begin();
      std::advance(it, random() % live.size());
      char* block = it->first;
      auto [size, fill] = it->second;
      ASSERT_TRUE(check(block, size, fill));
      live.erase(it);
      if (action < 8) {
        TlsfFree(pool_, block);
      } else {
        size_t newSize = 1 + random() % 6000;
        size_t alignment = size_t{1} << (random() % 7);
        char* moved = static_cast<char*>(TlsfReallocateAligned(pool_, block, alignment, newSize));
        if (moved == nullptr) {
          live.emplace(block, std::make_pair(size, fill));
          continue;
        }
        ASSERT_EQ(reinterpret_cast<uintptr_t>(moved) % alignment, 0u);
        ASSERT_TRUE(check(moved, newSize < size ? newSize : size, fill));
        std::memset(moved, fill, newSize);
        live.emplace(moved, std::make_pair(newSize, fill));
      }
    }
    if (step % 1000 == 0) {
      ASSERT_TRUE(TlsfCheckIntegrity(pool_));
      WalkTotals totals = Walk();
      ASSERT_EQ(totals.usedBlocks, live.size());
    }
  }
  for (auto& [block, entry] : live) {
    ASSERT_TRUE(check(block, entry.first, entry.second));
    TlsfFree(pool_, block);
  }
  ExpectEmpty();
}

TEST_F(TlsfPoolTest, IntegrityCheckFindsACorruptedHeader) {
  void* a = TlsfAllocate(pool_, 200);
  void* b = TlsfAllocate(pool_, 200);
  TlsfFree(pool_, a);
  ExpectSound();
  // Clear the free bit of the listed free block (its size word is the word below the body).
  size_t* sizeWord = reinterpret_cast<size_t*>(static_cast<char*>(a) - sizeof(size_t));
  *sizeWord &= ~size_t{1};
  EXPECT_FALSE(TlsfCheckIntegrity(pool_));
  EXPECT_FALSE(TlsfWalkPool(pool_, nullptr, nullptr));
  *sizeWord |= 1;
  ExpectSound();
  // A size that runs past the pool stops the walk.
  size_t saved = *sizeWord;
  *sizeWord = (size_t{1} << 40) | (saved & 3);
  EXPECT_FALSE(TlsfWalkPool(pool_, nullptr, nullptr));
  *sizeWord = saved;
  TlsfFree(pool_, b);
  ExpectEmpty();
}

}  // namespace
