// StepTimer2D: measures the phases of a step on the monotonic clock, in the engine's timer unit
// (kStepTimerUnitsPerSecond).
#pragma once

class StepTimer2D {
 public:
  StepTimer2D();
  void Reset();
  float Elapsed() const;

 private:
  double start_;
};
