#include "platform/debug/os_debugger.h"

#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child that asks its parent to trace it sees a debugger; one that does not, none. The child
// reports through its exit code (1 present, 0 absent).
int ChildSeesDebugger(bool traced) {
  const pid_t child = fork();
  if (child == 0) {
    if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(2);
    _exit(OsIsDebuggerPresent() ? 1 : 0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(OsDebuggerTest, ATracedProcessSeesItsDebuggerAndAnUntracedOneDoesNot) {
  EXPECT_EQ(ChildSeesDebugger(false), 0);
  EXPECT_EQ(ChildSeesDebugger(true), 1);
}

}  // namespace
