// The built program renders every enabled camera of the loaded scene each frame: a batch run on a
// data folder whose scene holds cameras of depth 1 and 0 clearing to solid colours and a disabled
// third, with the null device's record written to a file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program/tests/game_child.h"

namespace {

// The record's frames, each the list of its clear lines.
std::vector<std::vector<std::string>> ClearsPerFrame(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::vector<std::string>> frames;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("frame ", 0) == 0) frames.emplace_back();
    if (line.rfind("clear ", 0) == 0 && !frames.empty()) frames.back().push_back(line);
  }
  return frames;
}

TEST(GameCameras, EveryFrameClearsTheEnabledCamerasInDepthOrderWithTheirColours) {
  // Stored in the order depth 1, depth 0, then the disabled one (depth 2).
  const std::string folder =
      MakeGameFolder("game-cameras", 2, "--camera 1:0.5:0.25:0.125 --camera 0:0.2:0.4:0.6 --camera 2:1:0:0:off");
  const std::string record = folder + "/device.record";
  const RunResult run =
      RunGame({folder + "/game", "-batchmode", "-quit-after-frames", "3", "-device-record", record});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("frame 1: 2 cameras rendered"), std::string::npos) << run.output;
  const std::vector<std::vector<std::string>> frames = ClearsPerFrame(record);
  ASSERT_EQ(frames.size(), 3u) << run.output;
  for (const std::vector<std::string>& clears : frames) {
    EXPECT_EQ(clears, (std::vector<std::string>{"clear 7 0.200000 0.400000 0.600000 1.000000",
                                                "clear 7 0.500000 0.250000 0.125000 1.000000"}));
  }
  // The content tool places camera i at z = 10 + i looking down -z: no view of the disabled one.
  std::ifstream in(record);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find(" 0 -1 10 1\n"), std::string::npos);
  EXPECT_NE(text.str().find(" 0 -1 11 1\n"), std::string::npos);
  EXPECT_EQ(text.str().find(" 0 -1 12 1\n"), std::string::npos);
  std::system(("rm -rf '" + folder + "'").c_str());
}

// The standard sRGB decoding, written out here apart from the engine's.
std::string LinearClear(double r, double g, double b) {
  auto decode = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  char line[96];
  std::snprintf(line, sizeof(line), "clear 7 %f %f %f 1.000000", static_cast<float>(decode(r)),
                static_cast<float>(decode(g)), static_cast<float>(decode(b)));
  return line;
}

TEST(GameCameras, ALinearProjectClearsWithTheDecodedColours) {
  const std::string folder =
      MakeGameFolder("game-cameras-linear", 2, "--camera 1:0.5:0.25:0.125 --camera 0:0.2:0.4:0.6 --linear");
  const std::string record = folder + "/device.record";
  const RunResult run =
      RunGame({folder + "/game", "-batchmode", "-quit-after-frames", "2", "-device-record", record});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<std::vector<std::string>> frames = ClearsPerFrame(record);
  ASSERT_EQ(frames.size(), 2u) << run.output;
  for (const std::vector<std::string>& clears : frames) {
    EXPECT_EQ(clears, (std::vector<std::string>{LinearClear(0.2, 0.4, 0.6), LinearClear(0.5, 0.25, 0.125)}));
  }
  std::system(("rm -rf '" + folder + "'").c_str());
}

TEST(GameCameras, TheHelpListsTheRecordOption) {
  const RunResult run = RunGame({GAME_EXECUTABLE_PATH, "-help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("-device-record PATH"), std::string::npos) << run.output;
}

}  // namespace
