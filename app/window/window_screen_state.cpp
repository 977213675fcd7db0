/*
 * Decides the style, size and position of the program's window when it switches between windowed
 * and full-screen mode. Construct stores the operations table and options and measures the
 * desktop, so the monitor table has to be built before it, and AttachWindow then supplies the
 * window the other methods act on. ApplyWindowMode drives a switch: it rewrites the style first
 * and places the window second, because placement reads the frame size from the style. Windowing
 * calls go through ops, while monitor geometry comes from the shared monitor table.
 */
#include "app/window/window_screen_state.h"

#include <algorithm>

#include "app/window/monitor_table.h"

uint32_t OsStyleFromWindowStyle(uint32_t style, bool fullScreen, bool above) {
  uint32_t os = 0;
  // The caption is compared with its whole mask, so a style holding only part of those bits gets
  // none, and a popup never gets one.
  if ((style & kStylePopup) == 0 && (style & kStyleCaption) == kStyleCaption) os |= kOsStyleCaption;
  if ((style & kStyleThickFrame) != 0) os |= kOsStyleResizable;
  if (fullScreen) os |= kOsStyleFullScreen;
  if (above) os |= kOsStyleAbove;
  return os;
}

uint32_t GetWindowedStyle(const WindowOptions& options) {
  return options.resizableWindow ? kStyleOverlappedWindow : kStyleFixedWindow;
}

void WindowScreenState::Construct(const WindowSystemOps* windowOps, const WindowOptions& windowOptions) {
  *this = WindowScreenState();
  // Only the pointer is kept, so the operations table must outlive this object.
  ops = windowOps;
  options = windowOptions;
  ReadDesktopMetrics();
}

void WindowScreenState::ReadDesktopMetrics() {
  // The virtual screen spans every monitor; the desktop is the primary monitor.
  const int32_t count = GetMonitorCount();
  // Without monitors the metrics keep their earlier values.
  if (count == 0) return;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  for (int32_t i = 0; i < count; ++i) {
    const MonitorRecord* record = GetMonitorInfoByIndex(i);
    // The first monitor sets the bounds, so a desktop away from the origin is not stretched to
    // include 0,0. Monitors spanning -1280 to 0 and 0 to 1920 give left -1280 and width 3200.
    if (i == 0 || record->left < left) left = record->left;
    if (i == 0 || record->top < top) top = record->top;
    right = std::max(i == 0 ? record->left + record->width : right, record->left + record->width);
    bottom = std::max(i == 0 ? record->top + record->height : bottom, record->top + record->height);
  }
  virtualLeft = left;
  virtualTop = top;
  virtualWidth = right - left;
  virtualHeight = bottom - top;
  const MonitorRecord* primary = GetMonitorInfoByIndex(GetPrimaryMonitorIndex());
  desktopWidth = primary->width;
  desktopHeight = primary->height;
}

void WindowScreenState::AttachWindow(OsWindow handle) {
  window = handle;
  int32_t width = 0, height = 0;
  // When the size cannot be read, the window is still attached and the stored sizes stay.
  if (ops->getClientSize(handle, &width, &height)) {
    screenWidth = windowedWidth = width;
    screenHeight = windowedHeight = height;
  }
}

void WindowScreenState::SetWindowSize(int32_t width, int32_t height) {
  screenWidth = windowedWidth = width;
  screenHeight = windowedHeight = height;
  // In full-screen mode the viewport is left alone; only the recorded sizes change.
  if (!fullScreen) {
    viewportX = viewportY = 0;
    viewportWidth = width;
    viewportHeight = height;
  }
}

void WindowScreenState::ApplyWindowStyle(bool toFullScreen) {
  if (ops->getParent(window) != 0) return;  // embedded windows keep the host's choice
  // Both bits are dropped first so that a windowed style regains them only through
  // GetWindowedStyle.
  uint32_t style = ops->getStyle(window) & ~(kStyleMaximizeBox | kStyleThickFrame);
  const uint32_t windowed = GetWindowedStyle(options);
  // The popupWindow option keeps the borderless popup style in windowed mode too.
  if (!toFullScreen && !options.popupWindow) {
    style = (style & ~kStylePopup) | windowed;
  } else {
    style = (style & ~windowed) | kStylePopup;
  }
  // Multi-display mode overrides whatever was worked out above.
  if (multiDisplay) style = kStylePopup | kStyleVisible;
  ops->setStyle(window, style);
}

MonitorRect WindowScreenState::GetTargetMonitorRect() const {
  const int32_t count = GetMonitorCount();
  if (count == 0) return {0, 0, desktopWidth, desktopHeight};
  int32_t index = options.monitorOption;
  // A negative index means unset: the option wins, then the preference, then the primary monitor.
  // With option -1, preference 5 and two monitors, the clamp gives index 1.
  if (index < 0) index = options.monitorPreference;
  if (index < 0) index = GetPrimaryMonitorIndex();
  index = std::clamp(index, 0, count - 1);
  const MonitorRecord* record = GetMonitorInfoByIndex(index);
  return {record->left, record->top, record->currentWidth, record->currentHeight};
}

int32_t WindowScreenState::FindMonitorOfWindow() const {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  if (!ops->getWindowRect(window, &left, &top, &right, &bottom)) return 0;
  int32_t best = 0, bestScore = 0;
  for (int32_t i = 0; i < GetMonitorCount(); ++i) {
    const MonitorRecord* record = GetMonitorInfoByIndex(i);
    const int32_t monitorRight = record->left + record->width;
    const int32_t monitorBottom = record->top + record->height;
    if (monitorRight < left || right < record->left || monitorBottom < top || bottom < record->top) continue;
    // The score adds the overlap's width and height rather than multiplying them. A window from
    // 1800,100 to 2200,500 across two 1920 x 1080 monitors side by side scores 120 + 400 = 520 on
    // the first and 280 + 400 = 680 on the second. A tie keeps the lower index.
    const int32_t score = (std::min(right, monitorRight) - std::max(left, record->left)) +
                          (std::min(bottom, monitorBottom) - std::max(top, record->top));
    if (score > bestScore) {
      bestScore = score;
      best = i;
    }
  }
  return best;
}

void WindowScreenState::PlaceWindow(int32_t width, int32_t height, bool toFullScreen, bool useDesktopSize) {
  const MonitorRect target = useDesktopSize ? MonitorRect{0, 0, desktopWidth, desktopHeight} : GetTargetMonitorRect();
  int32_t clientWidth = width, clientHeight = height;
  // Full screen takes the monitor's size and ignores the one asked for, except with
  // useDesktopSize, where the requested size is centred on the desktop.
  if (toFullScreen && !useDesktopSize) {
    clientWidth = target.width;
    clientHeight = target.height;
  }
  int32_t frame[4] = {0, 0, 0, 0};
  ops->getFrameExtents(ops->getStyle(window), frame);
  // The extents run left, top, right, bottom, so entries 0 and 2 widen the window and 1 and 3
  // heighten it.
  const int32_t outerWidth = clientWidth + frame[0] + frame[2];
  const int32_t outerHeight = clientHeight + frame[1] + frame[3];
  // Centres the outer rectangle: 1280 x 720 without a frame, on a 1920 x 1080 monitor at 1920,0,
  // lands at 2240,180.
  int32_t x = target.left + (target.width - outerWidth) / 2;
  int32_t y = target.top + (target.height - outerHeight) / 2;
  if (!toFullScreen) {
    if (outerWidth > target.width) x = 0;
    if (outerHeight > target.height) y = 0;
  }
  // A full-screen window that should survive losing focus is raised but not held above the others.
  const WindowZOrder order = !toFullScreen                        ? WindowZOrder::kNotTopmost
                             : options.keepFullScreenOnDeactivate ? WindowZOrder::kTop
                                                                  : WindowZOrder::kTopmost;
  if (toFullScreen && !ops->isShownNormally(window)) ops->showNormally(window);
  ops->setWindowPos(window, order, x, y, outerWidth, outerHeight, !options.windowless);
}

void WindowScreenState::ApplyWindowMode(bool previousFullScreen, bool toFullScreen, bool useDesktopSize, int32_t width,
                                        int32_t height, uint32_t flags) {
  // A request that changes nothing is dropped unless forced. The stored size is only compared
  // here; SetWindowSize is what records a new one.
  if (toFullScreen == previousFullScreen && width == screenWidth && height == screenHeight &&
      (flags & kWindowModeForce) == 0) {
    return;
  }
  if (!toFullScreen) {
    // A windowed size is limited to the span of all monitors, not to a single one.
    width = std::min(width, virtualWidth);
    height = std::min(height, virtualHeight);
  }
  if (flags & kWindowModeRewriteStyle) ApplyWindowStyle(toFullScreen);
  if (flags & kWindowModePlace) {
    // Full screen needs its own placement flag as well, and a window in the middle of a resize is
    // not moved or resized again.
    if (toFullScreen ? (flags & kWindowModePlaceFullScreen) != 0 : !resizeInProgress) {
      PlaceWindow(width, height, toFullScreen, useDesktopSize);
      if (!toFullScreen) ops->enableFrame(window);
    }
  }
  // Batch mode keeps the window from coming forward, unless secondWindowless is set too.
  if (!(options.batchMode && !options.secondWindowless)) ops->bringToForeground(window);
}
