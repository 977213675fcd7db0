/*
 * Grabs, warps and queries the pointer over the shared connection, and also reads the screen's
 * dots per inch and suspends the screen saver. Pointer calls that name a window first check that
 * this process created it. ReadOsPointer keeps the server's last answer in gKnown; a grab, release
 * or warp clears it, as do the window and event code, so that a round trip is made only when the
 * answer may be stale.
 */
#include "platform/window/os_pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdlib>

#include "platform/os/os_time.h"
#include "platform/window/os_display.h"
#include "platform/window/os_window_input.h"

namespace {
Display* GetDisplay() { return static_cast<Display*>(GetOsDisplay()); }

// The last answer ReadOsPointer had from the server, and for which display and window.
struct KnownPointer {
  Display* display = nullptr;
  OsWindow window = 0;
  int32_t x = 0, y = 0;
  uint64_t askedNs = 0;
  bool valid = false;
};
KnownPointer gKnown;
}  // namespace

void ForgetOsPointerPosition() { gKnown.valid = false; }

bool ConfineOsPointer(OsWindow window) {
  Display* display = GetDisplay();
  if (display == nullptr || !IsOsWindowCreatedHere(window)) return false;
  const Window handle = static_cast<Window>(window);
  // The handle is both the grab window and the window the pointer is confined to. With
  // owner_events True, the program's windows go on getting their pointer events as usual.
  const int result = XGrabPointer(display, handle, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                  GrabModeAsync, GrabModeAsync, handle, None, CurrentTime);
  XFlush(display);
  ForgetOsPointerPosition();
  return result == GrabSuccess;
}

void ReleaseOsPointer() {
  Display* display = GetDisplay();
  if (display == nullptr) return;
  XUngrabPointer(display, CurrentTime);
  XFlush(display);
  ForgetOsPointerPosition();
}

bool WarpOsPointer(OsWindow window, int32_t x, int32_t y) {
  Display* display = GetDisplay();
  if (display == nullptr || !IsOsWindowCreatedHere(window)) return false;
  XWarpPointer(display, None, static_cast<Window>(window), 0, 0, 0, 0, x, y);
  XFlush(display);
  ForgetOsPointerPosition();
  return true;
}

bool QueryOsPointer(OsWindow window, int32_t* x, int32_t* y) {
  Display* display = GetDisplay();
  if (display == nullptr || !IsOsWindowCreatedHere(window)) return false;
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
  unsigned mask = 0;
  // Also false when the pointer is on another screen than the window; x and y then stay as the
  // caller left them.
  if (!XQueryPointer(display, static_cast<Window>(window), &root, &child, &rootX, &rootY, &windowX, &windowY, &mask)) {
    return false;
  }
  *x = windowX;
  *y = windowY;
  return true;
}

bool ReadOsPointer(OsWindow window, int32_t* x, int32_t* y) {
  Display* display = GetDisplay();
  const uint64_t now = OsMonotonicNanoseconds();
  // Events not yet taken from the connection may be motion: then the known answer is not trusted.
  const bool known = gKnown.valid && gKnown.display == display && gKnown.window == window && display != nullptr &&
                     IsOsRawMotionSelected() && now - gKnown.askedNs < kOsPointerMaxAgeMs * 1000000 &&
                     XEventsQueued(display, QueuedAfterReading) == 0;
  if (known) {
    *x = gKnown.x;
    *y = gKnown.y;
    return true;
  }
  // Cleared before asking, so that a failed query leaves no old position to be served later.
  gKnown.valid = false;
  if (!QueryOsPointer(window, x, y)) return false;
  // Stamped with the time taken before the query, so the age includes the round trip.
  gKnown = {display, window, *x, *y, now, true};
  return true;
}

float GetOsScreenDpi() {
  Display* display = GetDisplay();
  if (display == nullptr) return 96.0f;
  if (const char* value = XGetDefault(display, "Xft", "dpi")) {
    const float dpi = std::strtof(value, nullptr);
    // Text that is no number parses as 0 and falls through to the physical size.
    if (dpi > 0.0f) return dpi;
  }
  const int screen = DefaultScreen(display);
  const int millimetres = DisplayWidthMM(display, screen);
  if (millimetres <= 0) return 96.0f;
  // An inch is 25.4 mm: 1920 pixels across 508 mm give 1920 * 25.4 / 508 = 96.
  return static_cast<float>(DisplayWidth(display, screen)) * 25.4f / static_cast<float>(millimetres);
}

bool SuspendOsScreenSaver(bool suspend) {
  Display* display = GetDisplay();
  int event = 0, error = 0, major = 0, minor = 0;
  if (display == nullptr || !XScreenSaverQueryExtension(display, &event, &error) ||
      !XScreenSaverQueryVersion(display, &major, &minor) || major * 100 + minor < 101) {
    return false;
  }
  // The server counts suspensions per client, so each true needs a matching false before the saver
  // can start again.
  XScreenSaverSuspend(display, suspend ? True : False);
  XFlush(display);
  return true;
}
