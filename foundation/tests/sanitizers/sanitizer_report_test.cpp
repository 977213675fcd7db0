// The sanitizer build keeps only line tables as debug information; its reports must still name
// the source file and line of a fault, or a failing test in CI would say nothing of where.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef __has_feature
#define __has_feature(x) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

namespace {

std::string ReadAll(int descriptor) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(descriptor, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  return text;
}

struct FaultRun {
  std::string output, errors;
  int status = 0;
};

FaultRun RunFaultChild() {
  FaultRun run;
  char errorsPath[] = "/tmp/sanitizer-report-XXXXXX";
  int errorsFile = mkstemp(errorsPath);
  int outputPipe[2];
  if (errorsFile < 0 || pipe(outputPipe) != 0) return run;
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    dup2(outputPipe[1], STDOUT_FILENO);
    dup2(errorsFile, STDERR_FILENO);
    close(outputPipe[0]);
    // The report is the subject: no abort, no leak check of the faulty child.
    setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0:symbolize=1", 1);
    execl(SANITIZER_FAULT_CHILD_PATH, SANITIZER_FAULT_CHILD_PATH, "8", static_cast<char*>(nullptr));
    _exit(121);
  }
  close(outputPipe[1]);
  run.output = ReadAll(outputPipe[0]);
  close(outputPipe[0]);
  waitpid(child, &run.status, 0);
  lseek(errorsFile, 0, SEEK_SET);
  run.errors = ReadAll(errorsFile);
  close(errorsFile);
  unlink(errorsPath);
  return run;
}

}  // namespace

TEST(SanitizerReportTest, HeapOverflowReportNamesTheFileAndLine) {
  if (!kAddressSanitizer) GTEST_SKIP() << "only the address-sanitizer build reports faults";
  FaultRun run = RunFaultChild();
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_NE(WEXITSTATUS(run.status), 0);
  int line = std::atoi(run.output.c_str());
  ASSERT_GT(line, 0) << run.output;
  EXPECT_NE(run.errors.find("heap-buffer-overflow"), std::string::npos) << run.errors;
  // A stack frame of the report, symbolised from the program's debug information.
  std::string place = "in main " ;
  size_t frame = run.errors.find(place);
  ASSERT_NE(frame, std::string::npos) << run.errors;
  place = "sanitizer_fault_child.cpp:" + std::to_string(line);
  EXPECT_NE(run.errors.find(place, frame), std::string::npos) << "no " << place << " in:\n" << run.errors;
}
