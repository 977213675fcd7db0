// Fills the device layer's factory slots of the back-ends linked into the program.
#pragma once

#include <cstdint>

#include "platform/window/os_window.h"

void InstallBackendDevices();

// The Direct3D 9 part of a screen-mode change: the device reset (or made) for a back buffer of the
// window's size, the frame rendered at width x height; results receives the colour, display and
// depth bytes and the sample count. False without a Direct3D 9 device or when the reset fails.
bool SetD3D9ScreenMode(OsWindow window, int32_t windowWidth, int32_t windowHeight, int32_t width, int32_t height,
                       int32_t refreshRate, bool exclusive, int32_t vsyncCount, int32_t samples, int32_t results[4]);
