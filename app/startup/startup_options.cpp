/*
 * Turns the stored command line into one StartupOptions, which callers share through
 * GetStartupOptions. Some options also act while they are read: the debugger break, the suppressed
 * error dialogs and the extra log file. The display mode is applied by a separate call, since it
 * writes into the application settings, which must exist by then.
 */
#include "app/startup/startup_options.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "app/application_settings.h"
#include "app/diagnostics/error_detail.h"
#include "app/single_instance_guard.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"
#include "foundation/system/startup_flags.h"
#include "foundation/text/string_utilities.h"

namespace {

StartupOptions gOptions;

// Leaves the value untouched when the option is absent, so callers may look at it only after a
// true result.
bool ReadIntOption(const char* name, int32_t* value) {
  if (!HasCommandLineOption(name)) return false;
  CoreString text = GetCommandLineOptionValue(name);
  *value = ParseInt(text.CStr());
  return true;
}

}  // namespace

StartupOptions& GetStartupOptions() { return gOptions; }

bool ParseWindowOptions(StartupOptions* options) {
  *options = StartupOptions{};
  // Comes before the other options, so a debugger can follow how they are read.
  if (HasCommandLineOption("break-at-start")) BreakIntoDebuggerIfRequested(1);
  options->batchMode = IsCommandLineModeFlagSet();
  int32_t value = 0;
  if (ReadIntOption("start-fullscreen", &value)) options->startFullScreen = value;
  // A width of 299 leaves the -1 in place; 300 is taken.
  if (ReadIntOption("start-width", &value) && value >= kMinimumStartWidth) options->startWidth = value;
  if (ReadIntOption("start-height", &value) && value >= kMinimumStartHeight) options->startHeight = value;
  if (ReadIntOption("start-quality", &value) && value > 0) options->startQuality = value;
  if (ReadIntOption("display", &value)) {
    options->displayIndex = value;
    // Tells an explicit display 0 from the default, which is also 0.
    options->displayGiven = true;
  }
  // A 1 is stored as 0; a 0 becomes -1, the same as not given.
  if (ReadIntOption("setup-display", &value)) options->setupDisplay = value - 1;
  if (HasCommandLineOption("no-error-dialogs") || HasCommandLineOption("no-dialogs")) {
    options->suppressDialogs = true;
    SetErrorDialogsSuppressed(true);
  }
  if (HasCommandLineOption(kSingleInstanceOption)) {
    SingleInstanceGuard* guard = GetSingleInstanceGuard();
    // Without a guard object the answer is that no other instance runs.
    options->anotherInstanceFound = guard != nullptr && guard->IsAnotherInstanceRunning();
  }
  if (HasCommandLineOption("extra-log-file")) {
    CoreString path = GetCommandLineOptionValue("extra-log-file");
    // Mode "w" empties an existing file. When it cannot be opened, the log output stays as it was.
    if (FILE* file = std::fopen(path.CStr(), "w")) SetLogOutputFile(file);
  }
  options->borderless = HasCommandLineOption("borderless");
  options->hideWindow = HasCommandLineOption("windowless") || HasCommandLineOption("hide-window") ||
                        (HasCommandLineOption(kParentWindowOption) &&
                         strcasecmp(GetCommandLineOptionValue(kParentWindowOption).CStr(), kNoParentWindowValue) == 0);
  if (HasCommandLineOption(kQuitAfterFramesOption)) {
    CoreString text = GetCommandLineOptionValue(kQuitAfterFramesOption);
    const long long frames = std::strtoll(text.CStr(), nullptr, 10);
    // Text without leading digits reads as 0, and a negative count becomes 0 too: "120" gives 120,
    // "-5" gives 0.
    options->quitAfterFrames = frames > 0 ? static_cast<uint64_t>(frames) : 0;
  }
  return !options->anotherInstanceFound;
}

void ApplyDisplayModeOption() {
  if (!HasCommandLineOption("display-mode")) return;
  ApplicationSettings* settings = GetApplicationSettings();
  if (settings == nullptr) return;
  CoreString mode = GetCommandLineOptionValue("display-mode");
  if (strcasecmp(mode.CStr(), "exclusive") == 0) {
    settings->fullScreenWindowD3D9 = settings->fullScreenWindowD3D11 = 0;
  } else if (strcasecmp(mode.CStr(), "fullscreen-window") == 0) {
    settings->fullScreenWindowD3D9 = settings->fullScreenWindowD3D11 = 1;
  }
}
