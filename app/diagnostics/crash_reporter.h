// The crash reporter: when a fault ends the program (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT), it
// leaves a report folder under the per-user state folder holding a plain-text report, a dump of
// our own format and a copy of the log, and names the folder on standard error. Everything that
// runs at the fault is async-signal-safe: the paths, the texts and the module table are prepared
// when the reporter is created and installed; memory is read through the kernel so that a bad
// address cannot fault again. At most one report is made per process; none under a debugger.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>

#include "foundation/text/core_string.h"

// The report folder is <state folder>/<kCrashFolderRoot>/<prefix><local date and time>_<pid>.
constexpr const char* kCrashFolderRoot = "game-engine/crashes";
constexpr const char* kCrashFolderPrefix = "crash_";
constexpr const char* kCrashReportFileName = "crash_report.txt";
constexpr const char* kCrashDumpFileName = "crash.dump";
constexpr const char* kCrashIdentificationText = "Game run-time";
constexpr const char* kCrashBuildText = "Built " __DATE__ " " __TIME__;

// The dump file: kCrashDumpMagic (16 bytes), a 32-bit version, then records of a 32-bit tag, a
// 32-bit payload length and the payload, all in the machine's byte order.
constexpr char kCrashDumpMagic[16] = {'G', 'A', 'M', 'E', '-', 'C', 'R', 'A', 'S', 'H', '-', 'D', 'U', 'M', 'P', '\0'};
constexpr uint32_t kCrashDumpVersion = 1;
enum CrashDumpTag : uint32_t {
  kDumpSignal = 1,     // i32 signal, i32 code, u64 fault address, u32 write access (1) or not (0)
  kDumpRegisters = 2,  // the general registers of the signal context (NGREG u64 values)
  kDumpCodeBytes = 3,  // 16 bytes at the instruction pointer, then 16 bytes: 1 where readable
  kDumpStack = 4,      // u64 address of the first byte, then the readable bytes from the stack pointer
  kDumpModule = 5,     // u64 base, u64 size, the path bytes
  kDumpFrames = 6,     // u64 frame addresses, innermost first
};

// Called right after the report folder is made, with its path; runs inside the signal handler.
using CrashBeforeReportCallback = void (*)(const char* reportFolder);

struct CrashReporter;

// The program's reporter, through which every operation goes.
struct CrashReporterHandle {
  CrashReporter* reporter;

  // Builds a reporter whose folder lies under baseFolder (UTF-8); null when memory is short.
  static CrashReporterHandle* Create(const char* firstText, const char* secondText, const char* baseFolder,
                                     const char* logPath);
  void SetBeforeReportCallback(CrashBeforeReportCallback callback, bool suppressMessage);
  // Makes this reporter the installed one (the signal handlers, an alternate signal stack for the
  // calling thread). True when it is; false when another reporter is installed.
  bool Install();
  bool IsInstalled() const;
  // Writes the report of a fault: 1 when a report was made, 0 when not (a debugger is attached, a
  // report was already attempted, the faulting module is excluded, the folder cannot be written).
  int HandleException(int signalNumber, const siginfo_t* info, const ucontext_t* context);
  // Uninstalls when installed (the previous handlers come back), then destroys the reporter.
  void Release();

  // Entry point for tests' checks: the folder a report is written to; game has no reader.
  const char* ReportFolderPath() const;
};

// The start-up step: a reporter under the per-user state folder ($XDG_STATE_HOME, else
// ~/.local/state) that copies logPath (the log in use; null or empty for none) into its folder,
// installed, with the message suppressed when error dialogs are. Kept in a program-wide handle.
CrashReporterHandle* InstallCrashReporter(const char* logPath);
CrashReporterHandle* GetInstalledCrashReporterHandle();
// The folder the reports of this user go to.
CoreString GetCrashReportBaseFolder();

// The before-report callback of the program: one log line, then a copy of the installed reporter's
// log into the report folder.
void CopyLogIntoCrashFolder(const char* reportFolder);

// Re-reads the module table the report lists (the handler cannot ask the loader); call after
// loading or unloading libraries.
void RefreshCrashModuleTable();
// Gives the calling thread an alternate signal stack, so that a stack overflow can be reported
// (Install gives the main thread its own).
void PrepareCrashHandlingForThread();
// Entry point for threads that asked for a stack above, before they end: engine threads start below
// this folder and never ask.
void ReleaseCrashHandlingForThread();

// The process's handler of a fatal signal: the first entry writes the faulting call stack to the
// log and hands the fault to the installed reporter when allowReporter is set; a fault while that
// runs is noted once; any later one passes at once. Returns the reporter's result, else 0.
int HandleUnhandledSignal(int signalNumber, const siginfo_t* info, const ucontext_t* context, bool allowReporter);

// A readable name for a signal and its code ("access violation", "integer divide by zero", ...).
const char* GetSignalCodeName(int signalNumber, int code);
