/*
 * Creates, shapes and destroys X windows and turns their events into OsWindowEvent values. The
 * operations fetch the shared connection, answer with a failure value when there is none, and push
 * their requests out with a flush or a sync. Those that move, map, restyle or reparent a window
 * first drop the cached pointer position, because the window may shift under a still pointer.
 * Creation registers the id and destruction removes it, which decides whether the pointer and
 * input code accepts the window. PollOsWindowEvent offers each event to the input layer before
 * translating it.
 */
#include "platform/window/os_window.h"

#include <algorithm>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/window/os_display.h"
#include "platform/window/os_pointer.h"
#include "platform/window/os_window_input.h"

namespace {
Display* GetDisplay() { return static_cast<Display*>(GetOsDisplay()); }

// False has the server create an atom it does not know yet, so the name need not have been used by
// a window manager before.
Atom Intern(Display* display, const char* name) { return XInternAtom(display, name, False); }

// _NET_WM_STATE change message; action 1 adds, 0 removes.
void SendWindowState(Display* display, Window window, bool add, Atom state) {
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = Intern(display, "_NET_WM_STATE");
  event.xclient.format = 32;
  event.xclient.data.l[0] = add ? 1 : 0;
  event.xclient.data.l[1] = static_cast<long>(state);
  // Source indication 1 marks a normal application. l[2], the second state to change, stays 0
  // because each message carries one.
  event.xclient.data.l[3] = 1;
  // The message goes to the root window, where the window manager listens through these two masks;
  // it is the one to apply the state.
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}
}  // namespace

OsWindow CreateOsWindow(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t visualId, OsWindow parent,
                        const char* title) {
  Display* display = GetDisplay();
  if (display == nullptr || width <= 0 || height <= 0) return 0;
  // Clamped after the check for positive sides, so the casts to unsigned below see 1 to 32767.
  width = std::min(width, kOsWindowMaxSide);
  height = std::min(height, kOsWindowMaxSide);
  int screen = DefaultScreen(display);
  Visual* visual = DefaultVisual(display, screen);
  int depth = DefaultDepth(display, screen);
  if (visualId != 0) {
    XVisualInfo wanted = {};
    wanted.visualid = visualId;
    int count = 0;
    XVisualInfo* found = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
    // An unknown visual id ends the creation before any server resource has been made.
    if (found == nullptr || count == 0) return 0;
    visual = found->visual;
    depth = found->depth;
    XFree(found);
  }
  Window root = parent != 0 ? static_cast<Window>(parent) : RootWindow(display, screen);
  XSetWindowAttributes attributes = {};
  // The colormap must belong to the window's own visual. Inheriting the parent's would be a
  // BadMatch error when visualId names a different visual.
  attributes.colormap = XCreateColormap(display, RootWindow(display, screen), visual, AllocNone);
  // The mask decides what PollOsWindowEvent can see: StructureNotifyMask brings the configure,
  // map, unmap and destroy events, and the key, button, motion and crossing bits feed the input
  // layer.
  attributes.event_mask = StructureNotifyMask | FocusChangeMask | ExposureMask | PropertyChangeMask | KeyPressMask |
                          KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                          EnterWindowMask | LeaveWindowMask;
  // CWBorderPixel is given although the border is 0 wide: the default border is copied from the
  // parent, which fails when the depths differ.
  Window window = XCreateWindow(display, root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                depth, InputOutput, visual, CWColormap | CWEventMask | CWBorderPixel, &attributes);
  if (window == 0) return 0;
  // With this protocol announced, the close button arrives as a ClientMessage that
  // PollOsWindowEvent reports, and the program decides whether to close.
  Atom deleteWindow = Intern(display, "WM_DELETE_WINDOW");
  XSetWMProtocols(display, window, &deleteWindow, 1);
  if (title != nullptr) XStoreName(display, window, title);
  XFlush(display);
  NoteOsWindowCreated(window);
  return window;
}

void DestroyOsWindow(OsWindow window) {
  ForgetOsPointerPosition();
  Display* display = GetDisplay();
  if (display == nullptr || window == 0) return;
  // Taken off the list before the request goes out, so that pointer and input calls stop naming
  // the id before the server drops it.
  NoteOsWindowDestroyed(window);
  XDestroyWindow(display, static_cast<Window>(window));
  XFlush(display);
}

bool ShowOsWindow(OsWindow window, bool visible) {
  ForgetOsPointerPosition();
  Display* display = GetDisplay();
  if (display == nullptr || window == 0) return false;
  if (visible) {
    XMapRaised(display, static_cast<Window>(window));
  } else {
    XUnmapWindow(display, static_cast<Window>(window));
  }
  XFlush(display);
  return true;
}

bool MinimiseOsWindow(OsWindow window) {
  ForgetOsPointerPosition();
  Display* display = GetDisplay();
  if (display == nullptr || window == 0) return false;
  // Success means only that the request was sent; the window manager decides whether the window is
  // iconified.
  const bool done = XIconifyWindow(display, static_cast<Window>(window), DefaultScreen(display)) != 0;
  XFlush(display);
  return done;
}

bool MoveResizeOsWindow(OsWindow window, int32_t x, int32_t y, int32_t width, int32_t height) {
  ForgetOsPointerPosition();
  Display* display = GetDisplay();
  if (display == nullptr || window == 0 || width <= 0 || height <= 0) return false;
  width = std::min(width, kOsWindowMaxSide);
  height = std::min(height, kOsWindowMaxSide);
  // Positions travel as signed 16-bit values: an x of 70000 is held at 32767 instead of wrapping.
  x = std::clamp(x, -kOsWindowMaxSide, kOsWindowMaxSide);
  y = std::clamp(y, -kOsWindowMaxSide, kOsWindowMaxSide);
  XMoveResizeWindow(display, static_cast<Window>(window), x, y, static_cast<unsigned>(width),
                    static_cast<unsigned>(height));
  // Wait until the server has the new size: a context made or a frame drawn right after would
  // otherwise still find the old drawable.
  XSync(display, False);
  return true;
}

bool SetOsWindowStyle(OsWindow window, uint32_t style) {
  ForgetOsPointerPosition();
  Display* display = GetDisplay();
  if (display == nullptr || window == 0) return false;
  Window handle = static_cast<Window>(window);
  // Motif hints: flags (decorations and functions given), functions, decorations, input mode, status.
  long hints[5] = {2 | 1, 0, 0, 0, 0};
  // Full screen wins over the caption: style 0x5 has both bits and still gives false.
  const bool caption = (style & kOsStyleCaption) != 0 && (style & kOsStyleFullScreen) == 0;
  // Functions: move 0x4, minimise 0x8 and close 0x20 make 0x2C; a resizable window adds resize 0x2
  // and maximise 0x10 for 0x3E. Without a caption only close is left.
  hints[1] = caption ? (0x4 | 0x8 | 0x20 | ((style & kOsStyleResizable) ? 0x2 | 0x10 : 0)) : 0x20;
  // Decorations: border, title, menu and minimise button make 0x3A; resize handles 0x4 and the
  // maximise button 0x40 bring it to 0x7E.
  hints[2] = caption ? (0x2 | 0x8 | 0x10 | 0x20 | ((style & kOsStyleResizable) ? 0x4 | 0x40 : 0)) : 0;
  Atom motif = Intern(display, "_MOTIF_WM_HINTS");
  // Xlib takes format 32 data as an array of long even where long has 64 bits, which is why hints
  // is not an int32_t array.
  XChangeProperty(display, handle, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
  if ((style & kOsStyleResizable) == 0) {
    // A fixed-size window: the size hints pin it to its current size.
    int32_t x = 0, y = 0, width = 0, height = 0;
    // The size is read back from the server, so it reflects the requests sent before. When the
    // query fails, the earlier hints stay.
    if (GetOsWindowRect(window, &x, &y, &width, &height)) {
      XSizeHints size = {};
      size.flags = PMinSize | PMaxSize;
      size.min_width = size.max_width = width;
      size.min_height = size.max_height = height;
      XSetWMNormalHints(display, handle, &size);
    }
  } else {
    // Empty flags withdraw an earlier pin, so the border can be dragged again.
    XSizeHints size = {};
    XSetWMNormalHints(display, handle, &size);
  }
  // Both states are sent on each call, as add or remove, so clearing a style bit also undoes the
  // state it had set.
  SendWindowState(display, handle, (style & kOsStyleFullScreen) != 0, Intern(display, "_NET_WM_STATE_FULLSCREEN"));
  SendWindowState(display, handle, (style & kOsStyleAbove) != 0, Intern(display, "_NET_WM_STATE_ABOVE"));
  XFlush(display);
  return true;
}

bool ReparentOsWindow(OsWindow window, OsWindow parent) {
  ForgetOsPointerPosition();
  Display* display = GetDisplay();
  if (display == nullptr || window == 0 || parent == 0) return false;
  XReparentWindow(display, static_cast<Window>(window), static_cast<Window>(parent), 0, 0);
  XFlush(display);
  return true;
}

OsWindow GetOsWindowParent(OsWindow window) {
  Display* display = GetDisplay();
  if (display == nullptr || window == 0) return 0;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, static_cast<Window>(window), &root, &parent, &children, &count)) return 0;
  if (children != nullptr) XFree(children);
  // A parent of 0 stands for the root, as in CreateOsWindow. A window manager that wraps the
  // window in a frame makes that frame the parent, and its id is returned.
  return parent == root ? 0 : parent;
}

bool GetOsWindowRect(OsWindow window, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  Display* display = GetDisplay();
  if (display == nullptr || window == 0) return false;
  XWindowAttributes attributes = {};
  if (!XGetWindowAttributes(display, static_cast<Window>(window), &attributes)) return false;
  Window child = 0;
  int rootX = 0, rootY = 0;
  // The attributes' own x and y are relative to the parent, possibly a window manager's frame.
  // Translating the window's (0, 0) gives its place on the root.
  XTranslateCoordinates(display, static_cast<Window>(window), attributes.root, 0, 0, &rootX, &rootY, &child);
  *x = rootX;
  *y = rootY;
  *width = attributes.width;
  *height = attributes.height;
  return true;
}

bool GetOsDesktopRect(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  Display* display = GetDisplay();
  if (display == nullptr) return false;
  const int screen = DefaultScreen(display);
  *x = 0;
  *y = 0;
  *width = DisplayWidth(display, screen);
  *height = DisplayHeight(display, screen);
  return true;
}

bool PollOsWindowEvent(OsWindowEvent* out) {
  Display* display = GetDisplay();
  if (display == nullptr) return false;
  // XPending flushes the output and reads what has arrived, so XNextEvent does not block when the
  // count is above 0.
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    // Any event may be motion, a move of the window or a change of its parent.
    ForgetOsPointerPosition();
    // Keys, buttons, motion and touches go to the input layer; focus changes go there too and on.
    if (DispatchOsInputEvent(&event)) continue;
    *out = {OsWindowEventKind::kNone, event.xany.window, 0, 0, 0, 0};
    switch (event.type) {
      case ClientMessage:
        // The first long holds the protocol's atom. Other client messages are dropped and the loop
        // takes the next event.
        if (static_cast<Atom>(event.xclient.data.l[0]) == Intern(display, "WM_DELETE_WINDOW")) {
          out->kind = OsWindowEventKind::kCloseRequested;
          return true;
        }
        break;
      case ConfigureNotify:
        // A pure move is a ConfigureNotify too, so it is reported as kResized with an unchanged
        // size.
        out->kind = OsWindowEventKind::kResized;
        out->x = event.xconfigure.x;
        out->y = event.xconfigure.y;
        out->width = event.xconfigure.width;
        out->height = event.xconfigure.height;
        return true;
      // Focus events get this far because the input layer returns false for them, except for those
      // caused by a grab or ungrab, which it consumes.
      case FocusIn: out->kind = OsWindowEventKind::kFocusGained; return true;
      case FocusOut: out->kind = OsWindowEventKind::kFocusLost; return true;
      // ShowOsWindow(window, false) unmaps as well, so a plain hide is also reported as
      // kMinimised, and showing the window again as kRestored.
      case UnmapNotify: out->kind = OsWindowEventKind::kMinimised; return true;
      case MapNotify: out->kind = OsWindowEventKind::kRestored; return true;
      case Expose: out->kind = OsWindowEventKind::kExposed; return true;
      case DestroyNotify: out->kind = OsWindowEventKind::kDestroyed; return true;
      default: break;
    }
  }
  return false;
}

void FlushOsWindows() {
  // Waits until the server has processed all earlier requests; False keeps the queued events for
  // PollOsWindowEvent.
  if (Display* display = GetDisplay()) XSync(display, False);
}

bool ReadOsWindowPixel(OsWindow window, int32_t x, int32_t y, uint32_t* rgb) {
  Display* display = GetDisplay();
  if (display == nullptr || window == 0) return false;
  XSync(display, False);
  // The window must be viewable and the pixel inside it; otherwise the server answers with an
  // error and the image is null.
  XImage* image = XGetImage(display, static_cast<Window>(window), x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  // Each channel's mask gives its place in the pixel; the top 8 bits of a channel are kept.
  auto channel = [pixel](unsigned long mask) -> uint32_t {
    // __builtin_ctzl is undefined for 0, so an absent channel is answered before the shift.
    if (mask == 0) return 0;
    // In a 5-6-5 pixel the red mask 0xF800 has 11 trailing zeros and 5 bits: full red is 31 and
    // becomes 31 << 3 = 248. A 10-bit channel is shifted right by 2 instead.
    const unsigned long value = (pixel & mask) >> __builtin_ctzl(mask);
    const int bits = __builtin_popcountl(mask);
    return static_cast<uint32_t>(bits >= 8 ? value >> (bits - 8) : value << (8 - bits));
  };
  *rgb = channel(image->red_mask) << 16 | channel(image->green_mask) << 8 | channel(image->blue_mask);
  XDestroyImage(image);
  return true;
}
