// The built-in logos that the start-up splash and the loading screen draw over the frame, and the
// splash sequence's state word with its start time. Drawing a logo needs textures and materials,
// which sit above the application, so the render code installs the drawing at start-up; without it
// nothing is drawn. Main thread only.
#pragma once

#include <cstdint>

// The splash sequence's state: 2 once it started, with the real time it started at and a second
// timing value the sequence keeps.
constexpr int32_t kSplashSequenceStarted = 2;
constexpr double kSplashSequenceTimingValue = 0.0;

struct SplashSequenceState {
  int32_t state = 0;
  double startTime = 0;
  double timingValue = 0;
};
// Entry point for tests' checks: the splash sequence's timing state; game has no reader.
const SplashSequenceState& GetSplashSequenceState();
void StartSplashSequence();
// Entry point for callers outside the engine: nothing in game calls it.
bool IsSplashSequenceStarted();
// Back to not started (tests and shutdown).
// Tests replace the sequence state here (back to not started); `game` runs the sequence once.
void ResetSplashSequence();
// The application settings' show-splash flag; false before the settings are loaded.
bool ShouldShowSplash();

// The engine's logo among the built-in logos: the splash draws it in the bottom-right corner.
constexpr int32_t kSplashEngineLogoIndex = 0;

class SplashLogoDrawing {
 public:
  virtual ~SplashLogoDrawing();
  // Built-in logo index at its pixel size, placed at window position (x, y) from the top-left
  // corner, a negative coordinate measuring from the right or bottom edge instead (-1: flush).
  // Returns the logo's height in pixels, so callers can stack logos; 0 when the logo is missing.
  virtual int32_t DrawLogo(int32_t index, float x, float y, const float color[4]) = 0;
  // The sliding logo: in from the right edge of the window and back out, or held once in.
  virtual void DrawFadingLogo(bool holdAtEnd) = 0;
};
// Null removes the drawing.
void SetSplashLogoDrawing(SplashLogoDrawing* drawing);
SplashLogoDrawing* GetSplashLogoDrawing();
