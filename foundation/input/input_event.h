// One user-input event as the window layer posts it, the user interface walks it and managed code
// keeps it: a plain value record that owns one optional text, duplicated by every copy.
#pragma once

#include <cstdint>

enum InputEventType : int32_t {
  kInputEventPointerDown = 0,
  kInputEventPointerUp = 1,
  kInputEventPointerMove = 2,
  kInputEventPointerDrag = 3,
  kInputEventKeyDown = 4,
  kInputEventKeyUp = 5,
  kInputEventScroll = 6,
  kInputEventRepaintPass = 7,
  kInputEventLayoutPass = 8,
  kInputEventIgnore = 11,
  kInputEventUsed = 12,
};

// Modifier bits, each set while its key is held.
constexpr uint32_t kInputModifierShift = 0x1;
constexpr uint32_t kInputModifierControl = 0x2;
constexpr uint32_t kInputModifierAlt = 0x4;
constexpr uint32_t kInputModifierCommand = 0x8;
constexpr uint32_t kInputModifierCapsLock = 0x20;
constexpr uint32_t kInputModifierFunctionKey = 0x40;

struct InputEvent {
  int32_t type;
  float positionX;
  float positionY;  // from the bottom of the screen
  float deltaX;
  float deltaY;
  int32_t button;
  uint32_t modifiers;
  float pressure;
  int32_t clickCount;
  uint16_t character;  // UTF-16 code unit, 0 when none
  uint16_t keyCode;
  int32_t displayIndex;
  char* text;  // owned; null when none
  uint8_t repeat;

  explicit InputEvent(int32_t display = 0) { Init(display); }
  InputEvent(const InputEvent& source) { CopyConstruct(source); }
  InputEvent& operator=(const InputEvent& source) { return Assign(source); }
  ~InputEvent();

  // Type 11, everything else cleared, no text. An existing text is not freed: only records that
  // hold none are initialised.
  void Init(int32_t display);
  void CopyConstruct(const InputEvent& source);
  // Every field; the own text is replaced by a copy of the source's (self-assignment keeps it).
  InputEvent& Assign(const InputEvent& source);
  // Replaces the own text with a copy of text (null clears it); false when no copy could be made,
  // leaving the old text.
  bool SetText(const char* newText);

 private:
  void CopyFields(const InputEvent& source);  // all but the text
};
