/*
 * A table of window callbacks over one shared size: the placement entry stores width and height,
 * and both rectangle queries read them back, whatever window id is passed. Style writes are
 * dropped, so the style read stays fixed-window. The size carries over between tests until
 * ResetSilentWindow runs.
 */
#include "app/tests/window/silent_window_system.h"

namespace {

int32_t gWidth = 800, gHeight = 600;

const WindowSystemOps kOps = {
    [](OsWindow) -> OsWindow { return 0; },
    [](OsWindow) { return kStyleFixedWindow; },
    [](OsWindow, uint32_t) {},
    [](uint32_t, int32_t extents[4]) { extents[0] = extents[1] = extents[2] = extents[3] = 0; },
    [](OsWindow, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
      *left = *top = 0, *right = gWidth, *bottom = gHeight;
      return true;
    },
    [](OsWindow, int32_t* width, int32_t* height) {
      *width = gWidth, *height = gHeight;
      return true;
    },
    [](OsWindow) { return true; },
    [](OsWindow) {},
    [](OsWindow, WindowZOrder, int32_t, int32_t, int32_t width, int32_t height, bool) {
      gWidth = width, gHeight = height;
      return true;
    },
    [](OsWindow) {},
    [](OsWindow) {},
};

}  // namespace

const WindowSystemOps& GetSilentWindowOps() { return kOps; }
void ResetSilentWindow() { gWidth = 800, gHeight = 600; }
