#include "audio/engine/platform/audio_lock.h"

#include <new>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"

namespace {

// The one static slot; the memory system's lock lives here so that making it never allocates.
alignas(AudioLock) unsigned char staticLockStorage[sizeof(AudioLock)];

}  // namespace

int32_t AudioLock::Create(AudioLock** out, bool useStatic) {
  if (out == nullptr) return kAudioInvalidArgument;
  void* memory = staticLockStorage;
  if (!useStatic) {
    memory = GetAudioMemory().Allocate(sizeof(AudioLock), __FILE__, __LINE__, kAudioMemoryHousekeeping, false);
    if (memory == nullptr) return kAudioOutOfMemory;
  }
  *out = new (memory) AudioLock();
  return kAudioOk;
}

int32_t AudioLock::Destroy(AudioLock* lock, bool keepMemory) {
  if (lock == nullptr) return kAudioInvalidArgument;
  lock->~AudioLock();
  if (!keepMemory && static_cast<void*>(lock) != staticLockStorage) GetAudioMemory().Free(lock, __FILE__, __LINE__);
  return kAudioOk;
}

int32_t AudioLock::Enter(AudioLock* lock) {
  if (lock == nullptr) return kAudioInvalidArgument;
  lock->mutex.Lock();
  return kAudioOk;
}

int32_t AudioLock::Leave(AudioLock* lock) {
  if (lock == nullptr) return kAudioInvalidArgument;
  lock->mutex.Unlock();
  return kAudioOk;
}
