// The monitors of the desktop as the X server reports them (RandR monitors).
#pragma once

#include <cstdint>

constexpr int32_t kOsMonitorNameLength = 32;

// One display adapter output: its name and whether the desktop uses it with readable settings.
struct OsDisplayAdapter {
  char name[kOsMonitorNameLength];
  bool attachedToDesktop;
  bool hasSettings;
};

// One monitor: the adapter it belongs to and its rectangle on the virtual screen.
struct OsMonitor {
  char name[kOsMonitorNameLength];
  int32_t left, top, right, bottom;
};

// Fills at most capacity entries of each list with the active monitors; every active monitor is an
// attached adapter with settings. Returns the number written; 0 without a display.
int32_t QueryOsMonitors(OsDisplayAdapter* adapters, OsMonitor* monitors, int32_t capacity);
