// What the application shell's display manager calls of the Direct3D 12 back-end: the screen mode
// and the window's new size for the main window's swap chain, and a window on a further display.
// Free of the Direct3D 12 declarations, so that code also holding another back-end's can call it.
#pragma once

#include <cstdint>

#include "platform/window/os_window.h"

// The four results are 4, 4, 4 and 0 (each may be null); false when the chain cannot be made or a
// surface texture failed (the display manager keeps its mode). secondSet doubles the surface pairs.
bool SetD3D12ScreenMode(OsWindow window, int32_t windowWidth, int32_t windowHeight, int32_t width, int32_t height,
                        int32_t refreshRate, bool fullScreen, bool secondSet, uint32_t syncInterval,
                        int32_t antiAliasing, int32_t* result0, int32_t* result1, int32_t* result2,
                        int32_t* result3);
bool ResizeD3D12WindowBuffers(int32_t width, int32_t height);
// The device's window on a further display; false when none can be opened there.
bool OpenD3D12DisplayWindow(int32_t displayIndex);
