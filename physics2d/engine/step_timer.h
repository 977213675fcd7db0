// StepTimer2D: measures the phases of a step on the processor's time-stamp counter (the monotonic
// clock where that counter does not run at one rate), in the engine's timer unit
// (kStepTimerUnitsPerSecond).
#pragma once

class StepTimer2D {
 public:
  StepTimer2D();
  void Reset();
  float Elapsed() const;
  // The elapsed time, restarting the timer at the same reading: one clock read where a phase ends
  // and the next begins.
  float Lap();

 private:
  double start_;
};
