/*
 * Measures load from a microsecond clock: Start and Stop bracket the work, and Pause takes
 * stretches out of it. The interval runs from stop to stop, so idle time counts in it.
 */
#include "audio/engine/core/load_timer.h"

#include "audio/engine/core/audio_result.h"
#include "audio/engine/platform/audio_clock.h"

namespace {

uint32_t Now() {
  uint32_t now = 0;
  GetAudioClockMicroseconds(&now);
  return now;
}

}  // namespace

void LoadTimer::Start() {
  running_ = true;
  start_ = Now();
}

void LoadTimer::Pause(bool begin) {
  if (!running_) return;
  if (begin) {
    if (pauseDepth_ == 0) pauseStart_ = Now();
    ++pauseDepth_;
  } else if (pauseDepth_ > 0 && --pauseDepth_ == 0) {
    pauseEnd_ = Now();
    paused_ += pauseEnd_ - pauseStart_;
  }
  lastPauseArgument_ = begin;
}

void LoadTimer::Stop(float smoothing) {
  const uint32_t now = Now();
  // A clock that has wrapped below the last stop counts as no time.
  const uint32_t elapsed = now >= previousStop_ ? now - previousStop_ : 0;
  const float h = smoothing * kPercentToFraction;
  interval_ = static_cast<float>(elapsed) + h * interval_;
  busyRatio_ = h * busyRatio_;
  // Only a measurement started since the last stop adds busy time; a stop without a start lets
  // the busy part decay by h.
  if (running_ && start_ < now && interval_ > 0.0f && h < 1.0f) {
    const float busy = static_cast<float>(now - paused_ - start_);
    // With smoothing 50 (h 0.5), no history, an interval of 10000 and 2000 busy, this adds 40 and
    // the load becomes 20. An h of 1 would divide by zero.
    busyRatio_ += busy * kLoadScale / (interval_ * (1.0f - h));
  }
  stop_ = stopCopy_ = now;
  previousStop_ = now;
  paused_ = 0;
  pauseDepth_ = 0;
  running_ = false;
  load_ = (1.0f - h) * busyRatio_;
}

int32_t LoadTimer::GetLoad(float* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = load_;
  return kAudioOk;
}
