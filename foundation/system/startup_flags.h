// Three process-wide start-up flags that the command line sets and the rest of the engine queries,
// and the writing of the command line into the log.
#pragma once

// Batch mode: the program runs without a window. The frame loop writes the window's batch-mode
// state back every frame.
bool IsCommandLineModeFlagSet();
void SetCommandLineModeFlag(bool value);
// The second flag; only a script binding reads it.
bool IsSecondCommandLineFlagSet();
// True when neither batch mode nor the unattended (third) flag is set: someone may be watching and
// interacting.
bool IsInteractiveSession();

// Sets all three flags; the command-line store calls it once at start-up.
void SetStartupFlags(bool commandLineMode, bool second, bool third);

// Writes the stored command line into the log, one argument a line, with the values of the secret
// options replaced.
void LogCommandLine();
