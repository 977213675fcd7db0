// The display modes of one monitor as the X server's RandR outputs list them, and the mode the
// monitor shows now. Refresh rates are whole hertz computed from each mode's timings. Every
// operation answers "absent" without a display or without RandR. Main thread only.
#pragma once

#include <cstdint>

struct OsDisplayModeInfo {
  int32_t width, height;
  int32_t refreshRate;   // Hz, rounded; 0 when the timings give none
  int32_t bitsPerPixel;  // of the screen's default visual
};

// Whole hertz from a mode's timings: dot clock / (horizontal total x vertical total), rounded; 0 for
// empty timings.
int32_t RefreshRateFromTimings(uint64_t dotClock, uint32_t horizontalTotal, uint32_t verticalTotal);

// The modes of the output behind the named monitor (a RandR monitor name; null or "" is the
// primary monitor), at most capacity of them. Returns the number written; 0 without a display.
int32_t QueryOsDisplayModes(const char* monitorName, OsDisplayModeInfo* modes, int32_t capacity);
// The mode the named monitor shows now; false without a display.
bool QueryOsCurrentDisplayMode(const char* monitorName, OsDisplayModeInfo* mode);
