/*
 * Keeps the process-wide record in a function-local static, built on the first call, and routes
 * notifications and the process lock through it.
 */
#include "audio/engine/core/audio_process_state.h"

#include "audio/engine/core/audio_result.h"
#include "audio/engine/platform/audio_lock.h"

AudioProcessState& GetAudioProcessState() {
  static AudioProcessState state;
  return state;
}

int32_t NotifyAudio(void* engine, int32_t kind, void* first, void* second) {
  // Loaded once, so the null test and the call use the same pointer.
  AudioNotificationCallback callback = GetAudioProcessState().notificationCallback.load(std::memory_order_acquire);
  return callback != nullptr ? callback(engine, kind, first, second) : kAudioOk;
}

int32_t AudioProcessLock(bool take) {
  AudioProcessState& state = GetAudioProcessState();
  if (state.processLock == nullptr) return kAudioNotInitialised;
  if (take) {
    AudioLock::Enter(state.processLock);
    state.processLockHeld.store(true, std::memory_order_relaxed);
    return kAudioOk;
  }
  // Cleared before leaving, so it cannot wipe the next holder's mark.
  state.processLockHeld.store(false, std::memory_order_relaxed);
  return AudioLock::Leave(state.processLock);
}
