// Top-level windows over Xlib. The engine sees a window as an opaque handle, styles as neutral bits
// turned into window-manager hints here, and events as a neutral enum so that its state machines
// run the same with or without a display.
#pragma once

#include <cstdint>

using OsWindow = uintptr_t;  // the X window id; 0 = none

// Style bits the engine asks for; the layer maps them to window-manager hints.
enum OsWindowStyle : uint32_t {
  kOsStyleCaption = 0x1,     // title bar and border
  kOsStyleResizable = 0x2,   // the player may drag the border
  kOsStyleFullScreen = 0x4,  // covers its monitor
  kOsStyleAbove = 0x8,       // stays above other windows
};

enum class OsWindowEventKind : int32_t {
  kNone,
  kCloseRequested,  // the window manager's close button
  kResized,
  kMoved,
  kFocusGained,
  kFocusLost,
  kMinimised,
  kRestored,
  kExposed,
  kDestroyed,
};

struct OsWindowEvent {
  OsWindowEventKind kind;
  OsWindow window;
  int32_t x, y, width, height;
};

// The largest window side the X protocol carries (sizes are 16 bits, positions signed 16 bits); the
// layer clamps sizes to it rather than let the server cut them.
constexpr int32_t kOsWindowMaxSide = 32767;

// Creates an unmapped window of the given client size at (x, y). visualId 0 takes the default
// visual; OpenGL windows pass the visual their pixel format needs. parent 0 is the root window.
// Returns 0 without a display or on failure.
OsWindow CreateOsWindow(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t visualId, OsWindow parent,
                        const char* title);
void DestroyOsWindow(OsWindow window);
bool ShowOsWindow(OsWindow window, bool visible);
// Asks the window manager to iconify the window.
bool MinimiseOsWindow(OsWindow window);
bool MoveResizeOsWindow(OsWindow window, int32_t x, int32_t y, int32_t width, int32_t height);
bool SetOsWindowStyle(OsWindow window, uint32_t style);
// Embeds the window into another program's window.
bool ReparentOsWindow(OsWindow window, OsWindow parent);
OsWindow GetOsWindowParent(OsWindow window);
bool GetOsWindowRect(OsWindow window, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
// The root window's area (the whole desktop); false without a display.
bool GetOsDesktopRect(int32_t* x, int32_t* y, int32_t* width, int32_t* height);
// Takes the next pending event without waiting; false when there is none.
bool PollOsWindowEvent(OsWindowEvent* event);
void FlushOsWindows();
// Reads one pixel of what the window shows as 0xRRGGBB; false without a display.
// entry point for tests' checks: what the window shows; game has no reader.
bool ReadOsWindowPixel(OsWindow window, int32_t x, int32_t y, uint32_t* rgb);
