#include "audio/engine/platform/audio_semaphore.h"

#include <new>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"

int32_t AudioSemaphore::Create(AudioSemaphore** out) {
  if (out == nullptr) return kAudioInvalidArgument;
  void* memory =
      GetAudioMemory().Allocate(sizeof(AudioSemaphore), __FILE__, __LINE__, kAudioMemoryHousekeeping, false);
  if (memory == nullptr) return kAudioOutOfMemory;
  AudioSemaphore* semaphore = new (memory) AudioSemaphore();
  semaphore->count.store(0, std::memory_order_relaxed);
  if (!OsSemaphoreInitialize(&semaphore->semaphore, 0)) {
    semaphore->~AudioSemaphore();
    GetAudioMemory().Free(memory, __FILE__, __LINE__);
    return kAudioOutOfMemory;
  }
  *out = semaphore;
  return kAudioOk;
}

int32_t AudioSemaphore::Destroy(AudioSemaphore* semaphore) {
  if (semaphore == nullptr) return kAudioInvalidArgument;
  OsSemaphoreDestroy(&semaphore->semaphore);
  semaphore->~AudioSemaphore();
  GetAudioMemory().Free(semaphore, __FILE__, __LINE__);
  return kAudioOk;
}

int32_t AudioSemaphore::Wait(AudioSemaphore* semaphore) {
  if (semaphore == nullptr) return kAudioInvalidArgument;
  OsSemaphoreWait(&semaphore->semaphore);
  semaphore->count.fetch_sub(1, std::memory_order_acq_rel);
  return kAudioOk;
}

int32_t AudioSemaphore::Release(AudioSemaphore* semaphore) {
  if (semaphore == nullptr) return kAudioInvalidArgument;
  int32_t count = semaphore->count.load(std::memory_order_relaxed);
  do {
    if (count >= kAudioSemaphoreMaxCount) return kAudioReadFailed;
  } while (!semaphore->count.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel));
  OsSemaphoreRelease(&semaphore->semaphore);
  return kAudioOk;
}
