#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/audio_thread.h"
#include "audio/engine/platform/audio_clock.h"
#include "audio/engine/platform/audio_lock.h"
#include "audio/engine/platform/audio_semaphore.h"
#include "audio/engine/tests/audio_test_support.h"

namespace {

// Waits (in 1 ms sleeps, at most 20 s) until condition holds.
template <typename Condition>
bool WaitFor(Condition condition) {
  for (int i = 0; i < 20000; ++i) {
    if (condition()) return true;
    AudioSleep(1);
  }
  return condition();
}

void CountPass(void* argument) { static_cast<std::atomic<int>*>(argument)->fetch_add(1); }

class AudioThreadTest : public AudioMemoryTest {};

TEST_F(AudioThreadTest, UnknownPriorityKindCreatesNothing) {
  RecordNotifications();
  ReportCapture reports;
  AudioThread thread;
  std::atomic<int> passes{0};
  for (int32_t kind : {4, -3, 15}) {
    EXPECT_EQ(thread.Start("bad", CountPass, &passes, kind, 0, 0, true, 0, nullptr), kAudioInvalidArgument);
  }
  EXPECT_EQ(thread.Handle(), nullptr);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(GetAudioMemory().CurrentBytes(), 0u);
  EXPECT_TRUE(Notifications::List().empty());
  EXPECT_EQ(thread.Stop(), kAudioOk);  // never started
  EXPECT_EQ(passes.load(), 0);
}

TEST_F(AudioThreadTest, NotificationsOncePerStartAndStop) {
  RecordNotifications();
  AudioThread thread;
  std::atomic<int> passes{0};
  int context = 0;
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(thread.Start("audio mixer", CountPass, &passes, 3, 0, 8192, false, 1, &context), kAudioOk);
    EXPECT_TRUE(thread.IsRunning());
    ASSERT_TRUE(WaitFor([&] { return passes.load() > round * 1000 + 2; }));
    AudioOsThread* handle = thread.Handle();
    EXPECT_EQ(thread.Stop(), kAudioOk);
    EXPECT_EQ(thread.Stop(), kAudioOk);  // stopped already: nothing more
    ASSERT_EQ(Notifications::List().size(), static_cast<size_t>(2 * round + 2));
    const Notifications::Entry& created = Notifications::List()[2 * round];
    const Notifications::Entry& ended = Notifications::List()[2 * round + 1];
    EXPECT_EQ(created.kind, kAudioNotifyThreadCreated);
    EXPECT_EQ(ended.kind, kAudioNotifyThreadEnded);
    EXPECT_EQ(created.engine, &context);
    EXPECT_EQ(created.first, handle);
    EXPECT_EQ(ended.first, handle);
    EXPECT_STREQ(static_cast<const char*>(created.second), "audio mixer");
    passes.store((round + 1) * 1000);
  }
  EXPECT_EQ(GetAudioMemory().CurrentBytes(), 0u);
}

TEST_F(AudioThreadTest, WakeDrivenThreadRunsOncePerWake) {
  AudioThread thread;
  std::atomic<int> passes{0};
  ASSERT_EQ(thread.Start(nullptr, CountPass, &passes, 0, 0, 0, true, 0, nullptr), kAudioOk);
  EXPECT_STREQ(thread.Name(), kAudioThreadDefaultName);
  AudioSleep(20);
  EXPECT_EQ(passes.load(), 0);  // nothing runs without a wake
  EXPECT_EQ(thread.Wake(3), kAudioOk);
  ASSERT_TRUE(WaitFor([&] { return passes.load() == 3; }));
  EXPECT_EQ(thread.Wake(1), kAudioOk);
  ASSERT_TRUE(WaitFor([&] { return passes.load() == 4; }));
  EXPECT_EQ(thread.Stop(), kAudioOk);
  EXPECT_EQ(passes.load(), 4);  // the stop's own wake runs no pass
}

// A thread started after another that wakes it without pause, as an output's feeder wakes its
// mixer: stopping every thread stops the waker first, so no wake reaches a semaphore already freed
// (the address sanitizer build reports the use after free otherwise).
void WakeWithoutPause(void* argument) {
  AudioThread* woken = static_cast<AudioThread*>(argument);
  for (int i = 0; i < 1000; ++i) woken->Wake(1);
}

TEST_F(AudioThreadTest, StoppingEveryThreadStopsTheNewestFirst) {
  for (int round = 0; round < 20; ++round) {
    AudioThread woken;
    AudioThread waker;
    std::atomic<int> passes{0};
    ASSERT_EQ(woken.Start("woken", CountPass, &passes, 0, 0, 0, true, 0, nullptr), kAudioOk);
    ASSERT_EQ(waker.Start("waker", WakeWithoutPause, &woken, 0, 0, 0, false, 0, nullptr), kAudioOk);
    ASSERT_TRUE(WaitFor([&] { return passes.load() > 100; }));
    AudioThread::StopAll();
    EXPECT_FALSE(waker.IsRunning());
    EXPECT_FALSE(woken.IsRunning());
  }
  EXPECT_EQ(GetAudioMemory().CurrentBytes(), 0u);
}

// A wake count at its ceiling when the stop comes: the thread has wakes enough to see the cleared
// flag, so the stop still waits for it to leave its loop.
struct HeldPass {
  std::atomic<bool> hold{true};
  std::atomic<int> passes{0};
};
void PassHeldUntilLetGo(void* argument) {
  HeldPass* held = static_cast<HeldPass*>(argument);
  held->passes.fetch_add(1);
  while (held->hold.load()) AudioSleep(1);
}

TEST_F(AudioThreadTest, AStopWithTheWakeCountAtItsCeilingWaitsForTheThread) {
  AudioThread thread;
  HeldPass held;
  ASSERT_EQ(thread.Start("full", PassHeldUntilLetGo, &held, 0, 0, 0, true, 0, nullptr), kAudioOk);
  ASSERT_EQ(thread.Wake(1), kAudioOk);
  ASSERT_TRUE(WaitFor([&] { return held.passes.load() == 1; }));
  ASSERT_EQ(thread.Wake(kAudioSemaphoreMaxCount), kAudioOk);
  EXPECT_EQ(thread.Wake(1), kAudioReadFailed);  // the count stays at its ceiling
  std::thread letGo([&] {
    WaitFor([&] { return !thread.IsRunning(); });
    held.hold.store(false);
  });
  EXPECT_EQ(thread.Stop(), kAudioOk);
  letGo.join();
  EXPECT_EQ(thread.Handle(), nullptr);
  EXPECT_EQ(held.passes.load(), 1);  // the pending wakes ran no further pass
  EXPECT_EQ(thread.Stop(), kAudioOk);
  EXPECT_EQ(GetAudioMemory().CurrentBytes(), 0u);
}

// A thread without procedure runs its Run; the owner's allocation goes at stop.
class CountingThread : public AudioThread {
 public:
  std::atomic<int> runs{0};

 protected:
  void Run() override { runs.fetch_add(1); }
};

TEST_F(AudioThreadTest, RunWithoutProcedureAndOwnerAllocation) {
  CountingThread thread;
  std::string longName(300, 'n');
  ASSERT_EQ(thread.Start(longName.c_str(), nullptr, nullptr, -2, 0, 0, false, 0, nullptr), kAudioOk);
  EXPECT_EQ(std::strlen(thread.Name()), static_cast<size_t>(kAudioThreadNameLength));
  thread.SetOwnerAllocation(GetAudioMemory().Allocate(64, __FILE__, __LINE__, 0, false));
  ASSERT_TRUE(WaitFor([&] { return thread.runs.load() > 10; }));
  EXPECT_EQ(thread.Start("again", nullptr, nullptr, 0, 0, 0, false, 0, nullptr), kAudioInvalidArgument);
  EXPECT_EQ(thread.Stop(), kAudioOk);
  EXPECT_EQ(GetAudioMemory().CurrentBytes(), 0u);
}

TEST_F(AudioThreadTest, FailedSemaphoreLeavesNothing) {
  TestHeap::Get().Install();
  TestHeap::Get().failAllocation = 1;  // the handshake semaphore is made, the wake semaphore not
  ReportCapture reports;
  AudioThread thread;
  std::atomic<int> passes{0};
  EXPECT_EQ(thread.Start("t", CountPass, &passes, 0, 0, 0, true, 0, nullptr), kAudioOutOfMemory);
  EXPECT_EQ(thread.Handle(), nullptr);
  EXPECT_EQ(GetAudioMemory().CurrentBytes(), 0u);
  TestHeap::Get().failAllocation = 4;  // semaphores 2 and 3 pass, the thread record fails
  EXPECT_EQ(thread.Start("t", CountPass, &passes, 0, 0, 0, true, 0, nullptr), kAudioOutOfMemory);
  EXPECT_EQ(thread.Handle(), nullptr);
  EXPECT_EQ(passes.load(), 0);
}

TEST_F(AudioThreadTest, DestroyStopsAndDeletes) {
  std::atomic<int> passes{0};
  AudioThread* thread = new AudioThread();
  ASSERT_EQ(thread->Start("t", CountPass, &passes, 1, 0, 0, false, 1, nullptr), kAudioOk);
  ASSERT_TRUE(WaitFor([&] { return passes.load() > 0; }));
  AudioThread::Destroy(thread, true);
  int after = passes.load();
  AudioSleep(5);
  EXPECT_EQ(passes.load(), after);
}

}  // namespace

namespace {

TEST_F(AudioThreadTest, ProcessLockOnceAnEngineMadeIt) {
  AudioProcessState& state = GetAudioProcessState();
  ASSERT_EQ(state.processLock, nullptr);
  EXPECT_EQ(AudioProcessLock(true), kAudioNotInitialised);
  ASSERT_EQ(AudioLock::Create(&state.processLock, false), kAudioOk);
  EXPECT_EQ(AudioProcessLock(true), kAudioOk);
  EXPECT_TRUE(state.processLockHeld.load());
  // Another thread waits until the lock is left.
  std::atomic<bool> entered{false};
  std::thread other([&] {
    AudioProcessLock(true);
    entered.store(true);
    AudioProcessLock(false);
  });
  AudioSleep(10);
  EXPECT_FALSE(entered.load());
  EXPECT_EQ(AudioProcessLock(false), kAudioOk);
  other.join();
  EXPECT_TRUE(entered.load());
  EXPECT_FALSE(state.processLockHeld.load());
  AudioLock::Destroy(state.processLock, false);
  state.processLock = nullptr;
}

}  // namespace
