#include "app/loop/main_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "app/application_settings.h"
#include "app/clipboard/clipboard_text.h"
#include "app/frame/frame_hooks.h"
#include "app/input/input_config.h"
#include "app/input/raw_input_manager.h"
#include "app/input/scripted_input.h"
#include "app/loop/message_filter.h"
#include "app/loop/quit_shutdown.h"
#include "app/loop/shell_state.h"
#include "app/single_instance_guard.h"
#include "app/splash/shell_splash.h"
#include "app/window/display_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/system/startup_flags.h"
#include "objects/interfaces/engine_event_lists.h"
#include "platform/window/os_display.h"

namespace {

int gWakePipe[2] = {-1, -1};
volatile sig_atomic_t gQuitSignal = 0;
struct sigaction gPreviousTerm;
struct sigaction gPreviousInt;
bool gHandlersInstalled = false;
bool gQuitPosted = false;
uint64_t gQuitAfterFrames = 0;
uint64_t gFrameCount = 0;
bool gSplashSceneReleased = false;

void OnQuitSignal(int signal) {
  gQuitSignal = signal;
  const int saved = errno;
  if (gWakePipe[1] >= 0) {
    const char byte = 1;
    ssize_t written = write(gWakePipe[1], &byte, 1);
    (void)written;  // a full pipe already wakes the loop
  }
  errno = saved;
}

void DrainWakePipe() {
  char buffer[64];
  while (gWakePipe[0] >= 0 && read(gWakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

void RaiseMainWindow(void*) {
  OsWindow window = GetShellState().mainWindow;
  if (window != 0) ShowOsWindow(window, true);
}

// The quit that a signal or the frame limit asks for: the close button's path.
void HandleQuitRequests() {
  if (gQuitSignal != 0) {
    const int signal = gQuitSignal;
    gQuitSignal = 0;
    LogFormatted("quit: signal %d received\n", signal);
    RequestQuitFromWindow(true);
  }
}

// A quit asked for and not yet served: the next frame serves it. The frame that pauses the game on
// a lost focus may be the one whose limit asks to quit; no event follows it, so waiting would keep a
// quitting game alive for good.
bool IsQuitWaiting() {
  const ShellState& shell = GetShellState();
  const InputConfig* input = GetInputConfig();
  return input != nullptr && input->quitRequested && shell.quitAccepted == 0 && shell.shutdownDone == 0;
}

bool MayRunWithoutWaiting() {
  const ShellState& shell = GetShellState();
  return shell.windowActive != 0 || shell.batchMode != 0 || (shell.quitAccepted == 0 && CanRunInBackground()) ||
         GetPauseState() == kPausePending || IsQuitWaiting();
}

// Blocks until the X connection, the single-instance socket or the wake descriptor has something.
void WaitForEvents() {
  pollfd descriptors[3];
  nfds_t count = 0;
  const int display = GetShellState().batchMode != 0 ? -1 : GetOsDisplayFileDescriptor();
  if (display >= 0) descriptors[count++] = {display, POLLIN, 0};
  SingleInstanceGuard* guard = GetSingleInstanceGuard();
  const int requests = guard != nullptr ? guard->GetRequestDescriptor() : -1;
  if (requests >= 0) descriptors[count++] = {requests, POLLIN, 0};
  if (gWakePipe[0] >= 0) descriptors[count++] = {gWakePipe[0], POLLIN, 0};
  if (count == 0) return;
  while (poll(descriptors, count, -1) < 0 && errno == EINTR && gQuitSignal == 0) {
  }
}

void ActivateWindow() {
  ShellState& shell = GetShellState();
  DisplayManager* display = GetDisplayManager();
  if (shell.windowActive == 0) {
    SetPauseState(kPauseRunning, true);
    if (display != nullptr) display->SetCursorLockAllowed(true);
  }
  if (shell.minimised == 0) {
    AcquireRawInput();
    SendFocusMessage(true);
    if (display != nullptr) display->OnActivated();
  }
  shell.windowActive = 1;
}

void DeactivateWindow(OsWindow window) {
  ShellState& shell = GetShellState();
  const ApplicationSettings* settings = GetApplicationSettings();
  const bool keepVisible = settings != nullptr && settings->keepFullScreenOnDeactivate;
  DisplayManager* display = GetDisplayManager();
  if (shell.windowActive != 0 && shell.quitAccepted == 0) {
    // No grab of ours may outlive the focus: another program now owns the pointer.
    if (display != nullptr) display->SetCursorLockAllowed(false);
    if (!CanRunInBackground()) SetPauseState(kPausePending, true);
  }
  if (display != nullptr && display->IsFullScreen() && !keepVisible) MinimiseOsWindow(window);
  SendFocusMessage(false);
  UnacquireRawInput();
  shell.windowActive = 0;
}

void RunSplashFrame(ShellState& shell) {
  IntegrateLoadingOperations();
  ShellSplash* splash = shell.splash;
  if (splash == nullptr) {
    shell.splashActive = 0;
    return;
  }
  splash->DrawFrame(!splash->IsLogoSequenceDone());
  // The first scene was loaded before the splash started: once the logos are done, the game hears
  // its state and the splash fades out.
  if (splash->IsLogoSequenceDone() && !gSplashSceneReleased) {
    gSplashSceneReleased = true;
    SendApplicationStateMessages();
    splash->BeginFadeOut();
  }
  if (splash->AdvanceAndIsFinished()) shell.splashActive = 0;
}

}  // namespace

bool InstallQuitSignalHandlers() {
  if (gHandlersInstalled) return true;
  if (pipe2(gWakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    ENGINE_ERROR("The main loop's wake pipe cannot be created (errno %d); signals cannot end the program", errno);
    gWakePipe[0] = gWakePipe[1] = -1;
    return false;
  }
  struct sigaction action = {};
  action.sa_handler = &OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, &gPreviousTerm);
  sigaction(SIGINT, &action, &gPreviousInt);
  gHandlersInstalled = true;
  return true;
}

void RemoveQuitSignalHandlers() {
  if (!gHandlersInstalled) return;
  sigaction(SIGTERM, &gPreviousTerm, nullptr);
  sigaction(SIGINT, &gPreviousInt, nullptr);
  close(gWakePipe[0]);
  close(gWakePipe[1]);
  gWakePipe[0] = gWakePipe[1] = -1;
  gHandlersInstalled = false;
}

int GetMainLoopWakeDescriptor() { return gWakePipe[1]; }
void SetQuitAfterFrames(uint64_t frames) { gQuitAfterFrames = frames; }
uint64_t GetRunFrameCount() { return gFrameCount; }
bool RequestQuitFromWindow(bool post) {
  ShellState& shell = GetShellState();
  if (shell.shutdownDone != 0 || shell.quitAccepted != 0) return true;
  shell.started = 0;
  if (RequestQuit(false)) {
    shell.quitAccepted = 1;
    if (post) gQuitPosted = true;
    return true;
  }
  shell.started = 1;
  return false;
}

void RunFrame() {
  ShellState& shell = GetShellState();
  if (shell.quitAccepted != 0) return;
  InputConfig* input = GetInputConfig();
  if (input != nullptr && input->quitRequested && shell.shutdownDone == 0) {
    shell.started = 0;
    if (RequestQuit(false)) {
      shell.quitAccepted = 1;
      gQuitPosted = true;
      return;
    }
    shell.started = 1;
  }
  if (shell.splashActive != 0) {
    RunSplashFrame(shell);
    return;
  }
  if (GetPauseState() == kPausePaused) {
    // The paused-frame list: what must go on while the game stands still.
    GetEngineEventList(kEventListRunFrame).InvokeAll();
    return;
  }
  if (GetPauseState() == kPausePending) SetPauseState(kPausePaused, true);
  UpdateRawInputDevices(GetPauseState() == kPausePaused);
  SetCommandLineModeFlag(shell.batchMode != 0);
  SetRenderingEnabled(true);
  // Scripted key events reach the input manager before the frame reads it, as the keyboard's do.
  ApplyScriptedInput(gFrameCount + 1);
  RunFramePipeline();
  // The raw-input devices' after-frame step: the frame's touches end, the next frame's begin.
  EndRawInputFrame();
  AdvanceTouchFrame();
  ++gFrameCount;
  if (gQuitAfterFrames != 0 && gFrameCount == gQuitAfterFrames) {
    LogFormatted("quit: %llu frames run\n", static_cast<unsigned long long>(gFrameCount));
    if (input != nullptr) {
      input->RequestQuit();
    } else {
      RequestQuitFromWindow(true);
    }
  }
}

void HandleWindowEvent(const OsWindowEvent& event) {
  ShellState& shell = GetShellState();
  switch (event.kind) {
    case OsWindowEventKind::kCloseRequested:
      if (RequestQuitFromWindow(true) && shell.mainWindow == event.window) {
        DestroyOsWindow(shell.mainWindow);
        shell.mainWindow = 0;
      }
      break;
    case OsWindowEventKind::kDestroyed:
      if (event.window != shell.mainWindow) break;
      shell.quitAccepted = 1;
      shell.started = 0;
      shell.mainWindow = 0;
      gQuitPosted = true;
      break;
    case OsWindowEventKind::kFocusGained:
      if (shell.windowActive == 0) ActivateWindow();
      break;
    case OsWindowEventKind::kFocusLost:
      // X sends focus pairs across pop-ups; only a change of state counts.
      if (shell.windowActive != 0) DeactivateWindow(event.window);
      break;
    case OsWindowEventKind::kResized:
      if (event.window == shell.mainWindow) {
        if (DisplayManager* display = GetDisplayManager()) display->ResizeWindow(event.width, event.height);
      }
      break;
    case OsWindowEventKind::kMinimised: shell.minimised = 1; break;
    case OsWindowEventKind::kRestored: shell.minimised = 0; break;
    default: break;
  }
}

int32_t MainLoop() {
  gQuitPosted = false;
  InstallWindowMessageFilter(true);
  SingleInstanceGuard* guard = GetSingleInstanceGuard();
  while (!gQuitPosted) {
    bool handled = false;
    OsWindowEvent event;
    if (GetShellState().batchMode == 0 && PollOsWindowEvent(&event)) {
      HandleWindowEvent(event);
      handled = true;
    }
    DrainWakePipe();
    HandleQuitRequests();
    if (gQuitPosted) break;
    if (guard != nullptr && guard->GetRequestDescriptor() >= 0) guard->ServiceRequests(&RaiseMainWindow, nullptr);
    if (GetShellState().batchMode == 0) ServeClipboardRequests();
    if (handled) continue;
    if (MayRunWithoutWaiting()) {
      RunFrame();
    } else {
      WaitForEvents();
    }
  }
  InstallWindowMessageFilter(false);
  return 0;
}
