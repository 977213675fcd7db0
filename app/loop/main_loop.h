// The main loop on the X event queue. While the window is active, may run in the background or has
// a pause pending, the loop takes the waiting events without blocking and runs a frame whenever none
// is left; otherwise it blocks in poll on the X connection, the single-instance socket and a wake
// descriptor, so that a paused program uses no processor time. SIGTERM and SIGINT ask for the same
// non-forced quit as the window's close button: their handler only writes to the wake descriptor.
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/window/os_window.h"

// Runs until an accepted quit (or a destroyed window) ends the loop; returns the quit code (0).
int32_t MainLoop();
// One idle pass: quitting, the splash screen, staying paused, or a full frame.
void RunFrame();
// The window's events turned into engine state: focus, size, close and destruction.
void HandleWindowEvent(const OsWindowEvent& event);
// Asks RequestQuit (not forced); true when the quit is accepted or was accepted before. post ends the
// loop after an accepted quit.
bool RequestQuitFromWindow(bool post);

// SIGTERM and SIGINT: installed before the loop, removed after it. The handler writes one byte to
// the wake descriptor; the loop then asks for the quit.
bool InstallQuitSignalHandlers();
void RemoveQuitSignalHandlers();
// The write end a handler (or another thread) wakes the loop through; -1 before installation.
int GetMainLoopWakeDescriptor();

// After this many frames the program asks itself to quit, through the same non-forced path (0: no
// limit). Read from the command line by start-up.
void SetQuitAfterFrames(uint64_t frames);
uint64_t GetRunFrameCount();
