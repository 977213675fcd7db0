// The program's web-request module: started with the engine (libcurl's version and its 16 transfer
// workers once the second start-up phase has run) and stopped at shutdown with nothing in flight.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "program/tests/game_child.h"

TEST(GameWebRequests, TheModuleStartsItsWorkersAndStopsWithNothingInFlight) {
  const std::string folder = MakeGameFolder("game-web-requests", 2);
  const RunResult run = RunGame({folder + "/game", "-batchmode", "-quit-after-frames", "3"});
  EXPECT_EQ(run.status, 0) << run.output;
  const size_t started = run.output.find("web requests: libcurl ");
  ASSERT_NE(started, std::string::npos) << run.output;
  EXPECT_NE(run.output.find(", 16 transfer workers\n", started), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("WebRequest.Work x16"), std::string::npos) << run.output;
  const size_t stopped = run.output.find("web requests: module stopped, 0 aborted, 0 in flight\n");
  EXPECT_NE(stopped, std::string::npos) << run.output;
  EXPECT_GT(stopped, started);
  std::system(("rm -rf '" + folder + "'").c_str());
}
