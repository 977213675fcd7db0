/*
 * Routes each decoded window event to the engine's frame input state and, for keys, buttons,
 * wheels and pointer moves, also to the user-interface event queue. HandleWindowInput is the
 * single entry: it picks a handler by kind, and the handler updates the input state before it
 * queues the interface event, which reads the mouse position from that state. Two things persist
 * between events: the fractions of raw motion not yet sent, and the finger that counts while
 * multi-touch is off. AttachWindowInput installs the sink through which events arrive, and
 * DetachWindowInput takes it away.
 */
#include "app/input/window_input.h"

#include "app/input/input_config.h"
#include "app/input/keysym_key_codes.h"
#include "app/input/platform_input_method.h"
#include "app/input/raw_input_manager.h"
#include "app/input/ui_input_events.h"
#include "app/window/display_manager.h"
#include "foundation/input/input_event.h"
#include "platform/input_method/os_input_method.h"

// Last: its macros clash with engine names.
#include <X11/Xlib.h>

#include <cmath>

namespace {

// X button numbers: 1 left, 2 middle, 3 right, 8 and 9 the extra buttons; the engine numbers its
// mouse buttons left, right, middle, extra 1, extra 2.
int32_t MouseButtonIndex(int32_t button) {
  // Middle and right change places: X button 2 becomes index 2 and button 3 index 1. Buttons 4 to
  // 7 have no index because OnButton treats them as wheel notches first; -1 makes it drop the
  // button.
  switch (button) {
    case 1: return 0;
    case 2: return 2;
    case 3: return 1;
    case 8: return 3;
    case 9: return 4;
    default: return -1;
  }
}

// Maps bit by bit, so several held modifiers combine; other bits of the state, such as held mouse
// buttons, are left out.
uint32_t UiModifiers(uint32_t state) {
  uint32_t bits = 0;
  if (state & kOsModifierShift) bits |= kInputModifierShift;
  if (state & kOsModifierControl) bits |= kInputModifierControl;
  if (state & kOsModifierAlt) bits |= kInputModifierAlt;
  if (state & kOsModifierSuper) bits |= kInputModifierCommand;
  if (state & kOsModifierCapsLock) bits |= kInputModifierCapsLock;
  return bits;
}

// A result of 0 matters to the receiver: it makes a pointer move a plain move, and any bit makes
// it a drag.
uint32_t UiHeldButtons(uint32_t state) {
  uint32_t bits = 0;
  if (state & kOsButtonLeftHeld) bits |= kUiHeldLeft;
  if (state & kOsButtonRightHeld) bits |= kUiHeldRight;
  if (state & kOsButtonMiddleHeld) bits |= kUiHeldMiddle;
  return bits;
}

// The key state is recorded before the input method sees the press, so a key that the input method
// takes for composing text still counts as held.
void OnKey(const OsInputEvent& event, bool down) {
  if (RawInputManager* manager = GetRawInputManager()) {
    manager->OnKeyEvent(event.keysym, down);
  } else if (InputConfig* input = GetInputConfig()) {
    // Without raw input the window's keys are the only ones.
    if (const uint32_t code = KeyCodeForKeysym(event.keysym)) input->SetKeyState(code, down);
  }
  // When the input method takes the press, no key-down event is queued. Releases skip this step
  // and are queued regardless. Events without a native event go straight on to the queue.
  if (down && event.native != nullptr && ProcessInputMethodEvent(event.native, UiModifiers(event.state))) return;
  UiMessage message;
  message.kind = down ? UiMessageKind::kKeyDown : UiMessageKind::kKeyUp;
  message.keysym = event.keysym;
  message.repeat = event.repeat;
  message.modifiers = UiModifiers(event.state);
  QueueInputEventFromMessage(event.window, message);
}

// Must run before a pointer message is queued, since the event takes its position from
// mousePosition. If the conversion fails, the previous position stays.
void OnPointerPosition(const OsInputEvent& event) {
  float x = 0, y = 0;
  InputConfig* input = GetInputConfig();
  if (input != nullptr && WindowToScreenPosition(event.window, event.x, event.y, false, &x, &y)) {
    input->mousePosition = {x, y};
  }
}

void OnButton(const OsInputEvent& event, bool down) {
  OnPointerPosition(event);
  UiMessage message;
  message.modifiers = UiModifiers(event.state);
  if (event.button >= 4 && event.button <= 7) {
    // A notch comes as a press and a release; counting the release too would double the scroll.
    if (!down) return;
    // One wheel notch a press: 4 away from the player, 5 toward; 6 left, 7 right.
    const float notch = event.button == 4 || event.button == 7 ? 1.0f : -1.0f;
    const bool vertical = event.button <= 5;
    // The notch takes one route into the frame's scroll, either as a raw packet or added directly,
    // so it is not counted twice. The interface event below is queued in both cases.
    if (HasRawInputManager()) {
      RawInputPacket packet = {};
      packet.type = kRawInputTypeMouse;
      packet.buttonFlags = vertical ? kRawMouseWheel : kRawMouseHorizontalWheel;
      packet.buttonData = static_cast<int16_t>(notch > 0 ? kRawMouseWheelNotch : -kRawMouseWheelNotch);
      ReadRawInputPacket(packet);
    } else if (InputConfig* input = GetInputConfig()) {
      (vertical ? input->scrollDelta.y : input->scrollDelta.x) += notch;
    }
    message.kind = vertical ? UiMessageKind::kWheel : UiMessageKind::kHorizontalWheel;
    message.wheelNotches = notch;
    QueueInputEventFromMessage(event.window, message);
    return;
  }
  const int32_t index = MouseButtonIndex(event.button);
  if (index < 0) return;
  // Unlike for keys, the answer is not used: the click still sets the button state and reaches the
  // interface.
  if (down && event.native != nullptr) ProcessInputMethodEvent(event.native, message.modifiers);
  if (InputConfig* input = GetInputConfig()) input->SetKeyState(MouseButtonKey(static_cast<uint32_t>(index)), down);
  // The extra buttons, 3 and 4, set their key state but queue nothing, as interface events know
  // buttons 0 to 2.
  if (index <= 2) {
    message.kind = down ? UiMessageKind::kButtonDown : UiMessageKind::kButtonUp;
    message.button = index;
    QueueInputEventFromMessage(event.window, message);
  }
}

double gMotionCarryX = 0, gMotionCarryY = 0;

// Without multi-touch only one finger counts: the first that went down while none was down.
int32_t gPrimaryTouch = -1;

// Touches go to the raw-input manager's tracker, so without a manager they are dropped.
void OnTouch(const OsInputEvent& event, int32_t kind) {
  RawInputManager* manager = GetRawInputManager();
  if (manager == nullptr) return;
  TouchTracker* tracker = manager->GetTouchTracker();
  if (!tracker->IsMultiTouchEnabled()) {
    // The first finger down claims the slot. If finger 5 holds it, every event of finger 7 is
    // dropped; once 5 lifts, 7 stays ignored although it is still down, until some finger makes a
    // new touch.
    if (kind == kTouchDown && gPrimaryTouch < 0) gPrimaryTouch = event.touchId;
    if (event.touchId != gPrimaryTouch) return;
    // Frees the slot for the next touch; this lift itself still goes on to the tracker.
    if (kind == kTouchUp) gPrimaryTouch = -1;
  }
  float x = 0, y = 0;
  if (WindowToScreenPosition(event.window, event.x, event.y, true, &x, &y)) {
    // The time is in milliseconds, hence 1000 ticks per second.
    tracker->OnPointerEvent(event.touchId, x, y, kind, event.timeMs, 1000);
  }
}

// Key and button presses reach the input method through ProcessInputMethodEvent, which filters
// them itself; a second look would hand them to the input method twice.
bool Filter(void* native) {
  // For the two press types && stops before FilterOsInputEvent is called at all, and the result is
  // false; other types, key releases among them, get its answer.
  const int type = static_cast<XEvent*>(native)->type;
  return type != KeyPress && type != ButtonPress && FilterOsInputEvent(native);
}
// Static storage, because the window layer is given its address and uses it after
// AttachWindowInput returns.
const OsWindowInputSink kSink = {&Filter, &HandleWindowInput};

}  // namespace

void HandleWindowInput(const OsInputEvent& event) {
  switch (event.kind) {
    case OsInputEventKind::kKeyDown: OnKey(event, true); break;
    case OsInputEventKind::kKeyUp: OnKey(event, false); break;
    case OsInputEventKind::kButtonDown: OnButton(event, true); break;
    case OsInputEventKind::kButtonUp: OnButton(event, false); break;
    case OsInputEventKind::kMotion: {
      // First the position, then the message: the other way round the queued move would carry the
      // old position and could be dropped as no movement.
      OnPointerPosition(event);
      UiMessage message;
      message.kind = UiMessageKind::kPointerMove;
      message.heldButtons = UiHeldButtons(event.state);
      message.modifiers = UiModifiers(event.state);
      QueueInputEventFromMessage(event.window, message);
      // The cast gives null both for a missing manager and for one of another type, and the step
      // is skipped. The display manager gets the window's own coordinates, not the converted ones.
      if (auto* display = dynamic_cast<DesktopDisplayManager*>(GetDisplayManager())) {
        display->OnPointerMoved(event.x, event.y);
      }
      break;
    }
    case OsInputEventKind::kRawMotion:
      if (HasRawInputManager()) {
        RawInputPacket packet = {};
        packet.type = kRawInputTypeMouse;
        // Packets carry whole counts; the fractions of fine-grained motion carry over.
        gMotionCarryX += event.dx;
        gMotionCarryY += event.dy;
        // Rounds toward zero, so motion both ways is treated alike. Three steps of 0.6 send 0, 1
        // and 0 and leave 0.8 carried; -1.5 sends -1 and keeps -0.5. Plain casts without the carry
        // would lose slow motion entirely.
        packet.lastX = static_cast<int32_t>(std::trunc(gMotionCarryX));
        packet.lastY = static_cast<int32_t>(std::trunc(gMotionCarryY));
        // Takes off just what was sent, so the carry stays below one count in size.
        gMotionCarryX -= packet.lastX;
        gMotionCarryY -= packet.lastY;
        ReadRawInputPacket(packet);
      }
      break;
    case OsInputEventKind::kTouchBegin: OnTouch(event, kTouchDown); break;
    case OsInputEventKind::kTouchUpdate: OnTouch(event, kTouchMove); break;
    case OsInputEventKind::kTouchEnd: OnTouch(event, kTouchUp); break;
    case OsInputEventKind::kFocusIn:
      AcquireRawInput();
      if (auto* display = dynamic_cast<DesktopDisplayManager*>(GetDisplayManager())) display->focused = true;
      break;
    case OsInputEventKind::kFocusOut:
      UnacquireRawInput();
      if (auto* display = dynamic_cast<DesktopDisplayManager*>(GetDisplayManager())) display->focused = false;
      break;
    case OsInputEventKind::kEnter:
    case OsInputEventKind::kLeave:
      if (DisplayManager* display = GetDisplayManager()) display->SetCursorInsideWindow(event.kind == OsInputEventKind::kEnter);
      break;
  }
}

// The sink serves the whole window layer, while raw input and the input method are set up for this
// window.
void AttachWindowInput(OsWindow window) {
  SetOsWindowInputSink(&kSink);
  EnableOsRawInput(window);
  AttachInputMethod(window);
}

void DetachWindowInput(OsWindow window) {
  // The lift of a finger still down will not arrive once the sink is gone; a claim left behind
  // would shut out other fingers after the next attach while multi-touch is off.
  gPrimaryTouch = -1;
  DetachInputMethod(window);
  SetOsWindowInputSink(nullptr);
}
