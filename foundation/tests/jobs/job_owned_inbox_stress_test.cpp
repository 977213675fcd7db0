#include "foundation/jobs/job_owned_inbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

// One owner adds many times the ring's size while takers (and the owner now and then) take, one job
// or several in a claim, each taker with its own last look at the writers' end: every job comes out
// exactly once, none is lost when the ring is full, and each taker sees the jobs in the order they
// were added.
TEST(JobOwnedInboxStress, EveryJobIsTakenOnceInOrder) {
  constexpr uint32_t kJobs = 200000;
  constexpr int kTakers = 3;
  auto inbox = std::make_unique<JobOwnedInbox>();
  std::unique_ptr<std::atomic<uint8_t>[]> taken(new std::atomic<uint8_t>[kJobs]);
  for (uint32_t i = 0; i < kJobs; ++i) taken[i].store(0, std::memory_order_relaxed);
  // Jobs are numbers 1..kJobs cast to pointers: the ring never looks through them.
  auto jobOf = [](uint32_t i) { return reinterpret_cast<void*>(static_cast<uintptr_t>(i) + 1); };
  std::atomic<uint32_t> takenCount{0};
  std::atomic<int> outOfOrder{0};
  std::atomic<int> duplicates{0};
  std::atomic<int> overfull{0};  // claims of more jobs than asked for
  auto record = [&](void* job, uint32_t& last) {
    uint32_t index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(job)) - 1;
    if (index + 1 <= last) outOfOrder.fetch_add(1, std::memory_order_relaxed);
    last = index + 1;
    if (taken[index].fetch_add(1, std::memory_order_relaxed) != 0) duplicates.fetch_add(1, std::memory_order_relaxed);
    takenCount.fetch_add(1, std::memory_order_relaxed);
  };
  auto take = [&](uint32_t& last) {
    void* job = inbox->TryPop();
    if (job == nullptr) return false;
    record(job, last);
    return true;
  };
  constexpr uint32_t kMostInAClaim[kTakers] = {1, 3, 8};
  std::vector<std::thread> takers;
  for (int t = 0; t < kTakers; ++t) {
    takers.emplace_back([&, most = kMostInAClaim[t]] {
      uint32_t last = 0;
      uint64_t knownTail = 0;
      void* jobs[8];
      while (takenCount.load(std::memory_order_relaxed) < kJobs) {
        uint32_t count = inbox->TryPopMany(jobs, most, &knownTail);
        if (count > most) overfull.fetch_add(1, std::memory_order_relaxed);
        for (uint32_t i = 0; i < count && i < most; ++i) record(jobs[i], last);
        if (count == 0) std::this_thread::yield();
      }
    });
  }
  uint32_t ownerLast = 0;
  int fullPushes = 0;
  for (uint32_t i = 0; i < kJobs; ++i) {
    while (!inbox->TryPush(jobOf(i))) {
      ++fullPushes;
      take(ownerLast);
    }
    if (i % 97 == 0) take(ownerLast);
  }
  for (auto& taker : takers) taker.join();
  EXPECT_FALSE(inbox->MayHoldJobs());
  EXPECT_EQ(inbox->TryPop(), nullptr);
  EXPECT_EQ(takenCount.load(), kJobs);
  EXPECT_EQ(duplicates.load(), 0);
  EXPECT_EQ(outOfOrder.load(), 0);
  EXPECT_EQ(overfull.load(), 0);
  uint32_t missing = 0;
  for (uint32_t i = 0; i < kJobs; ++i) missing += taken[i].load(std::memory_order_relaxed) == 0;
  EXPECT_EQ(missing, 0u);
}

// A full ring refuses the next job and takes it again once a cell is free; the ends wrap.
TEST(JobOwnedInboxStress, AFullRingRefusesUntilACellIsTaken) {
  auto inbox = std::make_unique<JobOwnedInbox>();
  auto jobOf = [](uintptr_t i) { return reinterpret_cast<void*>(i + 1); };
  for (int round = 0; round < 3; ++round) {
    uintptr_t base = static_cast<uintptr_t>(round) * JobOwnedInbox::kCapacity;
    for (uintptr_t i = 0; i < JobOwnedInbox::kCapacity; ++i) ASSERT_TRUE(inbox->TryPush(jobOf(base + i)));
    EXPECT_FALSE(inbox->TryPush(jobOf(0)));
    EXPECT_EQ(inbox->TryPop(), jobOf(base));
    EXPECT_TRUE(inbox->TryPush(jobOf(base + JobOwnedInbox::kCapacity)));
    EXPECT_FALSE(inbox->TryPush(jobOf(0)));
    for (uintptr_t i = 1; i <= JobOwnedInbox::kCapacity; ++i) ASSERT_EQ(inbox->TryPop(), jobOf(base + i));
    EXPECT_EQ(inbox->TryPop(), nullptr);
    EXPECT_FALSE(inbox->MayHoldJobs());
  }
}
