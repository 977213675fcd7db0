// The display modes of the monitor the game runs on, the choice of a mode and refresh rate for a
// request, and the screen-mode change itself: a real mode change through the back end, or a
// borderless window covering the monitor with the game's picture scaled into it and letterboxed.
// One list serves every renderer kind; it comes from the window system's mode list (or a list a
// test injects). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "app/window/renderer_kinds.h"
#include "app/window/window_screen_state.h"
#include "platform/display_modes/os_display_modes.h"

constexpr int32_t kMinimumModeWidth = 512;
constexpr int32_t kMinimumModeHeight = 384;
constexpr int32_t kMinimumModeBitsPerPixel = 15;
// Windowed: modes not strictly smaller than the desktop lose against every smaller one.
constexpr int32_t kWindowedLargeModePenalty = 0x100000;
constexpr int32_t kFullScreenLargeModeFactor = 8;
constexpr int32_t kPortraitModeFactor = 16;

struct RefreshEntry {
  int32_t refreshRate;  // Hz; 0 = the default rate
  int32_t bitsPerPixel;
};

struct DisplayMode {
  int32_t width = 0, height = 0;
  std::vector<RefreshEntry> entries;
};

// What the list is built from. Every entry may be null: the window layer's lists, the main render
// device's existence and the application settings' aspect filter (all aspects without settings).
struct DisplayModeSource {
  bool (*hasRenderDevice)();
  int32_t (*listModes)(const char* monitorName, OsDisplayModeInfo* modes, int32_t capacity);
  bool (*currentMode)(const char* monitorName, OsDisplayModeInfo* mode);
  bool (*isAspectRatioAllowed)(int32_t width, int32_t height);
  // The OpenGL core kind's off-screen back buffer, released before the list goes.
  void (*releaseGLBackBuffer)();
};

class DisplayModeList {
 public:
  // source null: the window layer's lists.
  explicit DisplayModeList(const DisplayModeSource* source = nullptr);
  void SetSource(const DisplayModeSource* source);

  // Rebuilds the list unless it is valid for the monitor the preference names now (-1: primary).
  // Without a render device the list stays empty and not valid.
  void Build(int32_t monitorPreference, int32_t rendererKind);
  int32_t FindOrAdd(int32_t width, int32_t height);
  int32_t FindClosest(int32_t width, int32_t height, bool fullScreen) const;
  int32_t ChooseRefreshRate(int32_t modeIndex, int32_t requestedRate) const;
  // The (width, height) of each mode in list order, after a build.
  void GetResolutions(int32_t monitorPreference, int32_t rendererKind, std::vector<std::pair<int32_t, int32_t>>& out);
  // Whether the window system offers the mode (at the chosen rate); the OpenGL kinds never switch
  // the real mode, so this is only a check.
  bool ChangeDisplayMode(int32_t modeIndex, int32_t requestedRate) const;
  // Frees the list (the display manager's shutdown).
  void Clear(int32_t rendererKind);

  const std::vector<DisplayMode>& Modes() const { return modes_; }
  bool IsValid() const { return valid_; }
  int32_t desktopWidth = 0, desktopHeight = 0, desktopRefreshRate = 0;

 private:
  void Sort();
  const DisplayModeSource* source_;
  std::vector<DisplayMode> modes_;
  bool valid_ = false;
  int32_t monitor_ = -1;
};

// The letterboxed picture of a width x height game scaled into a monitor of the given size.
struct LetterboxViewport {
  int32_t x, y, width, height;
  float scaleX, scaleY;
};
LetterboxViewport ComputeLetterbox(int32_t monitorWidth, int32_t monitorHeight, int32_t width, int32_t height);

// The back end's part of a mode change. Every entry may be null: no back end can switch (the kind
// fails), and the render preset asks for no vertical sync and one sample.
struct ScreenModeBackend {
  bool (*setScreenMode)(int32_t rendererKind, OsWindow window, int32_t renderWidth, int32_t renderHeight,
                        int32_t width, int32_t height, int32_t refreshRate, bool exclusive, bool stereo,
                        int32_t vsyncCount, int32_t samples, int32_t results[4]);
  void (*renderPreset)(int32_t width, int32_t height, int32_t* vsyncCount, int32_t* samples);
};

struct ScreenModeRequest {
  int32_t rendererKind = 0;
  int32_t width = 0, height = 0;
  bool fullScreen = false;
  bool exclusive = false;  // a real mode change rather than a scaled full-screen window
  bool stereo = false;
  int32_t refreshRate = 0;
  int32_t results[4] = {0, 0, 0, 0};  // filled by the back end
  int32_t chosenRefreshRate = 0;      // the rate of the mode that was set; 0 = the desktop's
};

// Changes the screen mode, stepping down to smaller modes, then without stereo, then to a window
// when an attempt fails; each failed attempt adds an error detail line. backend null: none.
bool SetScreenMode(WindowScreenState& screen, DisplayModeList& modes, const ScreenModeBackend* backend,
                   ScreenModeRequest& request);
