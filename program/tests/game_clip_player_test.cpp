// The game plays the clip the content tool made: a batch run of the sample data with --animation
// logs the second entity's clip player every 30th frame, its local position swaying along x as the
// sample clip says (0.3 sin(2 pi t / 2)) and the clip time looping over [0, 2].
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "program/tests/game_child.h"

namespace {

TEST(GameClipPlayer, TheSampleClipSwaysTheSecondEntity) {
  const std::string folder = MakeGameFolder("game-clip-player", 4, "--animation");
  const RunResult run =
      RunGame({folder + "/game", "-batchmode", "-quit-after-frames", "120", "-capture-frame-rate", "25"});
  ASSERT_EQ(run.status, 0) << run.output;
  std::istringstream lines(run.output);
  std::string line;
  int seen = 0;
  while (std::getline(lines, line)) {
    char entity[64] = {};
    char clip[64] = {};
    float t = 0, x = 0, y = 0, z = 0;
    if (std::sscanf(line.c_str(), "clip player: %63s %*s %63s t=%f position (%f, %f, %f)", entity, clip, &t, &x, &y,
                    &z) != 6) {
      continue;
    }
    ++seen;
    EXPECT_STREQ(clip, "Sway");
    EXPECT_GE(t, 0.0f);
    EXPECT_LE(t, 2.0f);
    // The clip's own value at that time, computed here from its definition.
    EXPECT_NEAR(x, 0.3 * std::sin(2 * 3.14159265358979 * t / 2), 0.01) << line;
    EXPECT_LE(std::fabs(x), 0.3f + 1e-4f);
  }
  EXPECT_EQ(seen, 4) << run.output;  // frames 30, 60, 90 and 120
}

}  // namespace
