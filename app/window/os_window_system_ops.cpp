// The style and placement rules over the window layer. X windows carry no style word, so the last
// style written for each window is kept here and turned into window-manager hints.
#include "app/window/window_screen_state.h"

namespace {

constexpr int kStyleSlots = 16;
struct StyleSlot {
  OsWindow window;
  uint32_t style;
  WindowZOrder order;
};
StyleSlot gStyles[kStyleSlots] = {};

StyleSlot* FindSlot(OsWindow window, bool create) {
  for (StyleSlot& slot : gStyles) {
    if (slot.window == window) return &slot;
  }
  if (!create) return nullptr;
  for (StyleSlot& slot : gStyles) {
    if (slot.window == 0) {
      slot = {window, kStyleFixedWindow, WindowZOrder::kNotTopmost};
      return &slot;
    }
  }
  return nullptr;
}

void ApplyHints(OsWindow window, const StyleSlot& slot) {
  const bool fullScreen = (slot.style & kStylePopup) != 0 && slot.order != WindowZOrder::kNotTopmost;
  SetOsWindowStyle(window, OsStyleFromWindowStyle(slot.style, fullScreen, slot.order == WindowZOrder::kTopmost));
}

const WindowSystemOps kOps = {
    [](OsWindow window) { return GetOsWindowParent(window); },
    [](OsWindow window) {
      const StyleSlot* slot = FindSlot(window, false);
      return slot != nullptr ? slot->style : kStyleFixedWindow;
    },
    [](OsWindow window, uint32_t style) {
      if (StyleSlot* slot = FindSlot(window, true)) {
        slot->style = style;
        ApplyHints(window, *slot);
      }
    },
    // The window manager draws its frame outside the client area and moves the window by it.
    [](uint32_t, int32_t extents[4]) { extents[0] = extents[1] = extents[2] = extents[3] = 0; },
    [](OsWindow window, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
      int32_t width = 0, height = 0;
      if (!GetOsWindowRect(window, left, top, &width, &height)) return false;
      *right = *left + width;
      *bottom = *top + height;
      return true;
    },
    [](OsWindow window, int32_t* width, int32_t* height) {
      int32_t x = 0, y = 0;
      return GetOsWindowRect(window, &x, &y, width, height);
    },
    [](OsWindow) { return true; },
    [](OsWindow window) { ShowOsWindow(window, true); },
    [](OsWindow window, WindowZOrder order, int32_t x, int32_t y, int32_t width, int32_t height, bool show) {
      if (!MoveResizeOsWindow(window, x, y, width, height)) return false;
      if (StyleSlot* slot = FindSlot(window, true)) {
        slot->order = order;
        ApplyHints(window, *slot);
      }
      return ShowOsWindow(window, show);
    },
    [](OsWindow) {},
    [](OsWindow window) { ShowOsWindow(window, true); },
};

}  // namespace

const WindowSystemOps& GetOsWindowSystemOps() { return kOps; }
