#include "platform/window/os_display.h"

#include <X11/Xlib.h>

namespace {
Display* gDisplay = nullptr;
bool gTried = false;
}  // namespace

void* GetOsDisplay() {
  if (!gTried) {
    gTried = true;
    gDisplay = XOpenDisplay(nullptr);
  }
  return gDisplay;
}

void CloseOsDisplay() {
  if (gDisplay != nullptr) XCloseDisplay(gDisplay);
  gDisplay = nullptr;
  gTried = false;
}
