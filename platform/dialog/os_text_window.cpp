/*
 * Draws lines of text in a plain Xlib window and turns X events into key presses. Each window has
 * its own display connection, opened with it and closed last. Drawing stores a copy of the lines,
 * so Redraw can paint them again when the server reports the window exposed. Exposure is handled
 * only inside the key wait, so a caller has to keep calling that for the window to be repainted.
 */
#include "platform/dialog/os_text_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <cstring>

struct OsTextWindow {
  Display* display = nullptr;
  Window window = 0;
  GC gc = nullptr;
  XFontStruct* font = nullptr;
  Atom deleteMessage = 0;
  std::vector<std::string> lines;
  int32_t highlighted = -1;
  int32_t width = 0, height = 0;
};

namespace {

void Redraw(OsTextWindow* window) {
  Display* display = window->display;
  const int screen = DefaultScreen(display);
  const unsigned long black = BlackPixel(display, screen), white = WhitePixel(display, screen);
  XSetForeground(display, window->gc, white);
  XFillRectangle(display, window->window, window->gc, 0, 0, window->width, window->height);
  const int lineHeight = window->font != nullptr ? window->font->ascent + window->font->descent + 4 : 16;
  const int ascent = window->font != nullptr ? window->font->ascent : 12;
  for (size_t i = 0; i < window->lines.size(); ++i) {
    const int top = 8 + static_cast<int>(i) * lineHeight;
    const bool inverted = static_cast<int32_t>(i) == window->highlighted;
    if (inverted) {
      XSetForeground(display, window->gc, black);
      XFillRectangle(display, window->window, window->gc, 4, top, window->width - 8, lineHeight);
    }
    XSetForeground(display, window->gc, inverted ? white : black);
    const std::string& line = window->lines[i];
    XDrawString(display, window->window, window->gc, 10, top + ascent + 2, line.c_str(), static_cast<int>(line.size()));
  }
  XFlush(display);
}

}  // namespace

OsTextWindow* OsOpenTextWindow(const char* title, int32_t width, int32_t height) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  OsTextWindow* window = new OsTextWindow();
  window->display = display;
  window->width = width;
  window->height = height;
  const int screen = DefaultScreen(display);
  window->window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 1,
                                       BlackPixel(display, screen), WhitePixel(display, screen));
  XStoreName(display, window->window, title);
  XSelectInput(display, window->window, ExposureMask | KeyPressMask | StructureNotifyMask);
  window->deleteMessage = XInternAtom(display, "WM_DELETE_WINDOW", False);
  // Asks the window manager to send a message when the user closes the window, instead of cutting
  // the connection.
  XSetWMProtocols(display, window->window, &window->deleteMessage, 1);
  window->gc = XCreateGC(display, window->window, 0, nullptr);
  window->font = XLoadQueryFont(display, "fixed");
  if (window->font != nullptr) XSetFont(display, window->gc, window->font->fid);
  XMapRaised(display, window->window);
  // Keys go to the dialog at once, with or without a window manager.
  for (XEvent event;;) {
    // Takes only structure events, leaving Expose and key events queued for the key wait. Focusing
    // a window that is not yet viewable is an X error, hence the wait for MapNotify.
    XWindowEvent(display, window->window, StructureNotifyMask, &event);
    if (event.type == MapNotify) break;
  }
  XSetInputFocus(display, window->window, RevertToParent, CurrentTime);
  XFlush(display);
  return window;
}

void OsFocusTextWindow(OsTextWindow* window) {
  if (window == nullptr) return;
  XRaiseWindow(window->display, window->window);
  XSetInputFocus(window->display, window->window, RevertToParent, CurrentTime);
  XFlush(window->display);
}

void OsCloseTextWindow(OsTextWindow* window) {
  if (window == nullptr) return;
  // The resources go first, while the connection they belong to is still open.
  if (window->font != nullptr) XFreeFont(window->display, window->font);
  XFreeGC(window->display, window->gc);
  XDestroyWindow(window->display, window->window);
  XCloseDisplay(window->display);
  delete window;
}

void OsDrawTextLines(OsTextWindow* window, const std::vector<std::string>& lines, int32_t highlighted) {
  window->lines = lines;
  window->highlighted = highlighted;
  Redraw(window);
}

bool OsWaitForTextWindowKey(OsTextWindow* window, int32_t timeoutMs, uint32_t* keysym) {
  Display* display = window->display;
  for (;;) {
    // Xlib may already hold events in its own queue, which poll cannot see on the socket, so the
    // queue is emptied before sleeping.
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      // count tells how many Expose events still follow; one full redraw at the last is enough.
      if (event.type == Expose && event.xexpose.count == 0) Redraw(window);
      if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == window->deleteMessage) {
        *keysym = XK_Escape;
        return true;
      }
      if (event.type == KeyPress) {
        // Index 0 is the unshifted symbol: Shift with A reads as a.
        KeySym symbol = XLookupKeysym(&event.xkey, 0);
        if (symbol == NoSymbol) continue;
        *keysym = static_cast<uint32_t>(symbol);
        return true;
      }
    }
    pollfd descriptor = {ConnectionNumber(display), POLLIN, 0};
    if (poll(&descriptor, 1, timeoutMs) <= 0) return false;
  }
}

bool OsIsModifierKeyHeld() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  char keys[32];
  XQueryKeymap(display, keys);
  bool held = false;
  for (KeySym symbol : {XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Control_R, XK_Alt_L, XK_Alt_R}) {
    KeyCode code = XKeysymToKeycode(display, symbol);
    // The 32 bytes hold one bit per keycode: 50 is byte 6, bit 2. Code 0 means no key carries the
    // symbol.
    if (code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0) held = true;
  }
  XCloseDisplay(display);
  return held;
}
