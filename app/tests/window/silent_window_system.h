// A window system for tests where every call succeeds and the one window takes the size it is
// placed at (800 x 600 until then).
#pragma once

#include "app/window/window_screen_state.h"

const WindowSystemOps& GetSilentWindowOps();
// Back to 800 x 600.
void ResetSilentWindow();
