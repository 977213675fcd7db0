// The peer library's block pool: aligned blocks of every size, reuse on the freeing thread, and
// blocks freed on another thread coming back through the shared batches.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "platform/raknet/peer_block_pool.h"

namespace {

TEST(PeerBlockPoolTest, BlocksOfEverySizeAreAlignedAndWholeAndComeBackToTheirThread) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{64}, size_t{65}, kPeerBlockLargest, kPeerBlockLargest + 1,
                      size_t{70000}}) {
    auto* block = static_cast<uint8_t*>(AllocatePeerBlock(size));
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << size;
    std::memset(block, 0xA5, size);
    FreePeerBlock(block);
  }
  FreePeerBlock(nullptr);

  std::vector<void*> first;
  for (int i = 0; i < 10; ++i) first.push_back(AllocatePeerBlock(100));
  for (void* block : first) FreePeerBlock(block);
  std::set<void*> again;
  for (int i = 0; i < 10; ++i) again.insert(AllocatePeerBlock(100));
  EXPECT_EQ(again, std::set<void*>(first.begin(), first.end()));
  for (void* block : again) FreePeerBlock(block);
}

TEST(PeerBlockPoolTest, BlocksFreedOnAnotherThreadAreHandedBackInBatches) {
  constexpr int kBlocks = 300;
  std::vector<void*> sent;
  for (int i = 0; i < kBlocks; ++i) sent.push_back(AllocatePeerBlock(200));
  const uint32_t before = CountSharedPeerBlockBatches();
  // The other thread keeps at most two batches; the rest, and all it holds when it ends, are shared.
  std::thread other([&] {
    for (void* block : sent) FreePeerBlock(block);
  });
  other.join();
  EXPECT_GT(CountSharedPeerBlockBatches(), before);
  std::vector<void*> taken;
  for (int i = 0; i < kBlocks; ++i) taken.push_back(AllocatePeerBlock(200));
  const std::set<void*> sentSet(sent.begin(), sent.end());
  int reused = 0;
  for (void* block : taken) reused += sentSet.count(block) != 0 ? 1 : 0;
  EXPECT_GE(reused, 64);
  for (void* block : taken) FreePeerBlock(block);
}

}  // namespace
