// X keysyms to the input manager's keyboard codes (1-322). Numbers only, so that the table is
// usable and testable without Xlib.
#pragma once

#include <cstdint>

// The engine key code of a keysym; 0 for keys the engine has no code for.
uint32_t KeyCodeForKeysym(uint32_t keysym);
// Navigation, editing and function keys: the user interface treats them as commands, not text.
bool IsFunctionKeyCode(uint32_t keyCode);
