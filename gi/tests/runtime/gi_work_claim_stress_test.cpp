// Several workers draining one work list at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gi/runtime/scheduler/gi_work_list.h"

namespace {

class CountingExecutor : public GiWorkExecutor {
 public:
  explicit CountingExecutor(std::vector<std::atomic<int>>* counts) : runs(counts) {}
  // An entry's object is the address of one counter in the vector, so subtracting data() gives its
  // index. The increment is atomic because eight threads run entries at once.
  void RunWork(const GiWorkEntry& entry, int32_t) override {
    (*runs)[static_cast<size_t>(static_cast<std::atomic<int>*>(entry.object) - runs->data())].fetch_add(1);
  }
  std::vector<std::atomic<int>>* runs;
};

TEST(GiWorkClaimStressTest, EightThreadsRunEveryEntryOnce) {
  DefaultGiAllocator heap;
  GiSetAllocator(&heap);
  std::vector<std::atomic<int>> runs(1000);
  for (auto& run : runs) run.store(0);
  GiWorkList list;
  list.BeginCollecting();
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(list.Append(i % 5, &runs[static_cast<size_t>(i)]));
  CountingExecutor executor(&runs);
  std::atomic<int> trueResults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value, as the loop changes it while threads start.
    threads.emplace_back([&, t] {
      while (ParallelClaimWork(list, &executor, t)) trueResults.fetch_add(1);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(trueResults.load(), 1000);
  for (auto& run : runs) EXPECT_EQ(run.load(), 1);
  // Each thread stops on a failed claim, which also advances the counter: 1000 + 8 = 1008.
  EXPECT_GE(list.claimCounter.load(), 1008u);
  ReleaseWork(list);
  // Withdrawn only after ReleaseWork, and before the local heap goes away.
  GiSetAllocator(nullptr);
}

}  // namespace
