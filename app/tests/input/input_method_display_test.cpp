// The input method layer on a real X server. The virtual server runs no input method server, so
// this is the commit-only path: key presses come back as committed text and keysyms.
#include <gtest/gtest.h>

#include "app/input/input_config.h"
#include "app/input/input_event_queue.h"
#include "app/input/platform_input_method.h"
#include "app/input/ui_input_events.h"
#include "objects/interfaces/global_slots.h"
#include "platform/input_method/os_input_method.h"
#include "platform/window/os_display.h"
#include "platform/window/os_window.h"

// Last: its macros clash with the names above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// Counts the composition drawings. It must stay 0, since commit-only input has no unfinished text
// to show.
int gDraws = 0;
void Start(OsWindow) {}
void Draw(OsWindow, int32_t, int32_t, const char*, int32_t) { ++gDraws; }
void Done(OsWindow) {}
const OsInputMethodSink kSink = {&Start, &Draw, &Done};

// Builds the key press by hand instead of sending it through the server. The key code comes from
// the keyboard mapping of the symbol, while state carries the modifiers: XK_a with ShiftMask is
// the same key as XK_a alone, but looks up as "A".
XEvent MakeKeyPress(OsWindow window, KeySym symbol, unsigned state) {
  Display* display = static_cast<Display*>(GetOsDisplay());
  XEvent event = {};
  event.xkey.type = KeyPress;
  event.xkey.display = display;
  event.xkey.window = static_cast<Window>(window);
  event.xkey.root = DefaultRootWindow(display);
  event.xkey.keycode = XKeysymToKeycode(display, symbol);
  event.xkey.state = state;
  event.xkey.same_screen = True;
  return event;
}

TEST(InputMethodDisplay, KeyPressesCommitTextThatBecomesUserInterfaceEvents) {
  ASSERT_NE(GetOsDisplay(), nullptr);
  const OsWindow window = CreateOsWindow(0, 0, 64, 64, 0, 0, "input method");
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(OpenOsInputMethod());
  // Starts as true so that the false expected below must have been written by the call.
  bool composes = true;
  ASSERT_TRUE(CreateOsInputContext(window, &kSink, &composes));
  EXPECT_FALSE(composes);  // no server here: commit-only
  FocusOsInputContext(window, true);
  SetOsInputSpot(window, 10, 40);  // commit-only input may refuse it; it must do no harm

  InputConfig input(kMemoryTagDefault, 0);
  // Typed text reaches the configuration through this global slot. It points to a local object, so
  // it has to be emptied before the test returns.
  SetGlobalSlot(kSlotInputConfig, &input);
  // The queue is shared by the whole process, and events left by another test would upset the
  // exact sequence checked below.
  GetInputEventQueue().Clear();
  struct Case {
    KeySym symbol;
    unsigned state;
    const char* text;
    uint32_t keysym;
  };
  const Case cases[] = {{XK_a, 0, "a", XK_a}, {XK_a, ShiftMask, "A", XK_A}, {XK_Home, 0, "", XK_Home}};
  for (const Case& c : cases) {
    XEvent event = MakeKeyPress(window, c.symbol, c.state);
    ASSERT_FALSE(FilterOsInputEvent(&event));
    char text[32];
    uint32_t keysym = 0;
    const int32_t length = LookupOsInputText(&event.xkey, text, sizeof(text), &keysym);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(length, static_cast<int32_t>(std::char_traits<char>::length(c.text)));
    EXPECT_EQ(keysym, c.keysym);
    UiMessage key;
    key.kind = UiMessageKind::kKeyDown;
    key.keysym = keysym;
    // The key goes in before its text, which fixes the order of the events: first the key down,
    // then its characters.
    QueueInputEventFromMessage(window, key);
    CommitTypedText(window, text);
  }
  InputEvent event;
  // Each letter gives two events, a key code without a character and a character without a key
  // code. Home has no text and gives one, which makes five. Shift changes the character to 'A' but
  // not the key code, which stays 97.
  const uint16_t keyCodes[] = {97, 0, 97, 0, 278};
  const uint16_t characters[] = {0, 'a', 0, 'A', 0};
  for (int n = 0; n < 5; ++n) {
    ASSERT_TRUE(GetInputEventQueue().PopFront(event));
    EXPECT_EQ(event.type, 4);
    EXPECT_EQ(event.keyCode, keyCodes[n]);
    EXPECT_EQ(event.character, characters[n]);
  }
  EXPECT_STREQ(input.inputString.CStr(), "aA");
  EXPECT_EQ(gDraws, 0);

  char text[8];
  uint32_t keysym = 0;
  XEvent other = MakeKeyPress(window + 1, XK_a, 0);
  // A missing context gives -1, which differs from the 0 of a key that has a context but no text,
  // such as Home.
  EXPECT_EQ(LookupOsInputText(&other.xkey, text, sizeof(text), &keysym), -1);  // no context there

  SetGlobalSlot(kSlotInputConfig, nullptr);
  GetInputEventQueue().Clear();
  ResetOsInputContext(window);
  CloseOsInputMethod();
  // With the input method closed, setting the spot has to report failure although the window still
  // exists.
  EXPECT_FALSE(SetOsInputSpot(window, 0, 0));
  DestroyOsWindow(window);
}

TEST(InputMethodDisplay, KeyPressesThroughTheJoinGiveAKeyDownAndItsCharacters) {
  ASSERT_NE(GetOsDisplay(), nullptr);
  const OsWindow window = CreateOsWindow(0, 0, 64, 64, 0, 0, "joined input method");
  ASSERT_NE(window, 0u);
  InputConfig input(kMemoryTagDefault, 0);
  SetGlobalSlot(kSlotInputConfig, &input);
  GetInputEventQueue().Clear();
  // Opens the input method and gives the window its context in one call; the test does neither
  // itself.
  ASSERT_TRUE(AttachInputMethod(window));

  XEvent press = MakeKeyPress(window, XK_Home, 0);
  // The modifiers come from the argument, not from the X event: the Home press has state 0, yet
  // its queued event carries shift.
  EXPECT_TRUE(ProcessInputMethodEvent(&press, kInputModifierShift));
  press = MakeKeyPress(window, XK_a, ShiftMask);
  EXPECT_TRUE(ProcessInputMethodEvent(&press, kInputModifierShift));
  // A window without a context still gives its key and the plain text of it.
  const OsWindow other = CreateOsWindow(0, 0, 32, 32, 0, 0, "no context");
  press = MakeKeyPress(other, XK_b, 0);
  EXPECT_TRUE(ProcessInputMethodEvent(&press, 0));
  XEvent click = {};
  click.xbutton.type = ButtonPress;
  click.xbutton.window = static_cast<Window>(window);
  click.xbutton.button = 1;
  click.xbutton.display = static_cast<Display*>(GetOsDisplay());
  // False means the event was not used up here and its caller should handle it further, while key
  // presses return true.
  EXPECT_FALSE(ProcessInputMethodEvent(&click, 0));  // the click goes on to the window
  XEvent expose = {};
  expose.type = Expose;
  expose.xexpose.window = static_cast<Window>(window);
  expose.xexpose.display = nullptr;  // a record from nowhere is left alone
  EXPECT_FALSE(ProcessInputMethodEvent(&expose, 0));

  struct Expected {
    uint16_t keyCode, character;
    uint32_t modifiers;
  };
  // Only key events carry modifiers; the character events have 0. Home is also marked as a
  // function key. The last two rows come from the window without a context.
  const Expected expected[] = {{278, 0, kInputModifierShift | kInputModifierFunctionKey},
                               {97, 0, kInputModifierShift},
                               {0, 'A', 0},
                               {98, 0, 0},
                               {0, 'b', 0}};
  InputEvent event;
  for (const Expected& e : expected) {
    ASSERT_TRUE(GetInputEventQueue().PopFront(event));
    EXPECT_EQ(event.type, 4);
    EXPECT_EQ(event.keyCode, e.keyCode);
    EXPECT_EQ(event.character, e.character);
    EXPECT_EQ(event.modifiers, e.modifiers);
  }
  // Nothing is left after the five events, so the click and the expose queued nothing.
  EXPECT_FALSE(GetInputEventQueue().PopFront(event));
  EXPECT_STREQ(input.inputString.CStr(), "Ab");

  DetachInputMethod(window);
  CloseOsInputMethod();
  // Emptied while the configuration still exists, so the slot never points to a destroyed object.
  SetGlobalSlot(kSlotInputConfig, nullptr);
  GetInputEventQueue().Clear();
  DestroyOsWindow(other);
  DestroyOsWindow(window);
}

}  // namespace
