/*
 * Crashes a helper program on purpose in child processes and checks how each one ended and what
 * its crash reporter left behind. RunDiagnosticsChild takes the crash mode as first argument and
 * points XDG_STATE_HOME at the fixture's temporary folder; ReportFolders then finds the report
 * folders there, and the tests read the report, the log copy and the dump from them. ParseDump
 * cuts the binary dump into records. The last two tests need no crash: they use reporter handles
 * and the text writer directly in the test process.
 */
#include "app/diagnostics/crash_reporter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/diagnostics/crash_report_text.h"
#include "app/tests/diagnostics/child_process.h"

namespace {
namespace fs = std::filesystem;

// A missing root gives an empty list rather than an exception from directory_iterator, so tests
// can ask for "no report" and "one report" in the same way. The order of the entries is
// unspecified, which is harmless while tests expect at most one.
std::vector<fs::path> ReportFolders(const std::string& stateHome) {
  std::vector<fs::path> folders;
  fs::path root = fs::path(stateHome) / kCrashFolderRoot;
  if (!fs::exists(root)) return folders;
  for (const auto& entry : fs::directory_iterator(root)) folders.push_back(entry.path());
  return folders;
}

struct DumpRecordView {
  uint32_t tag;
  std::string payload;
};
// Records start at byte 20: 16 bytes of magic, then 4 bytes that are skipped here. Each record is
// a tag and a payload length, 4 bytes each, followed by the payload. A first record with length 24
// has its payload at 28 to 51, and the next header is read at 52. A wrong magic gives no records.
std::vector<DumpRecordView> ParseDump(const std::string& bytes) {
  std::vector<DumpRecordView> records;
  if (bytes.size() < 20 || std::memcmp(bytes.data(), kCrashDumpMagic, 16) != 0) return records;
  size_t position = 20;
  while (position + 8 <= bytes.size()) {
    uint32_t header[2];
    std::memcpy(header, bytes.data() + position, 8);
    position += 8;
    // A payload that runs past the end stops the walk; the whole records before it are kept. The
    // sum is computed in size_t, so a huge 32-bit length cannot wrap round to a small position.
    if (position + header[1] > bytes.size()) break;
    records.push_back({header[0], bytes.substr(position, header[1])});
    position += header[1];
  }
  return records;
}

// googletest builds a new fixture for each test, so each starts with an empty state folder and the
// folder counts below concern that test alone.
class CrashReporterTest : public ::testing::Test {
 protected:
  void SetUp() override { stateHome_ = MakeTemporaryFolder("crash-state"); }
  void TearDown() override { fs::remove_all(stateHome_); }
  std::string stateHome_;
};

TEST_F(CrashReporterTest, NullPointerWriteLeavesAWholeReportFolder) {
  std::string logPath = stateHome_ + "/run.log";
  ChildResult child = RunDiagnosticsChild({"null-write", logPath}, {{"XDG_STATE_HOME", stateHome_}});
  // WTERMSIG has a meaning only when the child was ended by a signal, hence the ASSERT before it.
  // It also shows that the reporter lets the process die of the fault instead of exiting normally.
  ASSERT_TRUE(WIFSIGNALED(child.status)) << child.status;
  EXPECT_EQ(WTERMSIG(child.status), SIGSEGV);
  std::vector<fs::path> folders = ReportFolders(stateHome_);
  ASSERT_EQ(folders.size(), 1u);
  // rfind with start position 0 can match only at the beginning, so this is a "starts with" check.
  EXPECT_EQ(folders[0].filename().string().rfind(kCrashFolderPrefix, 0), 0u);

  std::string report = ReadWholeFile((folders[0] / kCrashReportFileName).string());
  EXPECT_NE(report.find(kCrashIdentificationText), std::string::npos);
  EXPECT_NE(report.find("caused an access violation"), std::string::npos) << report;
  EXPECT_NE(report.find("Write to location 0000000000000000 caused an access violation."), std::string::npos);
  for (const char* reg : {"RAX=", "RSP=", "RIP=", "EFL=", "CS="}) EXPECT_NE(report.find(reg), std::string::npos) << reg;
  // Sixteen code bytes on the line after the heading, every one readable here.
  size_t bytesAt = report.find("Bytes at RIP:\n");
  ASSERT_NE(bytesAt, std::string::npos);
  // The 14 is the length of the heading with its line break; the line runs from there to the next
  // line break.
  std::string codeLine = report.substr(bytesAt + 14, report.find('\n', bytesAt + 14) - bytesAt - 14);
  // 16 bytes at three characters each make 48, so the last byte is followed by its separator too.
  EXPECT_EQ(codeLine.size(), 48u) << codeLine;
  EXPECT_EQ(codeLine.find("??"), std::string::npos);
  // Stack rows: an address, four words and their characters.
  size_t stack = report.find("Stack dump:\n");
  ASSERT_NE(stack, std::string::npos);
  std::string firstRow = report.substr(stack + 12, report.find('\n', stack + 12) - stack - 12);
  // 16 address digits, 2 separators, four words of 17 characters and 32 characters for the 4 × 8
  // bytes: 118 in all.
  EXPECT_EQ(firstRow.size(), 16u + 2 + 4 * 17 + 32) << firstRow;
  EXPECT_NE(report.find("Call stack:\n  #0 0x"), std::string::npos);
  size_t modules = report.find("Modules:\n");
  ASSERT_NE(modules, std::string::npos);
  // The search starts at the modules heading, so the same path earlier in the report cannot
  // satisfy it.
  EXPECT_NE(report.find(std::string("1 ") + DIAGNOSTICS_CHILD_PATH, modules), std::string::npos) << report;
  // The program's entry gives its build id (the linker's default: 20 bytes).
  size_t buildId = report.find("  Build id: ", modules);
  ASSERT_NE(buildId, std::string::npos) << report;
  // The heading is 12 characters long and 20 bytes make 40 digits. The first character that is no
  // lower-case hex digit must come exactly after them, so a shorter or a longer id fails.
  EXPECT_EQ(report.find_first_not_of("0123456789abcdef", buildId + 12), buildId + 12 + 40) << report.substr(buildId, 80);
  EXPECT_NE(report.find(std::string("End of report ") + kCrashReportFileName), std::string::npos);

  // The log in use arrives in the folder, holding the faulting stack written before the copy.
  std::string logCopy = ReadWholeFile((folders[0] / "run.log").string());
  EXPECT_NE(logCopy.find("child started"), std::string::npos) << logCopy;
  // 11 is SIGSEGV on Linux.
  EXPECT_NE(logCopy.find("Fatal signal 11"), std::string::npos) << logCopy;
  // After the report, the log itself gets the stack with names and source lines.
  std::string log = ReadWholeFile(logPath);
  EXPECT_NE(log.find("diagnostics_test_child.cpp:"), std::string::npos) << log;
  EXPECT_NE(log.find("WriteThroughNullPointer"), std::string::npos) << log;

  std::vector<DumpRecordView> records = ParseDump(ReadWholeFile((folders[0] / kCrashDumpFileName).string()));
  bool seen[7] = {};
  bool programListed = false;
  for (const DumpRecordView& record : records) {
    // The array has room for tags 0 to 6; a larger tag is passed over instead of writing outside
    // it.
    if (record.tag < 7) seen[record.tag] = true;
    // The path follows 16 bytes of other module data. The tag is tested first because substr
    // throws when a payload is shorter than 16 bytes.
    if (record.tag == kDumpModule && record.payload.substr(16) == DIAGNOSTICS_CHILD_PATH) programListed = true;
    if (record.tag == kDumpSignal) {
      int32_t signal;
      uint64_t address;
      uint32_t write;
      // The signal payload holds the signal number at 0, the fault address at 8 and the write flag
      // at 16; bytes 4 to 7 are not looked at. memcpy avoids reading through pointers that may be
      // misaligned.
      std::memcpy(&signal, record.payload.data(), 4);
      std::memcpy(&address, record.payload.data() + 8, 8);
      std::memcpy(&write, record.payload.data() + 16, 4);
      EXPECT_EQ(signal, SIGSEGV);
      EXPECT_EQ(address, 0u);
      EXPECT_EQ(write, 1u);
    }
  }
  for (uint32_t tag = kDumpSignal; tag <= kDumpFrames; ++tag) EXPECT_TRUE(seen[tag]) << "dump record " << tag;
  EXPECT_TRUE(programListed);
}

// The counterpart of the null write: another signal, and no "location" line, because a division
// has no accessed address to report.
TEST_F(CrashReporterTest, DivisionByZeroNamesItselfWithoutAnAccessItem) {
  ChildResult child = RunDiagnosticsChild({"divide-by-zero"}, {{"XDG_STATE_HOME", stateHome_}});
  ASSERT_TRUE(WIFSIGNALED(child.status));
  EXPECT_EQ(WTERMSIG(child.status), SIGFPE);
  std::vector<fs::path> folders = ReportFolders(stateHome_);
  ASSERT_EQ(folders.size(), 1u);
  std::string report = ReadWholeFile((folders[0] / kCrashReportFileName).string());
  EXPECT_NE(report.find("integer divide by zero"), std::string::npos) << report;
  EXPECT_EQ(report.find("location"), std::string::npos);
  // Not suppressed here: the message names the folder on standard error.
  EXPECT_NE(child.errors.find(folders[0].string()), std::string::npos) << child.errors;
}

TEST_F(CrashReporterTest, OtherThreadsAndNullCallsAreReportedFromTheFaultingFrame) {
  // The log names the function that faulted: for a call through a null pointer, the caller.
  const std::pair<const char*, const char*> cases[] = {{"thread-null-write", "WriteThroughNullPointer"},
                                                       {"call-null", "CallThroughNullPointer"}};
  for (const auto& [mode, function] : cases) {
    // Removes the previous case's report, so that the count of one below belongs to this mode.
    fs::remove_all(fs::path(stateHome_) / kCrashFolderRoot);
    std::string logPath = stateHome_ + "/" + mode + ".log";
    ChildResult child = RunDiagnosticsChild({mode, logPath}, {{"XDG_STATE_HOME", stateHome_}});
    ASSERT_TRUE(WIFSIGNALED(child.status)) << mode;
    ASSERT_EQ(ReportFolders(stateHome_).size(), 1u) << mode;
    std::string log = ReadWholeFile(logPath);
    // The name must appear after this heading, that is, in the stack itself and not in some
    // earlier line of the log.
    size_t stack = log.find("Symbol search path");
    ASSERT_NE(stack, std::string::npos) << mode << "\n" << log;
    EXPECT_NE(log.find(function, stack), std::string::npos) << mode << "\n" << log;
  }
}

TEST_F(CrashReporterTest, BrokenStacksAreStillReported) {
  // An overflow leaves no stack for the handler (it runs on the alternate one); a smashed stack
  // pointer leaves nothing readable above it.
  const std::pair<const char*, const char*> cases[] = {{"stack-overflow", "Stack dump:\n"},
                                                       {"broken-stack", "The rest of the stack cannot be read.\n"}};
  for (const auto& [mode, expected] : cases) {
    fs::remove_all(fs::path(stateHome_) / kCrashFolderRoot);
    ChildResult child = RunDiagnosticsChild({mode}, {{"XDG_STATE_HOME", stateHome_}});
    ASSERT_TRUE(WIFSIGNALED(child.status)) << mode;
    EXPECT_EQ(WTERMSIG(child.status), SIGSEGV) << mode;
    std::vector<fs::path> folders = ReportFolders(stateHome_);
    ASSERT_EQ(folders.size(), 1u) << mode;
    std::string report = ReadWholeFile((folders[0] / kCrashReportFileName).string());
    EXPECT_NE(report.find("caused an access violation"), std::string::npos) << mode;
    EXPECT_NE(report.find(expected), std::string::npos) << mode << "\n" << report;
    // The closing line is written at the end of the report, so finding it with its line break
    // shows that the writer got through the unreadable stack.
    EXPECT_NE(report.find(std::string("End of report ") + kCrashReportFileName + "\n"), std::string::npos) << mode;
  }
}

// The last argument runs the child under a tracer. The signal must still end the child, but no
// folder may appear.
TEST_F(CrashReporterTest, NoReportUnderATracer) {
  ChildResult child = RunDiagnosticsChild({"null-write"}, {{"XDG_STATE_HOME", stateHome_}}, true);
  ASSERT_TRUE(WIFSIGNALED(child.status)) << child.status;
  EXPECT_EQ(WTERMSIG(child.status), SIGSEGV);
  EXPECT_TRUE(ReportFolders(stateHome_).empty());
}

// The null write raises SIGSEGV, the reporter calls the callback, and its division raises SIGFPE
// inside the handler. The process must still end by a signal rather than hang or start over.
TEST_F(CrashReporterTest, SecondFaultWhileReportingMakesNoSecondReport) {
  ChildResult child = RunDiagnosticsChild({"fault-in-callback"}, {{"XDG_STATE_HOME", stateHome_}});
  ASSERT_TRUE(WIFSIGNALED(child.status));
  // The report folder was made before the callback faulted, the report text never was.
  std::vector<fs::path> folders = ReportFolders(stateHome_);
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_FALSE(fs::exists(folders[0] / kCrashReportFileName));
  EXPECT_NE(child.output.find("A second fatal signal arrived"), std::string::npos) << child.output;
}

TEST_F(CrashReporterTest, OnlyOneReporterIsInstalledAtATime) {
  std::string base = stateHome_ + "/reports";
  CrashReporterHandle* first = CrashReporterHandle::Create("a", "b", base.c_str(), nullptr);
  CrashReporterHandle* second = CrashReporterHandle::Create("a", "b", base.c_str(), nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The folder path is already fixed when the handle is created, although the folder itself is not
  // made until there is a fault.
  EXPECT_EQ(std::string(first->ReportFolderPath()).rfind(base + "/" + kCrashFolderPrefix, 0), 0u);
  EXPECT_TRUE(first->Install());
  EXPECT_FALSE(second->Install());
  // Installing the handle that is already installed succeeds again; only a different one is
  // refused.
  EXPECT_TRUE(first->Install());
  second->Release();  // not installed: the first stays
  // Release comes before free, since it still works on the handle; the memory itself is given back
  // here.
  std::free(second);
  EXPECT_TRUE(first->IsInstalled());
  first->Release();
  std::free(first);
  // Nothing was written: no report without a fault.
  EXPECT_FALSE(fs::exists(base));
}

TEST(CrashReportTextTest, LongTextArrivesWholeInPieces) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  std::string expected;
  {
    static char buffer[CrashReportText::kCapacity];
    CrashReportText text(pipeEnds[1], buffer);
    // Nothing reads the pipe until the writer is done, so it must hold the whole text. A line has
    // at most 16 characters, which makes 48,000 bytes, below the 65,536 a Linux pipe holds by
    // default. Much more text would block the test.
    for (int i = 0; i < 3000; ++i) {
      text.Hex(static_cast<uint64_t>(i), 4).Char(' ').Decimal(static_cast<uint64_t>(i) * 1000003).Line();
      char line[64];
      std::snprintf(line, sizeof line, "%04X %llu\n", i, static_cast<unsigned long long>(i) * 1000003);
      expected += line;
    }
    // The second argument of Hex is a least width, not a limit: 0xABCDEF with width 1 still gives
    // six digits, while 7 with width 4 gives 0007.
    text.SignedDecimal(-42).Hex(0xABCDEF, 1);
    expected += "-42ABCDEF";
    EXPECT_TRUE(text.Flush());
    // The read loop below ends when read returns 0, which happens only once the write end is
    // closed. The flush has to come first.
    close(pipeEnds[1]);
  }
  std::string received;
  char chunk[4096];
  ssize_t got;
  while ((got = read(pipeEnds[0], chunk, sizeof chunk)) > 0) received.append(chunk, static_cast<size_t>(got));
  close(pipeEnds[0]);
  // Guards the test itself: the text must exceed two full buffers, or the writer would not have
  // had to empty its buffer along the way.
  EXPECT_GT(expected.size(), CrashReportText::kCapacity * 2);
  EXPECT_EQ(received, expected);

  // A small buffer passes long texts through in pieces of its own size.
  ASSERT_EQ(pipe(pipeEnds), 0);
  std::string longText(1000, 'z');
  char small[64];
  CrashReportText text(pipeEnds[1], small, sizeof small);
  // The number after the long text shows that buffered pieces and later output keep their order.
  text.Text(longText.c_str()).Decimal(123);
  EXPECT_TRUE(text.Flush());
  close(pipeEnds[1]);
  received.clear();
  while ((got = read(pipeEnds[0], chunk, sizeof chunk)) > 0) received.append(chunk, static_cast<size_t>(got));
  close(pipeEnds[0]);
  EXPECT_EQ(received, longText + "123");
}
}  // namespace
