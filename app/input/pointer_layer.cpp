/*
 * Turns the current mouse or touch state into pointer events by comparing it with what the
 * previous call remembered. The entry points collect button states, from the touch tracker or from
 * key states, and both end in UpdatePointerButtons, which posts motion first and button changes
 * second. Every event is filled by InitPointerEvent from the input configuration, so position and
 * motion have to be written there before events are posted. The display services and the touch
 * tracker are borrowed pointers set from outside.
 */
#include "app/input/pointer_layer.h"

#include "app/input/input_config.h"
#include "app/input/input_event_queue.h"
#include "app/input/touch_tracker.h"

namespace {

int32_t NoDisplayHeight(int32_t) { return 0; }
const PointerDisplayServices kNoDisplays = {&NoDisplayHeight};
// Never null: clearing the services restores kNoDisplays, so calls through it need no check.
const PointerDisplayServices* gDisplays = &kNoDisplays;
const TouchTracker* gTouches = nullptr;

struct PointerLayerState {
  bool previousButtons[2] = {false, false};
  uint32_t previousActiveTouches = 0;
  float previousAverageX = 0.0f;
  float previousAverageY = 0.0f;
};
PointerLayerState gState;

}  // namespace

void SetPointerDisplayServices(const PointerDisplayServices* services) {
  gDisplays = services != nullptr ? services : &kNoDisplays;
}

void SetPointerTouchTracker(const TouchTracker* tracker) { gTouches = tracker; }

// Tests replace the remembered state here (a fresh run); `game` starts from it once.
void ResetPointerLayerState() { gState = PointerLayerState(); }

void InitPointerEvent(int32_t displayIndex, InputEvent& event) {
  event.Init(displayIndex);
  if (const InputConfig* input = GetInputConfig()) {
    event.positionX = input->mousePosition.x;
    // The mouse position counts upwards from the bottom, the event's position downwards from the
    // top: with a height of 1080, y 1000 becomes 80.
    event.positionY = static_cast<float>(gDisplays->displayHeight(displayIndex)) - input->mousePosition.y;
    event.deltaX = input->mouseMotion.x;
    event.deltaY = input->mouseMotion.y;
  }
  event.pressure = 1.0f;
  event.clickCount = 1;
  if (gTouches != nullptr) {
    const int32_t count = gTouches->GetTouchCount();
    for (int32_t n = 0; n < count; ++n) {
      Touch touch;
      // The highest tap count among the touches wins, and a plain mouse click keeps 1.
      if (gTouches->GetTouch(n, touch) && touch.tapCount > event.clickCount) event.clickCount = touch.tapCount;
    }
  }
}

void PostPointerButtonEvent(int32_t displayIndex, int32_t button, bool down) {
  InputEventQueue& queue = GetInputEventQueue();
  InputEvent event;
  InitPointerEvent(displayIndex, event);
  event.type = down ? kInputEventPointerDown : kInputEventPointerUp;
  event.button = button;
  queue.Push(event);
  if (down) return;
  // The real release is queued first, at the pointer's position; this second one follows far
  // outside the display.
  InputEvent away(displayIndex);
  away.type = kInputEventPointerUp;
  away.button = 0;
  away.positionX = away.positionY = kPointerReleasePosition;
  queue.Push(away);
}

void UpdatePointerButtons(int32_t displayIndex, const bool buttons[2]) {
  if (const InputConfig* input = GetInputConfig()) {
    // Motion and scroll share one sum of squares, so scrolling without moving also posts an event.
    // A motion of 0.5 gives 0.25, well above the threshold.
    const double mx = input->mouseMotion.x, my = input->mouseMotion.y;
    const double sx = input->scrollDelta.x, sy = input->scrollDelta.y;
    const float moved = static_cast<float>(mx * mx + my * my + sx * sx + sy * sy);
    if (moved > kPointerMoveThreshold) {
      InputEvent event;
      InitPointerEvent(displayIndex, event);
      event.type = kInputEventPointerMove;
      event.button = 0;
      // A drag needs the button down both now and at the previous call. In the frame of the press
      // the event is still a move, followed by the button-down.
      if (buttons[0] && gState.previousButtons[0]) event.type = kInputEventPointerDrag;
      if (buttons[1] && gState.previousButtons[1]) {
        event.type = kInputEventPointerDrag;
        // When both buttons are held, the drag is reported for button 1.
        event.button = 1;
      }
      GetInputEventQueue().Push(event);
    }
  }
  for (int32_t button = 0; button < 2; ++button) {
    if (buttons[button] == gState.previousButtons[button]) continue;
    PostPointerButtonEvent(displayIndex, button, buttons[button]);
    // Remembered only after the events are posted; the drag test above relies on the old values.
    gState.previousButtons[button] = buttons[button];
  }
}

void PostPointerEventsFromKeyState(int32_t displayIndex) {
  bool buttons[2] = {false, false};
  if (const InputConfig* input = GetInputConfig()) {
    buttons[0] = input->GetKey(MouseButtonKey(0));
    buttons[1] = input->GetKey(MouseButtonKey(1));
  }
  UpdatePointerButtons(displayIndex, buttons);
}

// Button i counts as pressed while more than i touches are active: two touches press buttons 0 and
// 1. The keys are written only while pointerAsMouse is set, but the button states go on to
// UpdatePointerButtons either way.
void UpdatePointerFromTouches(int32_t displayIndex) {
  InputConfig* input = GetInputConfig();
  bool buttons[3] = {false, false, false};
  for (uint32_t i = 0; i < 3; ++i) {
    const int32_t active = gTouches != nullptr ? gTouches->GetActiveTouchCount() : 0;
    buttons[i] = static_cast<int32_t>(i) < active;
    if (input == nullptr || !input->pointerAsMouse) continue;
    if (buttons[i]) {
      input->SetKeyState(MouseButtonKey(i), true);
    } else if (i < gState.previousActiveTouches) {
      input->SetKeyState(MouseButtonKey(i), false);
    }
  }
  const int32_t active = gTouches != nullptr ? gTouches->GetActiveTouchCount() : 0;
  // Stored after the loop, which needs the old count: falling from two touches to one releases
  // button 1 alone, and with no earlier touches a real mouse's buttons are left as they are.
  gState.previousActiveTouches = active > 0 ? static_cast<uint32_t>(active) : 0;

  const int32_t count = gTouches != nullptr ? gTouches->GetTouchCount() : 0;
  float sumX = 0.0f, sumY = 0.0f;
  for (int32_t n = 0; n < count; ++n) {
    Touch touch;
    if (!gTouches->GetTouch(n, touch) || touch.extra0 == 1) continue;
    sumX += touch.positionX;
    sumY += touch.positionY;
  }
  // Without touches the mouse position, motion and scroll keep what the mouse itself supplied.
  if (count > 0) {
    // The divisor counts every touch, also those left out of the sum.
    const float scale = 1.0f / static_cast<float>(static_cast<uint32_t>(count));
    const float averageX = sumX * scale, averageY = sumY * scale;
    if (input != nullptr) {
      input->mousePosition = {averageX, averageY};
      input->mouseMotion = {averageX - gState.previousAverageX, averageY - gState.previousAverageY};
      input->scrollDelta = {};
    }
    gState.previousAverageX = averageX;
    gState.previousAverageY = averageY;
  }
  UpdatePointerButtons(displayIndex, buttons);
}
