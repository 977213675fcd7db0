/*
 * Converts an RGBA image texel by texel into the pixel layout of the window's visual and sends it
 * to the X server in one request. The mutex is held from before the connection is looked up until
 * the server has answered, so presenting and closing cannot overlap. The connection opens on the
 * first present that gets past the argument checks and is reused until it is closed.
 */
#include "platform/window/os_window_presenter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/window/os_display.h"

namespace {

std::mutex gLock;  // the connection is used by one thread at a time
Display* gConnection = nullptr;
// Set even when opening fails, so later presents fail at once instead of retrying;
// CloseOsWindowPresenter clears it.
bool gTried = false;

// Call with gLock held: it reads and writes the shared state without locking.
Display* Connection() {
  if (!gTried) {
    gTried = true;
    // The process's own connection comes first: it installs the error handler that reports
    // protocol errors instead of ending the program.
    if (GetOsDisplay() != nullptr) gConnection = XOpenDisplay(nullptr);
  }
  return gConnection;
}

// The pixel value of an 8-bit channel under a visual's mask.
unsigned long Place(uint8_t value, unsigned long mask) {
  // __builtin_ctzl is undefined for zero, so an empty mask must leave here.
  if (mask == 0) return 0;
  const int shift = __builtin_ctzl(mask);
  const int bits = __builtin_popcountl(mask);
  // Narrow channels keep the top bits: 200 under mask 0xF800 (5 bits, shift 11) gives 200 >> 3 =
  // 25, placed as 0xC800.
  const unsigned long scaled = bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8) : value >> (8 - bits);
  return (scaled << shift) & mask;
}

}  // namespace

bool PresentOsWindowImage(OsWindow window, const uint8_t* rgba, int32_t width, int32_t height) {
  if (rgba == nullptr || width <= 0 || height <= 0 || !IsOsWindowCreatedHere(window)) return false;
  std::lock_guard<std::mutex> hold(gLock);
  Display* display = Connection();
  if (display == nullptr) return false;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, static_cast<Window>(window), &attributes) == 0) return false;
  const int32_t w = std::min(width, attributes.width);
  const int32_t h = std::min(height, attributes.height);
  // Nothing to draw counts as success.
  if (w <= 0 || h <= 0) return true;
  auto* pixels = static_cast<char*>(std::malloc(static_cast<size_t>(w) * h * 4));
  if (pixels == nullptr) return false;
  XImage* image = XCreateImage(display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, 0,
                               pixels, static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
  if (image == nullptr) {
    std::free(pixels);
    return false;
  }
  for (int32_t y = 0; y < h; ++y) {
    // Rows step by the source width, not the clipped w: an 800-wide image in a 640-wide window
    // still advances 3200 bytes.
    const uint8_t* row = rgba + static_cast<size_t>(y) * width * 4;
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* texel = row + static_cast<size_t>(x) * 4;
      XPutPixel(image, x, y,
                Place(texel[0], image->red_mask) | Place(texel[1], image->green_mask) |
                    Place(texel[2], image->blue_mask));
    }
  }
  GC gc = XCreateGC(display, static_cast<Window>(window), 0, nullptr);
  XPutImage(display, static_cast<Window>(window), gc, image, 0, 0, 0, 0, static_cast<unsigned>(w),
            static_cast<unsigned>(h));
  XFreeGC(display, gc);
  XDestroyImage(image);  // frees the pixels too
  XSync(display, False);
  return true;
}

void CloseOsWindowPresenter() {
  std::lock_guard<std::mutex> hold(gLock);
  if (gConnection != nullptr) XCloseDisplay(gConnection);
  gConnection = nullptr;
  gTried = false;
}
