// The system input method for the user interface: the text being composed (shown by the interface
// itself, at the composition cursor), the text it commits, where its candidate list goes, and its
// own windows kept out of the way in full screen. The platform's input method (XIM preedit
// callbacks, or commit-only input where the server offers none) is fed in as neutral events, so the
// rules run without a display. The native-input flag has no counterpart here and stays false.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/window/os_window.h"

enum class InputMethodEventKind : int32_t {
  kButtonDown,        // a mouse button went down in the window
  kPreeditStart,      // a composition begins
  kPreeditDraw,       // the composition changed: replace `length` characters at `first` by text
  kPreeditDone,       // the composition ended
  kCommit,            // committed text (also the only event in commit-only input)
  kCandidateChanged,  // the input method's candidate list changed, closed or opened
  kCandidateClosed,
  kCandidateOpened,
};

struct InputMethodEvent {
  InputMethodEventKind kind = InputMethodEventKind::kCommit;
  const char* text = nullptr;  // UTF-8; preedit draw and commit
  int32_t first = 0;           // preedit draw: first character replaced
  int32_t length = 0;          // preedit draw: characters replaced
  int32_t caret = 0;           // preedit draw: caret, in characters
};

// What the rules need of the platform and the display manager. Absent: not full screen, no
// platform input method (nothing to reset, the candidate position goes nowhere).
struct InputMethodServices {
  bool (*isFullScreen)();
  // Ends the platform's composition without committing it (the rules commit it themselves).
  void (*resetComposition)(OsWindow window);
  // Where the candidate list goes, in window coordinates.
  void (*setCandidatePosition)(OsWindow window, int32_t x, int32_t y);
};
void SetInputMethodServices(const InputMethodServices* services);
// Forgets the composition (a fresh run; tests).
void ResetInputMethodState();

// Lines below the composition cursor where the candidate list goes, clear of the composed text.
constexpr int32_t kCandidateOffsetY = 30;

// True when the event is consumed; *handled is then the answer for the platform (0 or 1). A
// button-down is never consumed: a pending composition is committed first, then the click goes on.
bool HandleInputMethodEvent(OsWindow window, const InputMethodEvent& event, int32_t* handled);
// The candidate position for the composition cursor the user interface set in the input manager;
// false without an input manager.
bool QueryCandidatePosition(int32_t* x, int32_t* y);
// The composition text the rules keep (UTF-8).
// Entry point for tests' checks: the composition text the rules keep; game has no reader.
std::string GetPendingComposition();
