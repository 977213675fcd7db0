// The game plays the sample controller the content tool made: a batch run of the sample data with
// --animation logs the first entity's controller component every 30th frame; the state changes
// between Bob and Turn every 2 s (each state's clip lasts 2 s and ends in a quarter-length
// cross-fade), and while Bob plays alone the entity stands at the lift the clip gives at that time.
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

TEST(GameControllerComponent, TheSampleControllerBobsAndTurnsTheFirstEntity) {
  const RunResult run = RunSampleBatch("game-controller", 4, "--animation", 300);
  ASSERT_EQ(run.status, 0) << run.output;
  std::istringstream lines(run.output);
  std::string line;
  int seen = 0;
  int checked = 0;
  std::set<std::string> states;
  while (std::getline(lines, line)) {
    char entity[64] = {};
    char state[64] = {};
    float x = 0, y = 0, z = 0;
    if (std::sscanf(line.c_str(), "animation: %63s %*s position (%f, %f, %f) state %63s", entity, &x, &y, &z, state) !=
        5) {
      continue;
    }
    // The skinned arm's own controller is logged beside it.
    if (std::string(entity) == "Arm") continue;
    ++seen;
    states.insert(state);
    EXPECT_STREQ(entity, "Entity");
    EXPECT_NEAR(x, 0.0f, 1e-4f) << line;
    EXPECT_NEAR(z, 0.0f, 1e-4f) << line;
    EXPECT_GE(y, -1e-4f) << line;
    EXPECT_LE(y, 1.0f + 1e-4f) << line;  // within 1 of where the entity started
    // Bob plays from 0 to 2 s of every 4, Turn from 2 to 4; the first half second of each is the
    // cross-fade from the other (a quarter of the 2 s length). Lines near a change are left out.
    const double t = seen * 30 * kFrameSeconds;
    const double cycle = std::fmod(t, 4.0);
    const double inState = std::fmod(cycle, 2.0);
    if (inState < 0.6 || inState > 1.9) continue;
    ++checked;
    if (cycle < 2.0) {
      EXPECT_STREQ(state, "Bob") << line;
      // The clip's own lift at that time, from its definition: half a cosine wave of height 1.
      EXPECT_NEAR(y, 0.5 * (1.0 - std::cos(2.0 * kPi * inState / 2.0)), 0.08) << line;
    } else {
      EXPECT_STREQ(state, "Turn") << line;
      EXPECT_NEAR(y, 0.0f, 1e-3f) << line;  // Turn leaves the position where the entity started
    }
  }
  EXPECT_EQ(seen, 10) << run.output;  // frames 30, 60, ..., 300
  EXPECT_GE(checked, 5);
  EXPECT_EQ(states, (std::set<std::string>{"Bob", "Turn"}));
}

}  // namespace
