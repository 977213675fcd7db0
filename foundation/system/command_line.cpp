/*
 * Copies the program's arguments into one block and answers option lookups by scanning it from the
 * front. StoreCommandLine replaces the block first and then derives the start-up flags and report
 * stack-trace modes, because it finds them through the same lookups that other callers use.
 * Lookups that return a pointer point into the block, while the list and CoreString forms hand out
 * copies. The help table feeds only the printout and takes no part in matching.
 */
#include "foundation/system/command_line.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "foundation/system/startup_flags.h"
#include "platform/os/system_allocator.h"

namespace {

// Written once by StoreCommandLine before other threads start; read-only afterwards. The copy is
// one block: the pointer array (ended by null), then the texts.
int32_t gArgumentCount = 0;
// Null when there are no arguments. The block is handed out uncopied, so another successful store
// ends the life of pointers taken earlier.
const char* const* gArguments = nullptr;
// Kept because SystemAlignedFree is given the size along with the block.
size_t gArgumentBlockSize = 0;

char FoldLetter(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// argument == prefix + name, folding only A to Z.
bool IsOption(const char* argument, const char* name) {
  if (argument == nullptr || argument[0] != kCommandLineOptionPrefix) return false;
  const char* a = argument + 1;
  for (; *a != 0 && *name != 0; ++a, ++name) {
    if (FoldLetter(*a) != FoldLetter(*name)) return false;
  }
  // Both must end together: for the name "scripted", the argument "-scripted-batch" stops with
  // "-batch" left over and does not match, so one option's name may begin another's.
  return *a == 0 && *name == 0;
}

// The first match wins, so values that follow a repeated option are not seen.
int32_t FindOption(const char* name) {
  for (int32_t i = 0; i < gArgumentCount; ++i) {
    if (IsOption(gArguments[i], name)) return i;
  }
  return -1;
}

// The stack-trace mode a word selects, or -1.
int32_t StackTraceModeOfWord(const char* word) {
  if (word == nullptr) return -1;
  // The index of the word is the mode itself, so the order of kStackTraceModeWords matters:
  // "scriptonly" gives 1.
  for (int32_t mode = 0; mode < 3; ++mode) {
    if (std::strcmp(word, kStackTraceModeWords[mode]) == 0) return mode;
  }
  return -1;
}

}  // namespace

void StoreCommandLine(int32_t argc, const char* const* argv) {
  // A negative count or a null array is stored as an empty command line; the flags are then still
  // set, all to false.
  if (argc < 0 || argv == nullptr) argc = 0;
  const size_t count = static_cast<size_t>(argc);
  // One pointer more than the arguments, for the closing null. With 8-byte pointers, "game" and
  // "-help" need 3 * 8 = 24 bytes plus 5 and 6 for the texts, 35 in all.
  size_t size = (count + 1) * sizeof(char*);
  for (size_t i = 0; i < count; ++i) size += argv[i] != nullptr ? std::strlen(argv[i]) + 1 : 0;
  char** copy = nullptr;
  if (count > 0) {
    copy = static_cast<char**>(SystemAlignedAllocate(size));
    if (copy == nullptr) {
      ENGINE_ERROR("The command line (%zu bytes) cannot be copied; the one stored before stays\n", size);
      // No global has changed yet, so the earlier block, its count and the flags derived from it
      // still agree.
      return;
    }
    // The texts start right behind the pointer array; characters need no alignment, so the size
    // counts no padding.
    char* text = reinterpret_cast<char*>(copy + count + 1);
    for (size_t i = 0; i < count; ++i) {
      copy[i] = nullptr;
      // A null argument keeps its slot, so indexes stay those of argv, and it takes no text bytes,
      // just as in the size sum.
      if (argv[i] == nullptr) continue;
      const size_t length = std::strlen(argv[i]) + 1;
      std::memcpy(text, argv[i], length);
      copy[i] = text;
      text += length;
    }
    copy[count] = nullptr;
  }
  // The old block is freed only once the new one is complete, so argv may even be the stored array
  // itself.
  if (gArguments != nullptr) SystemAlignedFree(const_cast<const char**>(gArguments), gArgumentBlockSize);
  gArgumentCount = argc;
  gArguments = copy;
  gArgumentBlockSize = count > 0 ? size : 0;
  // These lookups read the globals, so they must come after the assignments above.
  bool commandLineMode = HasCommandLineOption(kBatchModeOption);
  bool second = HasCommandLineOption(kScriptedOption) || HasCommandLineOption(kScriptedBatchOption);
  bool third = HasCommandLineOption(kUnattendedOption);
  SetStartupFlags(commandLineMode, second, third);
  const int32_t mode = GetCommandLineStackTraceMode();
  if (mode >= 0) SetAllReportStackTraceModes(mode);
}

int32_t GetCommandLineStackTraceMode() {
  if (!HasCommandLineOption(kReportStackTraceOption)) return -1;
  return StackTraceModeOfWord(GetCommandLineOptionFirstValue(kReportStackTraceOption));
}

int32_t GetCommandLineArgumentCount() { return gArgumentCount; }
const char* const* GetCommandLineArguments() { return gArguments; }

bool HasCommandLineOption(const char* name) { return FindOption(name) >= 0; }

const char* GetCommandLineOptionFirstValue(const char* name) {
  int32_t index = FindOption(name);
  // The option may be the last argument, with nothing after it to read.
  if (index < 0 || index + 1 >= gArgumentCount) return nullptr;
  const char* value = gArguments[index + 1];
  // A leading '-' marks the next option, so a negative number such as "-5" counts as no value.
  return value != nullptr && value[0] != '-' ? value : nullptr;
}

bool GetCommandLineOptionValues(const char* name, DynamicArray<CoreString>& values) {
  // Earlier contents are destroyed first, so the array must already be constructed and results
  // never mix with those of a previous call.
  FreeCommandLineValues(values);
  int32_t index = FindOption(name);
  if (index < 0) return true;
  // The argument count is an upper bound for the values, so one reservation covers the whole loop.
  if (!values.ReserveElements(static_cast<size_t>(gArgumentCount))) {
    ENGINE_REPORT(kReportMemoryError, "Could not list the values of the option %s", name);
    return false;
  }
  for (int32_t i = index + 1; i < gArgumentCount; ++i) {
    const char* value = gArguments[i];
    if (value == nullptr || value[0] == '-') break;
    CoreString* copy = values.PushBack(CoreString());
    if (copy == nullptr || !copy->Assign(value)) {
      ENGINE_REPORT(kReportMemoryError, "Could not copy a value of the option %s", name);
      // Dropping the values copied so far keeps a failure from looking like a shorter list.
      FreeCommandLineValues(values);
      return false;
    }
  }
  return true;
}

void FreeCommandLineValues(DynamicArray<CoreString>& values) {
  // The strings are destroyed while the array still spans them; after Clear this loop would find
  // none.
  for (CoreString& value : values) value.~CoreString();
  values.Clear();
  values.FreeStorage();
}

CoreString GetCommandLineOptionValue(const char* name) {
  // An absent option and one without a value both give an empty text; HasCommandLineOption tells
  // them apart.
  const char* value = GetCommandLineOptionFirstValue(name);
  return value != nullptr ? CoreString(value) : CoreString();
}

// Names stand without the prefix, which the printer adds. Rows that use a constant follow the name
// the lookups use; a literal name has to be kept in step by hand.
const CommandLineOptionHelp kCommandLineOptionHelp[] = {
    {kHelpOption, "", "print the options and exit"},
    {kBatchModeOption, "", "run without a window"},
    {kScriptedOption, "", "run driven by scripts"},
    {kScriptedBatchOption, "", "run driven by scripts, without a window's interaction"},
    {kUnattendedOption, "", "no user is there: never wait for an answer"},
    {kReportStackTraceOption, "none|scriptonly|full", "which stack trace every report carries"},
    {kSingleInstanceOption, "", "when the program already runs, bring it forward and exit"},
    {"start-width", "N", "window width at start (300 or more)"},
    {"start-height", "N", "window height at start (200 or more)"},
    {"start-quality", "N", "quality preset at start (above 0)"},
    {"start-fullscreen", "N", "full-screen mode at start"},
    {"display", "N", "the display the window opens on"},
    {"borderless", "", "a window without a frame"},
    {"hide-window", "", "keep the window hidden"},
    {"no-dialogs", "", "show no error dialogs"},
    {"log-file", "PATH", "write the log to PATH"},
    {"no-log", "", "write no log file"},
    {"quit-after-frames", "N", "ask for the quit after N frames"},
    {"capture-frame-rate", "N", "every frame advances the game time by 1/N s (1 to 1000)"},
    {"input-script", "PATH", "apply the key events of PATH (lines \"FRAME KEY down|up\") at their frames"},
    {"device-record", "PATH", "batch mode: write what the null device is asked, frame by frame, to PATH"},
    {"audio-wav", "PATH", "batch mode: mix the sound into the WAV file PATH, one block per frame"},
    {"renderer-gl", "", "draw through OpenGL at its highest context level (-renderer-glN: level N, 1 to 12)"},
    {"graphics-threading-off", "", "the OpenGL device is used directly, without a recording device"},
    {"graphics-record-only", "", "record the device commands and replay them on the main thread"},
    {"graphics-render-worker", "", "record the device commands and replay them on a render worker thread"},
    {"capture-frame", "N PATH", "read the back buffer back after frame N is drawn and write it to PATH (PPM)"},
    {"capture-shadow-map", "N PATH",
     "read the first shadow map of frame N's screen cameras back: depth as PATH (16-bit PGM), the light's views in "
     "PATH.txt"},
    {"resolution-at-frame", "N WIDTH HEIGHT", "request the resolution WIDTH x HEIGHT in frame N"},
    {"gl-offscreen-surface", "", "OpenGL draws the window's frames into an off-screen surface of its size"},
    {"log-graphics-extensions", "", "log every OpenGL or Vulkan extension the driver offers (else their count)"},
    {"gi-synchronous", "", "each frame's GI update waits for the runtime's steps (frames independent of timing)"},
    {"create-primitives", "", "make one ready-made shape of each kind after the first scene and log each"},
    {"transport-broadcast", "", "scripts may announce transport hosts by broadcast on the machine's networks"},
    {"master", "SLAVES HOST:PORT UNUSED [ACK_MS PACKET FRAGMENT]",
     "with the build settings' cluster switch: lead SLAVES slaves in frame lockstep, listening on HOST:PORT"},
    {"follow", "NODE MASTER_HOST:PORT LOCAL_HOST:PORT [FRAME_MS PACKET FRAGMENT]",
     "with the build settings' cluster switch: follow the master as node NODE"},
};
// Computed here because the header declares the array without a size, so sizeof cannot be applied
// to it elsewhere.
const int32_t kCommandLineOptionHelpCount =
    static_cast<int32_t>(sizeof kCommandLineOptionHelp / sizeof kCommandLineOptionHelp[0]);

void PrintCommandLineHelp(FILE* output) {
  std::fprintf(output, "Options (letter case does not matter):\n");
  for (int32_t i = 0; i < kCommandLineOptionHelpCount; ++i) {
    const CommandLineOptionHelp& option = kCommandLineOptionHelp[i];
    // The extra space appears only before a value form: "  -log-file PATH  write the log to PATH",
    // but "  -help  print the options and exit".
    std::fprintf(output, "  %c%s%s%s  %s\n", kCommandLineOptionPrefix, option.name, option.valueForm[0] ? " " : "",
                 option.valueForm, option.description);
  }
}
