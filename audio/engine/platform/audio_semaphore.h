// Counting semaphores of the audio engine: initial count 0, at most 65,535 counts pending.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/os/os_thread.h"

constexpr int32_t kAudioSemaphoreMaxCount = 65535;

struct AudioSemaphore {
  // Null out: 37; 43 when the semaphore cannot be made (memory or the system).
  static int32_t Create(AudioSemaphore** out);
  // Null: 37; else destroys it and frees its memory.
  static int32_t Destroy(AudioSemaphore* semaphore);
  // Null: 37; waits without time limit for one count and takes it.
  static int32_t Wait(AudioSemaphore* semaphore);
  // Null: 37; adds one count (19 when the maximum is reached: the count stays).
  static int32_t Release(AudioSemaphore* semaphore);

  OsSemaphore semaphore;
  // Counts released and not yet taken, kept beside the system's to enforce the maximum.
  std::atomic<int32_t> count;
};
