// The game bends the sample's skinned arm: a batch run of the sample data with --animation logs,
// every 30th frame, the turn of the arm skeleton's forearm about z, which the clip Bend gives as
// 45 sin(2 pi t / 2) degrees with t looping over the clip's two seconds, in the plain scene and in
// the first-frame scene (where the arm is drawn beside cube A); the skinned arm reports no bone that
// misses its skeleton or pose.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "program/tests/game_child.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFrameSeconds = 1.0 / 25.0;

TEST(GameSkinning, TheArmBendsItsForearmWithinFortyFiveDegrees) {
  const struct {
    const char* folder;
    int entities;
    const char* arguments;
  } scenes[] = {{"game-skinning", 2, "--animation"}, {"game-skinning-cube", 0, "--first-frame --animation"}};
  for (const auto& scene : scenes) {
    SCOPED_TRACE(scene.arguments);
    const RunResult run = RunSampleBatch(scene.folder, scene.entities, scene.arguments, 300);
    ASSERT_EQ(run.status, 0) << run.output;
    std::istringstream lines(run.output);
    std::string line;
    int seen = 0;
    std::set<long> angles;
    bool positive = false;
    bool negative = false;
    while (std::getline(lines, line)) {
      char entity[64] = {};
      int bone = -1;
      float degrees = 0;
      if (std::sscanf(line.c_str(), "skinning: %63s bone %d rotation z %f", entity, &bone, &degrees) != 3) continue;
      ++seen;
      EXPECT_STREQ(entity, "Arm") << line;
      EXPECT_EQ(bone, 1) << line;
      EXPECT_LE(std::fabs(degrees), 45.0f + 1e-3f) << line;
      // The clip's own angle at that frame, from its definition.
      const double t = std::fmod(seen * 30 * kFrameSeconds, 2.0);
      EXPECT_NEAR(degrees, 45.0 * std::sin(2.0 * kPi * t / 2.0), 0.5) << line;
      angles.insert(std::lround(degrees));
      positive = positive || degrees > 20.0f;
      negative = negative || degrees < -20.0f;
    }
    EXPECT_EQ(seen, 10) << run.output;  // frames 30, 60, ..., 300
    // The bend moves both ways over time.
    EXPECT_GE(angles.size(), 4u);
    EXPECT_TRUE(positive && negative);
    EXPECT_EQ(run.output.find("no skeleton pose to skin with"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("name no node of the skeleton"), std::string::npos) << run.output;
  }
}

}  // namespace
