// ShellSplash: the splash the main loop runs while the first scene loads. The splash screen that
// draws it sits above the shell (it draws through the graphics device); the program hands it to the
// shell state.
#pragma once

class ShellSplash {
 public:
  virtual ~ShellSplash() = default;
  // One frame of the sequence; the background is cleared first when asked.
  virtual void DrawFrame(bool clearBackground) = 0;
  virtual bool IsLogoSequenceDone() const = 0;
  virtual void BeginFadeOut() = 0;
  // Advances the sequence; true once it is finished.
  virtual bool AdvanceAndIsFinished() = 0;
};
