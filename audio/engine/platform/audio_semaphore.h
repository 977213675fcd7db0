// Counting semaphores of the audio engine: initial count 0, at most 65,535 counts pending. The
// counter block (waiters, count, maximum) changes only under a plain mutex; waiters sleep on a
// condition variable outside it.
#pragma once

#include <pthread.h>

#include <cstdint>

constexpr int32_t kAudioSemaphoreMaxCount = 65535;
// The result of a wait whose time-out passed without a count.
constexpr int32_t kAudioWaitTimedOut = 258;
constexpr uint32_t kAudioWaitForever = 0xFFFFFFFFu;

struct AudioSemaphore {
  // Null out: 37; 43 when the semaphore cannot be made (memory or the system).
  static int32_t Create(AudioSemaphore** out);
  // Null: 37; else destroys it and frees its memory.
  static int32_t Destroy(AudioSemaphore* semaphore);
  // Null: 37; waits without time limit for one count and takes it.
  static int32_t Wait(AudioSemaphore* semaphore);
  // The same for at most timeoutMs milliseconds (kAudioWaitForever: no limit): 258 when the time
  // passed without a count.
  static int32_t Wait(AudioSemaphore* semaphore, uint32_t timeoutMs);
  // Null: 37; adds one count (19 when the maximum is reached: the count stays).
  static int32_t Release(AudioSemaphore* semaphore);

  pthread_mutex_t mutex;
  pthread_cond_t wake;
  int32_t waiting = 0;
  int32_t count = 0;
  int32_t maximum = kAudioSemaphoreMaxCount;
  // Wake-ups handed out and not yet taken by a waiter, so that a release wakes exactly its waiters.
  int32_t signals = 0;
};
