// Keyboard, mouse, focus and touch events of the program's windows, decoded from X events for the
// engine's input layer: keys by keysym, buttons by X button number (1 left, 2 middle, 3 right, 4-7
// wheel, 8 and 9 the extra buttons), positions in client coordinates, raw relative motion and
// touches through XInput2. The engine installs a sink; PollOsWindowEvent hands every input event
// to it and returns only the window events. Main thread only.
#pragma once

#include <cstdint>

#include "platform/window/os_window.h"

enum class OsInputEventKind : int32_t {
  kKeyDown,
  kKeyUp,
  kButtonDown,
  kButtonUp,
  kMotion,
  kRawMotion,   // relative device motion, not limited by the screen
  kTouchBegin,
  kTouchUpdate,
  kTouchEnd,
  kFocusIn,
  kFocusOut,
  kEnter,
  kLeave,
};

// Modifier bits of the event state.
constexpr uint32_t kOsModifierShift = 0x1;
constexpr uint32_t kOsModifierCapsLock = 0x2;
constexpr uint32_t kOsModifierControl = 0x4;
constexpr uint32_t kOsModifierAlt = 0x8;
constexpr uint32_t kOsModifierSuper = 0x40;
constexpr uint32_t kOsButtonLeftHeld = 0x100;
constexpr uint32_t kOsButtonMiddleHeld = 0x200;
constexpr uint32_t kOsButtonRightHeld = 0x400;

struct OsInputEvent {
  OsInputEventKind kind = OsInputEventKind::kMotion;
  OsWindow window = 0;
  uint32_t keysym = 0;     // keys: the unshifted keysym of the key
  bool repeat = false;     // key downs: the key was already down
  int32_t button = 0;      // buttons: the X button number
  int32_t x = 0, y = 0;    // client position (pointer events and touches)
  float dx = 0, dy = 0;    // raw motion
  int32_t touchId = 0;
  uint64_t timeMs = 0;
  uint32_t state = 0;      // kOsModifier* and kOsButton*Held bits
  // Pointer events: made up by the server from a touch (the touch itself comes as kTouch* events).
  bool emulated = false;
  void* native = nullptr;  // the XEvent*, for the input method; null in events made by tests
};

struct OsWindowInputSink {
  // Every event first (the input method's filter); true when it took the event.
  bool (*filter)(void* nativeEvent);
  void (*input)(const OsInputEvent& event);
};
void SetOsWindowInputSink(const OsWindowInputSink* sink);

// Sees every decoded input event before the sink; an event it answers false for is dropped. Null
// (the default) lets every event through.
using OsInputEventGate = bool (*)(const OsInputEvent& event);
void SetOsInputEventGate(OsInputEventGate gate);

// Decodes the XInput2 pointer events of a window (buttons and motion, which then come as XInput2
// events in place of the core ones): the same kinds as the core events, with the emulated flag of
// pointer events made up from a touch. Scrolling's emulated wheel buttons (4 to 7) are not flagged.
// False when the event is not such an event.
bool DecodeOsPointerDeviceEvent(int32_t xiEventType, const void* xiDeviceEvent, OsInputEvent* out);

// Asks for raw motion of every pointer device and for the window's touches and pointer events
// (XInput2 2.2); false when the server has no XInput2.
bool EnableOsRawInput(OsWindow window);
// Whether EnableOsRawInput has asked the open display for every pointer device's raw motion.
bool IsOsRawMotionSelected();
// The display is closing: what EnableOsRawInput selected goes with it.
void ForgetOsRawInput();

// Whether a touch device that follows more than one finger is attached (XInput2 touch class).
bool HasOsMultiTouchDevice();

// PollOsWindowEvent's step for one XEvent*: true when the event was input and is used up (focus
// changes go to the sink and still come back as window events).
bool DispatchOsInputEvent(void* nativeEvent);
