// The output history of a unit: the ring the mix groups' spectrum and recent-sample reads use.
#include <algorithm>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/platform/audio_lock.h"

int32_t EffectUnit::EnableHistory() {
  if (history != nullptr) return kAudioOk;
  if (engine_ == nullptr) return kAudioNotAttached;
  // A frame is as wide as the larger of the two channel counts, and readers must step through the
  // ring with this same width.
  const size_t width = static_cast<size_t>(std::max(engine_->outputChannels, engine_->maxInputChannels));
  // Zeroed, so that reads before the ring fills see silence.
  float* ring = static_cast<float*>(GetAudioMemory().AllocateZeroed(
      width * kUnitHistoryFrames * sizeof(float), __FILE__, __LINE__, 0));
  if (ring == nullptr) return kAudioOutOfMemory;
  // The ring is allocated before the lock is taken, so the lock covers only the swap, and the
  // position is reset before the ring becomes visible.
  if (engine_->graphLock != nullptr) AudioLock::Enter(engine_->graphLock);
  historyPosition = 0;
  history = ring;
  if (engine_->graphLock != nullptr) AudioLock::Leave(engine_->graphLock);
  return kAudioOk;
}

void EffectUnit::DisableHistory() {
  if (history == nullptr) return;
  float* ring = history;
  if (engine_ != nullptr && engine_->graphLock != nullptr) AudioLock::Enter(engine_->graphLock);
  // Once detached under the lock, the ring can be freed outside it: a lock holder finds either a
  // whole ring or null.
  history = nullptr;
  if (engine_ != nullptr && engine_->graphLock != nullptr) AudioLock::Leave(engine_->graphLock);
  GetAudioMemory().Free(ring, __FILE__, __LINE__);
}

int32_t EffectUnit::GetHistory(float** buffer, int32_t* writePosition, int32_t* length) const {
  // Hands out the live ring, not a copy. It is null while history is off and dangles after
  // DisableHistory.
  if (buffer != nullptr) *buffer = history;
  if (writePosition != nullptr) *writePosition = historyPosition;
  if (length != nullptr) *length = kUnitHistoryFrames;
  return kAudioOk;
}
