// Joins the platform's input method to the user interface's rules: its composition callbacks feed
// the rules, the rules' reset and candidate position reach it, and key presses become a key-down
// event plus the text they commit. Main thread only.
#pragma once

#include <cstdint>

#include "platform/window/os_window.h"

// Opens the input method and gives the window a context; false (reported once) without one, in
// which case key presses still give key events through ProcessInputMethodKeyPress.
bool AttachInputMethod(OsWindow window);
void DetachInputMethod(OsWindow window);
// An X event (XEvent*) for the window: true when the input method took it or it was a key press
// turned into events; false for other events, which go on to the window layer.
// modifiers: kInputModifier* bits of the keys held.
bool ProcessInputMethodEvent(void* event, uint32_t modifiers);
