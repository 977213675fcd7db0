// The command line the program was started with, kept for the whole process, and the option
// lookups every subsystem makes. Options are the prefix character followed by a name; the names
// matched here are compared without case (letters A to Z only) and must match the whole argument.
#pragma once

#include <cstdint>
#include <cstdio>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"

constexpr char kCommandLineOptionPrefix = '-';

// Option names (without the prefix) that the start-up reads.
constexpr const char* kBatchModeOption = "batchmode";            // run without a window
constexpr const char* kScriptedOption = "scripted";              // the second start-up flag
constexpr const char* kScriptedBatchOption = "scripted-batch";   // the second start-up flag too
constexpr const char* kUnattendedOption = "noprompts";           // no user is there to interact
constexpr const char* kReportStackTraceOption = "report-stacktrace";
// The values of the stack-trace option, selecting modes 0, 1 and 2 (compared exactly).
constexpr const char* kStackTraceModeWords[] = {"none", "scriptonly", "full"};

constexpr const char* kHelpOption = "help";
constexpr const char* kSingleInstanceOption = "single-instance";  // a second start hands over and ends

// One line of the help text for each option the program reads.
struct CommandLineOptionHelp {
  const char* name;
  const char* valueForm;  // "" for an option without values
  const char* description;
};
extern const CommandLineOptionHelp kCommandLineOptionHelp[];
extern const int32_t kCommandLineOptionHelpCount;
// Writes the options, one line each.
void PrintCommandLineHelp(FILE* output);

// Arguments whose following argument is a secret: compared exactly, with case and prefix.
constexpr const char* kSecretValueOptions[] = {"-password", "-auth-token"};

// Keeps a copy of argc and argv (the caller's strings may go away afterwards) and sets the start-up
// flags and the report stack-trace modes from them. Called once, on the main thread, before any
// other thread starts; it may run before the memory manager, so the copy comes from the system
// allocator. When the copy cannot be made, that is reported and the stored command line stays.
void StoreCommandLine(int32_t argc, const char* const* argv);

// The stack-trace mode the command line's stack-trace option selects for every report, or -1 when
// it selects none (no option, no value or a word of no mode): the settings' modes apply then.
int32_t GetCommandLineStackTraceMode();

// The stored arguments, the program path at index 0; 0 and null before StoreCommandLine.
int32_t GetCommandLineArgumentCount();
const char* const* GetCommandLineArguments();

// True when some argument (the program path included) equals the prefix and name.
bool HasCommandLineOption(const char* name);
// The argument that follows the option when it does not begin with '-', else null.
const char* GetCommandLineOptionFirstValue(const char* name);
// The values of the option: the arguments after it up to the next one that begins with '-'. Empty
// when the option is absent or has none. The caller frees the array with FreeCommandLineValues.
// False (and an empty array) when the copies could not be made.
bool GetCommandLineOptionValues(const char* name, DynamicArray<CoreString>& values);
void FreeCommandLineValues(DynamicArray<CoreString>& values);
// The first value, or an empty text.
CoreString GetCommandLineOptionValue(const char* name);
