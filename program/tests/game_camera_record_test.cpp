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

// The clear line of a colour, decoded from sRGB by the standard curve (written out here apart from
// the engine's) when the project's colour space is linear.
std::string ClearLine(double r, double g, double b, bool linear) {
  auto decode = [linear](double c) {
    if (!linear) return c;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  char line[96];
  std::snprintf(line, sizeof(line), "clear 7 %f %f %f 1.000000", static_cast<float>(decode(r)),
                static_cast<float>(decode(g)), static_cast<float>(decode(b)));
  return line;
}

TEST(GameCameras, EveryFrameClearsTheEnabledCamerasInDepthOrderWithTheirColours) {
  for (const bool linear : {false, true}) {
    SCOPED_TRACE(linear ? "linear colour space" : "gamma colour space");
    // Stored in the order depth 1, depth 0, then the disabled one (depth 2).
    const std::string folder =
        MakeGameFolder(linear ? "game-cameras-linear" : "game-cameras", 2,
                       std::string("--camera 1:0.5:0.25:0.125 --camera 0:0.2:0.4:0.6 --camera 2:1:0:0:off") +
                           (linear ? " --linear" : ""));
    const std::string record = folder + "/device.record";
    const RunResult run =
        RunGame({folder + "/game", "-batchmode", "-quit-after-frames", "3", "-device-record", record});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("frame 1: 2 cameras rendered"), std::string::npos) << run.output;
    const std::vector<std::vector<std::string>> frames = ClearsPerFrame(record);
    ASSERT_EQ(frames.size(), 3u) << run.output;
    for (const std::vector<std::string>& clears : frames) {
      EXPECT_EQ(clears, (std::vector<std::string>{ClearLine(0.2, 0.4, 0.6, linear),
                                                  ClearLine(0.5, 0.25, 0.125, linear)}));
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
}

TEST(GameCameras, TheHelpListsTheRecordOption) {
  const RunResult run = RunGame({GAME_EXECUTABLE_PATH, "-help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("-device-record PATH"), std::string::npos) << run.output;
}

}  // namespace
