// The game runs the sample particle system: a batch run of the sample data with --particles logs the
// particle count of 'Sparks' every 30th frame and on the last frame. Its 20 particles a second live
// 2 s each, so 1.2 s in (frame 30 of 1/25 s) it holds 24 and from 2 s on a steady 40.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "program/tests/game_child.h"

namespace {

TEST(GameParticles, SparksReachesItsSteadyCount) {
  const RunResult run = RunSampleBatch("game-particles", 0, "--particles", 125);
  ASSERT_EQ(run.status, 0) << run.output;
  std::istringstream lines(run.output);
  std::string line;
  std::vector<unsigned> frames;
  while (std::getline(lines, line)) {
    unsigned frame = 0;
    char name[64] = {};
    int count = -1;
    if (std::sscanf(line.c_str(), "particles: frame %u: '%63[^']' %d particles", &frame, name, &count) != 3) continue;
    EXPECT_STREQ(name, "Sparks") << line;
    frames.push_back(frame);
    if (frame == 30) {
      EXPECT_NEAR(count, 24, 2) << line;
    } else {
      EXPECT_NEAR(count, 40, 1) << line;
    }
  }
  EXPECT_EQ(frames, (std::vector<unsigned>{30, 60, 90, 120, 125})) << run.output;
}

}  // namespace
