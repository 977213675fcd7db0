// The process-wide table of the desktop's monitors: where each lies on the virtual screen, how large
// it is, and the additional displays game code has switched on. Built once at start-up from the
// window layer's lists (or from lists a test injects); main thread only.
#pragma once

#include <cstdint>

#include "platform/window/os_monitors.h"
#include "platform/window/os_window.h"

constexpr int32_t kMaximumMonitorCount = 8;
constexpr int32_t kMonitorDeviceNameLength = 32;

struct MonitorRecord {
  OsWindow window;  // the window shown on this display, or 0
  int32_t adapterIndex;
  int32_t displayIndex;
  int32_t width, height;                // full size of the monitor
  int32_t currentWidth, currentHeight;  // size the program uses on it
  int32_t left, top;                    // position on the virtual screen
  int32_t windowLeft, windowTop;        // position of the display's window
  int32_t refreshRate;                  // requested at activation; 0 = default
  char deviceName[kMonitorDeviceNameLength];
  uint8_t attached;
  uint8_t active;
  uint8_t primary;
  uint8_t padding;
};

// What activating an additional display needs from the display manager, the render device and the
// main window. Every entry may be null: a missing one answers "absent" (false / no main window).
struct DisplayActivationServices {
  bool (*enterMultiDisplayMode)();              // the display manager's multi-display switch
  OsWindow (*getMainWindow)();
  bool (*activateDisplayOutput)(int32_t displayIndex);  // the render device opens output on a display
  bool (*moveWindow)(OsWindow window, int32_t x, int32_t y, int32_t width, int32_t height, bool resize);
  void (*markFullScreen)(OsWindow window);
};
void SetDisplayActivationServices(const DisplayActivationServices& services);

// Builds the table from the adapters and monitors given (the layer's lists at start-up).
void BuildMonitorTable(const OsDisplayAdapter* adapters, int32_t adapterCount, const OsMonitor* monitors,
                       int32_t monitorCount);
// Builds the table from the window layer; true.
bool InitializeMonitorTable();

int32_t GetMonitorCount();
int32_t GetPrimaryMonitorIndex();
int32_t GetActivatedDisplayCount();
MonitorRecord* GetMonitorInfoByIndex(int32_t index);
bool IsDisplayActive(int32_t index);
void GetDisplaySystemSize(int32_t index, int32_t* width, int32_t* height);
void GetDisplayRenderingSize(int32_t index, int32_t* width, int32_t* height);
// The point has y counted upward from the bottom of display 0. Returns the display index under it
// and the point local to that display; 0 with the outputs untouched when no active display holds it.
int32_t FindDisplayAtPoint(int32_t x, int32_t y, int32_t* localX, int32_t* localY);
bool ActivateDisplay(int32_t index, int32_t width, int32_t height, int32_t refreshRate);
void SetDisplayParameters(int32_t index, int32_t width, int32_t height, int32_t x, int32_t y);
// The display-activation entry of renderers that cannot drive additional displays.
bool ReportDisplayActivationUnsupported();
