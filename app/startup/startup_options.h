// The command-line options that shape the main window and the start-up, read once before any folder
// is searched. Numbers are read in base 10; the overrides stay -1 when not given or out of range.
#pragma once

#include <cstdint>

struct StartupOptions {
  bool batchMode = false;
  int32_t startWidth = -1;        // taken when at least 300
  int32_t startHeight = -1;       // taken when at least 200
  int32_t startQuality = -1;      // taken when greater than 0
  int32_t startFullScreen = -1;   // any value
  int32_t displayIndex = 0;
  bool displayGiven = false;      // -display was given
  int32_t setupDisplay = -1;      // counted from 1 on the command line, stored from 0
  bool suppressDialogs = false;
  bool borderless = false;
  bool anotherInstanceFound = false;  // -single-instance found a running instance
  bool hideWindow = false;            // -windowless, -hide-window, or -parent-window no-parent
  uint64_t quitAfterFrames = 0;       // -quit-after-frames N: ask for the quit after N frames
};

constexpr int32_t kMinimumStartWidth = 300;
constexpr int32_t kMinimumStartHeight = 200;
constexpr const char* kQuitAfterFramesOption = "quit-after-frames";
constexpr const char* kNoParentWindowValue = "no-parent";
constexpr const char* kParentWindowOption = "parent-window";
// The side of the parentless, hidden window of -parent-window no-parent.
constexpr int32_t kUnparentedWindowSide = 300;

// Reads the options of the stored command line into options; false only when -single-instance
// found another instance (the program then ends with 0 and no message).
bool ParseWindowOptions(StartupOptions* options);
// The program-wide options of this run (filled by ParseWindowOptions).
StartupOptions& GetStartupOptions();
// The -display-mode option applied to the settings: "exclusive" (0) or "fullscreen-window" (1) for
// both full-screen mode fields; other values change nothing.
void ApplyDisplayModeOption();
