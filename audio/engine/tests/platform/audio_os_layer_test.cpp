/*
 * Exercises the engine's semaphore, lock, clock and thread wrappers on the running system,
 * including their answers to null arguments. The thread cases pass a context through a void
 * pointer, let the new thread store its finding in an atomic, and read it after
 * CloseAudioOsThread. They rely on that call returning only once the thread's body has ended,
 * since the context lives on the test's stack. The lock case also looks at the engine memory's
 * byte count, and swaps in a test heap to make an allocation fail.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/platform/audio_clock.h"
#include "audio/engine/platform/audio_lock.h"
#include "audio/engine/platform/audio_os_thread.h"
#include "audio/engine/platform/audio_semaphore.h"
#include "audio/engine/tests/audio_test_support.h"

namespace {

class AudioOsLayerTest : public AudioMemoryTest {};

TEST_F(AudioOsLayerTest, SemaphoreCountsAndItsMaximum) {
  EXPECT_EQ(AudioSemaphore::Create(nullptr), kAudioInvalidArgument);
  AudioSemaphore* semaphore = nullptr;
  ASSERT_EQ(AudioSemaphore::Create(&semaphore), kAudioOk);
  // Two releases without a waiter let two later waits return at once.
  EXPECT_EQ(AudioSemaphore::Release(semaphore), kAudioOk);
  EXPECT_EQ(AudioSemaphore::Release(semaphore), kAudioOk);
  EXPECT_EQ(AudioSemaphore::Wait(semaphore), kAudioOk);
  EXPECT_EQ(AudioSemaphore::Wait(semaphore), kAudioOk);
  // The two waits above brought the count back to 0, so exactly kAudioSemaphoreMaxCount releases
  // fit. The next one is refused, and a single wait then makes room for a single release.
  for (int32_t i = 0; i < kAudioSemaphoreMaxCount; ++i) ASSERT_EQ(AudioSemaphore::Release(semaphore), kAudioOk);
  EXPECT_EQ(AudioSemaphore::Release(semaphore), kAudioReadFailed);
  EXPECT_EQ(AudioSemaphore::Wait(semaphore), kAudioOk);
  EXPECT_EQ(AudioSemaphore::Release(semaphore), kAudioOk);
  EXPECT_EQ(AudioSemaphore::Destroy(semaphore), kAudioOk);
  EXPECT_EQ(AudioSemaphore::Destroy(nullptr), kAudioInvalidArgument);
  EXPECT_EQ(AudioSemaphore::Wait(nullptr), kAudioInvalidArgument);
  EXPECT_EQ(AudioSemaphore::Release(nullptr), kAudioInvalidArgument);
}

// A wait with a time-out answers 258 when no count comes, takes one that is there at once, and
// one released while it waits; a timed-out waiter takes no later release from another.
TEST_F(AudioOsLayerTest, ATimedWaitAnswersTheTimeOutOrTheCount) {
  AudioSemaphore* semaphore = nullptr;
  ASSERT_EQ(AudioSemaphore::Create(&semaphore), kAudioOk);
  EXPECT_EQ(AudioSemaphore::Wait(semaphore, 0), kAudioWaitTimedOut);
  EXPECT_EQ(AudioSemaphore::Wait(semaphore, 5), kAudioWaitTimedOut);
  // A waiter that timed out must have taken itself off the waiting count, or a later release could
  // be meant for a thread that no longer waits.
  EXPECT_EQ(semaphore->waiting, 0);
  ASSERT_EQ(AudioSemaphore::Release(semaphore), kAudioOk);
  EXPECT_EQ(AudioSemaphore::Wait(semaphore, 0), kAudioOk);
  std::atomic<int32_t> result{-1};
  AudioOsThread* waiter = nullptr;
  // The thread body has to be a plain function pointer, so its lambda captures nothing and reaches
  // the semaphore and the result through this struct. It must stay alive until the thread is
  // closed.
  struct Context {
    AudioSemaphore* semaphore;
    std::atomic<int32_t>* result;
  } context{semaphore, &result};
  ASSERT_EQ(StartAudioOsThread(
                "timed wait",
                [](void* argument) -> uint32_t {
                  auto* c = static_cast<Context*>(argument);
                  // The limit is far longer than the test should take, so an early kAudioOk can
                  // only come from the release.
                  c->result->store(AudioSemaphore::Wait(c->semaphore, 600000u));
                  return 0;
                },
                &context, 0, 0, 0, &waiter),
            kAudioOk);
  // The release may come before or while the thread waits: either way it takes the count.
  ASSERT_EQ(AudioSemaphore::Release(semaphore), kAudioOk);
  ASSERT_EQ(CloseAudioOsThread(waiter), kAudioOk);
  EXPECT_EQ(result.load(), kAudioOk);
  EXPECT_EQ(AudioSemaphore::Wait(semaphore, 0), kAudioWaitTimedOut) << "the one count was taken";
  EXPECT_EQ(AudioSemaphore::Wait(nullptr, 1), kAudioInvalidArgument);
  EXPECT_EQ(AudioSemaphore::Destroy(semaphore), kAudioOk);
}

TEST_F(AudioOsLayerTest, LocksAreReentrantAndCountedInMemory) {
  AudioLock* lock = nullptr;
  EXPECT_EQ(AudioLock::Create(nullptr, false), kAudioInvalidArgument);
  ASSERT_EQ(AudioLock::Create(&lock, false), kAudioOk);
  EXPECT_NE(GetAudioMemory().CurrentBytes(), 0u);
  // The same thread enters twice without blocking itself; every Enter needs its own Leave before
  // the lock is free again.
  EXPECT_EQ(AudioLock::Enter(lock), kAudioOk);
  EXPECT_EQ(AudioLock::Enter(lock), kAudioOk);
  EXPECT_EQ(AudioLock::Leave(lock), kAudioOk);
  EXPECT_EQ(AudioLock::Leave(lock), kAudioOk);
  EXPECT_EQ(AudioLock::Destroy(lock, false), kAudioOk);
  for (auto operation : {AudioLock::Enter, AudioLock::Leave}) EXPECT_EQ(operation(nullptr), kAudioInvalidArgument);
  EXPECT_EQ(AudioLock::Destroy(nullptr, false), kAudioInvalidArgument);
  // The static slot, once the memory has made its lock there (any allocation does), is not rebuilt.
  void* block = GetAudioMemory().Allocate(8, __FILE__, __LINE__, 0, false);
  GetAudioMemory().Free(block, __FILE__, __LINE__);
  {
    ReportCapture reports;
    EXPECT_EQ(AudioLock::Create(&lock, true), kAudioInvalidArgument);
  }
  TestHeap::Get().Install();
  // With failAbove at 0 the test heap refuses the lock's storage, and Create has to pass that on
  // as out of memory.
  TestHeap::Get().failAbove = 0;
  ReportCapture reports;
  EXPECT_EQ(AudioLock::Create(&lock, false), kAudioOutOfMemory);
}

TEST_F(AudioOsLayerTest, ClocksAdvance) {
  uint32_t ms0 = 0, ms1 = 0, us0 = 0, us1 = 0;
  ASSERT_EQ(GetAudioClockMs(&ms0), kAudioOk);
  ASSERT_EQ(GetAudioClockMicroseconds(&us0), kAudioOk);
  AudioSleep(15);
  ASSERT_EQ(GetAudioClockMs(&ms1), kAudioOk);
  ASSERT_EQ(GetAudioClockMicroseconds(&us1), kAudioOk);
  // For example, 0xFFFFFFF8 before and 0x0000000A after the sleep give 18 in unsigned arithmetic,
  // although the second reading is the smaller number.
  EXPECT_GE(ms1 - ms0, 15u);  // 32-bit differences stay right across a wrap
  EXPECT_GE(us1 - us0, 15000u);
  EXPECT_EQ(GetAudioClockMs(nullptr), kAudioInvalidArgument);
  EXPECT_EQ(GetAudioClockMicroseconds(nullptr), kAudioInvalidArgument);
}

// The id is atomic because the started thread writes it while the test's thread owns the struct; 0
// stands for "not yet written".
struct ThreadProbe {
  std::atomic<uint32_t> id{0};
};

// Runs on the new thread, so the identity it stores is that thread's own and not the starter's.
uint32_t ProbeBody(void* argument) {
  uint32_t id = 0;
  GetCurrentThreadIdentity(&id);
  static_cast<ThreadProbe*>(argument)->id.store(id);
  return 0;
}

TEST_F(AudioOsLayerTest, ThreadsStartWithAnyPriorityKind) {
  uint32_t self = 0;
  ASSERT_EQ(GetCurrentThreadIdentity(&self), kAudioOk);
  EXPECT_EQ(GetCurrentThreadIdentity(nullptr), kAudioInvalidArgument);
  ThreadProbe probe;
  EXPECT_EQ(StartAudioOsThread("probe", ProbeBody, &probe, 0, 0, 0, nullptr), kAudioInvalidArgument);
  // Unknown kinds keep the priority and still start; 3 falls back silently without privileges.
  for (int32_t kind : {7, 3, -2, 2}) {
    // Clearing the id keeps the previous round's value from passing for this round's.
    probe.id.store(0);
    AudioOsThread* handle = nullptr;
    ASSERT_EQ(StartAudioOsThread("probe", ProbeBody, &probe, kind, 0, 8192, &handle), kAudioOk) << kind;
    ASSERT_NE(handle, nullptr);
    // The identity is read while the handle is still open. Closing then waits for the body, which
    // makes the probe's id final before the two are compared.
    uint32_t started = GetAudioOsThreadIdentity(handle);
    EXPECT_EQ(CloseAudioOsThread(handle), kAudioOk);
    EXPECT_EQ(probe.id.load(), started);
    EXPECT_NE(probe.id.load(), self);
  }
  EXPECT_EQ(CloseAudioOsThread(nullptr), kAudioInvalidArgument);
}

}  // namespace
