// The frame-hook table and the frame pipeline. One frame of the engine is one RunFramePipeline: it
// calls the entries of a fixed table of 100 hooks in a fixed order, and repeats the fixed-step group
// (slots 32-42) once per fixed time step for as long as the frame clock says the fixed clock lags.
// The shell writes its own entries at start-up (InstallFrameHooks); each optional module writes its
// entries when it starts and clears them when it stops. An empty entry is skipped, and each entry is
// read at the moment of its call, so a hook that clears a later entry skips it in the same frame.
// Main thread only.
#pragma once

#include <cstdint>

using FrameHook = void (*)();
using FrameDisplayHook = void (*)(int32_t displayIndex);

constexpr int32_t kFrameHookSlotCount = 100;
constexpr int32_t kFrameExtensionHookCount = 9;
// The order of one frame: the frame-start slots, the fixed-step group, then the update, render and
// end-of-frame slots. Slot 87 is not part of it: the hook of slot 99 calls it.
constexpr int32_t kFrameStartSlotCount = 32;
constexpr int32_t kFirstFixedStepSlot = 32;
constexpr int32_t kLastFixedStepSlot = 42;
constexpr int32_t kFrameUpdateSlotCount = 56;
extern const uint8_t kFrameStartOrder[kFrameStartSlotCount];
extern const uint8_t kFrameUpdateOrder[kFrameUpdateSlotCount];

// Slots the shell and its callers name.
constexpr int32_t kSlotVrEndOfFrame = 87;
constexpr int32_t kSlotCallsVrEndOfFrame = 99;
constexpr int32_t kSlotGlobalIllumination = 74;

struct FrameHookTable {
  FrameHook slots[kFrameHookSlotCount];
};
// Extension hooks: single pointers that some shell hooks call at a fixed point of their own work.
// 0-3 and 6-8 take no argument; 4 and 5 take the display index.
struct FrameExtensionHooks {
  FrameHook plain[kFrameExtensionHookCount];
  FrameDisplayHook perDisplay[kFrameExtensionHookCount];
};

FrameHookTable& GetFrameHookTable();
FrameExtensionHooks& GetFrameExtensionHooks();
void SetFrameHook(int32_t slot, FrameHook hook);
FrameHook GetFrameHook(int32_t slot);
// Empties the table and the extension hooks.
// Tests replace the table here between cases; in `game` each module's stop clears its own slots.
void ClearFrameHooks();

// The callers of the extension hooks; each does nothing while its pointer is null.
void CallExtensionHooks0And1();
void CallExtensionHooks3And2();
void CallExtensionHook4(int32_t displayIndex);
void CallExtensionHook5(int32_t displayIndex);
void CallExtensionHook6();

// The fixed-step query of the pipeline: by default the frame clock's StepFixedTime (false while the
// clock does not exist). Null restores the default.
using FixedStepQuery = bool (*)();
void SetFixedStepQuery(FixedStepQuery query);

// One frame. A call while a frame runs (a hook that reaches the loop again) is reported and runs
// nothing.
void RunFramePipeline();
bool IsWorldRunningThisFrame();
bool IsRenderingEnabled();
void SetRenderingEnabled(bool enabled);
// The frame rate scripts ask for; 0 or less means the default rate.
int32_t GetTargetFrameRate();
void SetTargetFrameRate(int32_t rate);
// The frames presented so far (read and incremented by the present hook).
uint32_t GetPresentedFrameCount();

// Finished loading operations join the game within the time budget of the loading priority (the
// hook of slot 18, and the splash screen's passes).
void IntegrateLoadingOperations();
// Writes the shell's entries. Hooks whose service is missing check for it each call and skip.
void InstallFrameHooks();
// The rate FramePacingHook paces to: the script rate, the default when it is 0 or less, capped.
float GetFramePacingRate();
constexpr int32_t kDefaultFrameRate = 60;
constexpr int32_t kMaximumFrameRate = 1000;
