// The pointer over the main window: holding it inside the window, moving it, and the screen's dots
// per inch. Every operation answers "absent" without a display. Main thread only.
#pragma once

#include <cstdint>

#include "platform/window/os_window.h"

// Grabs the pointer with the window as its confinement; false when the server refuses (another
// client holds a grab, or the window is not viewable).
bool ConfineOsPointer(OsWindow window);
void ReleaseOsPointer();
// Moves the pointer to (x, y) of the window's client area.
bool WarpOsPointer(OsWindow window, int32_t x, int32_t y);
// The pointer's position in the window's client area; false without a display or window.
bool QueryOsPointer(OsWindow window, int32_t* x, int32_t* y);
// QueryOsPointer's answer, asked of the server only when the pointer may have moved over the window
// since the last answer: an event arrived (raw motion of every pointer device reaches the program
// once EnableOsRawInput has run, so any device's motion is one), the program warped, grabbed or
// moved something, or kOsPointerMaxAgeMs passed (another client's warp or a move of an ancestor
// window sends the program nothing). Without raw motion it asks every time.
bool ReadOsPointer(OsWindow window, int32_t* x, int32_t* y);
// The oldest answer ReadOsPointer gives without asking again.
constexpr uint64_t kOsPointerMaxAgeMs = 50;
// Something may have moved the pointer or a window under it: ReadOsPointer asks the server again.
void ForgetOsPointerPosition();
// The Xft.dpi resource, else the screen's physical size, else 96.
float GetOsScreenDpi();

// Keeps the screen saver and monitor power-saving from starting (true) or lets them follow the
// system setting again; false without a display or the screen-saver extension.
bool SuspendOsScreenSaver(bool suspend);
