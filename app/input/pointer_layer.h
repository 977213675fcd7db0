// The pointer layer: turns mouse state (and touches acting as the mouse) into pointer events for the
// user interface: a move or drag event when the mouse moved or scrolled, button-down and button-up
// events when mouse button 0 or 1 changed. Its previous button states, touch count and touch
// average last for the whole run and are shared by both entry points. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/input/input_event.h"

class TouchTracker;

// Squared mouse motion plus scroll above which a frame posts a move or drag event.
constexpr float kPointerMoveThreshold = 1e-6f;
// Where the extra up event after every release lies: far off any display, so nothing stays hovered.
constexpr float kPointerReleasePosition = -4000.0f;

// What the layer needs of the display manager: a display's height in pixels. Absent: height 0.
struct PointerDisplayServices {
  int32_t (*displayHeight)(int32_t displayIndex);
};
void SetPointerDisplayServices(const PointerDisplayServices* services);
// The touches that act as the mouse; null (the default) means none.
void SetPointerTouchTracker(const TouchTracker* tracker);
// Forgets the remembered button states, touch count and average (a fresh run; tests).
void ResetPointerLayerState();

// Once per frame, from the raw-input device manager's end of frame: touches press mouse buttons
// 0-2 (while the input manager lets the pointer act as the mouse) and move the mouse to their
// average, then the events are posted.
void UpdatePointerFromTouches(int32_t displayIndex);
// For feeds that write mouse buttons into the input manager themselves.
void PostPointerEventsFromKeyState(int32_t displayIndex);
void UpdatePointerButtons(int32_t displayIndex, const bool buttons[2]);
void PostPointerButtonEvent(int32_t displayIndex, int32_t button, bool down);
void InitPointerEvent(int32_t displayIndex, InputEvent& event);
