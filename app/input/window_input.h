// The window's keyboard, mouse, focus and touch events into the engine's input state: key codes
// into the raw-input frame state (or straight into the input manager without one), typed text and
// user-interface events through the input method, mouse buttons and the bottom-up mouse position
// into the input manager, wheel and raw motion into the frame's sums, touches into the tracker.
// Main thread only.
#pragma once

#include "platform/window/os_window.h"
#include "platform/window/os_window_input.h"

// Installs the handler as the window layer's input sink, asks for raw motion and touches, and
// joins the input method to the window. Events then flow on every PollOsWindowEvent.
void AttachWindowInput(OsWindow window);
void DetachWindowInput(OsWindow window);
// One decoded event (tests feed these directly).
void HandleWindowInput(const OsInputEvent& event);
