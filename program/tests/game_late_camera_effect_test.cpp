// A script with a camera-image method is active before its entity has a camera; at its tenth frame it
// adds one. The camera takes the script's image effect as it is added, so the effect runs from that
// same frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "program/tests/game_child.h"
#include "program/tests/managed_game_child.h"

namespace {

TEST(GameLateCameraEffect, ACameraAddedInFrameTenRunsTheActiveScriptsImageEffectFromFrameTen) {
  const std::string folder = MakeGameFolder("game-late-camera", 1, "--late-camera-script");
  ASSERT_TRUE(AddManagedRuntime(folder));
  const RunResult run =
      WaitForChild(SpawnWithManagedRuntime({folder + "/game", "-batchmode", "-quit-after-frames", "14"}));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("LateCameraEffect: camera added at frame 10\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("LateCameraEffect: first image at frame 10\n"), std::string::npos) << run.output;
  std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace
