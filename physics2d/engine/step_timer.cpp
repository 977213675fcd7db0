#include "physics2d/engine/step_timer.h"

#include <cpuid.h>
#include <time.h>
#include <x86intrin.h>

#include <cstdint>

#include "physics2d/engine/engine_constants.h"

namespace {

// The counter is the processor's time-stamp counter where it runs at one rate whatever the core's
// clock and power state does, otherwise the monotonic clock in nanoseconds. A small island's solve
// reads the counter five times and takes about as long as five monotonic-clock reads; the
// time-stamp counter reads in a few cycles.
constexpr double kClockFrequency = 1000000000.0;
// How long the time-stamp counter's frequency is measured against the monotonic clock, once.
constexpr double kMeasureNanoseconds = 500000.0;

bool gUseTimeStampCounter = false;
uint64_t gCounterBase = 0;  // the time-stamp counter when its frequency was measured
double gTimerScale = 0.0;

double ClockNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * kClockFrequency + static_cast<double>(now.tv_nsec);
}

bool HasInvariantTimeStampCounter() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0x80000000u, &eax, &ebx, &ecx, &edx) == 0 || eax < 0x80000007u) return false;
  if (__get_cpuid(0x80000007u, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (edx & (1u << 8)) != 0;
}

// One reading of both clocks: the monotonic clock between two counter reads, the counter taken as
// their middle; of a few tries the narrowest, so that a slow clock read (its first, or one
// interrupted) does not skew the measured rate.
struct PairedReading {
  double clock;
  double ticks;
};

PairedReading ReadBoth() {
  PairedReading best{0.0, 0.0};
  uint64_t narrowest = UINT64_MAX;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const uint64_t before = __rdtsc();
    const double clock = ClockNanoseconds();
    const uint64_t after = __rdtsc();
    if (after < before || after - before >= narrowest) continue;
    narrowest = after - before;
    best = {clock, static_cast<double>(before - gCounterBase) + 0.5 * static_cast<double>(after - before)};
  }
  return best;
}

// Ticks of the time-stamp counter per second, measured over a short stretch of the monotonic clock;
// 0 when it cannot be measured.
double MeasureTimeStampFrequency() {
  const PairedReading start = ReadBoth();
  double clockNow = start.clock;
  while (clockNow - start.clock < kMeasureNanoseconds) clockNow = ClockNanoseconds();
  const PairedReading end = ReadBoth();
  if (!(end.ticks > start.ticks) || !(end.clock > start.clock)) return 0.0;
  return (end.ticks - start.ticks) * kClockFrequency / (end.clock - start.clock);
}

double CounterNow() {
  if (gUseTimeStampCounter) return static_cast<double>(__rdtsc() - gCounterBase);
  return ClockNanoseconds();
}

// Chooses the counter and measures its rate, once; true when done. A timer is made for every island
// of every step, so the check that it is done is one load.
bool SetUpCounter() {
  double frequency = kClockFrequency;
  if (HasInvariantTimeStampCounter()) {
    gCounterBase = __rdtsc();
    const double measured = MeasureTimeStampFrequency();
    if (measured > 0.0) {
      frequency = measured;
      gUseTimeStampCounter = true;
    }
  }
  if (frequency > 0.0) gTimerScale = kStepTimerUnitsPerSecond / frequency;
  return true;
}

}  // namespace

StepTimer2D::StepTimer2D() : start_(0.0) {
  static const bool counterSet = SetUpCounter();
  (void)counterSet;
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
