// The program the diagnostics tests run in child processes: it crashes, ends fatally or prints
// what a fresh process computes, as its first argument asks.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "app/diagnostics/crash_reporter.h"
#include "app/diagnostics/error_detail.h"
#include "app/diagnostics/system_information.h"
#include "foundation/reporting/report.h"

// Outside any namespace so that the report names it plainly. The pointer itself is volatile: the
// optimiser must read it back and cannot see that it is null (a write it can see through null is
// undefined, and it may drop it or trap another way).
__attribute__((noinline, no_sanitize("address", "undefined"))) void WriteThroughNullPointer() {
  int* volatile target = nullptr;
  *target = 7;
  asm volatile("" ::: "memory");
}

// In assembly: a compiler may turn a division it can see into something that does not trap.
__attribute__((noinline)) int DivideByZero() {
  volatile int divisor = 0;
  int zero = divisor;
  int result;
  asm volatile("movl $7, %%eax\n\tcltd\n\tidivl %1" : "=&a"(result) : "r"(zero) : "edx", "cc");
  return result;
}

__attribute__((noinline)) void CallThroughNullPointer() {
  void (*volatile function)() = nullptr;
  function();
  asm volatile("" ::: "memory");
}

// Recurses until the stack is gone; the report must come from the alternate signal stack.
__attribute__((noinline)) int Recurse(volatile char* previous, long depth) {
  if (depth < 0) return 0;  // never: the depth only grows
  volatile char frame[512];
  frame[0] = previous != nullptr ? previous[0] : 1;
  return Recurse(frame, depth + 1) + frame[1];
}

// Faults with stack and frame pointers that point nowhere, as a smashed stack leaves them.
__attribute__((noinline)) void FaultWithBrokenStack() {
  asm volatile("movq $0x1000, %%rsp\n\tmovq $0x2000, %%rbp\n\tmovl $1, 0" ::: "memory");
}

// A fault of another kind inside the report, as a broken callback would cause.
void FaultingCallback(const char*) { DivideByZero(); }

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string mode = argv[1];
  if (mode == "null-write") {
    // argv[2]: the log file the run writes and the reporter copies.
    if (argc > 2) {
      SetLogTextFilePath(argv[2]);
      ReportSettings settings{true, {0, 0, 0, 0, 0, 0}};
      InstallReportSettings(settings);
    }
    SetErrorDialogsSuppressed(true);
    LogFormatted("child started\n");
    InstallCrashReporter(argc > 2 ? argv[2] : nullptr);
    WriteThroughNullPointer();
    return 0;
  }
  if (mode == "divide-by-zero" || mode == "fault-in-callback") {
    CrashReporterHandle* handle = InstallCrashReporter(nullptr);
    if (mode == "fault-in-callback") {
      handle->SetBeforeReportCallback(FaultingCallback, true);
      WriteThroughNullPointer();
    }
    return DivideByZero();
  }
  if (mode == "call-null" || mode == "thread-null-write") {
    SetLogTextFilePath(argv[2]);
    ReportSettings settings{true, {0, 0, 0, 0, 0, 0}};
    InstallReportSettings(settings);
    LogFormatted("child started\n");  // the first line opens the log file
    InstallCrashReporter(argv[2]);
    if (mode == "call-null") CallThroughNullPointer();
    std::thread worker([] {
      PrepareCrashHandlingForThread();  // as every engine thread does when it starts
      WriteThroughNullPointer();
      ReleaseCrashHandlingForThread();
    });
    worker.join();
    return 0;
  }
  if (mode == "broken-stack") {
    InstallCrashReporter(nullptr);
    FaultWithBrokenStack();
    return 0;
  }
  if (mode == "stack-overflow") {
    InstallCrashReporter(nullptr);
    return Recurse(nullptr, 0);
  }
  if (mode == "fatal") {
    SetErrorDialogsSuppressed(argc > 2 && std::strcmp(argv[2], "suppressed") == 0);
    AppendErrorDetail("first reason: %s", "the library is missing");
    AppendErrorDetail("%s", std::string(5000, 'y').c_str());
    FatalError("The program cannot start.");
  }
  if (mode == "device-id") {
    std::printf("%s\n", GetDeviceUniqueIdentifier());
    return 0;
  }
  return 2;
}
