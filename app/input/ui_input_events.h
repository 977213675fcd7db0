// User-interface events from the window layer's keyboard, mouse and text messages: each message
// becomes one input event for the immediate-mode user interface, queued in the input event queue.
// The layer reports messages in a neutral form (keysyms, button numbers, wheel notches, modifier
// bits from the event state), so that the rules here run the same with or without a display.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/input/input_event.h"
#include "platform/window/os_window.h"

enum class UiMessageKind : int32_t {
  kKeyDown,
  kKeyUp,
  kCharacter,     // one UTF-16 unit of typed or committed text
  kPointerMove,
  kButtonDown,
  kButtonUp,
  kButtonDoubleClick,
  kWheel,            // vertical wheel
  kHorizontalWheel,
  kOther,            // anything else: never queued
};

// Buttons held during a pointer move (the event state's button bits).
constexpr uint32_t kUiHeldLeft = 0x1;
constexpr uint32_t kUiHeldRight = 0x2;
constexpr uint32_t kUiHeldMiddle = 0x10;

// Scroll amount of one wheel notch in user-interface units.
constexpr float kUiScrollPerNotch = 3.0f;

struct UiMessage {
  UiMessageKind kind = UiMessageKind::kOther;
  uint32_t keysym = 0;       // key messages
  bool repeat = false;       // key messages: the key was already down (auto-repeat)
  uint32_t character = 0;    // character messages: a UTF-16 unit
  int32_t button = 0;        // button messages: 0 left, 1 right, 2 middle
  uint32_t heldButtons = 0;  // pointer moves: kUiHeld* bits
  float wheelNotches = 0.0f; // wheels: positive away from the player (vertical) or to the right
  uint32_t modifiers = 0;    // kInputModifier* bits of the keys held (the event state)
};

// What the events need of the display: the height of the screen the window is on, for top-down
// positions. Absent: height 0.
struct UiInputServices {
  int32_t (*screenHeight)();
};
void SetUiInputServices(const UiInputServices* services);
// Forgets the previous mouse-event position (a fresh run; tests).
void ResetUiInputEventState();

// Fills event from a message; kind 11 when the message gives no event.
void BuildInputEvent(InputEvent& event, const UiMessage& message);
// Builds the event and queues it (kind 11 is dropped by the queue).
void QueueInputEventFromMessage(OsWindow window, const UiMessage& message);
// Appends one UTF-16 unit, as UTF-8, to the text typed this frame; nothing for a lone surrogate
// or without an input manager.
void AppendUnitToTypedText(char16_t unit);
// A committed text (UTF-8): a character event for each UTF-16 unit, and the text appended to the
// typed text. Malformed bytes become U+FFFD.
void CommitTypedText(OsWindow window, const char* utf8);

// Up to 4 bytes of UTF-8 for a code point into out; 0 for surrogates and values beyond Unicode.
size_t EncodeUtf8CodePoint(uint32_t codePoint, char* out);

inline UiMessage UiCharacterMessage(uint32_t unit) {
  UiMessage message;
  message.kind = UiMessageKind::kCharacter;
  message.character = unit;
  return message;
}
