// In batch mode the sample's generated material still starts the generator worker, and the run's
// shutdown stops it with the engine: the program exits normally (under the address sanitizer, with
// nothing leaked) after the shutdown line.
#include <gtest/gtest.h>

#include <string>

#include "program/tests/game_child.h"

namespace {

TEST(GameGeneratedBatch, TheGeneratorWorkerRunsAndStopsWithTheEngine) {
  const RunResult run = RunSampleBatch("game-generated-batch", 0, "--first-frame --generated-no-image", 30);
  ASSERT_EQ(run.status, 0) << run.output;
  const size_t running = run.output.find("generator worker: running");
  ASSERT_NE(running, std::string::npos) << run.output;
  const size_t stopped = run.output.find("shutdown: engine, devices and threads stopped in order");
  ASSERT_NE(stopped, std::string::npos) << run.output;
  EXPECT_LT(running, stopped);
}

}  // namespace
