/*
 * Delivers each report in a fixed order: listeners, log hooks, a line on the log stream, then the
 * report handler. ReportFormatted builds the text, ReportMessage attaches a stack trace according
 * to the severity's mode, and ReportMessageRecord does the delivery. A per-thread flag drops
 * reports raised meanwhile on the same thread. Log lines pass through LogFormattedV, which asks
 * the filter hook and then chooses the stream on first use. The path must therefore be set before
 * the first line logged under installed settings, or OpenLogRedirection must be called afterwards.
 */
#include "foundation/reporting/report.h"

#include "foundation/containers/callback_list_table.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "foundation/memory/memory_manager.h"
#include "foundation/system/platform_services.h"
#include "foundation/text/string_utilities.h"
#include "foundation/reporting/stack_trace.h"

// Handed to posix_spawnp so that the viewer launcher inherits this process's environment.
extern char** environ;

namespace {
// Texts of the log lines.
constexpr char kSeparator[] = "\n";
// Line breaks of Windows-authored texts (managed exceptions) become the separator in the log.
constexpr char kLineBreakMarker[] = "\r\n";
// Messages are passed as arguments to these formats, never as the format itself, so a percent sign
// in a message prints unchanged.
constexpr char kShortFormat[] = "%s\n";
// log text, separator or nothing, identifier text, file, line, trailing text
constexpr char kLongFormat[] = "%s%s %s(%s:%d)%s";
constexpr char kIdentifierFormat[] = "[id %d] ";
constexpr char kMultiLineTrailer[] = "\n\n";
constexpr char kHookFormat[] = "%s\n";
constexpr char kHookFormatWithIdentifier[] = "%s [id %d]\n";
constexpr int kDefaultMaxLineLength = 1023;

// Everything here is constant-initialised: reports can come from static constructors and after the
// engine's teardown.
std::atomic<int32_t> gStackTraceModes[kReportSeverityCount] = {};
// Set while this thread captures a stack trace or delivers a report. Reports raised in that time
// are dropped, which keeps a listener, hook or handler that itself reports from recursing without
// end. Plain log lines do not test it.
thread_local bool tReporting = false;
std::atomic<StackTraceProvider> gStackTraceProvider{nullptr};
std::atomic<ReportHandler> gReportHandler{nullptr};
std::atomic<LogFilterHook> gLogFilterHook{nullptr};
std::atomic<ReportNotificationCallback> gNotificationCallback{nullptr};

// The log-hook list: a ring of nodes through a sentinel, appended to on the main thread while other
// threads may walk it (hence the atomic forward links).
struct LogHookNode {
  std::atomic<LogHookNode*> next;
  // Used only when appending and clearing; walkers follow next alone, so this link need not be
  // atomic.
  LogHookNode* previous;
  LogHook hook;
};
// An empty list is the sentinel linked to itself. The sentinel's previous link is the last node,
// so appending needs no walk.
struct LogHookList {
  LogHookNode sentinel;
};
// Created by the first AddLogHook and detached by ShutdownLogFile; ClearLogHooks empties the list
// but keeps it.
std::atomic<LogHookList*> gLogHooks{nullptr};
std::atomic<FILE*> gLogOutputFile{nullptr};

// The log stream and the redirection. The first log line chooses the stream; the lock makes that
// choice, and the redirection with it, happen once even when several threads log first together.
std::mutex gStreamLock;
// A log line raised while this thread holds the lock (an allocation report from the path copy, for
// one) goes to standard output instead of waiting for the lock forever.
thread_local bool tHoldingStreamLock = false;
// The flag is set after locking and cleared before unlocking, so it is true only while this thread
// owns the lock. The mutex is not recursive: code that already holds it must call the Locked
// functions.
class StreamLock {
 public:
  StreamLock() {
    gStreamLock.lock();
    tHoldingStreamLock = true;
  }
  ~StreamLock() {
    tHoldingStreamLock = false;
    gStreamLock.unlock();
  }
  StreamLock(const StreamLock&) = delete;
  StreamLock& operator=(const StreamLock&) = delete;
};
// Null until a choice has been remembered; the next log line then goes through ChooseLogStream's
// slow path.
std::atomic<FILE*> gLogStream{nullptr};
std::atomic<int> gLogFileSwitch{-1};  // -1 no settings yet, 0 standard output, 1 log file
char* gLogPath = nullptr;             // guarded by gStreamLock
// True once descriptor 1 points at the log file. This and the three fields below are accessed only
// under gStreamLock; -1 in a saved descriptor means there is nothing to restore.
bool gRedirected = false;
int gSavedStdout = -1;
int gSavedStderr = -1;
pid_t gViewerProcess = 0;

// SetReportStackTraceMode stores any value unchecked, so unknown modes are filtered here, on
// reading, and capture no trace.
int32_t EffectiveMode(ReportSeverity severity) {
  int32_t mode = gStackTraceModes[severity].load(std::memory_order_relaxed);
  return mode == kStackTraceProvider || mode == kStackTraceNative ? mode : kStackTraceNone;
}

// The caller owns the copy and releases it with FreeTagged under the same tag. Null when the
// allocation fails.
char* CopyLoggingText(const char* text) {
  size_t length = std::strlen(text);
  char* copy = static_cast<char*>(AllocateTagged(length + 1, 16, kMemoryTagLogging, 0, __FILE__, __LINE__));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

void FreeLogPathLocked() {
  if (gLogPath != nullptr) FreeTagged(gLogPath, kMemoryTagLogging);
  gLogPath = nullptr;
}

// The caller holds gStreamLock. Each saved descriptor is tested on its own, so this also undoes an
// OpenLogRedirectionLocked that stopped halfway.
void CloseLogRedirectionLocked() {
  gLogStream.store(nullptr, std::memory_order_release);
  if (gRedirected) {
    // Buffered text still belongs to the log file, so it is flushed before dup2 points the
    // descriptors elsewhere.
    std::fflush(stdout);
    std::fflush(stderr);
    gRedirected = false;
  }
  if (gSavedStdout != -1) {
    dup2(gSavedStdout, 1);
    close(gSavedStdout);
    gSavedStdout = -1;
  }
  if (gSavedStderr != -1) {
    dup2(gSavedStderr, 2);
    close(gSavedStderr);
    gSavedStderr = -1;
  }
  // The path goes too: opening again without a new SetLogTextFilePath stays on standard output.
  FreeLogPathLocked();
}

// The streams are redirected at the descriptor level: standard output and standard error keep their
// FILE objects, and a failure leaves them usable (a failed freopen would close them).
void OpenLogRedirectionLocked() {
  if (gLogPath == nullptr) {
    gLogStream.store(stdout, std::memory_order_release);
    return;
  }
  // Pushes out text buffered so far to the old targets; otherwise it would end up in the log file.
  std::fflush(stdout);
  std::fflush(stderr);
  bool ok = false;
  // The saved descriptors are not handed to child processes.
  gSavedStdout = fcntl(1, F_DUPFD_CLOEXEC, 0);
  if (gSavedStdout != -1) gSavedStderr = fcntl(2, F_DUPFD_CLOEXEC, 0);
  if (gSavedStderr != -1) {
    // O_TRUNC empties an existing file, so each successful open starts a new log.
    int file = open(gLogPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file != -1) {
      bool moved = dup2(file, 1) != -1;
      // Descriptor 1 keeps the file open after this descriptor is closed.
      close(file);
      if (moved) {
        // Set before descriptor 2 is moved, so that if that step fails the cleanup still flushes
        // before restoring descriptor 1.
        gRedirected = true;
        // Duplicating descriptor 1, rather than opening the file a second time, gives both streams
        // one shared file offset; with separate offsets they would overwrite each other.
        ok = dup2(1, 2) != -1;
      }
    }
  }
  if (!ok) {
    CloseLogRedirectionLocked();
  } else {
    // Without buffering, text from the two streams reaches the file in the order it was written.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
  }
  // Needed after a failure as well, because the cleanup has reset the stream to null. The release
  // store comes last, so a thread that sees the stream also sees the finished redirection.
  gLogStream.store(stdout, std::memory_order_release);
}

// Once a stream is remembered, the first load is enough and no lock is taken.
FILE* ChooseLogStream() {
  FILE* stream = gLogStream.load(std::memory_order_acquire);
  if (stream != nullptr) return stream;
  int logFileSwitch = gLogFileSwitch.load(std::memory_order_acquire);
  // Leaving gLogStream null before settings arrive lets the first line after InstallReportSettings
  // still open the log file.
  if (logFileSwitch < 0 || tHoldingStreamLock) return stdout;  // not remembered
  StreamLock hold;
  // Tested again under the lock, because another thread may have chosen the stream while this one
  // waited.
  stream = gLogStream.load(std::memory_order_relaxed);
  if (stream == nullptr) {
    if (logFileSwitch == 0) {
      gLogStream.store(stdout, std::memory_order_release);
    } else {
      OpenLogRedirectionLocked();
    }
    stream = gLogStream.load(std::memory_order_relaxed);
  }
  return stream;
}

// The fixed-level forms of the report path.
__attribute__((format(printf, 2, 3))) void LogAtLevel(int level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LogFormattedV(level, format, arguments);
  va_end(arguments);
}

bool HasText(const char* text) { return text != nullptr && text[0] != '\0'; }

// Nodes are freed at once, so no other thread may be walking the list. The ring is closed again
// afterwards and can take new hooks.
void FreeLogHookNodes(LogHookList* list) {
  LogHookNode* sentinel = &list->sentinel;
  LogHookNode* node = sentinel->next.load(std::memory_order_relaxed);
  while (node != sentinel) {
    // Read before the node is freed, since the link lives inside it.
    LogHookNode* next = node->next.load(std::memory_order_relaxed);
    FreeTagged(node, kMemoryTagLogging);
    node = next;
  }
  sentinel->next.store(sentinel, std::memory_order_release);
  sentinel->previous = sentinel;
}

bool HasLogHook(LogHook hook) {
  LogHookList* list = gLogHooks.load(std::memory_order_acquire);
  if (list == nullptr) return false;
  for (LogHookNode* node = list->sentinel.next.load(std::memory_order_acquire); node != &list->sentinel;
       node = node->next.load(std::memory_order_acquire)) {
    if (node->hook == hook) return true;
  }
  return false;
}
}  // namespace

// The order of the tests is the precedence: a word with both exception and error bits counts as an
// exception, and one with none of the tested bits as a log.
ReportSeverity GetReportSeverity(uint32_t flags) {
  if (flags & kReportExceptionBits) return kReportSeverityException;
  if (flags & kReportErrorBits) return kReportSeverityError;
  if (flags & kReportAssertBits) return kReportSeverityAssert;
  if (flags & kReportWarningBits) return kReportSeverityWarning;
  return kReportSeverityLog;
}

// The highest matching level wins. This number goes to the log filter, while listeners and log
// hooks receive the severity.
int GetReportLogLevel(uint32_t flags) {
  if (flags & kReportLevel3Bits) return 3;
  if (flags & kReportLevel2Bits) return 2;
  if (flags & kReportLevel1Bits) return 1;
  return 0;
}

void ReportMessage(const char* message, int32_t identifier, const char* file, int32_t line, uint32_t flags,
                   int32_t contextObjectId, int32_t relatedObjectId, intptr_t extra) {
  // Dropped anyway by ReportMessageRecord; skip the stack capture.
  if (tReporting) return;
  ReportSeverity severity = GetReportSeverity(flags);
  int32_t mode = (flags & kReportNoStackTrace) ? kStackTraceNone : EffectiveMode(severity);
  // No stack text until a trace is attached: the log line and the handler text then get no
  // separator either.
  ReportRecord record{message, nullptr, nullptr, identifier, file != nullptr ? file : "", line,
                      flags,   contextObjectId, relatedObjectId, extra};
  // When this mode is set but no provider is installed, control falls through to the last call and
  // the report goes out without a trace.
  if (mode == kStackTraceProvider) {
    StackTraceProvider provider = gStackTraceProvider.load(std::memory_order_acquire);
    if (provider != nullptr) {
      CoreString messageText(message);
      CoreString stackTrace;
      CoreString logStackTrace;
      CoreString fileText(record.file);
      // The provider may replace the file and line; whatever it leaves in fileText and
      // providedLine goes into the record.
      int32_t providedLine = line;
      // Reports raised by the provider itself are dropped.
      tReporting = true;
      provider(messageText, stackTrace, logStackTrace, identifier, fileText, &providedLine, flags, contextObjectId);
      // Must be cleared before the record is delivered, or ReportMessageRecord would drop this
      // very report.
      tReporting = false;
      // An empty trace (a report outside any script) is no trace: the line stays one line.
      record.stackTrace = stackTrace.Empty() ? nullptr : stackTrace.CStr();
      record.logStackTrace = logStackTrace.Empty() ? nullptr : logStackTrace.CStr();
      record.file = fileText.CStr();
      record.line = providedLine;
      // Delivered inside this block because the record points into the local strings, which die at
      // its end.
      ReportMessageRecord(record);
      return;
    }
  } else if (mode == kStackTraceNative) {
    CoreString stackTrace;
    tReporting = true;
    CaptureNativeStackTrace(stackTrace, 0);
    tReporting = false;
    record.stackTrace = stackTrace.CStr();
    record.logStackTrace = stackTrace.CStr();
    ReportMessageRecord(record);
    return;
  }
  ReportMessageRecord(record);
}

void ReportMessageRecord(const ReportRecord& record) {
  ReportSeverity severity = GetReportSeverity(record.flags);
  if (tReporting) return;
  tReporting = true;

  const char* message = record.message != nullptr ? record.message : "";
  const char* file = record.file != nullptr ? record.file : "";

  // The count is tested first so that no strings are built when nobody listens.
  if (GetReportCallbackList().count != 0) {
    CoreString messageText(message);
    CoreString stackTrace(record.stackTrace != nullptr ? record.stackTrace : "");
    GetReportCallbackList().InvokeAllWith<void, const CoreString*, const CoreString*, int32_t, uint8_t>(
        &messageText, &stackTrace, severity, IsMainThread() ? 1 : 0);
  }

  // Hooks get the message without trace, file or line. Message "Lost" with identifier 7 arrives as
  // "Lost [id 7]", and with identifier 0 as "Lost".
  if (gLogHooks.load(std::memory_order_acquire) != nullptr) {
    if (record.identifier != 0) {
      CallLogHooks(severity, kHookFormatWithIdentifier, message, record.identifier);
    } else {
      CallLogHooks(severity, kHookFormat, message);
    }
  }

  int level = GetReportLogLevel(record.flags);
  // The long form follows the table entry itself: an entry that attaches no trace (a report
  // without stack trace, an unknown mode) still asks for the file and line.
  if (gStackTraceModes[severity].load(std::memory_order_relaxed) != kStackTraceNone ||
      (record.flags & kReportLongFormBits) != 0) {
    // The log line uses logStackTrace, whereas the listeners and the handler get stackTrace; a
    // provider can fill the two differently.
    CoreString logText(message);
    if (record.logStackTrace != nullptr) {
      logText.Append(kSeparator);
      logText.Append(record.logStackTrace);
    }
    ReplaceAllInCoreStringC(logText, kLineBreakMarker, kSeparator, 0);
    // The longest identifier, -2147483648, makes 17 characters, so 32 bytes are enough.
    char identifierText[32] = "";
    if (record.identifier != 0) std::snprintf(identifierText, sizeof identifierText, kIdentifierFormat, record.identifier);
    if (logText.Find('\n') != CoreString::kNotFound) {
      LogAtLevel(level, kLongFormat, logText.CStr(), kSeparator, identifierText, file, record.line,
                 kMultiLineTrailer);
    } else {
      LogAtLevel(level, kLongFormat, logText.CStr(), "", identifierText, file, record.line, kSeparator);
    }
  } else {
    LogAtLevel(level, kShortFormat, message);
  }

  ReportHandler handler = gReportHandler.load(std::memory_order_acquire);
  if (handler != nullptr) {
    CoreString handlerText(message);
    if (record.stackTrace != nullptr) {
      handlerText.Append(kSeparator);
      handlerText.Append(record.stackTrace);
    }
    // The text pointer is valid only during the call; a handler that keeps the text must copy it.
    handler(handlerText.CStr(), record.identifier, file, record.line, record.flags, record.contextObjectId,
            record.relatedObjectId, record.extra);
  }

  tReporting = false;
}

void LogFormattedV(int level, const char* format, va_list arguments) {
  LogFilterHook filter = gLogFilterHook.load(std::memory_order_acquire);
  if (filter != nullptr) {
    // The filter may use up the list it is given, so it gets a copy and the original stays intact
    // for vfprintf.
    va_list copy;
    va_copy(copy, arguments);
    bool keep = filter(level, format, copy);
    va_end(copy);
    // Returns before a stream is chosen, so a filtered line never opens the log file.
    if (!keep) return;
  }
  FILE* stream = ChooseLogStream();
  std::vfprintf(stream, format, arguments);
  std::fflush(stream);
}

void LogFormatted(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LogFormattedV(kReportSeverityPlainLog, format, arguments);
  va_end(arguments);
}

void ReportFormatted(uint32_t flags, const char* file, int32_t line, int32_t contextObjectId, const char* format,
                     ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  // The first vsnprintf uses up arguments; this copy serves the second pass when the text does not
  // fit.
  va_list again;
  va_copy(again, arguments);
  int length = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  // The returned length leaves out the terminator: 1023 characters fit, 1024 take the long path.
  // If Resize fails, the text cut to 1023 characters is reported instead.
  if (length >= static_cast<int>(sizeof text)) {
    CoreString longText;
    if (longText.Resize(static_cast<size_t>(length))) {
      std::vsnprintf(longText.Data(), static_cast<size_t>(length) + 1, format, again);
      va_end(again);
      ReportMessage(longText.CStr(), 0, file, line, flags, contextObjectId, 0, 0);
      return;
    }
  }
  va_end(again);
  // A negative length means that formatting failed, so the buffer's content is not relied on and
  // the report goes out with an empty message.
  if (length < 0) text[0] = '\0';
  ReportMessage(text, 0, file, line, flags, contextObjectId, 0, 0);
}

void SetReportStackTraceMode(int severity, int32_t mode) {
  // Severities outside the table are ignored here, and GetReportStackTraceMode answers
  // kStackTraceNone for them.
  if (severity < 0 || severity >= kReportSeverityCount) return;
  gStackTraceModes[severity].store(mode, std::memory_order_relaxed);
}

int32_t GetReportStackTraceMode(int severity) {
  if (severity < 0 || severity >= kReportSeverityCount) return kStackTraceNone;
  return gStackTraceModes[severity].load(std::memory_order_relaxed);
}

void SetAllReportStackTraceModes(int32_t mode) {
  for (auto& entry : gStackTraceModes) entry.store(mode, std::memory_order_relaxed);
}

void SetReportStackTraceCallback(StackTraceProvider provider) {
  gStackTraceProvider.store(provider, std::memory_order_release);
}
void SetReportHandler(ReportHandler handler) { gReportHandler.store(handler, std::memory_order_release); }
// Tests replace the log filter here; `game` installs none and keeps every line.
void SetLogFilterHook(LogFilterHook hook) { gLogFilterHook.store(hook, std::memory_order_release); }
void SetOptionalReportCallback(ReportNotificationCallback callback) {
  gNotificationCallback.store(callback, std::memory_order_release);
}

void InvokeOptionalReportCallback(intptr_t value) {
  ReportNotificationCallback callback = gNotificationCallback.load(std::memory_order_acquire);
  if (callback != nullptr) callback(value);
}

CallbackList& GetReportListeners() { return GetReportCallbackList(); }
bool AddReportListener(ReportListener listener) {
  // Both listener forms share one list: a plain listener fills the first function slot, one with
  // user data the second.
  return GetReportCallbackList().Add(ToCallbackFunction(listener), nullptr, nullptr);
}
bool AddReportListener(ReportListenerWithData listener, void* userData) {
  return GetReportCallbackList().Add(nullptr, ToCallbackFunction(listener), userData);
}
void RemoveReportListener(ReportListener listener) { GetReportCallbackList().Remove(listener); }
void RemoveReportListener(ReportListenerWithData listener) { GetReportCallbackList().Remove(listener); }

// Does not look for duplicates: a hook added twice runs twice per report. If an allocation fails,
// the hook is silently not added.
void AddLogHook(LogHook hook) {
  LogHookList* list = gLogHooks.load(std::memory_order_acquire);
  if (list == nullptr) {
    list = static_cast<LogHookList*>(
        AllocateTagged(sizeof(LogHookList), 16, kMemoryTagLogging, 0, __FILE__, __LINE__));
    if (list == nullptr) return;
    new (list) LogHookList;
    // The ring must be closed before the list is published below, because a walker follows the
    // sentinel's next link immediately.
    list->sentinel.next.store(&list->sentinel, std::memory_order_relaxed);
    list->sentinel.previous = &list->sentinel;
    list->sentinel.hook = nullptr;
    gLogHooks.store(list, std::memory_order_release);
  }
  auto* node =
      static_cast<LogHookNode*>(AllocateTagged(sizeof(LogHookNode), 16, kMemoryTagLogging, 0, __FILE__, __LINE__));
  if (node == nullptr) return;
  new (node) LogHookNode;
  node->hook = hook;
  // Points at the sentinel before publication, so a walker that reaches this node finds the end of
  // the ring.
  node->next.store(&list->sentinel, std::memory_order_relaxed);
  LogHookNode* last = list->sentinel.previous;
  node->previous = last;
  list->sentinel.previous = node;
  // Publish the complete node last: walkers on other threads see it whole or not at all.
  last->next.store(node, std::memory_order_release);
}

void CallLogHooks(int level, const char* format, ...) {
  LogHookList* list = gLogHooks.load(std::memory_order_acquire);
  if (list == nullptr) return;
  for (LogHookNode* node = list->sentinel.next.load(std::memory_order_acquire); node != &list->sentinel;
       node = node->next.load(std::memory_order_acquire)) {
    va_list arguments;
    // A hook may use up the argument list, so it is started afresh for each node. The hooks'
    // results are ignored.
    va_start(arguments, format);
    node->hook(level, format, arguments);
    va_end(arguments);
  }
}

// This also removes the hook that writes to the log output file, until SetLogOutputFile is called
// again.
void ClearLogHooks() {
  LogHookList* list = gLogHooks.load(std::memory_order_acquire);
  if (list != nullptr) FreeLogHookNodes(list);
}

// The file is stored first so that the hook finds it on its first call. Null leaves the hook
// installed but idle. The file is not closed here or at shutdown; that stays with the caller.
void SetLogOutputFile(FILE* file) {
  gLogOutputFile.store(file, std::memory_order_release);
  if (!HasLogHook(WriteLogLineToFile)) AddLogHook(WriteLogLineToFile);
}

bool WriteLogLineToFile(int, const char* format, va_list arguments) {
  FILE* file = gLogOutputFile.load(std::memory_order_acquire);
  if (file != nullptr) {
    std::vfprintf(file, format, arguments);
    std::fflush(file);
  }
  return true;
}

// A non-empty environment variable wins over the argument. With neither, the path is cleared. A
// stream already chosen is not moved by a new path.
CoreString SetLogTextFilePath(const char* path) {
  StreamLock hold;
  FreeLogPathLocked();
  if (path != nullptr) gLogPath = CopyLoggingText(path);
  const char* overridePath = std::getenv(kLogFilePathVariable);
  if (HasText(overridePath)) {
    FreeLogPathLocked();
    gLogPath = CopyLoggingText(overridePath);
  }
  return CoreString(gLogPath);
}

CoreString GetLogTextFilePath() {
  StreamLock hold;
  return CoreString(gLogPath);
}

// Affects only a stream not yet chosen: once gLogStream is set, the switch is no longer consulted
// until CloseLogRedirection resets it.
void InstallReportSettings(const ReportSettings& settings) {
  for (int i = 0; i < kReportSeverityCount; ++i) SetReportStackTraceMode(i, settings.stackTraceModes[i]);
  gLogFileSwitch.store(settings.useLogFile ? 1 : 0, std::memory_order_release);
}

void RemoveReportSettings() { gLogFileSwitch.store(-1, std::memory_order_release); }

FILE* GetLogStream() { return gLogStream.load(std::memory_order_acquire); }

void OpenLogRedirection() {
  StreamLock hold;
  // A second open would overwrite the saved descriptors with ones that already point at the log
  // file, and the original targets would be lost.
  if (gRedirected) return;
  OpenLogRedirectionLocked();
}

void CloseLogRedirection() {
  StreamLock hold;
  CloseLogRedirectionLocked();
}

void ShutdownLogStreams() { CloseLogRedirection(); }

void ShutdownLogFile() {
  // Detached before it is freed, so later reports find no list and a later AddLogHook builds a new
  // one.
  LogHookList* list = gLogHooks.exchange(nullptr, std::memory_order_acq_rel);
  if (list != nullptr) {
    FreeLogHookNodes(list);
    list->~LogHookList();
    FreeTagged(list, kMemoryTagLogging);
  }
  StreamLock hold;
  FreeLogPathLocked();
  if (gViewerProcess > 0) {
    // WNOHANG collects a launcher that has already exited without making shutdown wait for one
    // still running.
    waitpid(gViewerProcess, nullptr, WNOHANG);
    gViewerProcess = 0;
  }
}

void OpenLogFileInShell() {
  if (!HasText(std::getenv("DISPLAY"))) return;
  // Held across the spawn so that no other thread frees gLogPath while it is being passed on.
  StreamLock hold;
  if (gLogPath == nullptr) return;
  // Reap the viewer launcher of an earlier call.
  if (gViewerProcess > 0 && waitpid(gViewerProcess, nullptr, WNOHANG) != 0) gViewerProcess = 0;
  // The path is one argument of the launcher, never part of a command line a shell would parse.
  char program[] = "xdg-open";
  char* arguments[] = {program, gLogPath, nullptr};
  pid_t process = 0;
  if (posix_spawnp(&process, program, nullptr, nullptr, arguments, environ) == 0) gViewerProcess = process;
}

// Writes each piece as its own log line. Runs of breaks are skipped, so empty lines vanish: "ab",
// two line feeds and "cdef" at length 3 give "ab", "cde" and "f".
void LogTextLines(const char* text, int maxLineLength) {
  if (text == nullptr) return;
  // -1 asks for the default; no other length below 1 could make progress.
  size_t maxLength = maxLineLength < 1 ? kDefaultMaxLineLength : static_cast<size_t>(maxLineLength);
  auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
  const char* at = text;
  while (isBreak(*at)) ++at;
  CoreString line;
  // Here at stands on a character that is no break and maxLength is at least 1, so every round
  // consumes text and the loop ends.
  while (*at != '\0') {
    const char* end = at;
    while (*end != '\0' && !isBreak(*end) && static_cast<size_t>(end - at) < maxLength) ++end;
    line.Assign(at, static_cast<size_t>(end - at));
    LogFormatted(kShortFormat, line.CStr());
    at = end;
    while (isBreak(*at)) ++at;
  }
}
