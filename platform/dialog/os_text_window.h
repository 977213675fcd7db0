// A minimal window of text lines for dialogs that run before the game's own window exists: it shows
// a title and lines (one of them highlighted) in the server's fixed font and reports key presses.
// No toolkit is involved, so a dialog works wherever an X display is reachable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct OsTextWindow;

// Null when no display can be opened or the window cannot be made.
OsTextWindow* OsOpenTextWindow(const char* title, int32_t width, int32_t height);
void OsCloseTextWindow(OsTextWindow* window);
// Raises the window and gives it the keyboard (after another dialog over it has gone).
void OsFocusTextWindow(OsTextWindow* window);
// Redraws all lines; highlighted (-1 for none) is drawn inverted.
void OsDrawTextLines(OsTextWindow* window, const std::vector<std::string>& lines, int32_t highlighted);
// Waits up to timeoutMs for a key press and gives its keysym; false when none came. A request of the
// window manager to close the window reads as the Escape keysym.
bool OsWaitForTextWindowKey(OsTextWindow* window, int32_t timeoutMs, uint32_t* keysym);
// Whether Shift, Control or Alt is held now (false without a display).
bool OsIsModifierKeyHeld();
