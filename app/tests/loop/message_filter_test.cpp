// The filter of pointer events made up from touches: which are dropped over the main window, and
// how the window layer reads the made-up flag off XInput2 device events.
#include "app/loop/message_filter.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace {

// Input events are built in memory, with no X display opened, and followed through three stages. A
// finished event and a window area go into the drop decision, an XInput2 device event goes through
// the decoder, and a core X press travels past the gate to the sink. The last test changes the
// installed sink and gate, so it undoes both before it ends.
constexpr OsWindow kMain = 0x400001;
constexpr OsWindow kOther = 0x500001;

OsInputEvent Pointer(OsWindow window, int32_t x, int32_t y, bool emulated) {
  OsInputEvent event;
  event.kind = OsInputEventKind::kButtonDown;
  event.button = 1;
  event.window = window;
  event.x = x;
  event.y = y;
  event.emulated = emulated;
  return event;
}

TEST(MessageFilter, MadeUpPointerEventsAreDroppedOnlyOverTheMainWindowsClientArea) {
  const MainWindowArea captioned{kMain, true, 640, 480};
  const MainWindowArea borderless{kMain, false, 640, 480};
  struct Case {
    const char* what;
    OsInputEvent event;
    // A reference, so the two areas above must outlive the table.
    const MainWindowArea& main;
    bool dropped;
  };
  // Client coordinates start at 0, so a 640 by 480 area ends at (639, 479) and x = 640 is already
  // outside. With the flag false the position no longer matters: (-30, 900) is dropped too, but
  // only for made-up events on the main window itself.
  const Case cases[] = {
      {"made up, inside the client area", Pointer(kMain, 10, 10, true), captioned, true},
      {"made up, last pixel of the client area", Pointer(kMain, 639, 479, true), captioned, true},
      {"made up, over the caption", Pointer(kMain, 20, -12, true), captioned, false},
      {"made up, right of the client area", Pointer(kMain, 640, 10, true), captioned, false},
      {"made up, over another window", Pointer(kOther, 10, 10, true), captioned, false},
      {"a real click inside the client area", Pointer(kMain, 10, 10, false), captioned, false},
      {"borderless, inside", Pointer(kMain, 10, 10, true), borderless, true},
      {"borderless, outside the client area", Pointer(kMain, -30, 900, true), borderless, true},
      {"borderless, another window", Pointer(kOther, 10, 10, true), borderless, false},
      {"borderless, a real click", Pointer(kMain, -30, 900, false), borderless, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDroppedPointerImitation(c.event, c.main), c.dropped) << c.what;
  // Without a main window nothing is dropped.
  EXPECT_FALSE(IsDroppedPointerImitation(Pointer(0, 10, 10, true), MainWindowArea{}));
  EXPECT_TRUE(DispatchWindowMessage(Pointer(kMain, 10, 10, true)));
}

TEST(MessageFilter, TheMadeUpFlagIsReadFromTouchImitationsButNotFromScrolling) {
  // One byte holds the bits of buttons 0 to 7. The device event only points at it, so a bit set
  // later in the test is seen by the next decode.
  unsigned char buttons[1] = {};
  XIDeviceEvent device{};
  device.event = kMain;
  // The fraction is cut off: 12.75 must come out as 12, where rounding would give 13.
  device.event_x = 12.75;
  device.event_y = 30.0;
  device.time = 777;
  device.buttons.mask = buttons;
  device.buttons.mask_len = sizeof buttons;
  device.mods.effective = ShiftMask;
  struct Case {
    int type;
    int detail;
    int flags;
    OsInputEventKind kind;
    bool emulated;
  };
  // Buttons 4 to 7 are the X wheel buttons, and the server sets the emulated flag on them for
  // smooth scrolling as well. The last two rows require the flag to be ignored there, or wheel
  // steps would be taken for touches.
  const Case cases[] = {
      {XI_ButtonPress, 1, XIPointerEmulated, OsInputEventKind::kButtonDown, true},
      {XI_ButtonRelease, 1, XIPointerEmulated, OsInputEventKind::kButtonUp, true},
      {XI_Motion, 0, XIPointerEmulated, OsInputEventKind::kMotion, true},
      {XI_ButtonPress, 1, 0, OsInputEventKind::kButtonDown, false},
      {XI_ButtonPress, 4, XIPointerEmulated, OsInputEventKind::kButtonDown, false},
      {XI_ButtonPress, 7, XIPointerEmulated, OsInputEventKind::kButtonDown, false},
  };
  for (const Case& c : cases) {
    device.detail = c.detail;
    device.flags = c.flags;
    // A fresh event for each row, so no value left by the previous decode can satisfy a check.
    OsInputEvent event;
    ASSERT_TRUE(DecodeOsPointerDeviceEvent(c.type, &device, &event));
    EXPECT_EQ(event.kind, c.kind);
    EXPECT_EQ(event.emulated, c.emulated) << c.type << " " << c.detail;
    EXPECT_EQ(event.window, kMain);
    EXPECT_EQ(event.x, 12);
    EXPECT_EQ(event.y, 30);
    EXPECT_EQ(event.timeMs, 777u);
    EXPECT_EQ(event.state & kOsModifierShift, kOsModifierShift);
  }
  // X reports the buttons as they were just before the event, so the release of button 1 still
  // carries its own held bit.
  XISetMask(buttons, 1);
  device.detail = 1;
  OsInputEvent held;
  ASSERT_TRUE(DecodeOsPointerDeviceEvent(XI_ButtonRelease, &device, &held));
  EXPECT_EQ(held.state & kOsButtonLeftHeld, kOsButtonLeftHeld);
  EXPECT_FALSE(DecodeOsPointerDeviceEvent(XI_TouchBegin, &device, &held));
}

int gDelivered = 0;
void CountInput(const OsInputEvent&) { ++gDelivered; }
// False from a gate keeps the event from the sink.
bool RefuseAll(const OsInputEvent&) { return false; }

TEST(MessageFilter, TheGateStandsInFrontOfTheInputSink) {
  const OsWindowInputSink sink = {nullptr, &CountInput};
  SetOsWindowInputSink(&sink);
  XEvent press{};
  press.type = ButtonPress;
  press.xbutton.window = kMain;
  press.xbutton.button = 1;
  InstallWindowMessageFilter(true);
  EXPECT_TRUE(DispatchOsInputEvent(&press));
  EXPECT_EQ(gDelivered, 1);
  SetOsInputEventGate(&RefuseAll);
  // The result stays true for a refused event, so only the counter shows whether the sink was
  // reached.
  EXPECT_TRUE(DispatchOsInputEvent(&press));
  EXPECT_EQ(gDelivered, 1);
  // Uninstalling clears whichever gate is set, here RefuseAll, so the third press is delivered and
  // the count goes from 1 to 2.
  InstallWindowMessageFilter(false);
  EXPECT_TRUE(DispatchOsInputEvent(&press));
  EXPECT_EQ(gDelivered, 2);
  // The sink is a local of this test and must not stay registered after it.
  SetOsWindowInputSink(nullptr);
}

}  // namespace
