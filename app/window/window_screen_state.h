// The main window's style of each screen mode, its placement on a monitor and the screen sizes the
// display manager keeps for it. The window system is reached through an operations table, so the
// rules run the same on a real window and on a recorded one in tests.
#pragma once

#include <cstdint>

#include "platform/window/os_window.h"

// Style bits, kept with the values the style rules are written in; the window layer turns them
// into window-manager hints.
constexpr uint32_t kStylePopup = 0x80000000u;
constexpr uint32_t kStyleVisible = 0x10000000u;
constexpr uint32_t kStyleCaption = 0x00C00000u;
constexpr uint32_t kStyleSystemMenu = 0x00080000u;
constexpr uint32_t kStyleThickFrame = 0x00040000u;
constexpr uint32_t kStyleMinimizeBox = 0x00020000u;
constexpr uint32_t kStyleMaximizeBox = 0x00010000u;
constexpr uint32_t kStyleOverlappedWindow = 0x00CF0000u;
constexpr uint32_t kStyleFixedWindow = 0x00CA0000u;

// The layer's hints for a style.
uint32_t OsStyleFromWindowStyle(uint32_t style, bool fullScreen, bool above);

enum class WindowZOrder : int32_t { kNotTopmost, kTopmost, kTop };

// Window-mode flags of ApplyWindowMode.
constexpr uint32_t kWindowModePlace = 1, kWindowModePlaceFullScreen = 2, kWindowModeRewriteStyle = 4,
                   kWindowModeForce = 8;

// What the window system offers the rules. Tests record the calls.
struct WindowSystemOps {
  OsWindow (*getParent)(OsWindow window);
  uint32_t (*getStyle)(OsWindow window);
  void (*setStyle)(OsWindow window, uint32_t style);
  // Outer frame around the client area for a style: left, top, right, bottom.
  void (*getFrameExtents)(uint32_t style, int32_t extents[4]);
  bool (*getWindowRect)(OsWindow window, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
  bool (*getClientSize)(OsWindow window, int32_t* width, int32_t* height);
  bool (*isShownNormally)(OsWindow window);
  void (*showNormally)(OsWindow window);
  bool (*setWindowPos)(OsWindow window, WindowZOrder order, int32_t x, int32_t y, int32_t width, int32_t height,
                       bool show);
  void (*enableFrame)(OsWindow window);  // restores the composed frame after a popup style
  void (*bringToForeground)(OsWindow window);
};
// The operations over the window layer.
const WindowSystemOps& GetOsWindowSystemOps();

// What the command line and the preferences say about the window.
struct WindowOptions {
  int32_t monitorOption = -1;      // the window-monitor option minus 1; -1 when absent
  int32_t monitorPreference = -1;  // the stored monitor preference
  bool popupWindow = false;        // windowed mode uses the popup style too
  bool batchMode = false;
  bool windowless = false;         // batch mode, the second windowless option, or no parent at all
  bool secondWindowless = false;
  bool resizableWindow = false;    // application settings
  bool keepFullScreenOnDeactivate = false;
};

struct MonitorRect {
  int32_t left, top, width, height;
};

// 0x00CF0000 for a resizable window, else 0x00CA0000.
uint32_t GetWindowedStyle(const WindowOptions& options);

struct WindowScreenState {
  const WindowSystemOps* ops = nullptr;
  WindowOptions options;
  OsWindow window = 0;
  int32_t desktopWidth = 0, desktopHeight = 0;
  int32_t virtualLeft = 0, virtualTop = 0, virtualWidth = 0, virtualHeight = 0;
  int32_t desktopRefreshRate = 0;
  int32_t screenWidth = 0, renderWidth = 0, windowedWidth = 0;
  int32_t screenHeight = 0, renderHeight = 0, windowedHeight = 0;
  bool fullScreen = false, stereo = false, multiDisplay = false;
  bool resizeInProgress = false;
  int32_t viewportX = 0, viewportY = 0, viewportWidth = 0, viewportHeight = 0;
  float viewportScaleX = 1.0f, viewportScaleY = 1.0f;

  // Zeroes the state and reads the desktop from the monitor table.
  void Construct(const WindowSystemOps* windowOps, const WindowOptions& windowOptions);
  void ReadDesktopMetrics();
  void AttachWindow(OsWindow handle);
  void SetWindowSize(int32_t width, int32_t height);
  void ApplyWindowStyle(bool toFullScreen);
  void PlaceWindow(int32_t width, int32_t height, bool toFullScreen, bool useDesktopSize);
  void ApplyWindowMode(bool previousFullScreen, bool toFullScreen, bool useDesktopSize, int32_t width, int32_t height,
                       uint32_t flags);
  MonitorRect GetTargetMonitorRect() const;
  int32_t FindMonitorOfWindow() const;
};
