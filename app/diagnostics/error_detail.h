// Reasons for a start-up failure collected as they happen, shown to the player with one summary
// sentence, and the fatal end of the program. There is no dialog on this system: the summary and
// the reasons go to standard error and to the log. Main thread only, except where said.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"

// The memory tag of the detail string object.
constexpr uint32_t kMemoryTagErrorDetail = 65;
// Each reason is cut to this many characters.
constexpr size_t kErrorDetailLineCapacity = 2048;

// Formats one reason (cut to 2,047 characters), writes it as a log line and appends it to the
// collected details, on a line of its own.
void AppendErrorDetail(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Forgets the collected details.
// Entry point for callers outside the engine: nothing in game clears the details (the error dialog never does).
void ClearErrorDetail();
// The collected details, reasons separated by "\r\n"; empty when there are none.
// Entry point for tests' checks: the details collected so far; game has no reader.
CoreString GetErrorDetailText();

// Shows the summary above the collected reasons (standard error and the log); nothing while error
// dialogs are suppressed.
void ShowErrorMessage(const char* message);
// ShowErrorMessage, then ends the process with exit code 1. The log is flushed and the process ends
// without running static destructors: other engine threads may still run, and tearing the
// program down under them would crash and hide the real error.
[[noreturn]] void FatalError(const char* message);

void SetErrorDialogsSuppressed(bool suppressed);
bool AreErrorDialogsSuppressed();

// A readable text for a system error number ("No such file or directory"); a fixed text holding
// the number when the system has none.
CoreString FormatSystemErrorText(int32_t code);
// One log line: context, the error's text up to and including its last full stop (all of it when
// it has none; never a line break), suffix.
void LogSystemError(const char* context, int32_t code, const char* suffix);

// Bit 0: stops in an attached debugger when the command line holds -break-at-start.
// Bit 1: stops when the break-request file (kBreakRequestFileName in the temporary folder) exists.
// Without a debugger nothing happens.
constexpr const char* kBreakAtStartOption = "break-at-start";
constexpr const char* kBreakRequestFileName = "game-break-request";
void BreakIntoDebuggerIfRequested(uint32_t flags);
