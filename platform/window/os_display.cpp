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

int GetOsDisplayFileDescriptor() {
  Display* display = static_cast<Display*>(GetOsDisplay());
  return display != nullptr ? ConnectionNumber(display) : -1;
}

void CloseOsDisplay() {
  if (gDisplay != nullptr) XCloseDisplay(gDisplay);
  gDisplay = nullptr;
  gTried = false;
}
