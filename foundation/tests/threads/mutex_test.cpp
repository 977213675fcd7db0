/*
 * Checks that the mutex counts its owner's locks and keeps other threads out until the last one is
 * released.
 */
#include "foundation/threads/mutex.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {
// Needs a thread of its own, as the owner's TryLock would succeed by re-entry. The thread that
// took the lock also gives it back.
bool TryLockFromAnotherThread(Mutex& mutex) {
  bool taken = false;
  std::thread other([&] {
    taken = mutex.TryLock();
    if (taken) mutex.Unlock();
  });
  other.join();
  return taken;
}
}  // namespace

TEST(Mutex, OwnerMayRelockAndOthersWaitForTheLastUnlock) {
  Mutex mutex;
  mutex.Lock();
  EXPECT_TRUE(mutex.TryLock());  // re-entry by the owner
  mutex.Lock();
  EXPECT_FALSE(TryLockFromAnotherThread(mutex));
  mutex.Unlock();
  mutex.Unlock();
  EXPECT_FALSE(TryLockFromAnotherThread(mutex)) << "one lock is still held";
  mutex.Unlock();
  EXPECT_TRUE(TryLockFromAnotherThread(mutex));
}

TEST(Mutex, ExcludesOtherThreadsUnderContention) {
  Mutex mutex;
  int64_t counter = 0;  // deliberately not atomic: only the lock protects it
  constexpr int kThreads = 8;
  constexpr int kIterations = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kIterations; ++i) {
        MutexLock outer(mutex);
        MutexLock inner(mutex);
        // Reading and writing in two steps makes lost updates likely if the lock fails; the total
        // must be 8 * 20000 = 160000.
        int64_t seen = counter;
        counter = seen + 1;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, int64_t{kThreads} * kIterations);
}
