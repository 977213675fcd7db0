/*
 * Counts change under one mutex, while a second tally of wake-ups tells a sleeper that a release
 * chose it. A wait takes a count at once when there is one, else it joins waiting and sleeps; a
 * release adds a count and moves one waiter from waiting to signals. Create must come before the
 * other calls, and the waits must be over before Destroy.
 */
#include "audio/engine/platform/audio_semaphore.h"

#include <cerrno>
#include <ctime>
#include <new>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"

int32_t AudioSemaphore::Create(AudioSemaphore** out) {
  if (out == nullptr) return kAudioInvalidArgument;
  void* memory =
      GetAudioMemory().Allocate(sizeof(AudioSemaphore), __FILE__, __LINE__, kAudioMemoryHousekeeping, false);
  if (memory == nullptr) return kAudioOutOfMemory;
  AudioSemaphore* semaphore = new (memory) AudioSemaphore();
  // The object sits in raw audio memory, so a failure ends its life by hand: destructor first,
  // then Free.
  if (pthread_mutex_init(&semaphore->mutex, nullptr) != 0) {
    semaphore->~AudioSemaphore();
    GetAudioMemory().Free(memory, __FILE__, __LINE__);
    return kAudioOutOfMemory;
  }
  // Time-outs are measured on the monotonic clock, which no change of the wall clock moves.
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  const int made = pthread_cond_init(&semaphore->wake, &attributes);
  pthread_condattr_destroy(&attributes);
  if (made != 0) {
    pthread_mutex_destroy(&semaphore->mutex);
    semaphore->~AudioSemaphore();
    GetAudioMemory().Free(memory, __FILE__, __LINE__);
    return kAudioOutOfMemory;
  }
  *out = semaphore;
  return kAudioOk;
}

int32_t AudioSemaphore::Destroy(AudioSemaphore* semaphore) {
  if (semaphore == nullptr) return kAudioInvalidArgument;
  pthread_cond_destroy(&semaphore->wake);
  pthread_mutex_destroy(&semaphore->mutex);
  semaphore->~AudioSemaphore();
  GetAudioMemory().Free(semaphore, __FILE__, __LINE__);
  return kAudioOk;
}

int32_t AudioSemaphore::Wait(AudioSemaphore* semaphore) { return Wait(semaphore, kAudioWaitForever); }

int32_t AudioSemaphore::Wait(AudioSemaphore* semaphore, uint32_t timeoutMs) {
  if (semaphore == nullptr) return kAudioInvalidArgument;
  timespec deadline{};
  if (timeoutMs != kAudioWaitForever) {
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // The deadline is absolute, so going back to sleep does not lengthen the wait. 1500 ms from
    // 10.7 s gives 11 s and 1,200,000,000 ns, carried to 12.2 s; the remainder is at most 999 ms,
    // so one carry is enough.
    deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000u);
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000u) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_nsec -= 1000000000L;
      ++deadline.tv_sec;
    }
  }
  pthread_mutex_lock(&semaphore->mutex);
  for (;;) {
    if (semaphore->count > 0) {
      --semaphore->count;
      pthread_mutex_unlock(&semaphore->mutex);
      return kAudioOk;
    }
    ++semaphore->waiting;
    // Spurious wake-ups go round again without a signal of their own.
    while (semaphore->signals == 0) {
      if (timeoutMs == kAudioWaitForever) {
        pthread_cond_wait(&semaphore->wake, &semaphore->mutex);
      } else if (pthread_cond_timedwait(&semaphore->wake, &semaphore->mutex, &deadline) == ETIMEDOUT &&
                 semaphore->signals == 0) {
        // No release chose this waiter: it leaves the count of waiters it joined.
        --semaphore->waiting;
        pthread_mutex_unlock(&semaphore->mutex);
        return kAudioWaitTimedOut;
      }
    }
    // A wake-up is not a count: a thread that came in between may have taken it, so the loop looks
    // at count again and, if it is 0, joins the waiters anew.
    --semaphore->signals;
  }
}

int32_t AudioSemaphore::Release(AudioSemaphore* semaphore) {
  if (semaphore == nullptr) return kAudioInvalidArgument;
  pthread_mutex_lock(&semaphore->mutex);
  if (semaphore->count + 1 > semaphore->maximum) {
    pthread_mutex_unlock(&semaphore->mutex);
    return kAudioReadFailed;
  }
  ++semaphore->count;
  if (semaphore->waiting > 0) {
    // The releaser takes the waiter off waiting itself, so a second release before that thread
    // runs does not count it twice.
    --semaphore->waiting;
    ++semaphore->signals;
    pthread_cond_signal(&semaphore->wake);
  }
  pthread_mutex_unlock(&semaphore->mutex);
  return kAudioOk;
}
