#include "audio/engine/platform/audio_lock.h"

#include <atomic>
#include <new>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "foundation/reporting/report.h"

namespace {

// The one static slot; the memory system's lock lives here so that making it never allocates.
alignas(AudioLock) unsigned char staticLockStorage[sizeof(AudioLock)];
// Set while the static slot holds a lock, so that a second user cannot rebuild it under the first.
std::atomic<bool> staticLockInUse{false};

}  // namespace

int32_t AudioLock::Create(AudioLock** out, bool useStatic) {
  if (out == nullptr) return kAudioInvalidArgument;
  void* memory = staticLockStorage;
  if (useStatic && staticLockInUse.exchange(true, std::memory_order_acq_rel)) {
    ENGINE_ERROR("audio lock: the static lock is in use already");
    return kAudioInvalidArgument;
  }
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
  if (static_cast<void*>(lock) == staticLockStorage) {
    staticLockInUse.store(false, std::memory_order_release);
  } else if (!keepMemory) {
    GetAudioMemory().Free(lock, __FILE__, __LINE__);
  }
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
