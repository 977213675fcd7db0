/*
 * Holds the shell state, the pause state and the current receiver in unlocked globals, and turns
 * changes of them into notifications. SetPauseState does its clock, cursor and input work first,
 * then stores the new state and only then notifies, while SetPauseStateValue bypasses all of that.
 * Until the build settings slot is filled, SetPauseState and SendFocusMessage do nothing.
 */
#include "app/loop/shell_state.h"

#include "app/application_settings.h"
#include "app/frame_clock.h"
#include "app/input/input_config.h"
#include "app/input/raw_input_manager.h"
#include "app/window/display_manager.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"

namespace {

ShellState gShell;
int32_t gPauseState = kPauseRunning;
ApplicationNotificationReceiver gDefaultReceiver;
ApplicationNotificationReceiver* gReceiver = &gDefaultReceiver;

// Input held while the state changed would otherwise stay pressed.
void ResetInput() {
  if (InputConfig* input = GetInputConfig()) input->ResetAllInput();
}

void RequestNominalDelta() {
  if (FrameClock* clock = GetFrameClock()) clock->RequestNominalDelta();
}

// The receiver first, then the engine's pause subscribers.
void NotifyPauseChanged(bool paused) {
  gReceiver->OnPauseChanged(paused);
  RunCallbackList(GetEngineEventList(kEventListPauseChanged), paused);
}

}  // namespace

void ApplicationNotificationReceiver::OnPauseChanged(bool) {}
void ApplicationNotificationReceiver::OnFocusChanged(bool) {}
void ApplicationNotificationReceiver::OnQuitRequested() {}

// Tests replace the receiver here; `game` uses the default one.
void SetApplicationNotificationReceiver(ApplicationNotificationReceiver* receiver) {
  gReceiver = receiver != nullptr ? receiver : &gDefaultReceiver;
}
ApplicationNotificationReceiver& GetApplicationNotificationReceiver() { return *gReceiver; }

ShellState& GetShellState() { return gShell; }
// Tests replace the shell state here (back to before start-up); `game` starts from it once.
void ResetShellState() {
  // An installed receiver stays in place; only the two states go back.
  gShell = ShellState{};
  gPauseState = kPauseRunning;
}

int32_t GetPauseState() { return gPauseState; }
void SetPauseStateValue(int32_t state) { gPauseState = state; }

void SetPauseState(int32_t state, bool notify) {
  if (state == gPauseState) return;
  // A paused program cannot fall back to pending; from paused, this function only leads to
  // running.
  if (gPauseState == kPausePaused && state == kPausePending) return;
  // Nothing pauses before the build settings are loaded.
  if (!HasGlobalSlot(kSlotBuildSettings)) return;
  if (state == kPausePaused) {
    RequestNominalDelta();
    if (DisplayManager* display = GetDisplayManager()) {
      display->SetCursorInsideWindow(false);
      display->SetCursorLockAllowed(false);
    }
  }
  if (state == kPauseRunning) {
    AcquireRawInput();
    ResetInput();
  }
  // Stored before the notification, so a receiver that reads the pause state sees the new one, and
  // a nested request for the same state returns at once.
  gPauseState = state;
  // Going from running to pending tells nobody; going on from pending to paused sends true.
  if (notify && state != kPausePending) NotifyPauseChanged(state == kPausePaused);
}

void SendFocusMessage(bool focused) {
  if (!HasGlobalSlot(kSlotBuildSettings)) return;
  if (!focused) {
    AcquireRawInput();
    ResetInput();
  }
  gReceiver->OnFocusChanged(focused);
}

void SendApplicationStateMessages() {
  NotifyPauseChanged(gPauseState == kPausePaused);
  // Batch mode counts as focused even when the window is not active.
  gReceiver->OnFocusChanged(gShell.windowActive != 0 || gShell.batchMode != 0);
}

bool CanRunInBackground() { return IsRunInBackgroundEnabled(); }

void SetRunInBackground(bool enabled) {
  ApplicationSettings* settings = GetApplicationSettings();
  if (settings == nullptr || settings->runInBackground == enabled) return;
  settings->runInBackground = enabled;
  if (!enabled) return;
  // Enabling the flag while pending or paused resumes at once, without waiting for focus;
  // disabling it leaves the pause state as it is.
  if (gPauseState == kPauseRunning || !HasGlobalSlot(kSlotBuildSettings)) return;
  ResetInput();
  gPauseState = kPauseRunning;
  NotifyPauseChanged(false);
}
