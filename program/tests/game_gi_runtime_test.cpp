// The GI module in a batch run of the sample, which has no GI data: started with the engine's
// modules, no runtime context made and so no runtime step, and at the shutdown the counts in one
// line, before the engine has stopped.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "program/tests/game_child.h"

namespace {

TEST(GameGiRuntime, StartsWithTheModulesAndStepsNothingWithoutGiData) {
  constexpr int kFrames = 30;
  const std::string folder = MakeGameFolder("game-gi-runtime", 2);
  const RunResult run =
      RunGame({folder + "/game", "-batchmode", "-quit-after-frames", std::to_string(kFrames), "-capture-frame-rate", "25"});
  const std::string& output = run.output;
  EXPECT_EQ(run.status, 0) << output;
  const size_t started = output.find("GI module started\n");
  ASSERT_NE(started, std::string::npos) << output;
  EXPECT_EQ(output.find("GI: runtime context created"), std::string::npos) << output;
  // The scene's load reloads its (absent) GI data.
  const size_t reloaded = output.find(": 0 systems, 0 probe sets\n", started);
  EXPECT_NE(reloaded, std::string::npos) << output;
  const size_t stopped = output.rfind("GI: ", output.find(" runtime updates, "));
  ASSERT_NE(stopped, std::string::npos) << output;
  unsigned long long updates = 1;
  unsigned batches = 1, changes = 1;
  ASSERT_EQ(std::sscanf(output.c_str() + stopped, "GI: %llu runtime updates, %u input batches, %u output changes",
                        &updates, &batches, &changes),
            3)
      << output;
  EXPECT_EQ(updates, 0u);
  EXPECT_EQ(batches, 0u);
  EXPECT_EQ(changes, 0u);
  // Stopped before the objects and the engine go, and only once.
  EXPECT_LT(stopped, output.find("quit: engine stopped")) << output;
  EXPECT_EQ(output.find("GI: ", stopped + 1), std::string::npos) << output;
  std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace
