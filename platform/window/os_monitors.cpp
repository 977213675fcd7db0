/*
 * Asks RandR for the active monitors and writes each to the same index of both output arrays, so
 * adapter i and monitor i describe one output. Where the monitor list is not available, the
 * default screen stands in as a single monitor at the origin. With no display or no capacity,
 * neither array is touched.
 */
#include "platform/window/os_monitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>

#include "platform/window/os_display.h"

namespace {
void CopyName(char* target, const char* source) {
  // strncpy writes no terminator when the source fills the limit, hence the explicit one below: a
  // 40-character name keeps its first 31.
  std::strncpy(target, source != nullptr ? source : "", kOsMonitorNameLength - 1);
  target[kOsMonitorNameLength - 1] = '\0';
}
}  // namespace

int32_t QueryOsMonitors(OsDisplayAdapter* adapters, OsMonitor* monitors, int32_t capacity) {
  Display* display = static_cast<Display*>(GetOsDisplay());
  if (display == nullptr || capacity <= 0) return 0;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  // RandR 1.5 brought XRRGetMonitors: it gives 1 * 100 + 5 = 105 and passes, while 1.4 gives 104.
  if (!XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor) ||
      major * 100 + minor < 105) {
    // No monitor list: the whole screen is one monitor.
    Screen* screen = DefaultScreenOfDisplay(display);
    CopyName(adapters[0].name, "screen");
    adapters[0].attachedToDesktop = adapters[0].hasSettings = true;
    monitors[0] = {{}, 0, 0, WidthOfScreen(screen), HeightOfScreen(screen)};
    CopyName(monitors[0].name, "screen");
    return 1;
  }
  int count = 0;
  XRRMonitorInfo* list = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
  int32_t written = 0;
  for (int i = 0; i < count && written < capacity; ++i) {
    char* name = XGetAtomName(display, list[i].name);
    CopyName(adapters[written].name, name);
    CopyName(monitors[written].name, name);
    if (name != nullptr) XFree(name);
    adapters[written].attachedToDesktop = true;
    adapters[written].hasSettings = true;
    monitors[written].left = list[i].x;
    monitors[written].top = list[i].y;
    // Right and bottom are exclusive: a monitor 1920 wide at x 1920 ends at 3840.
    monitors[written].right = list[i].x + list[i].width;
    monitors[written].bottom = list[i].y + list[i].height;
    ++written;
  }
  if (list != nullptr) XRRFreeMonitors(list);
  return written;
}
