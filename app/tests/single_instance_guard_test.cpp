#include "app/single_instance_guard.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

TEST(SingleInstanceGuardTest, NamesKeepTheLast30BytesWithOnlyLettersAndDigits) {
  EXPECT_STREQ(MakeSingleInstanceGuardName("/opt/games/My Game/bin.v2/game").CStr(), "-opt-games-My-Game-bin-v2-game");
  const char* forty = "/0123456789/abcdefghij/klmnopqrs/game.x86";  // 41 bytes
  CoreString name = MakeSingleInstanceGuardName(forty);
  EXPECT_EQ(name.Size(), 30u);
  EXPECT_STREQ(name.CStr(), "-abcdefghij-klmnopqrs-game-x86");
  // Paths differing only before their last 30 bytes share the guard.
  EXPECT_STREQ(MakeSingleInstanceGuardName("/home/a/long/folder/name/here/x/game/bin/game").CStr(),
               MakeSingleInstanceGuardName("/srv/b/long/folder/name/here/x/game/bin/game").CStr());
  EXPECT_STREQ(MakeSingleInstanceGuardName("caf\xC3\xA9:1").CStr(), "caf---1");
}

TEST(SingleInstanceGuardTest, ASecondProcessHandsOverToTheFirstAndExitsZero) {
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

TEST(SingleInstanceGuardTest, AFirstInstanceThatDoesNotAnswerCountsAsAbsent) {
  SingleInstanceGuard silent("/tmp/silent-guard-test/game");
  ASSERT_FALSE(silent.IsAnotherInstanceRunning());
  SingleInstanceGuard second("/tmp/silent-guard-test/game");
  EXPECT_FALSE(second.IsAnotherInstanceRunning());  // the first never serves its requests
  EXPECT_FALSE(second.ActivateOtherInstance());
}
