/*
 * Decides for each input event whether it goes on to the input layer; the main window's state is
 * read afresh for every emulated event, so nothing is cached between calls.
 */
#include "app/loop/message_filter.h"

#include "app/window/display_manager.h"
#include "app/window/window_screen_state.h"

bool IsDroppedPointerImitation(const OsInputEvent& event, const MainWindowArea& main) {
  // The zero check keeps an event without a window from matching an empty area.
  if (!event.emulated || main.window == 0 || event.window != main.window) return false;
  if (!main.hasCaption) return true;
  // The far edges are exclusive: at a client width of 800, x 799 is dropped and x 800 passes.
  return event.x >= 0 && event.y >= 0 && event.x < main.clientWidth && event.y < main.clientHeight;
}

MainWindowArea GetMainWindowArea() {
  MainWindowArea area;
  auto* display = dynamic_cast<DesktopDisplayManager*>(GetDisplayManager());
  if (display == nullptr || display->screen.window == 0 || display->screen.ops == nullptr) return area;
  const WindowSystemOps& ops = *display->screen.ops;
  area.window = display->screen.window;
  area.hasCaption = ops.getStyle != nullptr && (ops.getStyle(area.window) & kStyleCaption) == kStyleCaption;
  if (ops.getClientSize == nullptr || !ops.getClientSize(area.window, &area.clientWidth, &area.clientHeight)) {
    // With a zero size no point lies inside, so a captioned window then drops nothing.
    area.clientWidth = area.clientHeight = 0;
  }
  return area;
}

bool DispatchWindowMessage(const OsInputEvent& event) {
  // Only made-up events need the main window's state.
  return !event.emulated || !IsDroppedPointerImitation(event, GetMainWindowArea());
}

void InstallWindowMessageFilter(bool install) { SetOsInputEventGate(install ? &DispatchWindowMessage : nullptr); }
