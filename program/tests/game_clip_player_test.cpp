// The game plays the clip the content tool made: a batch run of the sample data with --animation
// logs the clip players every 30th frame. The second entity of the plain scene and cube B of the
// first-frame scene each sway along x about where they start, as the sample clip says
// (0.3 sin(2 pi t / 2)), with the clip time looping over [0, 2].
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "program/tests/game_child.h"

namespace {

struct Scene {
  const char* folder;
  int entities;
  const char* arguments;
  const char* entity;  // the first word of the player's entity name
  float start[3];      // where that entity stands in the scene
};

TEST(GameClipPlayer, TheSampleClipSwaysEachPlayerAboutItsStart) {
  const Scene scenes[] = {{"game-clip-player", 4, "--animation", "Entity", {1.0f, 0.5f, -1.0f}},
                          {"game-clip-cube", 0, "--first-frame --animation", "Cube", {1.2f, 0.0f, 0.0f}}};
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.arguments);
    const RunResult run = RunSampleBatch(scene.folder, scene.entities, scene.arguments, 120);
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
      EXPECT_STREQ(entity, scene.entity) << line;
      EXPECT_STREQ(clip, "Sway");
      EXPECT_GE(t, 0.0f);
      EXPECT_LE(t, 2.0f);
      // The clip's own value at that time, computed here from its definition.
      EXPECT_NEAR(x, scene.start[0] + 0.3 * std::sin(2 * 3.14159265358979 * t / 2), 0.01) << line;
      EXPECT_LE(std::fabs(x - scene.start[0]), 0.3f + 1e-4f) << "within 0.3 of the start: " << line;
      EXPECT_NEAR(y, scene.start[1], 1e-5) << line;
      EXPECT_NEAR(z, scene.start[2], 1e-5) << line;
    }
    EXPECT_EQ(seen, 4) << run.output;  // frames 30, 60, 90 and 120
  }
}

}  // namespace
