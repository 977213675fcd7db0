// Pictures shown in windows this process made: an RGBA image (row 0 at the top) put into the window
// from its top-left corner, clipped to the window, over a connection to the X server of its own so
// that a render thread may present while the main thread handles the window's events.
#pragma once

#include <cstdint>

#include "platform/window/os_window.h"

// False without a display, for a window not made here, or when the image cannot be made.
bool PresentOsWindowImage(OsWindow window, const uint8_t* rgba, int32_t width, int32_t height);
// Closes the presenting connection (after the last present).
void CloseOsWindowPresenter();
