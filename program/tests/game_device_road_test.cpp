// The program's OpenGL road with a window on the virtual X server this test runs on: the device the
// program selects and logs, the picture of frame 3 read back through the device with the device used
// directly, through the recording device replayed on the main thread and through the recording device
// with its render worker (the same bytes each time), a resolution requested during a frame that the
// next frame's picture has, and a shutdown after 300 frames that leaves no device object alive.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "program/tests/game_child.h"

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // top row first
  const unsigned char* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// A binary PPM as the program writes it (no comments); false when it is not one.
bool ReadPpm(const std::string& path, Picture* picture, std::string* bytes) {
  std::ifstream file(path, std::ios::binary);
  bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  int maximum = 0, consumed = 0;
  if (std::sscanf(bytes->c_str(), "P6 %d %d %d%n", &picture->width, &picture->height, &maximum, &consumed) != 3 ||
      maximum != 255 || picture->width <= 0 || picture->height <= 0) {
    return false;
  }
  const size_t size = static_cast<size_t>(picture->width) * picture->height * 3;
  const size_t start = static_cast<size_t>(consumed) + 1;  // one white-space byte after the maximum
  if (bytes->size() != start + size) return false;
  picture->rgb.assign(bytes->begin() + static_cast<std::ptrdiff_t>(start), bytes->end());
  return true;
}

bool Near(const unsigned char* pixel, int r, int g, int b) {
  return std::abs(pixel[0] - r) <= 2 && std::abs(pixel[1] - g) <= 2 && std::abs(pixel[2] - b) <= 2;
}

// The camera's clear colour (0.2, 0.3, 0.5) in bytes.
constexpr int kClearR = 51, kClearG = 76, kClearB = 127;

class GameDeviceRoadTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = MakeGameFolder("game-road", 0, "--first-frame");
    setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  RunResult Run(std::vector<std::string> options) const {
    std::vector<std::string> arguments = {folder_ + "/game", "-start-width", "320", "-start-height", "240"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return RunGame(arguments);
  }
  std::string folder_;
};

TEST_F(GameDeviceRoadTest, HelpListsTheOpenGlThreadingCaptureAndResolutionOptions) {
  const RunResult run = Run({"-help"});
  EXPECT_EQ(run.status, 0);
  for (const char* option : {"-renderer-gl ", "-graphics-threading-off", "-graphics-record-only",
                             "-graphics-render-worker", "-capture-frame N PATH", "-capture-shadow-map N PATH",
                             "-resolution-at-frame N WIDTH HEIGHT"}) {
    EXPECT_NE(run.output.find(option), std::string::npos) << option << "\n" << run.output;
  }
}

TEST_F(GameDeviceRoadTest, EveryThreadingModeReadsBackTheSamePictureOfTheCubes) {
  struct Mode {
    const char* option;
    const char* logged;
  };
  const Mode modes[] = {{"-graphics-threading-off", "threading: direct (no recording device)"},
                        {"-graphics-record-only", "threading: recording device, no worker"},
                        {"-graphics-render-worker", "threading: recording device with render worker"}};
  std::string first;
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.option);
    const std::string path = folder_ + "/frame3" + mode.option + ".ppm";
    const RunResult run = Run({mode.option, "-quit-after-frames", "5", "-capture-frame", "3", path});
    ASSERT_EQ(run.status, 0) << run.output;
    // The start-up names the interface, the renderer, the version text and the threading mode.
    EXPECT_NE(run.output.find("graphics: OpenGL core, renderer '"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("version 'OpenGL "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(mode.logged), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("frame 3: captured 320 x 240 to " + path), std::string::npos) << run.output;
    Picture picture;
    std::string bytes;
    ASSERT_TRUE(ReadPpm(path, &picture, &bytes)) << path;
    ASSERT_EQ(picture.width, 320);
    ASSERT_EQ(picture.height, 240);
    // The corners keep the clear colour; the cubes in the middle of each half do not.
    for (const auto& [x, y] : {std::pair{0, 0}, {319, 0}, {0, 239}, {319, 239}}) {
      EXPECT_TRUE(Near(picture.At(x, y), kClearR, kClearG, kClearB)) << x << "," << y;
    }
    int covered = 0;
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) covered += Near(picture.At(x, y), kClearR, kClearG, kClearB) ? 0 : 1;
    }
    EXPECT_GT(covered, 320 * 240 / 40) << "the cubes cover too little of the picture";
    EXPECT_FALSE(Near(picture.At(121, 120), kClearR, kClearG, kClearB));
    EXPECT_FALSE(Near(picture.At(198, 120), kClearR, kClearG, kClearB));
    if (first.empty()) {
      first = bytes;
    } else {
      EXPECT_TRUE(bytes == first) << "the picture differs from the one the device drew directly";
    }
  }
}

TEST_F(GameDeviceRoadTest, AResolutionRequestedDuringAFrameSizesTheNextFramesPicture) {
  for (const char* option : {"-graphics-threading-off", "-graphics-render-worker"}) {
    SCOPED_TRACE(option);
    const std::string before = folder_ + "/before.ppm", after = folder_ + "/after.ppm";
    RunResult run = Run({option, "-quit-after-frames", "4", "-resolution-at-frame", "2", "400", "300",
                         "-capture-frame", "2", before});
    ASSERT_EQ(run.status, 0) << run.output;
    run = Run({option, "-quit-after-frames", "4", "-resolution-at-frame", "2", "400", "300", "-capture-frame", "3",
               after});
    ASSERT_EQ(run.status, 0) << run.output;
    Picture picture;
    std::string bytes;
    // The frame that asked still has the old size; the next one has the new.
    ASSERT_TRUE(ReadPpm(before, &picture, &bytes));
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 240);
    ASSERT_TRUE(ReadPpm(after, &picture, &bytes)) << run.output;
    EXPECT_EQ(picture.width, 400);
    EXPECT_EQ(picture.height, 300);
    // The picture fills the new size: its far corner has the clear colour, the cubes are there and
    // still textured and lit (the rebuilt context binds the checker again).
    EXPECT_TRUE(Near(picture.At(399, 299), kClearR, kClearG, kClearB));
    const unsigned char* cube = picture.At(151, 150);
    EXPECT_FALSE(Near(cube, kClearR, kClearG, kClearB));
    EXPECT_GT(cube[0] + cube[1] + cube[2], 90) << "the cube is drawn without its texture or light";
  }
}

TEST_F(GameDeviceRoadTest, ShutdownAfterThreeHundredFramesLeavesNoDeviceObjectAlive) {
  for (const char* option : {"-graphics-threading-off", "-graphics-render-worker"}) {
    SCOPED_TRACE(option);
    const RunResult run = Run({option, "-quit-after-frames", "300"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("main loop ended after 300 frames"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("OpenGL device: live objects before the context goes: 0 textures, 0 buffers, "
                              "0 programs, 0 framebuffers"),
              std::string::npos)
        << run.output;
    // The sanitizer build reports leaks at the child's exit.
    EXPECT_EQ(run.output.find("LeakSanitizer"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("AddressSanitizer"), std::string::npos) << run.output;
  }
}

}  // namespace

namespace {

// With a window the device is OpenGL's: a plug-in that registered through the device-event
// interface at its load hears the creation with that kind.
TEST(GameDeviceRoadPlugin, APluginHearsTheOpenGlKindThroughTheDeviceEventInterface) {
  const std::string folder = MakeGameFolder("game-road-plugin", 0, "--first-frame --plugin startupreport");
  setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "/game_Data/Plug'").c_str()), 0);
  ASSERT_TRUE(CopyFile(STARTUP_PLUGIN_PATH, folder + "/game_Data/Plug/startupreport.so"));
  const RunResult run = RunGame({folder + "/game", "-start-width", "320", "-start-height", "240",
                                 "-graphics-threading-off", "-quit-after-frames", "2"});
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(run.status, 0) << run.output;
  int kind = -1;
  const std::string text = "startup plug-in: device-event interface event 0, renderer kind ";
  const size_t at = run.output.find(text);
  ASSERT_NE(at, std::string::npos) << run.output;
  ASSERT_EQ(std::sscanf(run.output.c_str() + at + text.size(), "%d", &kind), 1);
  // The OpenGL kinds: 8 (legacy), 11 (embedded), 17 (core).
  EXPECT_TRUE(kind == 8 || kind == 11 || kind == 17) << run.output;
  std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace
