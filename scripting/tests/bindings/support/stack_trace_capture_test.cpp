// The report path's stack capture: the calling function and its source file are in the text, a skip
// beyond the stack leaves it empty, eight threads capturing at once each get a whole text of their
// own, and the installed provider adds no native frame to a report.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/reporting/report.h"
#include "foundation/text/core_string.h"
#include "scripting/bindings/support/stack_trace_capture.h"

namespace {

__attribute__((noinline)) std::string CaptureFromANamedFunction(int skip) {
  CoreString text;
  CaptureStackTrace(text, skip);
  std::string result(text.CStr());
  asm volatile("" ::: "memory");  // keeps the call from becoming a tail call
  return result;
}

TEST(StackTraceCapture, NamesTheCallerAndItsSourceFile) {
  const std::string text = CaptureFromANamedFunction(0);
  EXPECT_NE(text.find("CaptureFromANamedFunction"), std::string::npos) << text;
  EXPECT_NE(text.find("stack_trace_capture_test.cpp"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(CaptureFromANamedFunction(100000), "");
}

TEST(StackTraceCapture, ThreadsCapturingAtOnceEachGetTheirOwnWholeText) {
  constexpr int kThreads = 8;
  std::vector<std::string> texts(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      texts[i] = CaptureFromANamedFunction(0);
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string reference = CaptureFromANamedFunction(0);
  for (const std::string& text : texts) {
    EXPECT_NE(text.find("CaptureFromANamedFunction"), std::string::npos) << text;
    EXPECT_NE(text.find("stack_trace_capture_test.cpp"), std::string::npos) << text;
    // Each text holds one stack: the capture's own frames appear once.
    const size_t first = text.find("CaptureFromANamedFunction");
    EXPECT_EQ(text.find("CaptureFromANamedFunction", first + 1), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
  }
  EXPECT_FALSE(reference.empty());
}

std::string gReportedTrace = "not reported";
void KeepTrace(const CoreString* message, const CoreString* trace, int32_t, uint8_t) {
  if (std::string(message->CStr()) == "traced report") gReportedTrace = trace->CStr();
}

// The installed provider gives managed frames only: a report of native code on a thread the
// managed runtime does not know carries no trace (the native stack is the other mode's).
TEST(StackTraceCapture, TheInstalledProviderGivesNoNativeFrames) {
  InstallStackTraceCapture();
  const int32_t mode = GetReportStackTraceMode(kReportSeverityWarning);
  SetReportStackTraceMode(kReportSeverityWarning, kStackTraceProvider);
  AddReportListener(&KeepTrace);
  ReportMessage("traced report", 0, __FILE__, __LINE__, kReportWarning, 0, 0, 0);
  RemoveReportListener(&KeepTrace);
  SetReportStackTraceMode(kReportSeverityWarning, mode);
  SetReportStackTraceCallback(nullptr);
  EXPECT_EQ(gReportedTrace, "");
}

}  // namespace
