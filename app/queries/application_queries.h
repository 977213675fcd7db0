// Small fixed facts about the application that the script bindings and the system-information
// report ask for, and handing a link to the desktop's opener.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "foundation/text/core_string.h"

// Copies of the identifier and version texts of the application settings; empty before the
// settings are loaded.
CoreString GetSettingsFirstText();
CoreString GetSettingsSecondText();

// The platform code (2), cached in a program-wide word on first use.
int32_t GetPlatformCode();
// Whether code is one of the codes 3, 4 and 5.
// Entry point for callers outside the engine: the splash overlay's question is always false for
// this platform's code (2), so game never asks it.
bool IsPlatformCodeInGroup(int32_t code);

// False while no audio module has published its interface.
bool IsAudioOutputFlagSet();

// Result codes of OpenWithShell, in the shell's convention: 32 or less is a failure.
constexpr int32_t kShellOpenStarted = 42;
constexpr int32_t kShellOpenRefused = 5;      // the text is not a link this program opens
constexpr int32_t kShellOpenSpawnFailed = 2;  // the opener program could not be started
constexpr int32_t kShellFailureLimit = 32;

// The desktop's link opener, started directly (never through a shell) with the link as its one
// argument.
constexpr const char* kShellOpenerProgram = "xdg-open";

// How the opener is started. spawn gets the program name and a null-terminated argument vector
// whose first element is the program name; it returns 0 with *pid set, or an errno value.
struct ShellOpenOps {
  int (*spawn)(const char* program, char* const argv[], pid_t* pid, void* context);
  void* context;
};
// Installs ops for the following calls; null restores the real spawn.
void SetShellOpenOps(const ShellOpenOps* ops);
// The real spawn: posix_spawnp with the process's environment, no shell.
int SpawnWithoutShell(const char* program, char* const argv[], pid_t* pid, void* context);
// Collects openers started earlier that have ended; returns how many are still running.
int32_t ReapFinishedShellOpeners();

// Empty when text is a link this program hands to the opener: an http, https or mailto link (the
// scheme in any case) of valid UTF-8 without control characters or spaces, with a host after "//"
// for http and https and an address for mailto. Otherwise why it is refused.
const char* CheckShellOpenText(const char* text, size_t byteCount);

// Starts the opener with the link. A refused text or a failed start writes one log line (naming
// the scheme at most, since links may carry credentials) and returns a code of 32 or less.
int32_t OpenWithShell(const CoreString& text);

