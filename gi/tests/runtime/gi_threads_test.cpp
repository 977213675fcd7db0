// The GI platform layer's thread operations: wake events and threads started suspended and pinned.
// Built into the stress program so that they also run under ThreadSanitizer.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <thread>

#include "gi/runtime/platform/gi_platform.h"

namespace {

// The stage counter forces the order under test: 1 means the waiter is running, 2 means the signal
// has already been given. The waiter can't reach Wait before stage 2, so the event has to remember
// the signal; one that woke only threads already waiting would leave the join hanging.
TEST(GiWakeEvent, SignalGivenWhileTheWaiterIsBusyIsSeenByItsNextWait) {
  GiWakeEvent event;
  event.Create();
  std::atomic<int> stage{0};
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    stage.store(1);
    while (stage.load() != 2) std::this_thread::yield();  // busy while the signal comes
    woke.store(event.Wait(kGiWaitForever));
  });
  while (stage.load() != 1) std::this_thread::yield();
  event.Signal(1);
  stage.store(2);
  waiter.join();
  EXPECT_TRUE(woke.load());
  // The wait consumed the signal.
  EXPECT_FALSE(event.Wait(0));
  event.Destroy();
}

TEST(GiWakeEvent, FlagZeroLeavesTheEventSignalledAndResetClearsIt) {
  GiWakeEvent event;
  event.Create();
  EXPECT_FALSE(event.Wait(0));
  event.Signal(0);
  EXPECT_TRUE(event.Wait(kGiWaitForever));
  EXPECT_TRUE(event.Wait(0));  // at once: still signalled
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
  event.Destroy();
  EXPECT_FALSE(event.Wait(kGiWaitForever));  // a destroyed event never blocks
}

// Filled by Observe on the started thread. Only ran is atomic, because the test reads it before
// the join; id and processors are read after the join, which orders those accesses.
struct ThreadObservation {
  std::atomic<int> ran{0};
  uint32_t id = 0;
  uint64_t processors = 0;
};

// Bit n stands for processor n, so a thread allowed on processors 0 and 2 yields 5. Processors
// from 64 up don't fit the mask and are left out.
uint64_t CallingThreadProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  pthread_getaffinity_np(pthread_self(), sizeof set, &set);
  uint64_t mask = 0;
  for (int cpu = 0; cpu < 64; ++cpu) mask |= CPU_ISSET(cpu, &set) ? uint64_t{1} << cpu : 0;
  return mask;
}

uint32_t Observe(void* argument) {
  auto* observation = static_cast<ThreadObservation*>(argument);
  observation->processors = CallingThreadProcessors();
  observation->id = GiGetCurrentThread().id;
  observation->ran.store(1);
  return 7;
}

TEST(GiThreads, SuspendedThreadRunsPinnedOnlyAfterResume) {
  if ((CallingThreadProcessors() & 1) == 0) GTEST_SKIP() << "processor 0 is not available to this process";
  ThreadObservation observation;
  GiThreadHandle thread = GiCreateThreadSuspended(&Observe, &observation);
  ASSERT_NE(thread.thread, nullptr);
  ASSERT_NE(thread.id, 0u);
  EXPECT_TRUE(GiSetThreadAffinity(thread, 0x1));
  // Setting the affinity must not start the thread: ran stays 0 until GiResumeThread.
  EXPECT_EQ(observation.ran.load(), 0);
  GiResumeThread(thread);
  EXPECT_TRUE(GiJoinThread(thread));
  EXPECT_EQ(observation.ran.load(), 1);
  EXPECT_EQ(observation.processors, 1u);  // its first read: processor 0 alone
  EXPECT_EQ(observation.id, thread.id);
  GiCloseThread(thread);
}

TEST(GiThreads, NeverResumedThreadIsClosedWithoutRunning) {
  ThreadObservation observation;
  GiThreadHandle thread = GiCreateThreadSuspended(&Observe, &observation);
  ASSERT_NE(thread.thread, nullptr);
  // Closed with neither a resume nor a join, so Observe must not have touched the local
  // observation.
  GiCloseThread(thread);
  EXPECT_EQ(observation.ran.load(), 0);
  EXPECT_FALSE(GiSetThreadAffinity(GiThreadHandle{}, 1));
  EXPECT_FALSE(GiJoinThread(GiThreadHandle{}));
}

TEST(GiThreads, IdentityIsTheIdAlone) {
  int a = 0;
  int b = 0;
  // The two ints only lend distinct addresses to the handles. Equal ids with different pointers
  // match, while ids 42 and 43 with the same pointer don't.
  GiThreadRecord* first = reinterpret_cast<GiThreadRecord*>(&a);
  GiThreadRecord* second = reinterpret_cast<GiThreadRecord*>(&b);
  EXPECT_TRUE(GiIsSameThread(GiThreadHandle{first, 42}, GiThreadHandle{second, 42}));
  EXPECT_FALSE(GiIsSameThread(GiThreadHandle{first, 42}, GiThreadHandle{first, 43}));
  EXPECT_TRUE(GiIsSameThread(GiGetCurrentThread(), GiGetCurrentThread()));
  EXPECT_EQ(GiGetCurrentThread().id, OsCurrentThreadId());
}

}  // namespace
