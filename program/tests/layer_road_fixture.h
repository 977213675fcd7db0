// The fixture of the program's runs on an in-memory Direct3D layer: a game folder of its own with the
// first-frame sample (and further content-tool arguments), a configuration folder of its own, and
// runs of 320 x 240 that capture one frame.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "program/tests/game_child.h"
#include "program/tests/run_output.h"

class LayerRoadTest : public testing::Test {
 protected:
  static constexpr int kWidth = 320, kHeight = 240;

  explicit LayerRoadTest(const char* renderer) : renderer_(renderer) {}
  void Make(const char* name, const std::string& content) {
    folder_ = MakeGameFolder(name, 0, "--first-frame" + content);
    setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  // A run in the threading mode, on the fixture's renderer unless another is named, of frames frames
  // with frame capture captured to path.
  RunResult Run(const std::string& mode, const std::string& path, const char* renderer = nullptr, int frames = 5,
                int capture = 3) const {
    return RunGame({folder_ + "/game", "-start-width", std::to_string(kWidth), "-start-height",
                    std::to_string(kHeight), renderer != nullptr ? renderer : renderer_, mode, "-quit-after-frames",
                    std::to_string(frames), "-capture-frame", std::to_string(capture), path});
  }

  // A run in each threading mode of the device, of frames frames with frame `capture` captured to a
  // picture of its own in the folder; each must end cleanly and is then given to check (picture path,
  // run). A fatal failure ends the round.
  template <typename Check>
  void RunInEachThreadingMode(int frames, int capture, Check check) const {
    for (const char* mode : {"-graphics-threading-off", "-graphics-record-only", "-graphics-render-worker"}) {
      SCOPED_TRACE(mode);
      const std::string path = folder_ + "/frame" + std::to_string(capture) + mode + ".ppm";
      const RunResult run = Run(mode, path, nullptr, frames, capture);
      ASSERT_EQ(run.status, 0) << run.output;
      check(path, run);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
  // Every pixel of a threading mode's picture is the sample camera's clear colour (0.2, 0.3, 0.5), and
  // its bytes are those of the first mode's picture (kept in first, empty before it).
  static void ExpectClearPictureAsFirst(const std::string& bytes, const std::string& pixels, std::string* first) {
    EXPECT_EQ(CountOther(pixels, UnitToByte(0.2), UnitToByte(0.3), UnitToByte(0.5)), 0u);
    if (first->empty()) {
      *first = bytes;
    } else {
      EXPECT_TRUE(bytes == *first) << "the picture differs from the one the device drew directly";
    }
  }

  std::string folder_;
  const char* renderer_;
};
