// The shell's program-wide state, the pause state, and the notifications the shell sends to the game
// when it pauses, gains or loses focus, or is asked to quit. Main thread only.
#pragma once

#include <cstdint>

#include "platform/window/os_window.h"

class ShellSplash;

struct ShellState {
  OsWindow mainWindow = 0;
  uint8_t started = 0;        // set at the end of start-up; cleared while a quit request is decided
  uint8_t quitAccepted = 0;   // RunFrame does nothing from then on
  uint8_t shutdownDone = 0;   // ShutdownAfterLoop has run
  uint8_t windowActive = 0;   // the main window has the focus
  uint8_t minimised = 0;
  uint8_t splashActive = 0;   // the first scene loads behind the splash screen
  uint8_t batchMode = 0;
  ShellSplash* splash = nullptr;
};

ShellState& GetShellState();
// Back to the state before start-up (tests).
void ResetShellState();

// The pause state: running, pause pending (the window lost focus and the program may not run in the
// background), paused.
enum PauseState : int32_t { kPauseRunning = 0, kPausePending = 1, kPausePaused = 2 };
int32_t GetPauseState();
// The raw value, without side effects.
void SetPauseStateValue(int32_t state);
// The state change with its side effects; notify sends the pause notifications on entering 0 or 2.
void SetPauseState(int32_t state, bool notify);
void SendFocusMessage(bool focused);
void SendApplicationStateMessages();
// The settings' run-in-background flag is read through IsRunInBackgroundEnabled (application settings).
bool CanRunInBackground();
void SetRunInBackground(bool enabled);

// What the shell tells the game. The entity messages for these belong to the message layer, which
// has not defined them yet: until a receiver is installed they go nowhere. A receiver of the quit
// notification may cancel the quit through the input manager's CancelQuit.
class ApplicationNotificationReceiver {
 public:
  virtual ~ApplicationNotificationReceiver() = default;
  virtual void OnPauseChanged(bool paused);
  virtual void OnFocusChanged(bool focused);
  virtual void OnQuitRequested();
};
// Null restores the default receiver.
void SetApplicationNotificationReceiver(ApplicationNotificationReceiver* receiver);
ApplicationNotificationReceiver& GetApplicationNotificationReceiver();
