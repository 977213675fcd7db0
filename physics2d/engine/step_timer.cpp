#include "physics2d/engine/step_timer.h"

#include <time.h>

#include <mutex>

#include "physics2d/engine/engine_constants.h"

namespace {

// The clock counts nanoseconds.
constexpr double kCounterFrequency = 1000000000.0;

double gTimerScale = 0.0;
std::once_flag gTimerScaleSet;

double CounterNow() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * kCounterFrequency + static_cast<double>(now.tv_nsec);
}

}  // namespace

StepTimer2D::StepTimer2D() : start_(0.0) {
  std::call_once(gTimerScaleSet, [] {
    if (kCounterFrequency > 0.0) gTimerScale = kStepTimerUnitsPerSecond / kCounterFrequency;
  });
  Reset();
}

void StepTimer2D::Reset() { start_ = CounterNow(); }

float StepTimer2D::Elapsed() const { return static_cast<float>((CounterNow() - start_) * gTimerScale); }

float StepTimer2D::Lap() {
  const double now = CounterNow();
  const float elapsed = static_cast<float>((now - start_) * gTimerScale);
  start_ = now;
  return elapsed;
}
