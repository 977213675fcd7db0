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
  if (pthread_mutex_init(&semaphore->mutex, nullptr) != 0) {
    semaphore->~AudioSemaphore();
    GetAudioMemory().Free(memory, __FILE__, __LINE__);
    return kAudioOutOfMemory;
  }
  if (pthread_cond_init(&semaphore->wake, nullptr) != 0) {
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

int32_t AudioSemaphore::Wait(AudioSemaphore* semaphore) {
  if (semaphore == nullptr) return kAudioInvalidArgument;
  pthread_mutex_lock(&semaphore->mutex);
  for (;;) {
    if (semaphore->count > 0) {
      --semaphore->count;
      pthread_mutex_unlock(&semaphore->mutex);
      return kAudioOk;
    }
    ++semaphore->waiting;
    // Spurious wake-ups go round again without a signal of their own.
    while (semaphore->signals == 0) pthread_cond_wait(&semaphore->wake, &semaphore->mutex);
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
    --semaphore->waiting;
    ++semaphore->signals;
    pthread_cond_signal(&semaphore->wake);
  }
  pthread_mutex_unlock(&semaphore->mutex);
  return kAudioOk;
}
