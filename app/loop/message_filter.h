// The filter in front of every input event the loops take from the queue: pointer events that the
// server made up from a touch are dropped over the main window, since the touch itself reaches the
// game as touch events and would otherwise arrive twice. Main thread only.
#pragma once

#include <cstdint>

#include "platform/window/os_window_input.h"

// What the filter knows of the main window.
struct MainWindowArea {
  OsWindow window = 0;
  bool hasCaption = false;
  int32_t clientWidth = 0, clientHeight = 0;
};

// True when the event is dropped: a made-up pointer event addressed to the main window, which either
// has no caption (then every such event is dropped) or holds the point in its client area.
bool IsDroppedPointerImitation(const OsInputEvent& event, const MainWindowArea& main);
// The main window of the display manager; window 0 when there is none.
MainWindowArea GetMainWindowArea();
// The gate: true when the event goes on to the input layer, false when it was dropped.
bool DispatchWindowMessage(const OsInputEvent& event);
// Puts the gate in front of the window layer's input events (or takes it away).
void InstallWindowMessageFilter(bool install);
