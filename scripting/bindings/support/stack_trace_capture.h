// The calling thread's call stack as text for the report path: one line per frame (address,
// function, module, line, source file), innermost first, at most kStackCaptureMaximumFrames
// frames. Captures from several threads run one after the other under one lock.
#pragma once

#include "foundation/text/core_string.h"

constexpr int kStackCaptureMaximumFrames = 1024;
// The function text of a frame without a symbol.
constexpr const char* kStackCaptureUnknownFunction = "<unknown function>";
// The source file text of a frame without debug information.
constexpr const char* kStackCaptureUnknownSource = "<no source>";

// Replaces destination by the stack below the caller's frames to skip (0 keeps every frame, the
// capture's own included); a skip beyond the stack leaves it empty. Answers destination.
// Entry point for callers outside the engine: nothing in game calls it.
CoreString& CaptureStackTrace(CoreString& destination, int framesToSkip);

// Installs the report path's stack-trace provider (stack-trace mode 1): a report's trace is the
// reporting thread's managed frames, empty for a thread that runs no managed code.
void InstallStackTraceCapture();
