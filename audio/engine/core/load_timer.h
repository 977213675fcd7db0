// Busy-time measurement: the share of the time between two stops that was spent between start and
// stop (less paused stretches), smoothed over the stops.
#pragma once

#include <cstdint>

// Smoothing percent to the decay factor, and busy microseconds per interval microsecond to the load figure.
constexpr float kPercentToFraction = 0.01f;
constexpr float kLoadScale = 100.0f;

class LoadTimer {
 public:
  void Start();
  // Only while running: begins and ends nest; the outermost pair's time is not counted as busy.
  void Pause(bool begin);
  void Stop(float smoothing);
  // Null: 37.
  int32_t GetLoad(float* out) const;

 private:
  uint32_t start_ = 0;
  uint32_t stop_ = 0;
  uint32_t pauseStart_ = 0;
  uint32_t pauseEnd_ = 0;
  uint32_t previousStop_ = 0;
  uint32_t stopCopy_ = 0;
  float busyRatio_ = 0.0f;
  float interval_ = 0.0f;
  float load_ = 0.0f;
  bool lastPauseArgument_ = false;
  uint32_t paused_ = 0;
  int32_t pauseDepth_ = 0;
  bool running_ = false;
};
