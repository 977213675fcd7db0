// A frame clock for tests, in the global slot while the test runs: at 10 s with 0.02 s frames, and
// moved by the test itself.
#pragma once

#include "app/frame/frame_hooks.h"
#include "app/frame_clock.h"
#include "foundation/memory/memory_manager.h"
#include "objects/interfaces/global_slots.h"

inline FrameClock* InstallTestFrameClock() {
  auto* clock = new FrameClock(kMemoryTagDefault, 0);
  clock->current.time = 10.0;
  clock->current.delta = 0.02f;
  SetGlobalSlot(kSlotFrameClock, clock);
  return clock;
}

inline void RemoveTestFrameClock(FrameClock* clock) {
  SetGlobalSlot(kSlotFrameClock, nullptr);
  delete clock;
}

// The shell's frame hooks alone, over a reset frame clock in the global slot that reads the time
// source given; and the way back.
inline void StartShellFramesOnClock(FrameClock& clock, const FrameClockTimeSource* time) {
  SetFrameClockTimeSource(time);
  clock.ResetToDefaults();
  clock.ResetTime(true);
  SetGlobalSlot(kSlotFrameClock, &clock);
  ClearFrameHooks();
  InstallFrameHooks();
}
inline void StopShellFramesOnClock() {
  ClearFrameHooks();
  SetGlobalSlot(kSlotFrameClock, nullptr);
  SetFrameClockTimeSource(nullptr);
}
