// The GI runtime in a batch run: started with the job system's worker count, one update requested a
// frame (a request while one is pending is dropped), and at the quit the counts in one line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "program/tests/game_child.h"

namespace {

TEST(GameGiRuntime, StartsWithItsWorkersAndCountsItsUpdatesAtTheQuit) {
  constexpr int kFrames = 30;
  const std::string folder = MakeGameFolder("game-gi-runtime", 2);
  const RunResult run =
      RunGame({folder + "/game", "-batchmode", "-quit-after-frames", std::to_string(kFrames), "-capture-frame-rate", "25"});
  const std::string& output = run.output;
  EXPECT_EQ(run.status, 0) << output;
  const size_t started = output.find("GI runtime: started, ");
  ASSERT_NE(started, std::string::npos) << output;
  int workers = 0;
  ASSERT_EQ(std::sscanf(output.c_str() + started, "GI runtime: started, %d workers", &workers), 1) << output;
  EXPECT_GE(workers, 1);
  const size_t stopped = output.find("GI runtime: ", started + 1);
  ASSERT_NE(stopped, std::string::npos) << output;
  int updates = -1, cycles = -1, systems = -1;
  long long busy = -1;
  ASSERT_EQ(std::sscanf(output.c_str() + stopped, "GI runtime: %d updates, %d cycles, %d systems, worker busy %lld ms",
                        &updates, &cycles, &systems, &busy),
            4)
      << output;
  EXPECT_GE(updates, 1);
  EXPECT_LE(updates, kFrames);
  EXPECT_LE(cycles, updates);
  EXPECT_GE(cycles, 1);
  EXPECT_EQ(systems, 0);
  EXPECT_GE(busy, 0);
  // Stopped before the job system goes, and only once.
  EXPECT_LT(stopped, output.find("quit: engine stopped")) << output;
  EXPECT_EQ(output.find("GI runtime: ", stopped + 1), std::string::npos) << output;
  std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace
