// The program started while another instance holds the guard: it brings the first forward and ends.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include "app/single_instance_guard.h"

extern char** environ;

TEST(SingleInstanceHandover, ASecondProcessHandsOverToTheFirstAndExitsZero) {
  SingleInstanceGuard first(GAME_EXECUTABLE_PATH);
  ASSERT_FALSE(first.IsAnotherInstanceRunning());  // we are the first
  EXPECT_NE(first.GetActivationMessage(first.GetMessageId()), 0u);
  EXPECT_EQ(first.GetActivationMessage(first.GetMessageId() + 1), 0u);

  const char* arguments[] = {GAME_EXECUTABLE_PATH, "-single-instance", nullptr};
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, GAME_EXECUTABLE_PATH, nullptr, nullptr, const_cast<char**>(arguments), environ), 0);
  int activations = 0;
  int status = 0;
  bool exited = false;
  for (int round = 0; round < 2000 && !exited; ++round) {  // bounded: at most about 20 s
    first.ServiceRequests([](void* count) { ++*static_cast<int*>(count); }, &activations);
    exited = waitpid(child, &status, WNOHANG) == child;
    if (!exited) {
      timespec pause = {0, 10 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
  ASSERT_TRUE(exited);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(activations, 1);
}
