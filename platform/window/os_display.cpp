/*
 * Opens the X connection on demand and hands the same pointer to every caller; a failed attempt is
 * remembered as well, until CloseOsDisplay resets the state. A successful open installs an error
 * handler that formats each protocol error and passes it to the sink. Beside the connection stands
 * a mutex-guarded list of window ids, which the window code fills and the pointer and input code
 * consults.
 */
#include "platform/window/os_display.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/window/os_pointer.h"
#include "platform/window/os_window_input.h"

namespace {
Display* gDisplay = nullptr;
bool gTried = false;
std::atomic<OsDisplayErrorSink> gErrorSink{nullptr};

std::mutex gWindowsLock;
std::vector<uintptr_t> gWindows;  // few windows: a short list serves

int ReportProtocolError(Display* display, XErrorEvent* error) {
  char text[160] = {};
  XGetErrorText(display, error->error_code, text, sizeof(text));
  char message[320];
  std::snprintf(message, sizeof(message), "X protocol error: %s (request %u.%u, resource 0x%lx)", text,
                static_cast<unsigned>(error->request_code), static_cast<unsigned>(error->minor_code),
                static_cast<unsigned long>(error->resourceid));
  if (OsDisplayErrorSink sink = gErrorSink.load()) {
    sink(message);
  } else {
    std::fprintf(stderr, "%s\n", message);
  }
  // Xlib ignores the value; returning at all is what keeps the program running.
  return 0;
}
}  // namespace

void* GetOsDisplay() {
  if (!gTried) {
    // Set before the open, so that a missing display costs one attempt and later calls return null
    // at once.
    gTried = true;
    gDisplay = XOpenDisplay(nullptr);
    if (gDisplay != nullptr) XSetErrorHandler(ReportProtocolError);
  }
  return gDisplay;
}

int GetOsDisplayFileDescriptor() {
  Display* display = static_cast<Display*>(GetOsDisplay());
  return display != nullptr ? ConnectionNumber(display) : -1;
}

void CloseOsDisplay() {
  // Both hold state tied to this connection: a later open could return the same address, and their
  // pointer comparisons would then accept stale state.
  ForgetOsRawInput();
  ForgetOsPointerPosition();
  if (gDisplay != nullptr) XCloseDisplay(gDisplay);
  gDisplay = nullptr;
  gTried = false;
  std::lock_guard<std::mutex> hold(gWindowsLock);
  gWindows.clear();
}

void SetOsDisplayErrorSink(OsDisplayErrorSink sink) { gErrorSink.store(sink); }

void NoteOsWindowCreated(uintptr_t window) {
  if (window == 0) return;
  std::lock_guard<std::mutex> hold(gWindowsLock);
  if (std::find(gWindows.begin(), gWindows.end(), window) == gWindows.end()) gWindows.push_back(window);
}

void NoteOsWindowDestroyed(uintptr_t window) {
  std::lock_guard<std::mutex> hold(gWindowsLock);
  gWindows.erase(std::remove(gWindows.begin(), gWindows.end(), window), gWindows.end());
}

bool IsOsWindowCreatedHere(uintptr_t window) {
  if (window == 0) return false;
  std::lock_guard<std::mutex> hold(gWindowsLock);
  return std::find(gWindows.begin(), gWindows.end(), window) != gWindows.end();
}
