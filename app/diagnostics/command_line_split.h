// The program's own rules for splitting a command-line text into arguments (not those of the C
// run-time: the program path, the first token, follows different quote and backslash rules), and
// the small process queries that sit beside them.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"

// Splits the writable UTF-8 text in place (separators and closing quotes become terminators, some
// quotes are removed) and appends the arguments to vector, which must be empty: entry 0 is always
// an empty text that does not point into the text; the tokens follow from entry 1 on. Returns false
// (vector left empty) when the vector cannot grow. The vector's owner frees it with FreeStorage.
bool SplitCommandLine(DynamicArray<char*>& vector, char* text);

// Joins the process's arguments (from /proc/self/cmdline) into one text, splits it with
// SplitCommandLine and hands the vector to StoreCommandLine. The text and the vector are kept for
// the life of the process. False when they could not be made (nothing is stored then).
// Entry point for callers outside the engine: game stores main's own argument vector, which Linux hands over already
// split.
bool BuildArgumentVector();

// The texts are equal when A to Z are folded to lower case.
// Entry point for callers outside the engine: nothing in game calls it.
bool TextEqualsIgnoreCase(const char* text, const char* other);

// This system has no Windows version: 0, which keeps the version-dependent paths off.
// Entry point for callers outside the engine: only the mouse-trails work of raw-input full screen
// asks it (above 50), and that work has no counterpart on X11.
int32_t GetWindowsVersionNumber();

// The mandatory-integrity label of the process. Linux has none: every process counts as medium
// (0x2000); the result is the error code, 0.
constexpr uint32_t kMediumIntegrityRid = 0x2000;
constexpr uint32_t kLowIntegrityRid = 0x1000;
int32_t GetProcessIntegrityLevel(uint32_t* rid);
bool IsLowIntegrityProcess();

// True when a tracer (a debugger) is attached: TracerPid of /proc/self/status is not 0. Reads with
// open and read only, so a signal handler may ask.
bool IsDebuggerAttached();
