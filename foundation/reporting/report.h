// The one reporting path of the engine: errors, warnings, asserts and log lines, selected by a flag
// word, with optional stack traces, listeners, log hooks and a report handler. LogFormatted writes
// printf-style lines straight to the log stream: standard output, or, when the application's settings
// ask for a log file, standard output and standard error redirected onto the stored log-file path.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "foundation/containers/callback_list.h"
#include "foundation/text/core_string.h"

// The flag word of a report: its bits select the severity, the log-line level and the line form.
using ReportFlags = uint32_t;

// Report flag words in common use.
constexpr uint32_t kReportError = 0x1;
constexpr uint32_t kReportAssert = 0x2;
constexpr uint32_t kReportLog = 0x4;
constexpr uint32_t kReportWarning = 0x200;
constexpr uint32_t kReportDataError = 0x11;
constexpr uint32_t kReportMemoryError = 0x8011;
constexpr uint32_t kReportNoStackTrace = 0x40000;
constexpr uint32_t kReportManagedException = 0x20104;

// How the flag bits select the severity (tested in this order) and, separately, the log-line level.
constexpr uint32_t kReportExceptionBits = 0x20000;
constexpr uint32_t kReportErrorBits = 0x102951;
constexpr uint32_t kReportAssertBits = 0x200002;
constexpr uint32_t kReportWarningBits = 0x1280;
constexpr uint32_t kReportLevel3Bits = 0x404;
constexpr uint32_t kReportLevel2Bits = 0x280;
constexpr uint32_t kReportLevel1Bits = 0x200002;
constexpr uint32_t kReportLongFormBits = 0x300;

enum ReportSeverity : int32_t {
  kReportSeverityError = 0,
  kReportSeverityAssert = 1,
  kReportSeverityWarning = 2,
  kReportSeverityLog = 3,
  kReportSeverityException = 4,
  kReportSeverityPlainLog = 5,  // LogFormatted lines; also the level argument of LogFormattedV
};
constexpr int kReportSeverityCount = 6;

ReportSeverity GetReportSeverity(ReportFlags flags);
int GetReportLogLevel(ReportFlags flags);

// What a report attaches as stack trace. Any other value acts as kStackTraceNone.
enum StackTraceMode : int32_t {
  kStackTraceNone = 0,
  kStackTraceProvider = 1,  // ask the installed StackTraceProvider
  kStackTraceNative = 2,    // the native call stack of the reporting thread
};

// One report. Texts are UTF-8; contextObjectId and relatedObjectId are GlobalObjectIds (0 = none).
struct ReportRecord {
  const char* message;
  const char* stackTrace;     // given to the report listeners and the report handler
  const char* logStackTrace;  // appended to the log line
  int32_t identifier;         // 0 = none
  const char* file;
  int32_t line;
  ReportFlags flags;
  int32_t contextObjectId;
  int32_t relatedObjectId;
  intptr_t extra;  // passed to the report handler unchanged
};

// The entry point of all engine reports: attaches the stack trace the mode table asks for and runs
// ReportMessageRecord.
void ReportMessage(const char* message, int32_t identifier, const char* file, int32_t line, ReportFlags flags,
                   int32_t contextObjectId, int32_t relatedObjectId, intptr_t extra);
// The core: listeners, log hooks, the log line, the report handler. A report raised on a thread
// that is already inside it (from a listener, a hook, a stack capture or the handler) is dropped.
void ReportMessageRecord(const ReportRecord& record);

void LogFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Filters, chooses the log stream, prints (no line end is added) and flushes.
void LogFormattedV(int level, const char* format, va_list arguments);

// Reports a formatted message with the source line (the usual way engine code reports).
void ReportFormatted(uint32_t flags, const char* file, int32_t line, int32_t contextObjectId, const char* format,
                     ...) __attribute__((format(printf, 5, 6)));
#define ENGINE_REPORT(flags, ...) ReportFormatted((flags), __FILE__, __LINE__, 0, __VA_ARGS__)
#define ENGINE_ERROR(...) ReportFormatted(kReportError, __FILE__, __LINE__, 0, __VA_ARGS__)
#define ENGINE_WARNING(...) ReportFormatted(kReportWarning, __FILE__, __LINE__, 0, __VA_ARGS__)

// The stack-trace mode table, one entry per ReportSeverity (0 to 5; other indexes are ignored and
// read as kStackTraceNone). All entries start as kStackTraceNone.
void SetReportStackTraceMode(int severity, int32_t mode);
int32_t GetReportStackTraceMode(int severity);
void SetAllReportStackTraceModes(int32_t mode);

// Optional callbacks; every path works while they are null.
using StackTraceProvider = void (*)(const CoreString& message, CoreString& stackTrace, CoreString& logStackTrace,
                                    int32_t identifier, CoreString& file, int32_t* line, uint32_t flags,
                                    int32_t contextObjectId);
void SetReportStackTraceCallback(StackTraceProvider provider);
// Receives the message with the stack trace appended.
using ReportHandler = void (*)(const char* text, int32_t identifier, const char* file, int32_t line, uint32_t flags,
                               int32_t contextObjectId, int32_t relatedObjectId, intptr_t extra);
// Tests replace the handler here to capture or silence reports; `game` logs every report and tells the report
// listeners.
void SetReportHandler(ReportHandler handler);
// A false result drops the log line.
using LogFilterHook = bool (*)(int level, const char* format, va_list arguments);
void SetLogFilterHook(LogFilterHook hook);
using ReportNotificationCallback = void (*)(intptr_t value);
void SetOptionalReportCallback(ReportNotificationCallback callback);
void InvokeOptionalReportCallback(intptr_t value);

// The report listeners: called with the message and the stack trace, the severity and whether the
// report came from the main thread (listeners defer work that needs it).
using ReportListener = void (*)(const CoreString* message, const CoreString* stackTrace, int32_t severity,
                                uint8_t onMainThread);
using ReportListenerWithData = void (*)(void* userData, const CoreString* message, const CoreString* stackTrace,
                                        int32_t severity, uint8_t onMainThread);
// tests replace the report listener list here; game adds its listeners through AddReportListener.
CallbackList& GetReportListeners();
bool AddReportListener(ReportListener listener);
bool AddReportListener(ReportListenerWithData listener, void* userData);
void RemoveReportListener(ReportListener listener);
void RemoveReportListener(ReportListenerWithData listener);

// Log hooks see report messages (not LogFormatted lines), in registration order; the result is
// ignored. Hooks are added and cleared on the main thread at start and shutdown.
using LogHook = bool (*)(int level, const char* format, va_list arguments);
void AddLogHook(LogHook hook);
void CallLogHooks(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// tests replace the log hooks and clear them here; game never clears them.
void ClearLogHooks();

// Keeps an open file as extra output of report messages (through the WriteLogLineToFile hook).
void SetLogOutputFile(FILE* file);
bool WriteLogLineToFile(int level, const char* format, va_list arguments);

// The environment variable that, when set and not empty, replaces the stored log-file path.
constexpr char kLogFilePathVariable[] = "GAME_LOG_FILE";
// Stores the log-file path (null for none) and returns the stored path (empty when none).
CoreString SetLogTextFilePath(const char* path);
// entry point for tests' checks: the redirected log's path; game has no reader.
CoreString GetLogTextFilePath();

// What the application's settings tell this module, installed once the settings exist. Until then
// (early start-up) every log line goes to standard output and the choice is not remembered.
struct ReportSettings {
  bool useLogFile;  // redirect standard output and standard error onto the log-file path
  int32_t stackTraceModes[kReportSeverityCount];
};
// Applies the six stack-trace modes and remembers the log-file switch.
void InstallReportSettings(const ReportSettings& settings);
// tests replace the report settings and remove them here; game never removes them.
void RemoveReportSettings();

// The chosen log stream, null until the first log line after the settings exist chooses it.
FILE* GetLogStream();
// Redirects standard output and standard error onto the stored path and chooses standard output as
// the log stream; on any failure restores the streams and chooses standard output.
void OpenLogRedirection();
// Forgets the stream, restores the standard streams and frees the stored path.
void CloseLogRedirection();
void ShutdownLogStreams();
// Frees the log-hook list and the stored path.
void ShutdownLogFile();
// Starts the desktop's viewer on the stored log file; nothing without a display, nothing reported.
void OpenLogFileInShell();

// Logs a multi-line text one line at a time, cutting lines longer than maxLineLength (-1: 1023).
void LogTextLines(const char* text, int maxLineLength);
