// The engine memory pool over a host block: its limits, the size rule, ignored invalid frees,
// in-place reallocation, the front end's counters and a long random run inside a guarded block.
#include "audio/engine/platform/audio_pool.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/block_allocator_interface.h"

namespace {

// A block whose end touches an inaccessible page, so a write past it faults.
class GuardedBlock {
 public:
  // Rounds the size up to whole pages, adds one guard page and places the block against it. With
  // 4096-byte pages and 5000 bytes the span is 8192 + 4096 = 12288, and the block starts at offset
  // 12288 - 4096 - 5000 = 3192, ending exactly where the guard begins.
  explicit GuardedBlock(size_t bytes) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    span_ = (bytes + page_ - 1) / page_ * page_ + page_;
    void* mapped = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // After a failed mapping both pointers stay null: the destructor then unmaps nothing and the
    // test sees it through begin().
    if (mapped == MAP_FAILED) return;
    mapping_ = static_cast<unsigned char*>(mapped);
    mprotect(mapping_ + span_ - page_, page_, PROT_NONE);
    begin_ = mapping_ + span_ - page_ - bytes;
  }
  ~GuardedBlock() {
    if (mapping_ != nullptr) munmap(mapping_, span_);
  }
  unsigned char* begin() const { return begin_; }

 private:
  size_t page_ = 0;
  size_t span_ = 0;
  unsigned char* mapping_ = nullptr;
  unsigned char* begin_ = nullptr;
};

// Shared by the small cases; each creates its pool over it anew, so no case depends on what an
// earlier one left there.
alignas(8) unsigned char smallBlock[4096];

TEST(AudioPoolTest, TheSmallestBlocksAndTheRequestLimit) {
  // 505 bytes is the least that Create accepts here, but such a pool has no room even for a
  // request of 0 bytes.
  EXPECT_EQ(AudioPool::Create(smallBlock, 504), nullptr);
  AudioPool* tiny = AudioPool::Create(smallBlock, 505);
  ASSERT_NE(tiny, nullptr);
  EXPECT_EQ(AudioPool::Allocate(tiny, 0), nullptr);
  EXPECT_EQ(AudioPool::Allocate(tiny, 1), nullptr);
  EXPECT_EQ(AudioPool::Create(smallBlock, 0xFFFFF000u), nullptr);  // state, foot and a page wrap 32 bits

  AudioPool* pool = AudioPool::Create(smallBlock, sizeof smallBlock);
  ASSERT_NE(pool, nullptr);
  const uint32_t top = pool->TopSize();
  // Padding must not wrap: 0xFFFFFFFF + 11 is 10 in 32 bits, which would turn the largest request
  // into a tiny chunk. The unchanged top shows that a refused request takes nothing.
  for (uint32_t huge : {0xFFFFFFC0u, 0xFFFFFFFFu}) {
    EXPECT_EQ(AudioPool::Allocate(pool, huge), nullptr);
    EXPECT_EQ(AudioPool::Reallocate(pool, nullptr, huge), nullptr);
  }
  EXPECT_EQ(pool->TopSize(), top);
}

TEST(AudioPoolTest, RequestSizesFollowThePaddingRule) {
  AudioPool* pool = AudioPool::Create(smallBlock, sizeof smallBlock);
  ASSERT_NE(pool, nullptr);
  // (request, chunk): up to 10 bytes a 16-byte chunk, else (n + 4 + 7) rounded down to 8.
  const uint32_t cases[][2] = {{0, 16}, {10, 16}, {11, 16}, {12, 16}, {13, 24}, {100, 104}, {244, 248}, {245, 256}};
  // The pairs sit at the rounding steps: 12 + 11 = 23 gives 16 while 13 + 11 = 24 gives 24, and
  // 244 + 11 = 255 gives 248 while 245 + 11 = 256 gives 256.
  for (const auto& entry : cases) {
    void* block = AudioPool::Allocate(pool, entry[0]);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(AudioPool::ChunkSize(block), entry[1]) << entry[0];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
    std::memset(block, 0x5A, AudioPool::ChunkSize(block) - 4);  // the usable bytes
    AudioPool::Free(pool, block);
  }
  // With every block returned, the free chunks must have merged back into the top, leaving only
  // the pool's state and foot outside it.
  EXPECT_EQ(pool->TopSize(), sizeof smallBlock - AudioPool::kStateChunkSize - AudioPool::kTopFootSize);
}

TEST(AudioPoolTest, InvalidFreesLeaveThePoolUnchanged) {
  AudioPool* pool = AudioPool::Create(smallBlock, sizeof smallBlock);
  ASSERT_NE(pool, nullptr);
  // Each request of 40 takes a 48-byte chunk, as 40 + 11 = 51 rounds down to 48. Freeing the
  // middle one leaves a hole that cannot merge, since a and c on its sides are in use.
  void* a = AudioPool::Allocate(pool, 40);
  void* b = AudioPool::Allocate(pool, 40);
  void* c = AudioPool::Allocate(pool, 40);
  ASSERT_TRUE(a && b && c);
  AudioPool::Free(pool, b);
  const uint32_t top = pool->TopSize();
  const uint32_t largest = pool->LargestFree();
  AudioPool::Free(pool, nullptr);
  AudioPool::Free(pool, b);                                   // twice
  AudioPool::Free(pool, smallBlock);                          // below the pool's first chunk
  AudioPool::Free(pool, static_cast<unsigned char*>(c) + 4);  // not a block
  EXPECT_EQ(AudioPool::Reallocate(pool, b, 8), nullptr);
  EXPECT_EQ(pool->TopSize(), top);
  EXPECT_EQ(pool->LargestFree(), largest);
  // b's chunk is served again exactly once.
  EXPECT_EQ(AudioPool::Allocate(pool, 40), b);
  EXPECT_NE(AudioPool::Allocate(pool, 40), b);
  // A block merged into the chunk before it cannot be freed again either.
  AudioPool::Free(pool, a);
  AudioPool::Free(pool, b);
  const uint32_t merged = pool->LargestFree();
  AudioPool::Free(pool, b);
  EXPECT_EQ(pool->LargestFree(), merged);
  // The merged chunk is 48 + 48 = 96 bytes, and a request of 90 needs exactly that: 90 + 11 = 101
  // rounds down to 96. It therefore starts at a's address.
  EXPECT_EQ(AudioPool::Allocate(pool, 90), a);
}

TEST(AudioPoolTest, ReallocationStaysInPlaceWhenItCan) {
  AudioPool* pool = AudioPool::Create(smallBlock, sizeof smallBlock);
  ASSERT_NE(pool, nullptr);
  unsigned char* first = static_cast<unsigned char*>(AudioPool::Allocate(pool, 200));
  unsigned char* last = static_cast<unsigned char*>(AudioPool::Allocate(pool, 200));
  ASSERT_TRUE(first && last);
  for (int i = 0; i < 200; ++i) first[i] = static_cast<unsigned char>(i);
  // Shrinking from a 208-byte chunk to one of 64 gives back 144 bytes, enough for the 104-byte
  // chunk requested next.
  EXPECT_EQ(AudioPool::Reallocate(pool, first, 60), first);
  EXPECT_EQ(AudioPool::ChunkSize(first), 64u);
  // The freed tail serves a small block between the two.
  unsigned char* between = static_cast<unsigned char*>(AudioPool::Allocate(pool, 100));
  EXPECT_GT(between, first);
  EXPECT_LT(between, last);
  // The last block grows into the top.
  EXPECT_EQ(AudioPool::Reallocate(pool, last, 1500), last);
  EXPECT_EQ(AudioPool::ChunkSize(last), 1504u);
  // Growing the first moves it and keeps its bytes; a size nothing holds fails and keeps it valid.
  unsigned char* moved = static_cast<unsigned char*>(AudioPool::Reallocate(pool, first, 300));
  // The move is forced: 300 bytes need a 304-byte chunk, but only 208 bytes lie between the start
  // of first and the start of last, which is still in use.
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, first);
  for (int i = 0; i < 60; ++i) ASSERT_EQ(moved[i], i);
  EXPECT_EQ(AudioPool::Reallocate(pool, moved, 100000), nullptr);
  EXPECT_EQ(moved[59], 59);
  EXPECT_EQ(AudioPool::ChunkSize(moved), 304u);
}

TEST(AudioPoolTest, TheMemoryFrontEndCountsChunkSizes) {
  // The front end is shared by the whole process, so it is reset before the pool's operations go
  // in. The end of the case resets it again and removes the operations, so that later cases do not
  // allocate from this region.
  GetAudioMemory().Reset();
  SetBlockAllocatorInterface(AudioPool::Operations());
  alignas(256) static unsigned char region[65536];
  AudioMemory& memory = GetAudioMemory();
  ASSERT_EQ(memory.UseCallerBlock(region, sizeof region, 8), 0);
  ASSERT_EQ(memory.SetCallbacks(nullptr, nullptr, nullptr), 0);
  void* block = memory.Allocate(11, __FILE__, __LINE__, 0, false);
  ASSERT_NE(block, nullptr);
  // The counter follows chunks, not requests: 11 bytes count as 16, and after the reallocation 100
  // bytes count as 104 in place of the 16.
  EXPECT_EQ(memory.CurrentBytes(), 16u);
  block = memory.Reallocate(block, 100, __FILE__, __LINE__);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(memory.CurrentBytes(), 104u);
  memory.Free(block, __FILE__, __LINE__);
  EXPECT_EQ(memory.CurrentBytes(), 0u);
  memory.Reset();
  SetBlockAllocatorInterface(nullptr);
}

TEST(AudioPoolTest, ARandomMillionOperationsStayAlignedAndInside) {
  // The 2048 slots hold at most 65536 requested bytes each, 128 MiB together. The remaining 32 MiB
  // are there for chunk overhead and fragmentation.
  constexpr size_t kBytes = 160u << 20;
  GuardedBlock host(kBytes);
  ASSERT_NE(host.begin(), nullptr);
  AudioPool* pool = AudioPool::Create(host.begin(), kBytes);
  ASSERT_NE(pool, nullptr);
  struct Live {
    unsigned char* block = nullptr;
    uint32_t bytes = 0;
    unsigned char tag = 0;
  };
  std::vector<Live> slots(2048);
  // The fixed seed repeats the same sequence of operations from run to run, so a failure can be
  // reproduced.
  std::mt19937 random(152);
  std::uniform_int_distribution<uint32_t> size(16, 65536);
  const unsigned char* low = host.begin();
  const unsigned char* high = host.begin() + kBytes;
  int failures = 0;
  for (int op = 0; op < 1000000; ++op) {
    Live& slot = slots[random() % slots.size()];
    // An occupied slot is acted on three times in four, half of them a free and half a
    // reallocation; otherwise it is left alone. An empty slot always gets an allocation.
    if (slot.block != nullptr && (random() & 3) != 0) {
      // The tag written at both ends survives every other operation.
      ASSERT_EQ(slot.block[0], slot.tag);
      ASSERT_EQ(slot.block[slot.bytes - 1], slot.tag);
      if ((random() & 1) != 0) {
        AudioPool::Free(pool, slot.block);
        slot.block = nullptr;
        continue;
      }
      const uint32_t bytes = size(random);
      unsigned char* moved = static_cast<unsigned char*>(AudioPool::Reallocate(pool, slot.block, bytes));
      if (moved == nullptr) {
        ++failures;
        continue;
      }
      slot.block = moved;
      // Keeps the smaller of the two sizes, so growing from 100 to 40000 bytes leaves 100 and the
      // end tag stays at byte 99.
      slot.bytes = std::min(slot.bytes, bytes);
    } else if (slot.block == nullptr) {
      slot.bytes = size(random);
      slot.block = static_cast<unsigned char*>(AudioPool::Allocate(pool, slot.bytes));
      if (slot.block == nullptr) {
        ++failures;
        continue;
      }
    } else {
      continue;
    }
    ASSERT_EQ(reinterpret_cast<uintptr_t>(slot.block) % 8, 0u);
    ASSERT_GE(slot.block, low);
    // The 4 bytes taken off the chunk size are not usable by the caller, so this is the end of
    // what may be written.
    ASSERT_LE(slot.block + AudioPool::ChunkSize(slot.block) - 4, high);
    ASSERT_GE(AudioPool::ChunkSize(slot.block) - 4, slot.bytes);
    slot.tag = static_cast<unsigned char>(op);
    slot.block[0] = slot.tag;
    slot.block[slot.bytes - 1] = slot.tag;
  }
  EXPECT_EQ(failures, 0);  // the live set never exceeds the block
  // Empty slots pass null, which Free ignores. Afterwards one free chunk must span the pool again,
  // or some neighbours were not merged.
  for (Live& slot : slots) AudioPool::Free(pool, slot.block);
  EXPECT_EQ(pool->LargestFree(), kBytes - AudioPool::kStateChunkSize - AudioPool::kTopFootSize);
}

}  // namespace
