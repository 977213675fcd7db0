/*
 * Connects the system's input method with the user interface's composition rules, in both
 * directions. Composition callbacks are packed into events and dispatched to the rules, while a
 * table of services lets the rules reset the context, place the candidate window and ask for full
 * screen. X events pass through the input method's filter first; key presses it leaves alone
 * become a key-down event followed by their text.
 */
#include "app/input/platform_input_method.h"

#include "app/input/input_method.h"
#include "app/input/ui_input_events.h"
#include "app/window/display_manager.h"
#include "foundation/reporting/report.h"
#include "platform/input_method/os_input_method.h"

// Last: their macros clash with engine names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The handler's answer comes back through a pointer and starts at 0, so an event it leaves
// untouched counts as not handled.
int32_t Dispatch(OsWindow window, const InputMethodEvent& event) {
  int32_t handled = 0;
  HandleInputMethodEvent(window, event, &handled);
  return handled;
}

void OnPreeditStart(OsWindow window) {
  InputMethodEvent event;
  event.kind = InputMethodEventKind::kPreeditStart;
  Dispatch(window, event);
}

void OnPreeditDraw(OsWindow window, int32_t first, int32_t length, const char* text, int32_t caret) {
  InputMethodEvent event;
  event.kind = InputMethodEventKind::kPreeditDraw;
  event.first = first;
  event.length = length;
  event.text = text;
  event.caret = caret;
  Dispatch(window, event);
}

void OnPreeditDone(OsWindow window) {
  InputMethodEvent event;
  event.kind = InputMethodEventKind::kPreeditDone;
  Dispatch(window, event);
}

// Given out by address, as is kServices, so both have static lifetime.
const OsInputMethodSink kSink = {&OnPreeditStart, &OnPreeditDraw, &OnPreeditDone};

bool IsFullScreen() {
  const DisplayManager* display = GetDisplayManager();
  return display != nullptr && display->IsFullScreen();
}
void SetSpot(OsWindow window, int32_t x, int32_t y) { SetOsInputSpot(window, x, y); }
const InputMethodServices kServices = {&IsFullScreen, &ResetOsInputContext, &SetSpot};

}  // namespace

bool AttachInputMethod(OsWindow window) {
  bool composes = false;
  // The context is created only after the input method has opened. When either step fails, no
  // services are set and the window gets no focus call.
  if (!OpenOsInputMethod() || !CreateOsInputContext(window, &kSink, &composes)) {
    ReportMessage("No input method: keys give no composed text", 0, __FILE__, __LINE__, kReportLog, 0, 0, 0);
    return false;
  }
  SetInputMethodServices(&kServices);
  FocusOsInputContext(window, true);
  return true;
}

void DetachInputMethod(OsWindow window) {
  DestroyOsInputContext(window);
  // The services go before the state is reset, so the reset runs without kServices and its link to
  // the context just destroyed.
  SetInputMethodServices(nullptr);
  ResetInputMethodState();
}

bool ProcessInputMethodEvent(void* event, uint32_t modifiers) {
  if (event == nullptr) return false;
  XEvent* x = static_cast<XEvent*>(event);
  if (x->xany.display == nullptr) return false;  // not from a connection: nothing to read
  // Has to come before any reading of the event: a key the input method takes for its composition
  // must not also turn into a key-down event.
  if (FilterOsInputEvent(x)) return true;
  // X numbers the left, middle and right buttons 1 to 3 and reports the wheel as higher buttons,
  // so scrolling sends no button event to the composition.
  if (x->type == ButtonPress && x->xbutton.button >= 1 && x->xbutton.button <= 3) {
    InputMethodEvent click;
    click.kind = InputMethodEventKind::kButtonDown;
    Dispatch(x->xbutton.window, click);
    return false;  // the click itself goes on as usual
  }
  if (x->type != KeyPress) return false;
  char text[256];
  uint32_t keysym = 0;
  int32_t length = LookupOsInputText(&x->xkey, text, sizeof(text), &keysym);
  if (length < 0) {
    // No context for the window: the key is still a key, its text is the plain lookup's.
    KeySym symbol = NoSymbol;
    char latin1[32];
    const int count = XLookupString(&x->xkey, latin1, sizeof(latin1), &symbol, nullptr);
    // The plain lookup gives Latin-1: each byte is its own character.
    length = 0;
    // A byte such as 0xE9 becomes the two UTF-8 bytes C3 A9. At most 32 bytes come in, so 64 plus
    // the terminator fit in text.
    for (int n = 0; n < count; ++n) {
      length += static_cast<int32_t>(EncodeUtf8CodePoint(static_cast<unsigned char>(latin1[n]), text + length));
    }
    text[length] = '\0';
    keysym = static_cast<uint32_t>(symbol);
  }
  UiMessage key;
  key.kind = UiMessageKind::kKeyDown;
  key.keysym = keysym;
  key.modifiers = modifiers;
  // The key goes into the queue before its text is committed, and it is sent even when the press
  // produced no text.
  QueueInputEventFromMessage(x->xkey.window, key);
  CommitTypedText(x->xkey.window, text);
  return true;
}
