// The process-wide tables (the pool's size classes, the timer's scale) are first needed by several
// threads at once: each must see them whole. Alone in its program, so that nothing builds them first.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "physics2d/engine/block_pool.h"
#include "physics2d/engine/step_timer.h"

namespace {

TEST(EngineTables2DStressTest, ThreadsStartingTogetherSeeWholeTables) {
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      StepTimer2D timer;
      BlockPool2D pool;
      std::vector<void*> blocks;
      for (int32_t size = 1; size <= kBlockPoolLargestSize; ++size) {
        const int32_t sizeClass = BlockPool2D::SizeClassOf(size);
        if (kBlockPoolClassSizes[sizeClass] < size || (sizeClass > 0 && kBlockPoolClassSizes[sizeClass - 1] >= size)) {
          failures.fetch_add(1);
        }
        void* block = pool.Allocate(size);
        std::memset(block, size & 0xff, static_cast<size_t>(size));
        blocks.push_back(block);
      }
      for (int32_t size = 1; size <= kBlockPoolLargestSize; ++size) pool.Free(blocks[size - 1], size);
      if (!(timer.Elapsed() >= 0.0f)) failures.fetch_add(1);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
