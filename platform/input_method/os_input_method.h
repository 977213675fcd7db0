// The system input method over XIM. One input context per window; the composition is reported
// through the sink's callbacks where the input method server can draw it through the program
// (preedit callbacks), and otherwise only committed text comes back from key presses (commit-only
// input). Every operation answers "absent" without a display or an input method. Main thread only.
#pragma once

#include <cstdint>

#include "platform/window/os_window.h"

struct OsInputMethodSink {
  void (*preeditStart)(OsWindow window);
  // Replace `length` characters at `first` by text (UTF-8, may be empty); caret in characters.
  void (*preeditDraw)(OsWindow window, int32_t first, int32_t length, const char* text, int32_t caret);
  void (*preeditDone)(OsWindow window);
};

// Connects to the input method named by the environment, or the built-in one; false without.
bool OpenOsInputMethod();
// tests replace the input method between cases here; game keeps it open until the process ends.
void CloseOsInputMethod();
// A context for the window; commit-only when the server draws no composition for us. True when a
// context exists for the window afterwards. *composes tells which kind it got.
bool CreateOsInputContext(OsWindow window, const OsInputMethodSink* sink, bool* composes);
void DestroyOsInputContext(OsWindow window);
void FocusOsInputContext(OsWindow window, bool focused);
// Where the candidate list goes, in window coordinates.
bool SetOsInputSpot(OsWindow window, int32_t x, int32_t y);
// Drops the server's composition (the caller commits what it showed itself).
void ResetOsInputContext(OsWindow window);
// Gives the input method its look at an X event (an XEvent*); true when it took the event.
bool FilterOsInputEvent(void* event);
// The text a key press (an XKeyEvent*) commits, as UTF-8 into buffer (terminated), and its keysym.
// Returns the length, 0 when it commits nothing; -1 without a context for the event's window.
int32_t LookupOsInputText(void* keyEvent, char* buffer, int32_t size, uint32_t* keysym);
