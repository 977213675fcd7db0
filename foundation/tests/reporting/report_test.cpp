/*
 * Drives the reporting module through its public functions and checks what reaches its outputs:
 * the listeners, the report handler, the log filter and hooks, the log stream and the files behind
 * it. The callbacks get no context argument, so they append what they receive to global vectors,
 * which the tests read after each call. The module's state is global too, so the fixture resets it
 * before and after each test and gives the test a temporary folder. The stream tests also compare
 * file descriptors before and after, to show that a redirection is fully undone.
 */
#include "foundation/reporting/report.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/system/platform_services.h"
#include "foundation/reporting/stack_trace.h"

// Outside the anonymous namespace so that the dynamic symbol table names it in stack traces.
__attribute__((noinline)) void CaptureStackFromNamedFunction(CoreString& out, int framesToSkip) {
  CaptureNativeStackTrace(out, framesToSkip);
  asm volatile("" ::: "memory");  // not a tail call: this frame stays on the stack
}

namespace {

struct LoggedLine {
  int level;
  std::string text;
};
struct HeardReport {
  int32_t severity;
  std::string message;
  std::string stackTrace;
  uint8_t onMainThread;
};
struct HandledReport {
  std::string text;
  int32_t identifier;
  std::string file;
  int32_t line;
  uint32_t flags;
  int32_t contextObjectId, relatedObjectId;
  intptr_t extra;
};

// Filled by the callbacks below and emptied by ResetModule. They have no lock: the one test that
// reports from a second thread while these callbacks are installed joins that thread before it
// goes on, so two appends never overlap.
std::vector<LoggedLine> gLines;
std::vector<HeardReport> gHeard;
std::vector<HandledReport> gHandled;

// Uses up the argument list, so a hook may call it only once per line. Text beyond 8191 characters
// is cut.
std::string Format(const char* format, va_list arguments) {
  char text[8192];
  std::vsnprintf(text, sizeof text, format, arguments);
  return text;
}

// Returning false drops the line, so it reaches neither standard output nor a log file and does
// not choose a log stream.
bool CaptureAndDrop(int level, const char* format, va_list arguments) {
  gLines.push_back({level, Format(format, arguments)});
  return false;
}
bool DropEverything(int, const char*, va_list) { return false; }

void HearReport(const CoreString* message, const CoreString* stackTrace, int32_t severity, uint8_t onMainThread) {
  gHeard.push_back({severity, message->CStr(), stackTrace->CStr(), onMainThread});
}

// The text and the file name must not be null, since both become std::string.
void HandleReport(const char* text, int32_t identifier, const char* file, int32_t line, uint32_t flags,
                  int32_t contextObjectId, int32_t relatedObjectId, intptr_t extra) {
  gHandled.push_back({text, identifier, file, line, flags, contextObjectId, relatedObjectId, extra});
}

// Gives two different texts, so that a test can tell the trace meant for listeners and handler
// from the one meant for the log line.
void ProvideTrace(const CoreString&, CoreString& stackTrace, CoreString& logStackTrace, int32_t, CoreString&,
                  int32_t*, uint32_t, int32_t) {
  stackTrace = "provided trace";
  logStackTrace = "provided log trace";
}

// Gives an empty string for a file that cannot be opened, so a missing log shows up as a failed
// comparison.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// The count includes the descriptor that opendir itself holds. That adds the same one to every
// count, so comparing two counts stays valid.
int CountOpenDescriptors() {
  int count = 0;
  DIR* folder = opendir("/proc/self/fd");
  while (dirent* entry = readdir(folder)) count += entry->d_name[0] != '.';
  closedir(folder);
  return count;
}

// Device and inode together identify an open file, so comparing two values tells whether a
// descriptor such as 1 or 2 still refers to the same file as before.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentityOf(int descriptor) {
  struct stat info;
  fstat(descriptor, &info);
  return {info.st_dev, info.st_ino};
}

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A log path in the environment would replace the paths that the tests set.
    unsetenv(kLogFilePathVariable);
    ResetModule();
    // A writable array, because mkdtemp puts the final name in place of the X characters.
    char folder[] = "/tmp/report_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
  }
  void TearDown() override {
    // Closes the log streams first, as the log file may lie in the folder that is removed next.
    ResetModule();
    std::string command = "rm -rf '" + folder_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  // Puts the module back to no callbacks, no listeners, no settings and no stack traces.
  // ShutdownLogFile also drops the hooks added with AddLogHook and forgets the log path. The
  // vectors are emptied last, once the callbacks that fill them are gone.
  static void ResetModule() {
    SetLogFilterHook(nullptr);
    SetReportHandler(nullptr);
    SetReportStackTraceCallback(nullptr);
    SetOptionalReportCallback(nullptr);
    SetAllReportStackTraceModes(kStackTraceNone);
    GetReportListeners() = CallbackList{};
    RemoveReportSettings();
    ShutdownLogFile();
    ShutdownLogStreams();
    gLines.clear();
    gHeard.clear();
    gHandled.clear();
  }
  std::string PathInFolder(const char* name) const { return folder_ + "/" + name; }
  // Leaves the stack trace modes at zero; installing these settings overwrites the whole mode
  // table with them.
  static ReportSettings Settings(bool useLogFile) { return ReportSettings{useLogFile, {}}; }

  std::string folder_;
};

// Where the trace attached to a report is expected to come from.
enum class Trace { kNone, kProvider, kNative };

// Sends one report per row and compares what the listener, the log filter and the handler got.
// Severity and log level are separate results of the flags: 0x4 alone gives severity log at level
// 3, while 0x44 gives severity error and still level 3. The long form, which adds file and line,
// follows either from the flags or from a non-zero mode.
TEST_F(ReportTest, FlagWordsSelectSeverityLevelFormAndStackTrace) {
  struct Case {
    uint32_t flags;
    int32_t mode;  // all six entries of the mode table
    bool provider;
    ReportSeverity severity;
    int level;
    // Whether the line names the place, here "(table.cpp:7)".
    bool longForm;
    Trace trace;
  } cases[] = {
      {0x1, 0, true, kReportSeverityError, 0, false, Trace::kNone},
      {0x2, 0, true, kReportSeverityAssert, 1, false, Trace::kNone},
      {0x4, 0, true, kReportSeverityLog, 3, false, Trace::kNone},
      {0x200, 0, true, kReportSeverityWarning, 2, true, Trace::kNone},
      {0x11, 0, true, kReportSeverityError, 0, false, Trace::kNone},
      {0x8011, 0, true, kReportSeverityError, 0, false, Trace::kNone},
      {0x44, 0, true, kReportSeverityError, 3, false, Trace::kNone},
      {0x804, 0, true, kReportSeverityError, 3, false, Trace::kNone},
      {0x80, 0, true, kReportSeverityWarning, 2, false, Trace::kNone},
      {0x100, 0, true, kReportSeverityError, 0, true, Trace::kNone},
      {0x400, 0, true, kReportSeverityLog, 3, false, Trace::kNone},
      {0x1000, 0, true, kReportSeverityWarning, 0, false, Trace::kNone},
      {0x2000, 0, true, kReportSeverityError, 0, false, Trace::kNone},
      {0x8000, 0, true, kReportSeverityLog, 0, false, Trace::kNone},
      {0x100000, 0, true, kReportSeverityError, 0, false, Trace::kNone},
      {0x200000, 0, true, kReportSeverityAssert, 1, false, Trace::kNone},
      {0x20104, 0, true, kReportSeverityException, 3, true, Trace::kNone},
      {0x40200, 0, true, kReportSeverityWarning, 2, true, Trace::kNone},
      {0x1, 1, true, kReportSeverityError, 0, true, Trace::kProvider},
      {0x20104, 1, true, kReportSeverityException, 3, true, Trace::kProvider},
      {0x40001, 1, true, kReportSeverityError, 0, true, Trace::kNone},  // no trace, yet the long form
      {0x1, 1, false, kReportSeverityError, 0, true, Trace::kNone},     // mode 1 without a provider
      // An unknown mode attaches no trace, yet the non-zero entry asks for the long form.
      {0x1, 3, true, kReportSeverityError, 0, true, Trace::kNone},
      {0x2, 2, true, kReportSeverityAssert, 1, true, Trace::kNative},
  };
  AddReportListener(HearReport);
  SetReportHandler(HandleReport);
  SetLogFilterHook(CaptureAndDrop);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags << " mode " << c.mode);
    // The callbacks stay installed for all rows, so the vectors must be emptied for the size
    // checks of one to hold.
    gLines.clear();
    gHeard.clear();
    gHandled.clear();
    SetAllReportStackTraceModes(c.mode);
    SetReportStackTraceCallback(c.provider ? ProvideTrace : nullptr);

    EXPECT_EQ(GetReportSeverity(c.flags), c.severity);
    ReportMessage("table message", 0, "table.cpp", 7, c.flags, 0, 0, 0);

    // The size checks are ASSERTs because the lines after them index element 0, which must exist.
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(gHeard[0].severity, c.severity);
    EXPECT_EQ(gHeard[0].message, "table message");
    ASSERT_EQ(gLines.size(), 1u);
    EXPECT_EQ(gLines[0].level, c.level);
    // Compares "was found" with the expected form, so a place that is written without being wanted
    // fails as well.
    EXPECT_EQ(gLines[0].text.find("(table.cpp:7)") != std::string::npos, c.longForm) << gLines[0].text;
    ASSERT_EQ(gHandled.size(), 1u);
    const std::string& trace = gHeard[0].stackTrace;
    switch (c.trace) {
      case Trace::kNone:
        EXPECT_EQ(trace, "");
        EXPECT_EQ(gHandled[0].text, "table message");
        // No trace attached: no separator, so the long form stays on one line.
        EXPECT_EQ(gLines[0].text, c.longForm ? "table message (table.cpp:7)\n" : "table message\n");
        break;
      case Trace::kProvider:
        EXPECT_EQ(trace, "provided trace");
        EXPECT_EQ(gHandled[0].text, "table message\nprovided trace");
        // The log line carries the log variant of the trace, not the one the listener heard. The
        // long form may add text after it, hence a search and not an equality.
        EXPECT_NE(gLines[0].text.find("table message\nprovided log trace"), std::string::npos);
        break;
      case Trace::kNative:
        // The frames of a native trace differ between builds, so only the frame of ReportMessage
        // itself is looked for, and then the same trace inside the log line.
        EXPECT_NE(trace.find("ReportMessage("), std::string::npos) << trace;
        EXPECT_NE(gLines[0].text.find(trace), std::string::npos);
        break;
    }
  }
}

// A provider that finds no frame (a report outside any script) attaches no trace: the line keeps
// the long form on one line and the listeners and the handler get the message alone.
void ProvideNoTrace(const CoreString&, CoreString&, CoreString&, int32_t, CoreString&, int32_t*, uint32_t, int32_t) {}

TEST_F(ReportTest, AnEmptyProvidedTraceLeavesTheLineOnOneLine) {
  AddReportListener(HearReport);
  SetReportHandler(HandleReport);
  SetLogFilterHook(CaptureAndDrop);
  SetAllReportStackTraceModes(kStackTraceProvider);
  SetReportStackTraceCallback(ProvideNoTrace);
  ReportMessage("engine line", 0, "engine.cpp", 9, kReportLog, 0, 0, 0);
  ASSERT_EQ(gLines.size(), 1u);
  // The non-zero mode alone asks for the file and line, even though the provider left its trace
  // empty.
  EXPECT_EQ(gLines[0].text, "engine line (engine.cpp:9)\n");
  ASSERT_EQ(gHandled.size(), 1u);
  EXPECT_EQ(gHandled[0].text, "engine line");
}

// The provider may change file and line through its parameters, and both the handler and the log
// line then show the new place. The identifier, the object ids and the extra value must arrive
// unchanged.
TEST_F(ReportTest, ProviderRewritesFileAndLineAndTheRecordPassesThrough) {
  SetAllReportStackTraceModes(kStackTraceProvider);
  // A lambda without captures, as it has to convert to a plain function pointer.
  SetReportStackTraceCallback([](const CoreString& message, CoreString& stackTrace, CoreString&, int32_t identifier,
                                 CoreString& file, int32_t* line, uint32_t, int32_t) {
    stackTrace = message;
    stackTrace.Append(" from the provider");
    file = "script.cs";
    *line = identifier * 2;
  });
  SetReportHandler(HandleReport);
  SetLogFilterHook(CaptureAndDrop);
  ReportMessage("boom", 21, "engine.cpp", 3, kReportError, 1001, 1002, 77);
  ASSERT_EQ(gHandled.size(), 1u);
  // Message, line break, then the trace that the provider built from the message.
  EXPECT_EQ(gHandled[0].text, "boom\nboom from the provider");
  EXPECT_EQ(gHandled[0].file, "script.cs");
  // The provider doubles the identifier: 21 * 2 = 42 replaces the 3 passed in.
  EXPECT_EQ(gHandled[0].line, 42);
  EXPECT_EQ(gHandled[0].identifier, 21);
  EXPECT_EQ(gHandled[0].contextObjectId, 1001);
  EXPECT_EQ(gHandled[0].relatedObjectId, 1002);
  EXPECT_EQ(gHandled[0].extra, 77);
  ASSERT_EQ(gLines.size(), 1u);
  // The provider gave an empty log stack trace: no trace is attached to the line, which keeps the
  // long form on one line.
  EXPECT_EQ(gLines[0].text, "boom [id 21] (script.cs:42)\n");

  // A record made by the managed runtime bridge: its Windows line breaks become plain ones.
  gLines.clear();
  ReportRecord record{"Exception: bad", "at A\r\nat B", "at A\r\nat B", 0, "", 0, kReportManagedException,
                      0, 0, 0};
  ReportMessageRecord(record);
  ASSERT_EQ(gLines.size(), 1u);
  EXPECT_EQ(gLines[0].level, 3);
  // rfind with position 0 tests for a prefix, so whatever follows the trace in the line is left
  // open.
  EXPECT_EQ(gLines[0].text.rfind("Exception: bad\nat A\nat B\n", 0), 0u) << gLines[0].text;
}

// A listener that reports again on its own thread (dropped) and once from another thread (heard).
std::atomic<int> gListenerCalls{0};
void ReportingListener(const CoreString* message, const CoreString*, int32_t, uint8_t onMainThread) {
  int call = ++gListenerCalls;
  gHeard.push_back({0, message->CStr(), "", onMainThread});
  ReportMessage("nested report", 0, "", 0, kReportError, 0, 0, 0);
  // Only the first call starts a thread. The report from that thread reaches this listener as call
  // 2; without the check it would start another thread, and so on without end.
  if (call == 1) {
    std::thread other([] { ReportMessage("report from another thread", 0, "", 0, kReportError, 0, 0, 0); });
    // Waiting here keeps the order fixed: the other thread's report is complete before the outer
    // one continues.
    other.join();
  }
}

TEST_F(ReportTest, AReportInsideAListenerIsDroppedOnlyOnThatThread) {
  gListenerCalls = 0;
  // Makes the test's thread the main one, so that the listener is told 1 here and 0 on the other
  // thread.
  SetMainThreadId(CurrentThreadId());
  AddReportListener(ReportingListener);
  SetLogFilterHook(CaptureAndDrop);
  ReportMessage("outer report", 0, "", 0, kReportError, 0, 0, 0);
  // Four reports were raised, the outer one, the thread's and a nested one inside each of the two
  // listener calls; both nested ones are dropped.
  ASSERT_EQ(gHeard.size(), 2u);
  EXPECT_EQ(gHeard[0].message, "outer report");
  EXPECT_EQ(gHeard[0].onMainThread, 1);
  EXPECT_EQ(gHeard[1].message, "report from another thread");
  EXPECT_EQ(gHeard[1].onMainThread, 0);
  // Two lines: the other thread's report and the outer one; no nested report was written.
  ASSERT_EQ(gLines.size(), 2u);
  // The thread's report runs to its end while the outer one is still inside its listener, so its
  // line comes first.
  EXPECT_EQ(gLines[0].text, "report from another thread\n");
  EXPECT_EQ(gLines[1].text, "outer report\n");

  // The flag is cleared afterwards: the next report is heard again.
  ReportMessage("next report", 0, "", 0, kReportError, 0, 0, 0);
  // This is listener call 3, so no further thread is started and the count rises by just one.
  EXPECT_EQ(gHeard.size(), 3u);
  RemoveReportListener(ReportingListener);
  EXPECT_EQ(GetReportListeners().count, 0u);
}

std::vector<std::string> gHookCalls;
// Returns true where SecondHook returns false. The test expects both to be called for each report,
// so unlike the filter's result, this one does not keep the line from the hook after it.
bool FirstHook(int level, const char* format, va_list arguments) {
  gHookCalls.push_back("first " + std::to_string(level) + " " + Format(format, arguments));
  return true;
}
bool SecondHook(int level, const char* format, va_list arguments) {
  gHookCalls.push_back("second " + std::to_string(level) + " " + Format(format, arguments));
  return false;
}

TEST_F(ReportTest, LogHooksSeeReportsInRegistrationOrderAndTheOutputFileGetsThem) {
  gHookCalls.clear();
  // The filter keeps the lines off the log stream, yet the hooks and the output file below still
  // receive the reports.
  SetLogFilterHook(DropEverything);
  AddLogHook(FirstHook);
  AddLogHook(SecondHook);
  ReportMessage("disk full", 0, "", 0, kReportWarning, 0, 0, 0);
  ReportMessage("bad id", 9, "", 0, kReportError, 0, 0, 0);
  LogFormatted("plain line\n");  // not seen by the hooks
  EXPECT_EQ(gHookCalls, (std::vector<std::string>{"first 2 disk full\n", "second 2 disk full\n",
                                                   "first 0 bad id [id 9]\n", "second 0 bad id [id 9]\n"}));

  FILE* extra = std::tmpfile();
  ASSERT_NE(extra, nullptr);
  SetLogOutputFile(extra);
  SetLogOutputFile(extra);  // the file hook is added once
  ReportMessage("to the file", 0, "", 0, kReportLog, 0, 0, 0);
  // A stream that was written must be repositioned before it is read; this also moves back to the
  // start of the text.
  std::rewind(extra);
  char text[256] = {};
  size_t length = std::fread(text, 1, sizeof text - 1, extra);
  // If the file hook had been added twice, the line would stand here twice.
  EXPECT_EQ(std::string(text, length), "to the file\n");

  gHookCalls.clear();
  ClearLogHooks();
  ReportMessage("after clearing", 0, "", 0, kReportLog, 0, 0, 0);
  EXPECT_TRUE(gHookCalls.empty());
  AddLogHook(FirstHook);
  // Drops the hook just added, so the next report must leave gHookCalls empty.
  ShutdownLogFile();
  ReportMessage("after shutdown", 0, "", 0, kReportLog, 0, 0, 0);
  EXPECT_TRUE(gHookCalls.empty());
  // Takes the file away from the module before fclose, after which the pointer may no longer be
  // used.
  SetLogOutputFile(nullptr);
  ShutdownLogFile();
  std::fclose(extra);
}

// Both kinds of line break end a line, and a run of them gives no empty lines. Longer stretches
// are cut at the limit, which is 1023 for -1 and for 0: 2500 characters give 1023 + 1023 + 454.
// With a limit of 4, "abcdef" becomes "abcd" and "ef", and "gh" starts afresh after the break.
TEST_F(ReportTest, LongTextsAreLoggedLineByLine) {
  struct Case {
    const char* name;
    std::string text;
    int maxLineLength;
    std::vector<std::string> lines;
  } cases[] = {
      {"one long line", std::string(2500, 'a'), -1,
       {std::string(1023, 'a'), std::string(1023, 'a'), std::string(454, 'a')}},
      {"line breaks", "\r\n\r\nA\r\n\r\nB", -1, {"A", "B"}},
      {"mixed breaks and a cut", "\nabcdef\rgh\n\n", 4, {"abcd", "ef", "gh"}},
      {"only breaks", "\r\n\n\r", -1, {}},
      {"zero length means the default", std::string(1030, 'b'), 0,
       {std::string(1023, 'b'), std::string(7, 'b')}},
  };
  SetLogFilterHook(CaptureAndDrop);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gLines.clear();
    LogTextLines(c.text.c_str(), c.maxLineLength);
    std::vector<std::string> lines;
    for (const LoggedLine& line : gLines) {
      EXPECT_EQ(line.level, kReportSeverityPlainLog);
      ASSERT_EQ(line.text.back(), '\n');
      // Takes off the line break that ends each logged line, so the expected lists can hold the
      // bare text.
      lines.push_back(line.text.substr(0, line.text.size() - 1));
    }
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(ReportTest, StreamChoiceWaitsForSettingsAndForTheFilter) {
  std::string path = PathInFolder("filtered.log");
  SetLogTextFilePath(path.c_str());

  // No settings yet: lines go to standard output and nothing is remembered.
  LogFormatted("%s", "");
  // Null means that no stream has been chosen yet.
  EXPECT_EQ(GetLogStream(), nullptr);
  EXPECT_FALSE(FileExists(path));

  // A filter that drops the line writes nothing and chooses nothing.
  InstallReportSettings(Settings(true));
  SetLogFilterHook(DropEverything);
  LogFormatted("hidden line\n");
  ReportMessage("hidden report", 0, "", 0, kReportError, 0, 0, 0);
  EXPECT_EQ(GetLogStream(), nullptr);
  EXPECT_FALSE(FileExists(path));

  // The stream is chosen by the first line that passes the filter while settings are installed,
  // which is the next one.
  SetLogFilterHook(nullptr);
  LogFormatted("shown line %d\n", 1);
  // The redirection works on the descriptor beneath, so the chosen stream is still stdout although
  // its text goes to the file.
  EXPECT_EQ(GetLogStream(), stdout);
  // Ends the redirection before the file is read, so that buffered text has arrived there.
  ShutdownLogStreams();
  EXPECT_EQ(GetLogStream(), nullptr);
  EXPECT_EQ(ReadFile(path), "shown line 1\n");
  EXPECT_EQ(GetLogTextFilePath(), "");  // closing the redirection frees the path

  // With the switch off, standard output is chosen and no file is made.
  std::string unused = PathInFolder("unused.log");
  SetLogTextFilePath(unused.c_str());
  InstallReportSettings(Settings(false));
  SetLogFilterHook(DropEverything);
  LogFormatted("x");
  EXPECT_EQ(GetLogStream(), nullptr);
  SetLogFilterHook(nullptr);
  std::fflush(stdout);
  LogFormatted("%s", "");
  EXPECT_EQ(GetLogStream(), stdout);
  EXPECT_FALSE(FileExists(unused));
}

// Two threads log their first line at the same moment, and the redirection must still happen once
// and be undone completely. The timing differs from run to run, hence 25 rounds, each with a path
// of its own.
TEST_F(ReportTest, TwoThreadsLoggingFirstRedirectOnce) {
  // Taken before any redirection, as the state to which every round must return.
  const FileIdentity out = IdentityOf(1);
  const FileIdentity err = IdentityOf(2);
  const int descriptors = CountOpenDescriptors();
  for (int round = 0; round < 25; ++round) {
    std::string path = PathInFolder(("race" + std::to_string(round) + ".log").c_str());
    SetLogTextFilePath(path.c_str());
    InstallReportSettings(Settings(true));
    std::atomic<int> ready{0};
    auto logFirst = [&ready](int id) {
      ++ready;
      // Spins until both threads have arrived, so that their first log calls overlap as closely as
      // possible.
      while (ready.load() < 2) {
      }
      LogFormatted("line from thread %d\n", id);
    };
    std::thread a(logFirst, 0);
    std::thread b(logFirst, 1);
    a.join();
    b.join();
    // Has to come before the shutdown, while descriptor 2 still leads to the log file.
    std::fprintf(stderr, "on standard error\n");  // standard error shares the log file
    ShutdownLogStreams();

    // ASSERTs end the test at the first bad round, since later rounds would start from a wrong
    // state. A descriptor left open would raise the count.
    ASSERT_TRUE(IdentityOf(1) == out) << "round " << round;
    ASSERT_TRUE(IdentityOf(2) == err) << "round " << round;
    ASSERT_EQ(CountOpenDescriptors(), descriptors) << "round " << round;
    std::string text = ReadFile(path);
    EXPECT_NE(text.find("line from thread 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("line from thread 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("on standard error\n"), std::string::npos) << text;
  }
}

TEST_F(ReportTest, AFailingRedirectionFallsBackToStandardOutput) {
  const FileIdentity out = IdentityOf(1);
  const int descriptors = CountOpenDescriptors();
  // The folders in this path do not exist, so the log file cannot be opened.
  std::string path = PathInFolder("missing/folder/game.log");
  SetLogTextFilePath(path.c_str());
  InstallReportSettings(Settings(true));
  LogFormatted("%s", "");
  EXPECT_EQ(GetLogStream(), stdout);
  EXPECT_TRUE(IdentityOf(1) == out);
  EXPECT_EQ(CountOpenDescriptors(), descriptors);
  // The path is given up after a failed redirection as well, not only after a closed one.
  EXPECT_EQ(GetLogTextFilePath(), "");
}

// A non-empty variable wins over the path passed in, even over a null one. An empty variable
// counts as unset, and a null path without a variable is stored as an empty one.
TEST_F(ReportTest, TheEnvironmentReplacesTheLogPath) {
  struct Case {
    const char* path;
    const char* environment;  // null: unset
    const char* stored;
  } cases[] = {
      {"/logs/a.log", nullptr, "/logs/a.log"}, {"/logs/a.log", "", "/logs/a.log"},
      {"/logs/a.log", "/b.log", "/b.log"},     {nullptr, nullptr, ""},
      {nullptr, "/b.log", "/b.log"},
  };
  for (const Case& c : cases) {
    if (c.environment != nullptr) {
      setenv(kLogFilePathVariable, c.environment, 1);
    } else {
      unsetenv(kLogFilePathVariable);
    }
    EXPECT_EQ(SetLogTextFilePath(c.path), c.stored);
    EXPECT_EQ(GetLogTextFilePath(), c.stored);
  }
  unsetenv(kLogFilePathVariable);
  ShutdownLogFile();
  EXPECT_EQ(GetLogTextFilePath(), "");
}

TEST_F(ReportTest, TheViewerGetsThePathAsOneArgument) {
  // A stand-in viewer launcher that writes down its arguments.
  std::string bin = PathInFolder("bin");
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  std::string record = PathInFolder("arguments.txt");
  std::string script = bin + "/xdg-open";
  {
    std::ofstream out(script);
    // Writes to a temporary name and then renames it within the same folder. The record thus
    // appears complete in one step, and the wait below never sees half of it.
    out << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << record << ".tmp'\nmv '" << record << ".tmp' '" << record
        << "'\n";
  }
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  const char* oldDisplay = std::getenv("DISPLAY");
  // Copied, because later setenv and unsetenv calls may invalidate what getenv returned.
  std::string savedDisplay = oldDisplay ? oldDisplay : "";
  setenv("PATH", (bin + ":" + oldPath).c_str(), 1);

  // A shell would split this name at the spaces and the semicolon and run the two touch commands.
  // It has to arrive as it stands.
  std::string logPath = folder_ + "/my log; $(touch injected) `touch injected2`.txt";
  SetLogTextFilePath(logPath.c_str());

  unsetenv("DISPLAY");
  OpenLogFileInShell();  // no display: nothing is started

  setenv("DISPLAY", ":98", 1);
  OpenLogFileInShell();
  // The launcher runs as a process of its own, so its record may appear after the call has
  // returned. Waits at most 1000 * 10 ms, about ten seconds.
  for (int i = 0; i < 1000 && !FileExists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  // The environment is restored before the first ASSERT below, which on failure would leave the
  // test at once with the changed values in place.
  setenv("PATH", oldPath.c_str(), 1);
  if (oldDisplay) {
    setenv("DISPLAY", savedDisplay.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
  ASSERT_TRUE(FileExists(record));
  // The script prints its argument count first, so "1" shows that the path was not split.
  EXPECT_EQ(ReadFile(record), "1\n" + logPath + "\n");
  EXPECT_FALSE(FileExists("injected"));
  EXPECT_FALSE(FileExists("injected2"));
}

TEST_F(ReportTest, NativeStackTraceNamesTheCallerAndSkipsFrames) {
  CoreString trace;
  // With 0 frames skipped, the first line is the function that called CaptureNativeStackTrace,
  // with its source file and line.
  CaptureStackFromNamedFunction(trace, 0);
  ASSERT_FALSE(trace.Empty());
  EXPECT_EQ(trace[trace.Size() - 1], '\n');
  std::string text = trace.CStr();
  std::string first = text.substr(0, text.find('\n'));
  EXPECT_NE(first.find("CaptureStackFromNamedFunction"), std::string::npos) << text;
  EXPECT_NE(first.find("report_test.cpp:"), std::string::npos) << text;

  CoreString skipped;
  // Skipping one frame takes the helper itself off the top.
  CaptureStackFromNamedFunction(skipped, 1);
  std::string skippedText = skipped.CStr();
  EXPECT_EQ(skippedText.find("CaptureStackFromNamedFunction"), std::string::npos) << skippedText;
  // One frame fewer than the full trace, which holds at most 1024 lines.
  size_t lines = 0;
  // Each frame is one line ending in a line break, so counting the breaks counts the frames.
  for (char c : text) lines += c == '\n';
  size_t skippedLines = 0;
  for (char c : skippedText) skippedLines += c == '\n';
  EXPECT_EQ(skippedLines + 1, lines);
  EXPECT_LE(lines, static_cast<size_t>(kMaxStackTraceFrames));
}

TEST_F(ReportTest, ModeTableEntriesAndTheNotificationCallback) {
  SetReportStackTraceMode(kReportSeverityWarning, kStackTraceNative);
  EXPECT_EQ(GetReportStackTraceMode(kReportSeverityWarning), kStackTraceNative);
  EXPECT_EQ(GetReportStackTraceMode(kReportSeverityError), kStackTraceNone);
  // The table has six entries, 0 to 5, so 6 is the first index past its end.
  SetReportStackTraceMode(6, kStackTraceNative);  // outside the table: ignored
  EXPECT_EQ(GetReportStackTraceMode(6), kStackTraceNone);
  // Installing settings overwrites every entry, including the native mode set for warnings above.
  ReportSettings settings{false, {1, 2, 0, 0, 1, 2}};
  InstallReportSettings(settings);
  for (int i = 0; i < kReportSeverityCount; ++i) EXPECT_EQ(GetReportStackTraceMode(i), settings.stackTraceModes[i]);

  InvokeOptionalReportCallback(5);  // none installed: nothing happens
  // Static, so that the lambda can reach it without a capture and still convert to a function
  // pointer.
  static intptr_t received;
  // A static keeps its value when the test is repeated in one process, so it is set back to zero
  // first.
  received = 0;
  SetOptionalReportCallback([](intptr_t value) { received = value; });
  InvokeOptionalReportCallback(42);
  EXPECT_EQ(received, 42);
}

}  // namespace
