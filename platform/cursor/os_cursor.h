// Mouse cursors over X11 and Xcursor: cursors made from RGBA images, the system arrow, and an
// invisible cursor that hides the pointer over the window. The window layer installs its display
// connection and window; without them no cursor can be made and showing one does nothing. Main
// thread only.
#pragma once

#include <cstdint>

// An X cursor id; 0 means none.
using OsCursorHandle = uintptr_t;

// The size of cursors made when no display is known.
constexpr int32_t kFallbackCursorSize = 32;

// RGBA pixels (bytes R, G, B, A; rows bottom-up, as textures store them) into Xcursor's pixels:
// 0xAARRGGBB with the colour premultiplied by alpha, rows top-down.
void ConvertRgbaToCursorPixels(const uint32_t* rgba, int32_t width, int32_t height, uint32_t* argb);

// display: the window layer's Display*; null forgets it (and frees the cursors made for it).
void SetCursorWindow(void* display, unsigned long window);

// A cursor from width x height RGBA pixels; the hotspot is kept inside the image. 0 on failure.
OsCursorHandle CreateOsCursor(const uint32_t* rgba, int32_t width, int32_t height, int32_t hotspotX,
                              int32_t hotspotY);
void DestroyOsCursor(OsCursorHandle cursor);
// The system arrow, made once per display; callers never destroy it.
OsCursorHandle GetSystemArrowCursor();
// Shows the cursor over the window; 0 shows the invisible cursor.
void ShowOsCursor(OsCursorHandle cursor);
// The size cursors are made in: the display's default cursor size.
void GetOsCursorSize(int32_t& width, int32_t& height);
