/*
 * Changes the screen mode and keeps the cursor, raw input, preferences and graphics context in
 * step with it. Requests are stored as pending values, with -1 for none, and ApplyPendingChanges
 * turns them into SetResolution calls. SetResolution runs the mode-change callbacks, has
 * SetScreenMode update the shared screen state, remakes the OpenGL window context where needed,
 * and then announces the resulting size. Size and full-screen queries on the desktop manager read
 * that screen state, so they change during the call. One global manager also supplies screen
 * heights to the input layers.
 */
#include "app/window/display_manager.h"

#include <cstdio>
#include <cstdlib>

#include "app/application_settings.h"
#include "app/diagnostics/error_detail.h"
#include "app/input/cursor_manager.h"
#include "app/input/pointer_layer.h"
#include "app/input/ui_input_events.h"
#include "app/input/raw_input_manager.h"
#include "app/preferences.h"
#include "app/services/shell_graphics_device.h"
#include "app/window/display_error_reporting.h"
#include "app/window/gl_context.h"
#include "app/window/monitor_table.h"
#include "foundation/reporting/report.h"
#include "platform/cursor/os_cursor.h"
#include "platform/window/os_display.h"
#include "platform/window/os_pointer.h"

namespace {

DisplayManager* gDisplayManager = nullptr;
const FullScreenAreaOps* gFullScreenAreaOps = nullptr;

// Stands in for a null services pointer, so services_ itself can be used without a check and only
// its entries are tested.
const DisplayManagerServices kNoServices = {};
const DisplayManagerServices* gGlobalServices = nullptr;

void ShowWithLayer(bool show) {
  // Showing puts the active cursor back instead of merely undoing the hide.
  if (show) {
    ApplyActiveCursor();
  } else {
    ShowOsCursor(0);
  }
}
const CursorLockOps kLayerCursorOps = {&ShowWithLayer, &ConfineOsPointer, &ReleaseOsPointer, &WarpOsPointer,
                                       &SuspendOsScreenSaver};

// The back end's mode-switch choice per kind: exclusive only where the settings ask for it. Vulkan
// presents through the window system's surface, whose display mode this platform never switches:
// its full screen is the window over the monitor with the picture scaled into it, as on OpenGL, so
// the window's real size gives the swap chain and the picture keeps the size asked for.
bool ExclusiveFullScreenFor(int32_t kind, bool fullScreen) {
  if (!fullScreen) return false;
  // Without settings the Direct3D kinds are exclusive. The two settings are read differently: for
  // Direct3D 9 only the value 1 selects the full-screen window, for 11 and 12 any value but 0
  // does.
  const ApplicationSettings* settings = GetApplicationSettings();
  switch (kind) {
    case kRendererDirect3D9: return settings == nullptr || settings->fullScreenWindowD3D9 != 1;
    case kRendererDirect3D11:
    case kRendererDirect3D12: return settings == nullptr || settings->fullScreenWindowD3D11 == 0;
    case kRendererVulkan: return false;
    default: return false;
  }
}

// The window's context made anew for the new size: the master context first, then a context of
// the window that shares its objects. Nothing without a master context (no OpenGL yet).
void RebuildWindowContext(OsWindow window, int32_t width, int32_t height, int32_t samples, bool* stereo) {
  // On this early return *stereo is left as it was, so the caller sets it beforehand.
  if (GetMasterContext() == nullptr || window == 0) return;
  RestoreMasterContext();
  GLContextRecord* record = nullptr;
  // Starts as the wanted sample count and receives what the context got; only the stereo result is
  // passed on.
  int32_t granted = samples;
  uint8_t stereoGranted = 0;
  CreateWindowContext(&record, window, width, height, samples, &granted, &stereoGranted);
  *stereo = stereoGranted != 0;
}

}  // namespace

// Tests replace the display manager here; `game` makes its own at start-up.
void SetDisplayManager(DisplayManager* manager) { gDisplayManager = manager; }
void SetFullScreenAreaOps(const FullScreenAreaOps* ops) { gFullScreenAreaOps = ops; }

DisplayManager::~DisplayManager() {
  // The area is released by the table stored when it was made, since the global one may have been
  // replaced or set to null by now.
  if (fullScreenArea_ != nullptr && fullScreenAreaOps_->release != nullptr) fullScreenAreaOps_->release(fullScreenArea_);
}

FullScreenArea* DisplayManager::GetFullScreenArea() {
  // A create that returns null leaves the area unset, so the next call tries again.
  if (fullScreenArea_ == nullptr && gFullScreenAreaOps != nullptr && gFullScreenAreaOps->create != nullptr) {
    fullScreenArea_ = gFullScreenAreaOps->create(GetWidth(), GetHeight());
    fullScreenAreaOps_ = gFullScreenAreaOps;
  }
  return fullScreenArea_;
}
DisplayManager* GetDisplayManager() { return gDisplayManager; }

namespace {

// The screen heights the user-interface events and the pointer layer turn positions with.
int32_t GlobalScreenHeight() { return gDisplayManager != nullptr ? gDisplayManager->GetHeight() : 0; }
int32_t GlobalDisplayHeight(int32_t displayIndex) {
  // Index 0 and below mean the main screen. For the others the height stays 0 if the size query
  // writes nothing.
  if (displayIndex <= 0) return GlobalScreenHeight();
  int32_t width = 0, height = 0;
  GetDisplayRenderingSize(displayIndex, &width, &height);
  return height;
}
const UiInputServices kUiServices = {&GlobalScreenHeight};
const PointerDisplayServices kPointerServices = {&GlobalDisplayHeight};

}  // namespace

void SetGlobalDisplayManagerServices(const DisplayManagerServices* services) { gGlobalServices = services; }

void DisplayManager::CreateGlobal() {
  // A manager that is already installed stays, and so do its services. The service tables for
  // input are then not set here either.
  if (gDisplayManager != nullptr) return;
  gDisplayManager = new DesktopDisplayManager(gGlobalServices);
  SetUiInputServices(&kUiServices);
  SetPointerDisplayServices(&kPointerServices);
}

void DisplayManager::DestroyGlobal() {
  // The input layers lose their height callbacks before the manager is deleted, because those
  // callbacks go through gDisplayManager.
  SetUiInputServices(nullptr);
  SetPointerDisplayServices(nullptr);
  delete gDisplayManager;
  gDisplayManager = nullptr;
}

void DisplayManager::RequestResolution(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate) {
  // A later request in the same frame replaces the earlier one as a whole.
  pendingWidth = width;
  pendingHeight = height;
  pendingFullScreen = fullScreen ? 1 : 0;
  pendingRefresh = refreshRate;
}

bool DisplayManager::ApplyPendingChanges() {
  if (pendingWidth == -1 && pendingHeight == -1 && pendingFullScreen == -1 && pendingRefresh == -1) return false;
  // Fields left at -1 take the current value. With a 1280 x 720 window and only
  // RequestFullScreen(true) pending, the call becomes 1280 x 720, full screen, at the current
  // refresh rate.
  if (pendingRefresh == -1) pendingRefresh = GetCurrentResolution().refreshRate;
  if (pendingFullScreen == -1) pendingFullScreen = IsFullScreen() ? 1 : 0;
  if (pendingHeight == -1) pendingHeight = GetHeight();
  if (pendingWidth == -1) pendingWidth = GetWidth();
  const int32_t width = pendingWidth, height = pendingHeight, refresh = pendingRefresh;
  const bool fullScreen = pendingFullScreen == 1;
  // Cleared before the change and not after it, so a request made while SetResolution runs
  // survives to the next frame.
  pendingWidth = pendingHeight = pendingFullScreen = pendingRefresh = -1;
  SetResolution(width, height, fullScreen, refresh);
  return true;
}

void DisplayManager::SetFullScreen(bool fullScreen) {
  if (fullScreen == IsFullScreen()) return;
  SetResolution(GetWidth(), GetHeight(), fullScreen, GetCurrentResolution().refreshRate);
}

void DisplayManager::SetCursorLockAllowed(bool allowed) {
  cursorLockAllowed = allowed;
  // Forbidding the lock also ends one that is active. Allowing it again does not bring the old
  // mode back.
  if (!allowed) SetCursorLockMode(kCursorLockNone);
}

void DisplayManager::SetHideCursorInWindow(bool hide) {
  hideCursorInWindow = hide;
  // SetCursorVisible is called only to work out again whether the cursor shows under the new flag.
  // It overwrites the stored wish, which a centred lock would turn to false, so the wish is saved
  // and put back.
  const bool visible = cursorVisible;
  SetCursorVisible(IsCursorVisible() && GetCursorLockMode() != kCursorLockCentred);
  cursorVisible = visible;
}

int32_t DisplayManager::FindNearestResolution(const std::vector<ResolutionRecord>& list, int32_t width,
                                              int32_t height, int32_t* outWidth, int32_t* outHeight) {
  int32_t best = -1;
  int64_t bestDistance = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    // Widened to 64 bits before subtracting, so extreme sizes cannot overflow.
    const int64_t distance = std::llabs(static_cast<int64_t>(list[i].width) - width) +
                             std::llabs(static_cast<int64_t>(list[i].height) - height);
    // The strict comparison keeps the first of equals: for 1600 x 900, both 1280 x 720 and 1920 x
    // 1080 are 320 + 180 = 500 away, and the one listed first wins.
    if (best < 0 || distance < bestDistance) {
      best = static_cast<int32_t>(i);
      bestDistance = distance;
    }
  }
  *outWidth = best >= 0 ? list[best].width : 0;
  *outHeight = best >= 0 ? list[best].height : 0;
  return best;
}

int32_t DisplayManager::GetPendingOrCurrentRefresh() {
  return pendingRefresh != -1 ? pendingRefresh : GetCurrentResolution().refreshRate;
}

float DisplayManager::GetDpi() const { return GetOsScreenDpi(); }

DesktopDisplayManager::DesktopDisplayManager(const DisplayManagerServices* services, const WindowSystemOps* windowOps,
                                             const WindowOptions& options)
    : services_(services != nullptr ? services : &kNoServices), cursorOps_(&kLayerCursorOps) {
  // Construct has to come first, as it fills in the desktop size that the mode list copies below.
  screen.Construct(windowOps != nullptr ? windowOps : &GetOsWindowSystemOps(), options);
  modes.desktopWidth = screen.desktopWidth;
  modes.desktopHeight = screen.desktopHeight;
}

DesktopDisplayManager::~DesktopDisplayManager() {
  const int32_t kind = RendererKind();
  if (IsOpenGLRendererKind(kind)) {
    // The window's context goes on this thread: the render worker hands the device over first.
    ShellGraphicsDevice& graphics = GetShellGraphicsDevice();
    // Ownership is given back only if this call took it; a thread that already had it keeps it.
    const bool acquired = graphics.AcquireMainThreadOwnership();
    RestoreMasterContext();
    if (acquired) graphics.ReleaseMainThreadOwnership();
  }
  modes.Clear(kind);
}

void DesktopDisplayManager::SetCursorLockOps(const CursorLockOps* ops) {
  cursorOps_ = ops != nullptr ? ops : &kLayerCursorOps;
}

int32_t DesktopDisplayManager::RendererKind() const {
  // Asked anew at each use and not stored, so the answer follows the device.
  if (services_->rendererKind != nullptr) return services_->rendererKind();
  return GetShellGraphicsDevice().MainRendererKind();
}

bool DesktopDisplayManager::ApplyPendingChanges() {
  bool applied = false;
  // Unlike the base version, a size change needs both width and height. It takes the full-screen
  // wish with it: RequestResolution(1280, 720, false, 60) followed by RequestFullScreen(true)
  // becomes one change to 1280 x 720 full screen at 60.
  if (pendingWidth != -1 && pendingHeight != -1) {
    const int32_t width = pendingWidth, height = pendingHeight, refresh = pendingRefresh;
    const bool fullScreen = pendingFullScreen == 1;
    pendingWidth = pendingHeight = pendingFullScreen = pendingRefresh = -1;
    SetResolution(width, height, fullScreen, refresh);
    applied = true;
  }
  // Reached with a value when only full screen was requested, or when a new request came in during
  // the change above.
  if (pendingFullScreen != -1) {
    const bool fullScreen = pendingFullScreen == 1;
    pendingFullScreen = -1;
    SetFullScreen(fullScreen);
    applied = true;
  }
  return applied;
}

CallbackList& GetScreenModeChangeCallbacks() {
  // Built on first use, so code that registers during static initialisation finds a finished list.
  static CallbackList callbacks;
  return callbacks;
}

bool DesktopDisplayManager::SetResolution(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate) {
  const bool stereoWanted = services_->stereoWanted != nullptr && services_->stereoWanted();
  // Read before the switch, because SetScreenMode changes the state behind IsFullScreen and the
  // comparison further down needs the old value.
  const bool wasFullScreen = IsFullScreen();
  // While this is set, ResizeWindow refuses, so a window event caused by the switch cannot start a
  // second change.
  changingResolution = true;
  const int32_t kind = RendererKind();
  ScreenModeRequest request;
  request.rendererKind = kind;
  request.width = width;
  request.height = height;
  request.fullScreen = fullScreen;
  request.stereo = stereoWanted;
  request.refreshRate = refreshRate;
  // Four times -1 means no description; listeners get these values if nothing fills them in.
  request.results[0] = request.results[1] = request.results[2] = request.results[3] = -1;
  bool changed = true;
  // Runs before the switch, while the old mode still stands, and for every renderer kind, even if
  // the switch then fails.
  GetScreenModeChangeCallbacks().InvokeAll();
  switch (kind) {
    // No mode is set without a renderer, but the steps after the switch still run and announce the
    // size already held.
    case kRendererNull: break;
    case kRendererDirect3D9:
    case kRendererDirect3D11:
    case kRendererDirect3D12:
    case kRendererVulkan:
      request.exclusive = ExclusiveFullScreenFor(kind, fullScreen);
      changed = SetScreenMode(screen, modes, &services_->backend, request);
      fullScreenRefreshRate_ = request.chosenRefreshRate;
      break;
    case kRendererOpenGLLegacy:
    case kRendererOpenGLEmbedded:
    case kRendererOpenGLCore:
      changed = SetScreenMode(screen, modes, &services_->backend, request);
      if (changed) {
        // A picture larger than the screen is already smoothed by its scaling.
        int32_t samples = 1;
        // The preset is asked with the screen's size, not the picture's. On a 1920 x 1080 screen a
        // 1280 x 720 picture gets the preset's samples, while a 2560 x 1440 one stays at 1.
        if (screen.renderWidth <= screen.screenWidth && screen.renderHeight <= screen.screenHeight &&
            services_->backend.renderPreset != nullptr) {
          int32_t vsync = 0;
          services_->backend.renderPreset(screen.screenWidth, screen.screenHeight, &vsync, &samples);
        }
        bool stereo = false;
        // The context is made on this thread: the render worker hands the device over meanwhile.
        ShellGraphicsDevice& graphics = GetShellGraphicsDevice();
        const bool acquired = graphics.AcquireMainThreadOwnership();
        if (services_->rebuildGLContext != nullptr) {
          services_->rebuildGLContext(screen.window, screen.screenWidth, screen.screenHeight, samples, &stereo);
        } else {
          RebuildWindowContext(screen.window, screen.screenWidth, screen.screenHeight, samples, &stereo);
        }
        if (acquired) graphics.ReleaseMainThreadOwnership();
        screen.stereo = stereo;
      }
      break;
    // An unknown kind is reported but does not count as a failure: changed stays true and the
    // current size is announced again.
    default: {
      char text[96];
      std::snprintf(text, sizeof(text), "Unknown renderer kind %d: the screen mode stays", kind);
      ReportMessage(text, 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
      break;
    }
  }
  if (!changed) {
    AppendErrorDetail("Switching to %d x %d %s at %d Hz failed", width, height, fullScreen ? "full screen" : "windowed",
                      refreshRate);
    if (services_->fatalError != nullptr) {
      // A handler from the services may return, so the flag is cleared here too; otherwise later
      // window resizes would be refused.
      services_->fatalError("The screen mode could not be set.");
      changingResolution = false;
      return false;
    }
    FatalError("The screen mode could not be set.");
  }
  if (services_->clearBackBuffer != nullptr) {
    services_->clearBackBuffer();
  } else {
    GetShellGraphicsDevice().ClearCurrentTarget();
  }
  // Raw input is set up again only when full screen really changed, not on a plain change of size.
  if (IsFullScreen() != wasFullScreen) {
    SetRawInputFullScreen(screen.window, IsFullScreen());
    if (focused) AcquireRawInput();
  }
  // Passes the size the screen state holds now, not the one asked for, so the preferences store
  // what was really set.
  NotifyResolutionChanged(GetWidth(), GetHeight(), IsFullScreen(), request.results);
  // The wish is unchanged, but whether it takes effect depends on full screen, so it is evaluated
  // again after the switch.
  SetCursorVisible(cursorVisible);
  changingResolution = false;
  return true;
}

void DesktopDisplayManager::NotifyResolutionChanged(int32_t width, int32_t height, bool fullScreen,
                                                    const int32_t description[4]) {
  if (services_->resolutionChanged != nullptr) services_->resolutionChanged(width, height, fullScreen, description);
  WritePreferenceInt(kScreenWidthPreferenceKey, width);
  WritePreferenceInt(kScreenHeightPreferenceKey, height);
  WritePreferenceInt(kScreenFullScreenPreferenceKey, fullScreen ? 1 : 0);
}

void DesktopDisplayManager::GetResolutions(std::vector<ResolutionRecord>& out, int32_t requestedRefresh) {
  std::vector<std::pair<int32_t, int32_t>> sizes;
  // The sizes and ChooseRefreshRate share one index, so the list must not be sorted or filtered
  // between the two calls.
  modes.GetResolutions(screen.options.monitorPreference, RendererKind(), sizes);
  out.clear();
  for (size_t i = 0; i < sizes.size(); ++i) {
    out.push_back({sizes[i].first, sizes[i].second, modes.ChooseRefreshRate(static_cast<int32_t>(i), requestedRefresh)});
  }
}

ResolutionRecord DesktopDisplayManager::GetCurrentResolution() {
  // In a window this is the desktop's resolution, not the window's: a 1280 x 720 window on a 1920
  // x 1080 desktop gives 1920 x 1080. GetWidth and GetHeight give the window's size.
  if (IsFullScreen()) {
    return {screen.screenWidth, screen.screenHeight,
            fullScreenRefreshRate_ != 0 ? fullScreenRefreshRate_ : modes.desktopRefreshRate};
  }
  return {screen.desktopWidth, screen.desktopHeight, modes.desktopRefreshRate};
}

void DesktopDisplayManager::SetCursorVisible(bool visible) {
  cursorVisible = visible;
  bool show = visible || !cursorHidingAllowed;
  // In a window the cursor stays visible unless hideCursorInWindow is set. SetCursorVisible(false)
  // is still remembered and takes effect once the screen goes full.
  if (!IsFullScreen() && !hideCursorInWindow) show = true;
  // The cursor layer is called only when the result differs from what is shown, so repeated calls
  // cost nothing.
  if (show != cursorShown) {
    cursorOps_->showCursor(show);
    cursorShown = show;
  }
}

void DesktopDisplayManager::SetCursorLockMode(int32_t mode) {
  // While locking is forbidden, any requested mode becomes none and the pointer is released.
  if (!cursorLockAllowed) mode = kCursorLockNone;
  cursorLockMode = mode;
  switch (mode) {
    case kCursorLockNone: cursorOps_->release(); break;
    case kCursorLockCentred:
      // Moved to the middle first and then held, for example to 640,360 in a 1280 x 720 window.
      cursorOps_->warp(screen.window, screen.screenWidth / 2, screen.screenHeight / 2);
      cursorOps_->confine(screen.window);
      break;
    case kCursorLockConfined: cursorOps_->confine(screen.window); break;
    default: break;
  }
}

void DesktopDisplayManager::OnPointerMoved(int32_t x, int32_t y) {
  // The X server cannot hold the pointer on one point, so it is pulled back after each motion.
  if (cursorLockMode != kCursorLockCentred) return;
  const int32_t centreX = screen.screenWidth / 2, centreY = screen.screenHeight / 2;
  // The warp causes a motion event of its own. It reports the centre, so the comparison ends the
  // cycle there.
  if (x != centreX || y != centreY) cursorOps_->warp(screen.window, centreX, centreY);
}

bool DesktopDisplayManager::EnterMultiDisplayMode() {
  // Tried once: later calls return the outcome of the first attempt.
  if (!multiDisplayEntered_) {
    multiDisplayEntered_ = true;
    // Set before the mode change because the window style depends on it, and corrected afterwards
    // if there is no monitor or the change fails.
    screen.multiDisplay = true;
    const MonitorRecord* first = GetMonitorInfoByIndex(0);
    const bool done = first != nullptr && SetResolution(first->width, first->height, false, 0);
    screen.multiDisplay = done;
  }
  return screen.multiDisplay;
}

void DesktopDisplayManager::SetSleepTimeout(int32_t value) {
  // Any value other than kSleepNever is stored as the system setting, so a number of seconds is
  // not kept.
  sleepTimeout = value == kSleepNever ? kSleepNever : kSleepSystemSetting;
  if (cursorOps_->suspendScreenSaver != nullptr) cursorOps_->suspendScreenSaver(sleepTimeout == kSleepNever);
}

bool DesktopDisplayManager::AttachWindow(OsWindow window) {
  // Installed before the first request for the window, so that an error from it is already
  // reported.
  ReportDisplayErrors();
  if (window != 0) {
    // The game keeps the screen awake unless told otherwise.
    if (cursorOps_->suspendScreenSaver != nullptr) cursorOps_->suspendScreenSaver(sleepTimeout == kSleepNever);
    // The manager may predate the monitor table; the desktop is known by the time a window is.
    screen.ReadDesktopMetrics();
    screen.AttachWindow(window);
    if (void* display = GetOsDisplay()) SetCursorWindow(display, window);
  }
  return true;
}

bool DesktopDisplayManager::ResizeWindow(int32_t width, int32_t height) {
  // Full screen keeps its size, and during a mode change the new size comes from SetResolution
  // itself.
  if (changingResolution || IsFullScreen()) return false;
  const int32_t kind = RendererKind();
  const int32_t none[4] = {-1, -1, -1, -1};
  if (kind == kRendererDirect3D11 || kind == kRendererDirect3D12 || kind == kRendererVulkan) {
    // The swap chain is resized before the new size is stored and announced, so listeners find it
    // already resized.
    if (services_->resizeSwapChain != nullptr) services_->resizeSwapChain(width, height);
    screen.SetWindowSize(width, height);
    NotifyResolutionChanged(width, height, false, none);
  } else if (IsOpenGLRendererKind(kind)) {
    // The window's context is kept; only the stored size changes and the listeners are told.
    screen.SetWindowSize(width, height);
    NotifyResolutionChanged(width, height, false, none);
  } else {
    // The window already has its new size: what is stored afterwards is that size.
    screen.SetWindowSize(width, height);
    // The remaining kinds go through a full mode change, which also announces the size, so there
    // is no separate notification here.
    SetResolution(width, height, false, GetCurrentResolution().refreshRate);
  }
  return true;
}
