/*
 * Turns RGBA images into X cursors and shows them on one window. The display and window set by
 * SetCursorWindow are shared state, so that call comes before the others. The arrow and the
 * invisible cursor are made on first use, kept per display and freed when the display changes.
 */
#include "platform/cursor/os_cursor.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>

#include <cstring>

namespace {

Display* gDisplay = nullptr;
Window gWindow = 0;
Cursor gArrow = 0;
Cursor gInvisible = 0;

// Adding 127 rounds to the nearest value: 100 * 51 = 5100, plus 127 is 5227, and 5227 / 255 = 20.
uint32_t Premultiply(uint32_t channel, uint32_t alpha) { return (channel * alpha + 127) / 255; }

void FreeSharedCursors() {
  if (gDisplay != nullptr) {
    if (gArrow != 0) XFreeCursor(gDisplay, gArrow);
    if (gInvisible != 0) XFreeCursor(gDisplay, gInvisible);
  }
  // Zeroing the ids lets the next use make fresh cursors on the new display.
  gArrow = gInvisible = 0;
}

Cursor InvisibleCursor() {
  if (gInvisible == 0 && gDisplay != nullptr) {
    const uint32_t clear = 0;
    gInvisible = static_cast<Cursor>(CreateOsCursor(&clear, 1, 1, 0, 0));
  }
  return gInvisible;
}

}  // namespace

void ConvertRgbaToCursorPixels(const uint32_t* rgba, int32_t width, int32_t height, uint32_t* argb) {
  for (int32_t row = 0; row < height; ++row) {
    // The cast to size_t keeps row * width from overflowing 32 bits.
    const uint8_t* in = reinterpret_cast<const uint8_t*>(rgba + static_cast<size_t>(row) * width);
    uint32_t* out = argb + static_cast<size_t>(height - 1 - row) * width;
    for (int32_t x = 0; x < width; ++x, in += 4) {
      const uint32_t a = in[3];
      out[x] = (a << 24) | (Premultiply(in[0], a) << 16) | (Premultiply(in[1], a) << 8) | Premultiply(in[2], a);
    }
  }
}

void SetCursorWindow(void* display, unsigned long window) {
  // The free must run before gDisplay is replaced, and the old connection must still be open here.
  if (display != gDisplay) FreeSharedCursors();
  gDisplay = static_cast<Display*>(display);
  gWindow = display != nullptr ? window : 0;
}

OsCursorHandle CreateOsCursor(const uint32_t* rgba, int32_t width, int32_t height, int32_t hotspotX,
                              int32_t hotspotY) {
  if (gDisplay == nullptr || rgba == nullptr || width <= 0 || height <= 0) return 0;
  XcursorImage* image = XcursorImageCreate(width, height);
  if (image == nullptr) return 0;
  // X refuses a hotspot outside the image.
  image->xhot = static_cast<XcursorDim>(hotspotX < 0 ? 0 : hotspotX >= width ? width - 1 : hotspotX);
  image->yhot = static_cast<XcursorDim>(hotspotY < 0 ? 0 : hotspotY >= height ? height - 1 : hotspotY);
  ConvertRgbaToCursorPixels(rgba, width, height, image->pixels);
  const Cursor cursor = XcursorImageLoadCursor(gDisplay, image);
  XcursorImageDestroy(image);
  return cursor;
}

void DestroyOsCursor(OsCursorHandle cursor) {
  // The two shared cursors are skipped, since later calls still hand them out.
  if (gDisplay != nullptr && cursor != 0 && cursor != gArrow && cursor != gInvisible) {
    XFreeCursor(gDisplay, static_cast<Cursor>(cursor));
  }
}

OsCursorHandle GetSystemArrowCursor() {
  if (gArrow == 0 && gDisplay != nullptr) gArrow = XCreateFontCursor(gDisplay, XC_left_ptr);
  return gArrow;
}

void ShowOsCursor(OsCursorHandle cursor) {
  if (gDisplay == nullptr || gWindow == 0) return;
  const Cursor shown = cursor != 0 ? static_cast<Cursor>(cursor) : InvisibleCursor();
  XDefineCursor(gDisplay, gWindow, shown);
  // Xlib buffers requests; without the flush the pointer could keep its old shape until later
  // traffic.
  XFlush(gDisplay);
}

void GetOsCursorSize(int32_t& width, int32_t& height) {
  int size = gDisplay != nullptr ? XcursorGetDefaultSize(gDisplay) : 0;
  if (size <= 0) size = kFallbackCursorSize;
  width = height = size;
}
