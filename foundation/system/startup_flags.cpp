/*
 * Holds three process-wide switches as separate atomics and prints the stored command line with
 * secret values masked. SetStartupFlags fills all three, SetCommandLineModeFlag can change the
 * first one later, and the queries just load them. Relaxed order is enough because each flag
 * stands alone and announces no other data.
 */
#include "foundation/system/startup_flags.h"

#include <atomic>
#include <cstring>

#include "foundation/system/command_line.h"
#include "foundation/reporting/report.h"

namespace {
// Written at start-up and by the frame loop, read from any thread.
std::atomic<bool> gCommandLineMode{false};
std::atomic<bool> gSecondFlag{false};
std::atomic<bool> gThirdFlag{false};

constexpr const char* kHiddenValueText = "<hidden>";

bool IsSecretValueOption(const char* argument) {
  for (const char* option : kSecretValueOptions) {
    if (std::strcmp(argument, option) == 0) return true;
  }
  return false;
}
}  // namespace

bool IsCommandLineModeFlagSet() { return gCommandLineMode.load(std::memory_order_relaxed); }
void SetCommandLineModeFlag(bool value) { gCommandLineMode.store(value, std::memory_order_relaxed); }
bool IsSecondCommandLineFlagSet() { return gSecondFlag.load(std::memory_order_relaxed); }

bool IsInteractiveSession() {
  return !gCommandLineMode.load(std::memory_order_relaxed) && !gThirdFlag.load(std::memory_order_relaxed);
}

void SetStartupFlags(bool commandLineMode, bool second, bool third) {
  gCommandLineMode.store(commandLineMode, std::memory_order_relaxed);
  gSecondFlag.store(second, std::memory_order_relaxed);
  gThirdFlag.store(third, std::memory_order_relaxed);
}

void LogCommandLine() {
  int32_t count = GetCommandLineArgumentCount();
  const char* const* arguments = GetCommandLineArguments();
  for (int32_t i = 0; i < count; ++i) {
    // A secret value is the argument right after its option, so the test looks one back, and i > 0
    // keeps it from reading before the array. In "program, option, value" only index 2 is hidden;
    // the option's name is still printed.
    bool hidden = i > 0 && IsSecretValueOption(arguments[i - 1]);
    LogFormatted("%s\n", hidden ? kHiddenValueText : arguments[i]);
  }
}
