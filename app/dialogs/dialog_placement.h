// Centring a window over its parent, or over the desktop when it has none.
#pragma once

#include <cstdint>

#include "platform/window/os_window.h"

// The top-left corner that centres a window of the given size over the reference rectangle; both
// halves divide signed and truncate toward zero, so a window larger than its reference sticks out
// by the same amount on both sides (the odd pixel to the far side).
void CenterRectOver(int32_t referenceX, int32_t referenceY, int32_t referenceWidth, int32_t referenceHeight,
                    int32_t width, int32_t height, int32_t* x, int32_t* y);
// Moves the window (keeping its size); false when a rectangle cannot be read.
// Entry point for dialogs made as plain windows: game's configuration dialog is a text window the platform layer
// places.
bool CenterWindow(OsWindow window);
