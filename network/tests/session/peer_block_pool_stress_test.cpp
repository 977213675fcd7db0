// Blocks of the peer library's pool allocated on one thread and freed on another while both run, as
// a session's sends and its connection thread do. Run again under ThreadSanitizer.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/raknet/peer_block_pool.h"

namespace {

TEST(PeerBlockPoolStressTest, BlocksCrossThreadsWhole) {
  constexpr int kRounds = 40000;
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<uint8_t*> queue;
  bool done = false;
  int damaged = 0;
  std::thread freer([&] {
    for (;;) {
      uint8_t* block;
      {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [&] { return done || !queue.empty(); });
        if (queue.empty()) return;
        block = queue.front();
        queue.pop_front();
      }
      const size_t size = block[0] * 8u + 1;
      for (size_t i = 1; i < size; ++i) damaged += block[i] != block[0] ? 1 : 0;
      FreePeerBlock(block);
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    const auto pattern = static_cast<uint8_t>(1 + round % 200);
    const size_t size = pattern * 8u + 1;
    auto* block = static_cast<uint8_t*>(AllocatePeerBlock(size));
    ASSERT_NE(block, nullptr);
    std::memset(block, pattern, size);
    {
      std::lock_guard<std::mutex> lock(mutex);
      queue.push_back(block);
    }
    ready.notify_one();
    // Some blocks the allocating thread frees itself.
    if (round % 7 == 0) FreePeerBlock(AllocatePeerBlock(size));
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  ready.notify_one();
  freer.join();
  EXPECT_EQ(damaged, 0);
}

}  // namespace
