/*
 * Derives guard names from program paths and checks what a guard concludes when another one holds
 * the same name but does not answer. Instances meet through that name alone, so its derivation
 * decides which programs exclude each other.
 */
#include "app/single_instance_guard.h"

#include <gtest/gtest.h>

TEST(SingleInstanceGuardTest, NamesKeepTheLast30BytesWithOnlyLettersAndDigits) {
  EXPECT_STREQ(MakeSingleInstanceGuardName("/opt/games/My Game/bin.v2/game").CStr(), "-opt-games-My-Game-bin-v2-game");
  // The cut drops the first 11 bytes, "/0123456789".
  const char* forty = "/0123456789/abcdefghij/klmnopqrs/game.x86";  // 41 bytes
  CoreString name = MakeSingleInstanceGuardName(forty);
  EXPECT_EQ(name.Size(), 30u);
  EXPECT_STREQ(name.CStr(), "-abcdefghij-klmnopqrs-game-x86");
  // Paths differing only before their last 30 bytes share the guard.
  EXPECT_STREQ(MakeSingleInstanceGuardName("/home/a/long/folder/name/here/x/game/bin/game").CStr(),
               MakeSingleInstanceGuardName("/srv/b/long/folder/name/here/x/game/bin/game").CStr());
  // The accented letter is two bytes, and both are replaced; with the colon that makes three
  // dashes.
  EXPECT_STREQ(MakeSingleInstanceGuardName("caf\xC3\xA9:1").CStr(), "caf---1");
}

TEST(SingleInstanceGuardTest, AFirstInstanceThatDoesNotAnswerCountsAsAbsent) {
  SingleInstanceGuard silent("/tmp/silent-guard-test/game");
  ASSERT_FALSE(silent.IsAnotherInstanceRunning());
  SingleInstanceGuard second("/tmp/silent-guard-test/game");
  EXPECT_FALSE(second.IsAnotherInstanceRunning());  // the first never serves its requests
  EXPECT_FALSE(second.ActivateOtherInstance());
}
