/*
 * Connects windows to the X input method, so that typed keys can become composed text.
 * OpenOsInputMethod opens one method for the process, and CreateOsInputContext then ties a window
 * to one of a fixed set of slots. Events go to FilterOsInputEvent first, and key presses that it
 * does not consume go to LookupOsInputText for their text. While text is being composed, the
 * Preedit callbacks pass its state to the window's sink. The slots and the method are plain
 * globals without a lock.
 */
#include "platform/input_method/os_input_method.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <clocale>
#include <cstdlib>
#include <cwchar>

#include "platform/window/os_display.h"

namespace {

// The callbacks receive the address of this record as their data, so a record must stay where it
// is while its input context lives. A null context marks the slot as free.
struct Context {
  OsWindow window = 0;
  XIC context = nullptr;
  // Borrowed, so it must stay alive as long as the input context. Null means that the window gets
  // finished text only.
  const OsInputMethodSink* sink = nullptr;
  XIMCallback start{}, draw{}, done{}, caret{};
};

// The number of windows that can have input at once; CreateOsInputContext returns false for a
// ninth.
constexpr int kMaxContexts = 8;
XIM gMethod = nullptr;
Context gContexts[kMaxContexts];

Display* GetDisplay() { return static_cast<Display*>(GetOsDisplay()); }

Context* Find(OsWindow window) {
  for (Context& context : gContexts) {
    if (context.context != nullptr && context.window == window) return &context;
  }
  return nullptr;
}

int PreeditStart(XIC, XPointer data, XPointer) {
  const Context* context = reinterpret_cast<const Context*>(data);
  if (context->sink != nullptr && context->sink->preeditStart != nullptr) context->sink->preeditStart(context->window);
  return -1;  // no limit on the composition's length
}

void PreeditDone(XIC, XPointer data, XPointer) {
  const Context* context = reinterpret_cast<const Context*>(data);
  if (context->sink != nullptr && context->sink->preeditDone != nullptr) context->sink->preeditDone(context->window);
}

void PreeditDraw(XIC, XPointer data, XPointer callData) {
  const Context* context = reinterpret_cast<const Context*>(data);
  const auto* draw = reinterpret_cast<const XIMPreeditDrawCallbackStruct*>(callData);
  if (context->sink == nullptr || context->sink->preeditDraw == nullptr || draw == nullptr) return;
  // Starts empty because a draw call without text is valid: it deletes the range given by
  // chg_first and chg_length, and the sink then receives "".
  char utf8[1024] = "";
  if (draw->text != nullptr && draw->text->length > 0) {
    if (draw->text->encoding_is_wchar) {
      // Wide characters are the locale's; the multibyte form is UTF-8 in the UTF-8 locale we ask for.
      std::wcstombs(utf8, draw->text->string.wide_char, sizeof(utf8) - 1);
      utf8[sizeof(utf8) - 1] = '\0';
    } else if (draw->text->string.multi_byte != nullptr) {
      size_t n = 0;
      // Stops at the terminator or after 1023 bytes, which leaves the last byte for the '\0'.
      for (; draw->text->string.multi_byte[n] != '\0' && n + 1 < sizeof(utf8); ++n) {
        utf8[n] = draw->text->string.multi_byte[n];
      }
      utf8[n] = '\0';
    }
  }
  // The range and caret count characters of the composition, not bytes of utf8. The text replaces
  // just that range, so the sink has to keep the rest of the composition itself.
  context->sink->preeditDraw(context->window, draw->chg_first, draw->chg_length, utf8, draw->caret);
}

void PreeditCaret(XIC, XPointer, XPointer) {}  // the caret position comes with every draw

bool Supports(XIMStyle wanted) {
  XIMStyles* styles = nullptr;
  // XGetIMValues returns null on success and otherwise the name of the first value it could not
  // get. The style list belongs to the caller, hence the XFree.
  if (XGetIMValues(gMethod, XNQueryInputStyle, &styles, nullptr) != nullptr || styles == nullptr) return false;
  bool found = false;
  for (unsigned short n = 0; n < styles->count_styles; ++n) found = found || styles->supported_styles[n] == wanted;
  XFree(styles);
  return found;
}

}  // namespace

bool OpenOsInputMethod() {
  if (gMethod != nullptr) return true;
  Display* display = GetDisplay();
  if (display == nullptr) return false;
  // Composed text travels in the locale's multibyte form: ask for UTF-8 characters when the
  // program runs in the plain C locale.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  // The first letter covers the names "C" and "POSIX". A locale the program has already chosen is
  // left alone.
  if (current == nullptr || current[0] == 'C' || current[0] == 'P') std::setlocale(LC_CTYPE, "C.UTF-8");
  if (!XSupportsLocale()) std::setlocale(LC_CTYPE, "C");
  // The empty string takes the modifiers from the XMODIFIERS environment variable. It has to come
  // before XOpenIM, which uses them to find the server.
  XSetLocaleModifiers("");
  gMethod = XOpenIM(display, nullptr, nullptr, nullptr);
  if (gMethod == nullptr) {
    // The server named by the environment is not there: the built-in method still commits text.
    XSetLocaleModifiers("@im=none");
    gMethod = XOpenIM(display, nullptr, nullptr, nullptr);
  }
  return gMethod != nullptr;
}

void CloseOsInputMethod() {
  // Input contexts belong to the method, so they are destroyed while it is still open. This also
  // frees their slots for use after a later open.
  for (Context& context : gContexts) {
    if (context.context != nullptr) DestroyOsInputContext(context.window);
  }
  if (gMethod != nullptr) XCloseIM(gMethod);
  gMethod = nullptr;
}

bool CreateOsInputContext(OsWindow window, const OsInputMethodSink* sink, bool* composes) {
  *composes = false;
  if (gMethod == nullptr || window == 0) return false;
  // A window that already has a context keeps it along with its first sink; the sink passed now is
  // ignored.
  if (Context* existing = Find(window)) {
    *composes = existing->sink != nullptr;
    return true;
  }
  Context* slot = nullptr;
  for (Context& context : gContexts) {
    if (context.context == nullptr && slot == nullptr) slot = &context;
  }
  if (slot == nullptr) return false;
  *slot = Context();
  slot->window = window;
  const Window handle = static_cast<Window>(window);
  const XIMStyle callbacks = XIMPreeditCallbacks | XIMStatusNothing;
  // Composing in the window needs both a sink and a method that offers the callback style.
  // Otherwise the commit-only context further down is made.
  if (sink != nullptr && Supports(callbacks)) {
    slot->sink = sink;
    XPointer self = reinterpret_cast<XPointer>(slot);
    slot->start = {self, reinterpret_cast<XIMProc>(reinterpret_cast<void (*)()>(&PreeditStart))};
    slot->draw = {self, reinterpret_cast<XIMProc>(&PreeditDraw)};
    slot->done = {self, reinterpret_cast<XIMProc>(&PreeditDone)};
    slot->caret = {self, reinterpret_cast<XIMProc>(&PreeditCaret)};
    XVaNestedList preedit =
        XVaCreateNestedList(0, XNPreeditStartCallback, &slot->start, XNPreeditDrawCallback, &slot->draw,
                            XNPreeditDoneCallback, &slot->done, XNPreeditCaretCallback, &slot->caret, nullptr);
    slot->context = XCreateIC(gMethod, XNInputStyle, callbacks, XNClientWindow, handle, XNFocusWindow, handle,
                              XNPreeditAttributes, preedit, nullptr);
    XFree(preedit);
    // Clearing the sink makes the fallback count as commit-only, so the composes result ends up
    // false.
    if (slot->context == nullptr) slot->sink = nullptr;
  }
  if (slot->context == nullptr) {
    // Commit-only input: the server composes out of sight and hands over finished text.
    slot->context = XCreateIC(gMethod, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, handle,
                              XNFocusWindow, handle, nullptr);
  }
  if (slot->context == nullptr) {
    *slot = Context();
    return false;
  }
  // The server may need events of its own on the window besides the keys.
  unsigned long filterMask = 0;
  XGetICValues(slot->context, XNFilterEvents, &filterMask, nullptr);
  Display* display = GetDisplay();
  XWindowAttributes attributes = {};
  // XSelectInput replaces this client's whole event mask for the window. The present mask is
  // therefore read and merged in; without it the window would lose the events selected earlier.
  if (display != nullptr && XGetWindowAttributes(display, handle, &attributes)) {
    XSelectInput(display, handle,
                 attributes.your_event_mask | static_cast<long>(filterMask) | KeyPressMask | KeyReleaseMask);
  }
  *composes = slot->sink != nullptr;
  return true;
}

void DestroyOsInputContext(OsWindow window) {
  if (Context* context = Find(window)) {
    XDestroyIC(context->context);
    *context = Context();
  }
}

void FocusOsInputContext(OsWindow window, bool focused) {
  if (Context* context = Find(window)) {
    if (focused) {
      XSetICFocus(context->context);
    } else {
      XUnsetICFocus(context->context);
    }
  }
}

bool SetOsInputSpot(OsWindow window, int32_t x, int32_t y) {
  Context* context = Find(window);
  if (context == nullptr) return false;
  // X coordinates are 16 bits, so x and y must fit in a short. The spot is relative to the client
  // window.
  XPoint spot = {static_cast<short>(x), static_cast<short>(y)};
  XVaNestedList preedit = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
  const char* failed = XSetICValues(context->context, XNPreeditAttributes, preedit, nullptr);
  XFree(preedit);
  return failed == nullptr;
}

void ResetOsInputContext(OsWindow window) {
  if (Context* context = Find(window)) {
    // The reset hands back text that was not committed yet. It is dropped here, but the buffer is
    // the caller's to free.
    if (char* left = Xutf8ResetIC(context->context)) XFree(left);
  }
}

bool FilterOsInputEvent(void* event) {
  if (gMethod == nullptr || event == nullptr) return false;
  if (static_cast<XEvent*>(event)->xany.display != GetDisplay()) return false;  // not one of ours
  // True means that the input method consumed the event and the caller must not process it
  // further. Key events have to pass here before the lookup, or composition never sees them.
  return XFilterEvent(static_cast<XEvent*>(event), None) == True;
}

int32_t LookupOsInputText(void* keyEvent, char* buffer, int32_t size, uint32_t* keysym) {
  auto* key = static_cast<XKeyPressedEvent*>(keyEvent);
  *keysym = 0;
  // The result -1 means that no lookup took place, and 0 that the key gave no text. keysym is
  // written before these checks, so it must not be null.
  if (key == nullptr || buffer == nullptr || size <= 0 || key->display != GetDisplay()) return -1;
  buffer[0] = '\0';
  Context* context = Find(key->window);
  if (context == nullptr) return -1;
  KeySym symbol = NoSymbol;
  Status status = 0;
  // One byte is held back for the terminator, so with size 32 at most 31 bytes of text fit.
  int length = Xutf8LookupString(context->context, key, buffer, size - 1, &symbol, &status);
  // On overflow the buffer holds no usable text, and with the other two statuses nothing was
  // written to it, so the length is forced to 0.
  if (status == XBufferOverflow || status == XLookupNone || status == XLookupKeySym) length = 0;
  // The symbol is valid only with these two statuses. A plain "a" reported as XLookupBoth returns
  // 1 with keysym 0x61, while text committed by the method alone leaves keysym 0.
  if (status == XLookupKeySym || status == XLookupBoth) *keysym = static_cast<uint32_t>(symbol);
  if (length < 0) length = 0;
  buffer[length] = '\0';
  return length;
}
