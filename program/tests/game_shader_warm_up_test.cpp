// The sample's shader variant list warmed up at start-up: with a window on the virtual X server this
// test runs on, each listed variant of the sample lit shader is drawn once on the main device (the
// recording device, with and without its render worker) before the first frame, and the frames that
// follow draw as before; in batch mode nothing is drawn and the null device's record starts with the
// first frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "program/tests/game_child.h"

namespace {

constexpr const char* kWarmedUp = "shader warm-up: 2 variants drawn from 1 prewarm sets";

class GameShaderWarmUp : public testing::Test {
 protected:
  void SetUp() override { folder_ = MakeGameFolder("game-warm-up", 0, "--first-frame"); }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }
  RunResult Run(std::vector<std::string> options) const {
    std::vector<std::string> arguments = {folder_ + "/game", "-start-width", "320", "-start-height", "240",
                                          "-quit-after-frames", "3"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return RunGame(arguments);
  }
  std::string folder_;
};

TEST_F(GameShaderWarmUp, WithAWindowEachListedVariantIsDrawnOnceBeforeTheFirstFrame) {
  for (const char* mode : {"-graphics-render-worker", "-graphics-record-only"}) {
    SCOPED_TRACE(mode);
    const RunResult run = Run({mode});
    ASSERT_EQ(run.status, 0) << run.output;
    const size_t warmedUp = run.output.find(kWarmedUp);
    ASSERT_NE(warmedUp, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("shader warm-up:", warmedUp + 1), std::string::npos) << "one warm-up only";
    const size_t firstFrame = run.output.find("frame 1: 1 cameras rendered");
    ASSERT_NE(firstFrame, std::string::npos) << run.output;
    EXPECT_LT(warmedUp, firstFrame);
    EXPECT_NE(run.output.find("main loop ended after 3 frames"), std::string::npos) << run.output;
  }
}

TEST_F(GameShaderWarmUp, InBatchModeNothingIsDrawnAndTheRecordStartsWithTheFirstFrame) {
  const std::string record = folder_ + "/record.txt";
  const RunResult run = Run({"-batchmode", "-device-record", record});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("shader warm-up: 0 variants drawn from 1 prewarm sets"), std::string::npos) << run.output;
  std::ifstream in(record);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "frame 1");
  int frames = 1;
  while (std::getline(in, line)) frames += line.rfind("frame ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(frames, 3);
}

}  // namespace
