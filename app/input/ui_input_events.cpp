/*
 * Turns one UiMessage into one InputEvent and pushes it to the input event queue. BuildInputEvent
 * resets the event, hands it to the key or the pointer builder, and adds the held modifiers last;
 * a builder that returns early leaves the event at the ignored kind. Positions come from the input
 * manager's mousePosition, not from the message, so callers must store the new position before
 * they queue a pointer message. Pointer events also share a remembered position from which their
 * deltas are taken. Typed text takes a second path, as UTF-8 into the input manager's inputString.
 */
#include "app/input/ui_input_events.h"

#include "app/input/input_config.h"
#include "app/input/input_event_queue.h"
#include "app/input/keysym_key_codes.h"
#include "foundation/text/utf8_conversion.h"

namespace {

// Stands in until services are set, so gServices is never null and needs no check before a call.
int32_t NoScreenHeight() { return 0; }
const UiInputServices kNoServices = {&NoScreenHeight};
const UiInputServices* gServices = &kNoServices;

// The position of the previous mouse event, for the deltas of the next one.
float gPreviousX = 0.0f;
float gPreviousY = 0.0f;

// The bits the layer may report; the function-key bit is decided here.
constexpr uint32_t kHeldModifiers = kInputModifierShift | kInputModifierControl | kInputModifierAlt |
                                    kInputModifierCommand | kInputModifierCapsLock;

// Flips the bottom-up mouse position to top-down: with a screen height of 1080, a mouse y of 1000
// becomes 80. Without an input manager the event's position stays as it was.
void SetPosition(InputEvent& event) {
  if (const InputConfig* input = GetInputConfig()) {
    event.positionX = input->mousePosition.x;
    event.positionY = static_cast<float>(gServices->screenHeight()) - input->mousePosition.y;
  }
}

}  // namespace

// Chooses the sequence length by range, then spreads the bits six at a time over the trailing
// bytes. U+20AC takes the three-byte branch and gives E2 82 AC. No terminator is written, so
// callers must use the returned count.
size_t EncodeUtf8CodePoint(uint32_t codePoint, char* out) {
  if (codePoint < 0x80) {
    out[0] = static_cast<char>(codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
    out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 2;
  }
  // Must come before the three-byte branch, whose range includes the surrogates; otherwise half a
  // pair would be encoded as a character of its own.
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
  if (codePoint < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 3;
  }
  if (codePoint > 0x10FFFF) return 0;
  out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
  out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
  return 4;
}

namespace {

void AppendCodePoint(uint32_t codePoint) {
  InputConfig* input = GetInputConfig();
  char bytes[4];
  const size_t count = EncodeUtf8CodePoint(codePoint, bytes);
  if (input != nullptr && count > 0) input->inputString.Append(bytes, count);
}

void BuildPointerEvent(InputEvent& event, const UiMessage& message) {
  switch (message.kind) {
    case UiMessageKind::kPointerMove:
      if (message.heldButtons == 0) {
        event.type = kInputEventPointerMove;
        event.button = 0;
      } else {
        event.type = kInputEventPointerDrag;
        // Left wins over right, and middle adds 2: right alone gives 1, left with right 0, middle
        // alone 2, right with middle 3.
        event.button = (message.heldButtons & kUiHeldRight) && !(message.heldButtons & kUiHeldLeft) ? 1 : 0;
        if (message.heldButtons & kUiHeldMiddle) event.button += 2;
      }
      break;
    case UiMessageKind::kButtonDown:
    case UiMessageKind::kButtonUp:
    case UiMessageKind::kButtonDoubleClick:
      if (message.button < 0 || message.button > 2) return;  // stays ignored
      event.type = message.kind == UiMessageKind::kButtonUp ? kInputEventPointerUp : kInputEventPointerDown;
      event.button = message.button;
      event.clickCount = message.kind == UiMessageKind::kButtonDoubleClick ? 2 : 1;
      break;
    case UiMessageKind::kWheel:
      event.type = kInputEventScroll;
      // The vertical sign is turned round: one notch away from the player gives deltaY -3, while
      // one notch to the right gives deltaX +3.
      event.deltaY = -message.wheelNotches * kUiScrollPerNotch;
      break;
    case UiMessageKind::kHorizontalWheel:
      event.type = kInputEventScroll;
      event.deltaX = message.wheelNotches * kUiScrollPerNotch;
      break;
    default: return;
  }
  SetPosition(event);
  event.pressure = 1.0f;
  // A scroll event's deltas already hold the wheel amount, so the pointer's travel must not
  // overwrite them.
  const bool wheel = event.type == kInputEventScroll;
  if (!wheel) {
    event.deltaX = event.positionX - gPreviousX;
    event.deltaY = event.positionY - gPreviousY;
  }
  // Scroll events store their position too, so the next pointer event measures its delta from
  // where the wheel was turned.
  gPreviousX = event.positionX;
  gPreviousY = event.positionY;
  // A move to where the pointer already was tells the interface nothing.
  if ((event.type == kInputEventPointerMove || event.type == kInputEventPointerDrag) && event.deltaX == 0.0f &&
      event.deltaY == 0.0f) {
    // Dropping the event loses no travel, since the remembered position equals the current one
    // here.
    event.type = kInputEventIgnore;
  }
}

// Typed characters and pressed keys both become key-down events; the first kind fills character,
// the second keyCode. Neither touches the remembered mouse position, so typing does not disturb
// pointer deltas.
void BuildKeyEvent(InputEvent& event, const UiMessage& message) {
  if (message.kind == UiMessageKind::kCharacter) {
    const uint32_t unit = message.character;
    // Control characters other than line breaks and tab, delete, and values beyond 16 bits are no text.
    if (unit > 0xFFFF || unit == 0x7F || (unit < 0x20 && unit != 13 && unit != 10 && unit != 9)) return;
    event.type = kInputEventKeyDown;
    // Carriage return becomes a line feed, so both line breaks look alike to the reader. The cast
    // loses nothing, because larger values were turned away above.
    event.character = static_cast<uint16_t>(unit == 13 ? 10 : unit);
  } else {
    const uint32_t keyCode = KeyCodeForKeysym(message.keysym);
    // A keysym without an engine key code leaves the event ignored.
    if (keyCode == 0) return;
    event.type = message.kind == UiMessageKind::kKeyDown ? kInputEventKeyDown : kInputEventKeyUp;
    event.keyCode = static_cast<uint16_t>(keyCode);
    event.repeat = message.repeat ? 1 : 0;
    if (IsFunctionKeyCode(keyCode)) event.modifiers |= kInputModifierFunctionKey;
  }
  SetPosition(event);
}

}  // namespace

// Keeps the pointer, not a copy, so the services must outlive their use here; null brings back the
// height of 0.
void SetUiInputServices(const UiInputServices* services) { gServices = services != nullptr ? services : &kNoServices; }

// Tests replace the remembered position here (a fresh run); `game` starts from it once.
void ResetUiInputEventState() { gPreviousX = gPreviousY = 0.0f; }

void BuildInputEvent(InputEvent& event, const UiMessage& message) {
  event.Init(0);  // kind 11, zero deltas, display 0, no text
  switch (message.kind) {
    case UiMessageKind::kKeyDown:
    case UiMessageKind::kKeyUp:
    case UiMessageKind::kCharacter: BuildKeyEvent(event, message); break;
    case UiMessageKind::kOther: return;
    default: BuildPointerEvent(event, message); break;
  }
  // Merged with |= so that the function-key bit set by BuildKeyEvent survives; the mask drops that
  // bit if the message itself carries it.
  if (event.type != kInputEventIgnore) event.modifiers |= message.modifiers & kHeldModifiers;
}

void QueueInputEventFromMessage(OsWindow, const UiMessage& message) {
  InputEvent event;
  BuildInputEvent(event, message);
  GetInputEventQueue().Push(event);
}

void AppendUnitToTypedText(char16_t unit) { AppendCodePoint(unit); }

// Feeds both paths: an event for each UTF-16 unit, but whole code points for the typed text.
// U+1F600 arrives as D83D DE00, so two events are queued, and 0x10000 + (0x3D << 10) + 0x200 gives
// back 0x1F600, appended as four bytes.
void CommitTypedText(OsWindow window, const char* utf8) {
  if (utf8 == nullptr || utf8[0] == '\0') return;
  WideString units;
  size_t length = 0;
  while (utf8[length] != '\0') ++length;
  ConvertUtf8ToWide(utf8, length, units);
  for (size_t n = 0; n < units.size(); ++n) {
    const char16_t unit = units[n];
    // The event rules differ from the typed-text rules below: a tab gives an event but no typed
    // text, a backspace typed text but no character event.
    QueueInputEventFromMessage(window, UiCharacterMessage(unit));
    // A pair of surrogates is one character of typed text.
    const bool pair = unit >= 0xD800 && unit <= 0xDBFF && n + 1 < units.size() && units[n + 1] >= 0xDC00 &&
                      units[n + 1] <= 0xDFFF;
    if (pair) {
      // Steps past the low half, so the loop does not visit it again as a unit of its own.
      const char16_t low = units[++n];
      QueueInputEventFromMessage(window, UiCharacterMessage(low));
      AppendCodePoint(0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
    } else if (unit >= 0x20 || unit == 8 || unit == 10 || unit == 13) {
      // Of the control characters only backspace and the line breaks are typed text.
      AppendUnitToTypedText(unit);
    }
  }
}
