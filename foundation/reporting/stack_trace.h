// The native call stack of the calling thread as text, for reports with stack-trace mode 2.
#pragma once

#include "foundation/text/core_string.h"

constexpr int kMaxStackTraceFrames = 1024;

// Replaces out by the calling thread's call stack, one frame a line (function, module and, where
// debug information has it, the source file and line; innermost first, starting with
// the caller of this function), at most 1024 frames, skipping framesToSkip innermost frames.
// Captures are serialised by one process-wide lock.
void CaptureNativeStackTrace(CoreString& out, int framesToSkip);
